/*
 * Paints a button that is almost invisible but still takes the mouse, with an optional handle
 * picture.
 */
#include "app/widgets/MyDragButton.h"

#include <QPainter>

#include "app/core/Log.h"
#include "app/widgets/WidgetsResources.h"

MyDragButton::MyDragButton(QWidget* parent) : QPushButton(parent) {
    InitWidgetsResources();
    // A failed load is only logged: bgMap stays null, and paintEvent then leaves the picture out.
    if (!bgMap.load(QStringLiteral(":/record/images/btn_luzhikuang_move.png"))) {
        LogError("lumo - MyDragButton::MyDragButton() load bgMap failed");
    }
}

void MyDragButton::setShowPixmap(bool show) {
    m_bShowPixmap = show;
    update();
}

void MyDragButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    // Alpha 1: invisible, yet the window system still sees the pixels.
    painter.setBrush(QColor(255, 255, 255, 1));
    painter.drawRect(rect());
    // The picture is scaled to the full button, whatever its own size.
    if (!bgMap.isNull() && m_bShowPixmap) painter.drawPixmap(rect(), bgMap);
}
