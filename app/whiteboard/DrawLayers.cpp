#include "app/whiteboard/DrawLayers.h"

namespace {
WhiteBlackBoardWidget* g_pWhiteBlackBoardWidget = nullptr;
DoodleWidget* g_pDoodleWidget = nullptr;
}  // namespace

WhiteBlackBoardWidget* GetWhiteBlackBoardWidget() { return g_pWhiteBlackBoardWidget; }
DoodleWidget* GetDoodleWidget() { return g_pDoodleWidget; }

WhiteBlackBoardWidget::WhiteBlackBoardWidget() : QWidget(nullptr) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setStyleSheet(QStringLiteral("background-color: white;"));
    g_pWhiteBlackBoardWidget = this;
}

WhiteBlackBoardWidget::~WhiteBlackBoardWidget() {
    if (g_pWhiteBlackBoardWidget == this) g_pWhiteBlackBoardWidget = nullptr;
}

void WhiteBlackBoardWidget::ShowToolBar() {}
void WhiteBlackBoardWidget::HideToolBar() {}
void WhiteBlackBoardWidget::MoveToolBar() {}
void WhiteBlackBoardWidget::CloseToolBar() {}
void WhiteBlackBoardWidget::ResetPages() {}
void WhiteBlackBoardWidget::EraseSelected() {}

DoodleWidget::DoodleWidget() : QWidget(nullptr) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    g_pDoodleWidget = this;
}

DoodleWidget::~DoodleWidget() {
    if (g_pDoodleWidget == this) g_pDoodleWidget = nullptr;
}

void DoodleWidget::ShowToolBar() {}
void DoodleWidget::HideToolBar() {}
void DoodleWidget::MoveToolBar() {}
void DoodleWidget::CloseToolBar() {}
void DoodleWidget::ClearScene() {}
void DoodleWidget::EraseSelected() {}
