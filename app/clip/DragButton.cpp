/*
 * Turns a mouse drag into x positions in the parent's coordinates and emits them; the button does
 * not move itself. A press must come first, since Report measures from pressPos.
 */
#include "app/clip/DragButton.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/clip/ClipDialog.h"

DragButton::DragButton(QWidget* parent) : QPushButton(parent) {}

void DragButton::setMoveRange(int minX, int maxX) {
    m_iMinX = minX;
    m_iMaxX = maxX;
}

void DragButton::mousePressEvent(QMouseEvent* event) {
    if (ClipDialog* editor = GetClipDialog()) editor->ExitClipPartMode();
    if (event->button() == Qt::LeftButton) {
        raise();
        pressPos = event->pos();
    }
    QPushButton::mousePressEvent(event);
}

void DragButton::Report(QMouseEvent* event) {
    // Subtracting the press offset gives the left edge: a button at 100, grabbed at 3, with the
    // cursor now at 23, reports 120. Positions outside the range emit nothing.
    const int x = mapToParent(event->pos() - pressPos).x();
    if (x >= m_iMinX && x <= m_iMaxX) emit valueChanged(x, x);
}

void DragButton::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() == Qt::LeftButton) Report(event);
    QPushButton::mouseMoveEvent(event);
}

void DragButton::mouseReleaseEvent(QMouseEvent* event) {
    Report(event);
    QPushButton::mouseReleaseEvent(event);
}

void DragButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QPen(QColor(0xcc, 0x88, 0x00), 2));
    painter.drawLine(5, 6, 5, 14);
}
