#include "app/whiteboard/DrawLayers.h"

namespace {
WhiteBlackBoardWidget* g_pWhiteBlackBoardWidget = nullptr;
}  // namespace

WhiteBlackBoardWidget* GetWhiteBlackBoardWidget() { return g_pWhiteBlackBoardWidget; }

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
