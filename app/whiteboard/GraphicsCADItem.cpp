/*
 * Loads one DXF drawing when constructed and fits it into the item's rectangle whenever it is
 * painted. Each paint sets the viewport, zooms to the extents and then checks the frame and the
 * view scales before drawing. Resizing only changes the rectangle, which the next paint picks up.
 */
#include "app/whiteboard/GraphicsCADItem.h"

#include <QFile>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include "app/core/Log.h"

GraphicsCADItem::GraphicsCADItem(const QRect& rect, QGraphicsItem* parent) : GraphicsItem(parent) {
    m_pen = StandardShapePen();
    // The path is read once here; the whiteboard wins when both boards are on.
    if (g_whiteBoardOn)
        m_figurePath = g_whiteBoardSegPath;
    else if (g_doodleOn)
        m_figurePath = g_doodleSegPath;
    m_kind = kShapeFigure;
    m_width = rect.width();
    m_height = rect.height();
    m_baseRect = m_localRect = QRectF(rect);
    PlaceHandles();

    if (m_drawing.IsValid()) m_drawing.Destroy();
    m_drawing.Create();
    // File names go to the system in UTF-8.
    if (!m_drawing.LoadDxf(QFile::encodeName(m_figurePath).constData())) ReportUnpaintable("cannot read");
}

// The whole rectangle takes hits, also between the lines of the drawing.
QPainterPath GraphicsCADItem::shape() const {
    QPainterPath path;
    path.addRect(m_localRect);
    return path;
}

// Equal edges pass, so a drawing with only a horizontal line (top equal to bottom) still has a
// frame.
bool GraphicsCADItem::HasFrame() {
    CadExtents extents;
    return m_drawing.IsValid() && m_drawing.GetExtents(&extents) && extents.top >= extents.bottom &&
           extents.right >= extents.left;
}

void GraphicsCADItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) {
    const QColor penColor = m_pen.color();
    painter->setPen(StandardShapePen(penColor, m_pen.width() / 2));
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(QBrush(penColor, Qt::SolidPattern));
    m_drawing.SetViewport(int(m_localRect.left()), int(m_localRect.top()), int(m_localRect.width()),
                          int(m_localRect.height()));
    m_drawing.ZoomExtents();
    if (!HasFrame()) {
        ReportUnpaintable("has no frame to fit");
    } else {
        // A rectangle 20 units wide or high leaves no room inside the inset.
        CadView view;
        if (m_drawing.GetView(&view) && view.xScale != 0 && view.yScale != 0) m_drawing.Paint(painter);
    }
    if ((option->state & QStyle::State_Selected) && g_drawShape == kShapeSelect) PaintHighlightFrame(painter, option);
}

void GraphicsCADItem::ScaleFromHandle(int handle, double sx, double sy, const QPointF& origin) {
    ScaleRectFrom(m_baseRect, handle, sx, sy, origin);
}

void GraphicsCADItem::ReportUnpaintable(const char* why) {
    // Paint can run many times, so the first failure alone is logged; after a failed load the
    // missing frame adds no second line.
    if (m_reported) return;
    m_reported = true;
    LogWarn("lumo - GraphicsCADItem: figure \"%s\" %s; only its frame is shown",
            m_figurePath.toUtf8().constData(), why);
}
