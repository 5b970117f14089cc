/*
 * Registers the doodle canvas as a translucent, frameless tool window. The constructor stores it
 * in the pointer that GetDoodleWidget returns, and the destructor clears that pointer only while
 * it still names this widget.
 */
#include "app/whiteboard/DrawLayers.h"

namespace {
DoodleWidget* g_pDoodleWidget = nullptr;
}  // namespace

DoodleWidget* GetDoodleWidget() { return g_pDoodleWidget; }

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
