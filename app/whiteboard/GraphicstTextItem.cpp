/*
 * Paints wrapped text inside a box that is also its hit area, and leaves the painting out while
 * m_editing is set. CommitGeometry rebuilds the box from m_width and m_height, and makes it the
 * base for later scaling.
 */
#include "app/whiteboard/GraphicstTextItem.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <cstdlib>

GraphicstTextItem::GraphicstTextItem(const QRect& rect, const QString& text) : GraphicsRectItem(rect) {
    m_font = QFont(ShapeFontFamily(), g_fontSize);
    m_text = text;
    // Replaces the rectangle kind that the base constructor has set.
    m_kind = kShapeText;
    PlaceHandles();
    m_localRect = QRectF(rect);
    m_isText = true;
}

QPainterPath GraphicstTextItem::shape() const {
    QPainterPath path;
    // A null box gives an empty path, hence an empty bounding rectangle as well.
    if (m_localRect.isNull()) return path;
    path.addRect(m_localRect);
    path.closeSubpath();
    return path;
}

void GraphicstTextItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) {
    if (m_editing) return;
    painter->setPen(m_pen);
    painter->setFont(m_font);
    painter->setRenderHint(QPainter::Antialiasing);
    // QRect::right() is left + width - 1, so a box 100 wide leaves 99 - 14 = 85 for the text.
    const QRect r = m_localRect.toRect();
    // A margin of 5 on each side and 4 more, as the editor lays the text out.
    painter->drawText(QRect(r.left() + 5, r.top() + 5, std::abs(r.right() - r.left()) - 14,
                            std::abs(r.top() - r.bottom()) - 14),
                      Qt::TextWrapAnywhere, m_text);
    if (option->state & QStyle::State_Selected) {
        // The box itself is shrunk for the frame call and restored after it; leaving in between
        // would make the item 2 smaller with each paint.
        m_localRect.setWidth(m_localRect.width() - 2);
        m_localRect.setHeight(m_localRect.height() - 2);
        PaintHighlightFrame(painter, option);
        m_localRect.setWidth(m_localRect.width() + 2);
        m_localRect.setHeight(m_localRect.height() + 2);
    }
}

void GraphicstTextItem::CommitGeometry() {
    // Must precede the change of m_localRect, because the bounding rectangle is derived from it
    // and the scene needs the old one first.
    prepareGeometryChange();
    m_localRect = QRectF(1, 1, m_width, m_height);
    m_baseRect = m_localRect;
    PlaceHandles();
}
