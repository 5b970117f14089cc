#pragma once

// The shape behaviour that every drawing shape adds to its graphics item:
// pen, brush and font, the selection and vertex handles, the local rectangle
// and the geometry operations the tools and the undo commands call. Scaling
// works from a base geometry; CommitGeometry makes the working geometry the
// new base. GUI thread.

#include <QBrush>
#include <QFont>
#include <QGraphicsItem>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <cstdlib>
#include <vector>

#include "app/whiteboard/SizeHandleRect.h"
#include "app/whiteboard/WhiteboardState.h"

// The family of every shape and editor font; mapped to an installed CJK font
// by the program's font substitution.
inline QString ShapeFontFamily() { return QString::fromUtf8("宋体"); }

template <typename BaseType>
class AbstractShapeType : public BaseType {
public:
    explicit AbstractShapeType(QGraphicsItem* parent = nullptr)
        : BaseType(parent),
          m_brush(QColor(std::rand() % 32 * 8, std::rand() % 32 * 8, std::rand() % 32 * 8), Qt::SolidPattern),
          m_pen(Qt::NoPen),
          m_font(ShapeFontFamily(), g_fontSize) {}
    ~AbstractShapeType() override = default;

    // Moves vertex handle (9 and up) to a scene position.
    virtual void MoveVertex(int handle, const QPointF& scenePos) {
        (void)handle;
        (void)scenePos;
    }
    // Scales the base geometry by (sx, sy) about origin (item coordinates).
    virtual void ScaleFromHandle(int handle, double sx, double sy, const QPointF& origin) {
        (void)handle;
        (void)sx;
        (void)sy;
        (void)origin;
    }
    virtual QRectF LocalRect() const { return m_localRect; }
    virtual void CommitGeometry() {}
    virtual void ShiftBy(const QPointF& delta) { (void)delta; }
    virtual int QueryValue() const { return 0; }
    virtual int HandleCount() const { return int(m_handles.size()); }
    // Position of the handle with that direction, null when there is none.
    virtual QPointF HandlePosition(int direction) const {
        for (SizeHandleRect* handle : m_handles)
            if (handle->Direction() == direction) return handle->pos();
        return QPointF();
    }
    // Position of the frame handle opposite direction 1 to 8, else null.
    virtual QPointF OppositeHandlePosition(int direction) const {
        if (direction < 1 || direction > 8) return QPointF();
        const size_t index = size_t((direction + 3) % 8);
        return index < m_handles.size() ? m_handles[index]->pos() : QPointF();
    }
    virtual void PlaceHandles() {}

    QPen pen() const { return m_pen; }
    QColor color() const { return m_pen.color(); }
    // A wider pen may widen the bounding box.
    void setPen(const QPen& pen) {
        this->prepareGeometryChange();
        m_pen = pen;
    }
    QBrush brush() const { return m_brush; }
    QColor brushColor() const { return m_brush.color(); }
    void setBrushColor(const QColor& color) { m_brush.setColor(color); }
    QFont font() const { return m_font; }
    void setFont(const QFont& font) { m_font = font; }
    double width() const { return m_width; }
    double height() const { return m_height; }
    void setWidth(double width) {
        m_width = width;
        CommitGeometry();
    }
    void setHeight(double height) {
        m_height = height;
        CommitGeometry();
    }
    int Kind() const { return m_kind; }
    QString FigurePath() const { return m_figurePath; }
    int ArrowPenWidth() const { return m_arrowPenWidth; }
    double ArrowHeadLength() const { return m_arrowHeadLength; }
    void SetArrowHeadLength(int length) { m_arrowHeadLength = length; }
    const std::vector<SizeHandleRect*>& Handles() const { return m_handles; }

    // 0 hides every handle, 1 or 2 shows it.
    void SetHandlesState(int state) {
        for (SizeHandleRect* handle : m_handles) handle->SetState(state);
        if (state == SizeHandleRect::kHidden) KeepHiddenHandlesOutOfIndex();
    }
    // Direction of the handle under a scene position (hidden ones included),
    // the last handle first; 0 for none.
    int HandleAt(const QPointF& scenePos) const {
        for (auto it = m_handles.rbegin(); it != m_handles.rend(); ++it)
            if ((*it)->rect().contains((*it)->mapFromScene(scenePos))) return (*it)->Direction();
        return 0;
    }

protected:
    // While every handle is hidden the children draw nothing: the scene then
    // finds them through the shape instead of keeping each in its index (a
    // pen stroke holds a handle per point). A handle that shows clears this.
    void KeepHiddenHandlesOutOfIndex() { this->setFlag(QGraphicsItem::ItemContainsChildrenInShape, true); }

    QBrush m_brush;
    QPen m_pen;
    QFont m_font;
    int m_arrowPenWidth = 4;
    double m_arrowHeadLength = 15.0;
    std::vector<SizeHandleRect*> m_handles;
    QRectF m_localRect;
    double m_width = 0;
    double m_height = 0;
    int m_kind = 0;
    QString m_figurePath;
};
