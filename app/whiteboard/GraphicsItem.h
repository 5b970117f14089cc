#pragma once

// The Qt object class that all drawing shapes share: the frame handles, the
// selection rules (one shape selected at a time, the pen fed back to the tool
// bars, erasing in eraser mode) and the routines the concrete shapes have in
// common. Every shape answers type() with Type (65537); an item is a shape
// exactly when its type is Type. GUI thread.

#include <QColor>
#include <QObject>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>
#include <QTransform>

#include "app/whiteboard/AbstractShapeType.h"

class QStyleOptionGraphicsItem;

class GraphicsItem : public QObject, public AbstractShapeType<QGraphicsItem> {
    Q_OBJECT
    Q_PROPERTY(QColor pen READ color WRITE setPen)
    Q_PROPERTY(QColor brush READ brushColor WRITE setBrushColor)
    Q_PROPERTY(QFont font READ font WRITE setFont)
    Q_PROPERTY(double width READ width WRITE setWidth)
    Q_PROPERTY(double height READ height WRITE setHeight)
    Q_PROPERTY(QPointF position READ pos WRITE setPos)

public:
    enum { Type = QGraphicsItem::UserType + 1 };

    explicit GraphicsItem(QGraphicsItem* parent = nullptr);
    ~GraphicsItem() override;

    int type() const override { return Type; }
    // Frame handles on the corners and edge middles of the bounding box,
    // hidden while a drawing tool is current.
    void PlaceHandles() override;

    using AbstractShapeType<QGraphicsItem>::setPen;
    // A solid pen of width 1 in the colour.
    void setPen(const QColor& color);

    bool IsText() const { return m_isText; }
    bool IsEditing() const { return m_editing; }
    void SetEditing(bool editing) { m_editing = editing; }
    bool IsPressed() const { return m_pressed; }
    void SetPressed(bool pressed) { m_pressed = pressed; }
    QString Text() const { return m_text; }
    void SetText(const QString& text) { m_text = text; }

    // Solid pen, square cap, bevel join; g_penColor and g_penWidth by default.
    static QPen StandardShapePen();
    static QPen StandardShapePen(const QColor& color, int width);

signals:
    void selectedChange(QGraphicsItem* item);

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

    // Frame of a selected shape: a contrast line and an orange one around the
    // bounding box; nothing when the painter shrinks the shape to nothing.
    void PaintHighlightFrame(QPainter* painter, const QStyleOptionGraphicsItem* option);
    // The path widened by the pen (width 1e-8 for a pen of width 0 or less),
    // with the path itself added.
    static QPainterPath StrokeOf(const QPainterPath& path, const QPen& pen);
    // The straight line from point 1 to point n - 1 widened by the pen, empty
    // below two points: the outline of lines, arrows and waves.
    QPainterPath StraightLineOutline(const QPolygonF& points) const;
    // A painted box grown by half the pen and a unit of antialiasing.
    QRectF PaddedByPen(const QRectF& box) const;

    // Scaling by (sx, sy) about origin; edge handles (2 and 6, 4 and 8) keep
    // one factor at 1.
    static QTransform HandleScaleTransform(int handle, double sx, double sy, const QPointF& origin);
    // Rectangle shapes: scales base about origin into the local rectangle
    // (edge handles scale one axis only), and recentres the local rectangle
    // on the item origin without moving the shape on the scene.
    void ScaleRectFrom(const QRectF& base, int handle, double sx, double sy, const QPointF& origin);
    void RecentreRect(QRectF* base);

    // Point shapes: the vertex handles follow the points one to one.
    void DeleteHandles();
    void AppendPointTo(QPolygonF* points, const QPointF& scenePos);
    // False for a frame handle or a handle without point.
    bool MoveVertexOf(QPolygonF* points, int handle, const QPointF& scenePos);
    void DropRepeatedLastPointOf(QPolygonF* points, QPolygonF* basePoints);

    // Outline of a point shape, built once per change of points, pen or
    // arrow head.
    template <typename Build>
    const QPainterPath& CachedOutline(Build build) const {
        if (!m_outlineValid || !(m_outlinePen == m_pen) || m_outlineHead != m_arrowHeadLength) {
            m_outline = build();
            m_outlinePen = m_pen;
            m_outlineHead = m_arrowHeadLength;
            m_outlineValid = true;
        }
        return m_outline;
    }
    void InvalidateOutline() { m_outlineValid = false; }
    // The cached outline still fits the points, the pen and the arrow head.
    bool OutlineCurrent() const {
        return m_outlineValid && m_outlinePen == m_pen && m_outlineHead == m_arrowHeadLength;
    }
    // An outline that was current before a point was added, grown by the
    // stroke of the piece of path the point adds (none when empty).
    void ExtendOutline(const QPainterPath& piece);

    bool m_isText = false;
    bool m_editing = false;
    bool m_pressed = false;
    QString m_text;

private:
    mutable QPainterPath m_outline;
    mutable QPen m_outlinePen;
    mutable double m_outlineHead = 0;
    mutable bool m_outlineValid = false;
};

// The shape an item is, null when it is none.
GraphicsItem* AsShape(QGraphicsItem* item);
