#pragma once

// Plain text in a box (kind 9), typed in the scene's text editor. Its box
// keeps its top-left corner at (1, 1): setWidth and setHeight resize it. It
// paints nothing while the editor shows its text. GUI thread.

#include <QString>

#include "app/whiteboard/GraphicsRectItem.h"

class GraphicstTextItem : public GraphicsRectItem {
    Q_OBJECT
public:
    GraphicstTextItem(const QRect& rect, const QString& text);

    QRectF boundingRect() const override { return shape().controlPointRect(); }
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    void CommitGeometry() override;
};
