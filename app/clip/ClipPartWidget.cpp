/*
 * Paints the cut bar and keeps the editor's last answer about the part under the mouse as two
 * indexes and two x positions. Mouse moves refresh that answer through UpdateHover, painting reads
 * only the stored values, and a left press hands the stored indexes to the editor to cut.
 */
#include "app/clip/ClipPartWidget.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/clip/ClipDialog.h"

// Without tracking, moves would arrive only while a button is held, and nothing would be
// highlighted before the press.
ClipPartWidget::ClipPartWidget(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

void ClipPartWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xff, 0xaa, 0x00), 2));
    painter.setBrush(QColor(0xfc, 0xf4, 0xe3));
    // Drawn 1 pixel inside the widget because half of the 2-pixel pen lies outside the rectangle
    // and would be clipped.
    painter.drawRoundedRect(QRectF(1, 1, width() - 2, height() - 2), 2, 2);
    // Compared with kNoPart and not with zero, since the editor's negative indexes -1 and -2 stand
    // for the range handles and are valid ends.
    if (m_iHoverLeftIndex != kNoPart && m_iHoverRightIndex != kNoPart) {
        const QColor hover(0xfc, 0xd2, 0x7e);
        painter.setPen(hover);
        painter.setBrush(hover);
        painter.drawRect(QRect(m_iHoverLeftX, 3, m_iHoverRightX - m_iHoverLeftX, 14));
    }
}

void ClipPartWidget::UpdateHover(int x, bool always) {
    ClipDialog* editor = GetClipDialog();
    if (!editor) return;
    int leftX = 0, rightX = 0, leftIndex = kNoPart, rightIndex = kNoPart;
    editor->GetClipPartAt(x, &leftX, &rightX, &leftIndex, &rightIndex);
    // A move within the same part needs no repaint. After a cut the same indexes can mean other
    // positions, so always forces the update.
    if (always || leftIndex != m_iHoverLeftIndex || rightIndex != m_iHoverRightIndex) {
        m_iHoverLeftIndex = leftIndex;
        m_iHoverRightIndex = rightIndex;
        m_iHoverLeftX = leftX;
        m_iHoverRightX = rightX;
        update();
    }
}

void ClipPartWidget::mouseMoveEvent(QMouseEvent* event) {
    UpdateHover(event->pos().x(), false);
    QWidget::mouseMoveEvent(event);
}

void ClipPartWidget::leaveEvent(QEvent* event) {
    m_iHoverLeftIndex = m_iHoverRightIndex = kNoPart;
    m_iHoverLeftX = m_iHoverRightX = 0;
    update();
    QWidget::leaveEvent(event);
}

void ClipPartWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_iHoverLeftIndex != kNoPart && m_iHoverRightIndex != kNoPart) {
        if (ClipDialog* editor = GetClipDialog()) editor->CutClipPart(m_iHoverLeftIndex, m_iHoverRightIndex);
        // The cut removed nodes and moved the handles: the part under the
        // mouse is another one now.
        UpdateHover(event->pos().x(), true);
        // Taken here: passed on, it would reach the editor, whose presses end
        // cut mode, and cut mode stays on after a cut.
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}
