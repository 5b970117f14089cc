#pragma once

// A selection or vertex handle of a shape: a 6 x 6 square child item centred
// on its position, drawn as a blue circle while the shape is selected. Frame
// handles carry directions 1 (top-left) to 8 (left) clockwise; the vertex
// handles of point shapes carry 9 and up. GUI thread.

#include <QGraphicsRectItem>

class SizeHandleRect : public QGraphicsRectItem {
public:
    enum State { kHidden = 0, kShown = 1, kShownSelected = 2 };

    SizeHandleRect(QGraphicsItem* parent, int direction);
    ~SizeHandleRect() override;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // 0 hides, 1 and 2 show; the same state again does nothing.
    void SetState(int state);
    int State() const { return m_state; }
    int Direction() const { return m_direction; }

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    int m_direction;
    int m_state = kHidden;
};
