#include "app/camera/CameraWidget.h"

namespace {
CameraWidget* g_pCameraWidget = nullptr;
}

CameraWidget* GetCameraWidget() { return g_pCameraWidget; }

CameraWidget::CameraWidget() : QWidget(nullptr) {
    g_pCameraWidget = this;
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    resize(320, 240);
}

CameraWidget::~CameraWidget() {
    if (g_pCameraWidget == this) g_pCameraWidget = nullptr;
}
