/*
 * Collects a freehand stroke point by point and paints it as line segments, or as one translucent
 * path for the highlighter. The outline strokes each segment on its own, which lets AppendPoint
 * add the newest segment to the cache instead of rebuilding it. Resizing maps the committed base
 * points into the current ones.
 */
#include "app/whiteboard/GraphicsBrushItem.h"

#include <QPainter>
#include <QTransform>

GraphicsBrushItem::GraphicsBrushItem(QGraphicsItem* parent) : GraphicsItem(parent) {
    QColor color = g_penColor;
    m_kind = kShapePen;
    if (g_drawShape == kShapeHighlighter) {
        m_highlighter = true;
        color.setAlpha(153);
        m_kind = kShapeHighlighter;
    }
    m_pen = StandardShapePen(color, g_penWidth);
    DeleteHandles();
}

QPainterPath GraphicsBrushItem::shape() const {
    return CachedOutline([this] {
        QPainterPath path;
        // Starts at 2 because point 0 is not part of the path; with fewer than three points the
        // outline is empty.
        for (int i = 2; i < m_points.size(); ++i) {
            path.moveTo(m_points[i - 1]);
            path.lineTo(m_points[i]);
        }
        return StrokeOf(path, m_pen);
    });
}

void GraphicsBrushItem::AppendPoint(const QPointF& scenePos) {
    // The segments so far stay as they are: a current outline only gains the
    // stroke of the new one, instead of the whole stroke made again per move.
    const bool current = OutlineCurrent();
    // The outline state had to be read first, since this call marks the outline stale.
    AppendPointTo(&m_points, scenePos);
    if (!current) return;
    const int n = m_points.size();
    QPainterPath segment;
    if (n >= 3) {
        segment.moveTo(m_points[n - 2]);
        segment.lineTo(m_points[n - 1]);
    }
    ExtendOutline(segment);
}

void GraphicsBrushItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const int width = m_pen.width() + (m_highlighter ? 6 : 0);
    painter->setPen(StandardShapePen(m_pen.color(), width));
    painter->setRenderHint(QPainter::Antialiasing);
    const int n = m_points.size();
    if (n < 2) return;
    if (m_kind == kShapeHighlighter) {
        // One path, so that the translucent stroke does not darken its joints.
        QPainterPath path(QPointF(0, 0));
        for (int i = 1; i < n; ++i) path.lineTo(m_points[i]);
        painter->drawPath(path);
    } else {
        for (int i = 2; i < n; ++i) painter->drawLine(m_points[i - 1], m_points[i]);
    }
}

void GraphicsBrushItem::MoveVertex(int handle, const QPointF& scenePos) {
    if (MoveVertexOf(&m_points, handle, scenePos)) PlaceHandles();
}

void GraphicsBrushItem::ScaleFromHandle(int handle, double sx, double sy, const QPointF& origin) {
    const QTransform t = HandleScaleTransform(handle, sx, sy, origin);
    prepareGeometryChange();
    // Scales the base points, not the current ones, so factors do not pile up over repeated calls:
    // 1.5 and then 2 gives twice the base size, not three times. The base must have been filled by
    // CommitGeometry or DropRepeatedLastPoint, or the stroke ends up empty.
    m_points = t.map(m_basePoints);
    InvalidateOutline();
    m_localRect = m_points.boundingRect();
    m_width = m_localRect.width();
    m_height = m_localRect.height();
}
