/*
 * Keeps the frame handles, selection behaviour and geometry routines that the concrete shapes
 * build on. Selection changes arrive in itemChange, which shows or hides the handles, holds the
 * selection to one shape, and either reports the pen to the scene or erases the shape, depending
 * on g_drawMode. Rectangle shapes scale a base rectangle into m_localRect and recentre it on
 * commit; point shapes keep one handle per point and must mark the cached outline stale after
 * changing points, because the cache compares only pen and arrow head.
 */
#include "app/whiteboard/GraphicsItem.h"

#include <QGraphicsItemGroup>
#include <QGraphicsScene>
#include <QPainter>
#include <QPainterPathStroker>
#include <QStyleOptionGraphicsItem>
#include <QTransform>

#include <cmath>

#include "app/whiteboard/DrawLayers.h"
#include "app/whiteboard/DrawScene.h"

GraphicsItem* AsShape(QGraphicsItem* item) {
    return item && item->type() == GraphicsItem::Type ? static_cast<GraphicsItem*>(item) : nullptr;
}

GraphicsItem::GraphicsItem(QGraphicsItem* parent) : QObject(nullptr), AbstractShapeType<QGraphicsItem>(parent) {
    // Text made right after a text-tool press is not resizable.
    if (!g_creatingText) {
        for (int direction = 1; direction <= 8; ++direction)
            m_handles.push_back(new SizeHandleRect(this, direction));
    }
    setFlags(ItemIsMovable | ItemIsSelectable | ItemSendsGeometryChanges);
    setAcceptHoverEvents(true);
}

GraphicsItem::~GraphicsItem() = default;

void GraphicsItem::setPen(const QColor& color) { setPen(QPen(QBrush(color), 1, Qt::SolidLine)); }

QPen GraphicsItem::StandardShapePen() { return StandardShapePen(g_penColor, g_penWidth); }

