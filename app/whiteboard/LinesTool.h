/*
 * Keeps the state of one line drag between press, move and release.
 */
#pragma once

// Tools 1 and 2: straight solid and dashed lines. GUI thread.

#include <QPointF>
#include <QPointer>

#include "app/whiteboard/DrawTool.h"

class LinesTool : public DrawTool {
public:
    explicit LinesTool(int kind) : DrawTool(kind) {}

    void OnPress(QGraphicsSceneMouseEvent* event, DrawScene* scene) override;
    void OnMove(QGraphicsSceneMouseEvent* event, DrawScene* scene) override;
    void OnRelease(QGraphicsSceneMouseEvent* event, DrawScene* scene) override;

private:
    // A QPointer, so it turns null if the item is deleted in the middle of a drag.
    QPointer<GraphicsItem> m_shape;
    QPointF m_startPoint;
};
