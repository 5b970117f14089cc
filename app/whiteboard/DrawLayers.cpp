#include "app/whiteboard/DrawLayers.h"

WhiteBlackBoardWidget::WhiteBlackBoardWidget() : QWidget(nullptr) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setStyleSheet(QStringLiteral("background-color: white;"));
}

void WhiteBlackBoardWidget::ShowToolBar() {}
void WhiteBlackBoardWidget::HideToolBar() {}
void WhiteBlackBoardWidget::MoveToolBar() {}
void WhiteBlackBoardWidget::CloseToolBar() {}
void WhiteBlackBoardWidget::ResetPages() {}

DoodleWidget::DoodleWidget() : QWidget(nullptr) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
}

void DoodleWidget::ShowToolBar() {}
void DoodleWidget::HideToolBar() {}
void DoodleWidget::MoveToolBar() {}
void DoodleWidget::CloseToolBar() {}
void DoodleWidget::ClearScene() {}
