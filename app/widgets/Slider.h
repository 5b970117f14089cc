#pragma once

#include <QSlider>

// A horizontal slider with mouse tracking: a left click beside the handle
// jumps there at once; moves over it report the value under the cursor.
class Slider : public QSlider {
    Q_OBJECT
public:
    explicit Slider(QWidget* parent = nullptr);

signals:
    void onEnter();
    void onLeave();
    // pos: the cursor's x in widget coordinates; value: the slider value there.
    void onHover(int pos, int value);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
};