QPen GraphicsItem::StandardShapePen(const QColor& color, int width) {
    return QPen(QBrush(color, Qt::SolidPattern), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// Directions run clockwise from the top left corner, so odd numbers are corners and even ones edge
// middles: in a box of 100 by 60 at (0, 0), handle 4 sits at (100, 30).
void GraphicsItem::PlaceHandles() {
    const QRectF r = boundingRect();
    for (SizeHandleRect* handle : m_handles) {
        if (g_drawShape != kShapeSelect) handle->SetState(SizeHandleRect::kHidden);
        switch (handle->Direction()) {
        case 1: handle->setPos(r.x(), r.y()); break;
        case 2: handle->setPos(r.x() + r.width() / 2, r.y()); break;
        case 3: handle->setPos(r.x() + r.width(), r.y()); break;
        case 4: handle->setPos(r.x() + r.width(), r.y() + r.height() / 2); break;
        case 5: handle->setPos(r.x() + r.width(), r.y() + r.height()); break;
        case 6: handle->setPos(r.x() + r.width() / 2, r.y() + r.height()); break;
        case 7: handle->setPos(r.x(), r.y() + r.height()); break;
        case 8: handle->setPos(r.x(), r.y() + r.height() / 2); break;
        default: break;  // vertex handles stay at the origin
        }
    }
    if (g_drawShape != kShapeSelect) KeepHiddenHandlesOutOfIndex();
}

QVariant GraphicsItem::itemChange(GraphicsItemChange change, const QVariant& value) {
    if (change != ItemSelectedHasChanged) return QGraphicsItem::itemChange(change, value);
    const bool selected = value.toBool();
    if (parentItem() && parentItem()->type() == QGraphicsItemGroup::Type) {
        setSelected(false);
        return false;
    }
    const int handleState = selected ? SizeHandleRect::kShownSelected : SizeHandleRect::kHidden;
    if (g_drawShape != kShapeSelect) {
        SetHandlesState(handleState);
    } else if (QGraphicsScene* itemScene = scene()) {
        // The scene's list already includes this change: with A selected, selecting B makes the
        // count 2, and B, the later one, is deselected again through a nested call.
        const int count = itemScene->selectedItems().size();
        SetHandlesState(handleState);
        if (count > 1) {
            // At most one shape stays selected, also after a rubber band.
            setSelected(false);
        } else if (selected) {
            auto* drawScene = qobject_cast<DrawScene*>(itemScene);
            if (drawScene && g_drawMode == 0) {
                // An arrow's pen is half the chosen width, so it is doubled back: a pen of 4
                // reports 8.
                const int size = m_kind == kShapeArrow ? m_pen.width() * 2 : m_pen.width();
                const QColor penColor = m_pen.color();
                if (penColor != g_penColor) emit drawScene->itemCurColor(penColor);
                if (size != g_penWidth) emit drawScene->itemCurSize(size);
            }
            if (g_drawMode == 1) {
                if (WhiteBlackBoardWidget* board = GetWhiteBlackBoardWidget()) board->EraseSelected();
            } else if (g_drawMode == 2) {
                if (DoodleWidget* doodle = GetDoodleWidget()) doodle->EraseSelected();
            }
        }
    }
    return QGraphicsItem::itemChange(change, value);
}

void GraphicsItem::PaintHighlightFrame(QPainter* painter, const QStyleOptionGraphicsItem* option) {
    const QTransform& t = painter->transform();
    const QRectF unit = t.mapRect(QRectF(0, 0, 1, 1));
    if (qFuzzyIsNull(std::fmax(unit.width(), unit.height()))) return;
    const QRectF bounds = boundingRect();
    const QRectF mapped = t.mapRect(bounds);
    // A side under one device unit gets no frame: 10 units wide at scale 0.05 maps to 0.5.
    if (std::fmin(mapped.width(), mapped.height()) < 1) return;

    const qreal pad = 0.5;
    const QRectF frame = bounds.adjusted(-pad, -pad, pad, pad);
    const QColor text = option->palette.windowText().color();
    const QColor contrast(text.red() > 127 ? 0 : 255, text.green() > 127 ? 0 : 255,
                          text.blue() > 127 ? 0 : 255, 255);
    painter->setPen(QPen(contrast, 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(frame);
    painter->setPen(QPen(QColor(255, 125, 0), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(frame);
}

QPainterPath GraphicsItem::StrokeOf(const QPainterPath& path, const QPen& pen) {
    QPainterPathStroker stroker;
    stroker.setCapStyle(pen.capStyle());
    stroker.setJoinStyle(pen.joinStyle());
    stroker.setMiterLimit(pen.miterLimit());
    // QPainterPathStroker replaces a width of 0 or less by 1, hence the tiny one. The dash pattern
    // is not passed on, so the gaps of a dashed line take hits too.
    stroker.setWidth(pen.widthF() <= 0.0 ? 1e-8 : pen.widthF());
    QPainterPath stroke = stroker.createStroke(path);
    stroke.addPath(path);
    return stroke;
}

QTransform GraphicsItem::HandleScaleTransform(int handle, double sx, double sy, const QPointF& origin) {
    if (handle == 2 || handle == 6) sx = 1;
    if (handle == 4 || handle == 8) sy = 1;
    QTransform t;
    // QTransform applies the last call first: a point is shifted by -origin, scaled and shifted
    // back, so origin stays put. With origin (100, 50) and sx 2, (110, 50) goes to (120, 50).
    t.translate(origin.x(), origin.y());
    t.scale(sx, sy);
    t.translate(-origin.x(), -origin.y());
    return t;
}

QPainterPath GraphicsItem::StraightLineOutline(const QPolygonF& points) const {
    if (points.size() < 2) return QPainterPath();
    QPainterPath line(points[1]);
    line.lineTo(points[points.size() - 1]);
    return StrokeOf(line, m_pen);
}

QRectF GraphicsItem::PaddedByPen(const QRectF& box) const {
    const qreal pad = m_pen.widthF() / 2 + 1;
    return box.adjusted(-pad, -pad, pad, pad);
}

void GraphicsItem::ScaleRectFrom(const QRectF& base, int handle, double sx, double sy, const QPointF& origin) {
    const QTransform t = HandleScaleTransform(handle, sx, sy, origin);
    prepareGeometryChange();
    // Starts from base at each call, so sx and sy are totals since the last commit; mapRect keeps
    // the size positive even for negative factors.
    m_localRect = t.mapRect(base);
    m_width = m_localRect.width();
    m_height = m_localRect.height();
    PlaceHandles();
}

void GraphicsItem::RecentreRect(QRectF* base) {
    const QPointF origin = mapToScene(transformOriginPoint());
    const QPointF centre = mapToScene(m_localRect.center());
    const QPointF d = origin - centre;
    // The scene offset can serve as a move only without a parent, whose coordinates the position
    // would otherwise follow. The two transform changes cancel out, leaving the position moved by
    // -d: a rectangle (0, 0, 100, 60) at position (200, 100) with its origin at (0, 0) gives d =
    // (-50, -30), becomes (-50, -30, 100, 60) and lands at (250, 130), covering the same scene
    // area.
    if (!parentItem()) {
        prepareGeometryChange();
        m_localRect = QRectF(-m_width / 2, -m_height / 2, m_width, m_height);
        m_width = m_localRect.width();
        m_height = m_localRect.height();
        QTransform t = transform();
        t.translate(d.x(), d.y());
        setTransform(t);
        setTransformOriginPoint(m_localRect.center());
        moveBy(-d.x(), -d.y());
        t = transform();
        t.translate(-d.x(), -d.y());
        setTransform(t);
        PlaceHandles();
    }
    *base = m_localRect;
}

// Point shapes call this when constructed, so that the vertex handles start at index 0 of
// m_handles, level with the points.
void GraphicsItem::DeleteHandles() {
    for (SizeHandleRect* handle : m_handles) delete handle;
    m_handles.clear();
}

void GraphicsItem::AppendPointTo(QPolygonF* points, const QPointF& scenePos) {
    prepareGeometryChange();
    points->append(mapFromScene(scenePos));
    InvalidateOutline();
    // The size is taken after the append, so point 0 gets handle 9, the inverse of the handle - 9
    // in MoveVertexOf.
    auto* handle = new SizeHandleRect(this, points->size() + 8);
    handle->SetState(SizeHandleRect::kHidden);
    m_handles.push_back(handle);
}

bool GraphicsItem::MoveVertexOf(QPolygonF* points, int handle, const QPointF& scenePos) {
    const int index = handle - 9;
    if (handle <= 8 || index >= points->size()) return false;
    prepareGeometryChange();
    (*points)[index] = mapFromScene(scenePos);
    // Point 0, the pointer of a drawing in progress, is part of no outline.
    if (index != 0) InvalidateOutline();
    return true;
}

void GraphicsItem::ExtendOutline(const QPainterPath& piece) {
    if (!piece.isEmpty()) {
        m_outline.addPath(StrokeOf(piece, m_pen));
        // As a stroke made in one go.
        m_outline.setFillRule(Qt::WindingFill);
    }
    // The stored pen and head are not renewed, so the caller must have seen OutlineCurrent() true
    // before adding the point.
    m_outlineValid = true;
}

void GraphicsItem::DropRepeatedLastPointOf(QPolygonF* points, QPolygonF* basePoints) {
    const int n = points->size();
    if (n > 2) {
        const QPointF last = points->at(n - 1);
        const QPointF before = points->at(n - 2);
        const bool same = std::fabs(last.x() - before.x()) <= 1e-12 && std::fabs(last.y() - before.y()) <= 1e-12;
        // A last point exactly one unit to the right also counts as a repeat: (11, 5) after (10,
        // 5) is dropped, (9, 5) is not.
        const bool nextPixel = last.y() == before.y() && last.x() == before.x() + 1;
        if ((same || nextPixel) && !m_handles.empty()) {
            prepareGeometryChange();
            delete m_handles.back();
            m_handles.pop_back();
            points->removeLast();
            InvalidateOutline();
        }
    }
    *basePoints = *points;
}
