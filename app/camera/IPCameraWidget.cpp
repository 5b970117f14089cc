#include "app/camera/IPCameraWidget.h"

IPCameraWidget::IPCameraWidget(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {}
