#pragma once

#include <QPoint>
#include <QPushButton>

// A range handle of the clip editor's timeline (10 x 20): dragged with the
// left button, it reports each x of its left edge within its move range; the
// editor moves it. A grip line is painted over the styled button.
class DragButton : public QPushButton {
    Q_OBJECT
public:
    explicit DragButton(QWidget* parent = nullptr);
    void setMoveRange(int minX, int maxX);
    int minX() const { return m_iMinX; }
    int maxX() const { return m_iMaxX; }

signals:
    void valueChanged(int value, int movePos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Report(QMouseEvent* event);

    QPoint pressPos;
    int m_iMinX = 0;
    int m_iMaxX = 1000;
};
