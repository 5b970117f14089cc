/*
 * Extends the stock slider with hover reports and a jump to the clicked place. Presses on the
 * handle and presses of other buttons go to QSlider unchanged; a left press elsewhere is handled
 * here completely, including the signals QSlider would send for a press.
 */
#include "app/widgets/Slider.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

Slider::Slider(QWidget* parent) : QSlider(parent) {
    setOrientation(Qt::Horizontal);
    setMouseTracking(true);
}

void Slider::enterEvent(QEvent* event) {
    emit onEnter();
    QWidget::enterEvent(event);
}

void Slider::leaveEvent(QEvent* event) {
    emit onLeave();
    QWidget::leaveEvent(event);
}

void Slider::mouseMoveEvent(QMouseEvent* event) {
    // The hover value comes from the widget's width less the handle, not from
    // the groove, so that it matches where the handle would be centred.
    const int length = style()->pixelMetric(QStyle::PM_SliderLength) - 1;
    const int x = event->pos().x();
    // With a slider length of 11 and a width of 110, length is 10 and the span 100: over a range
    // of 0 to 100, x 55 gives 50. Positions outside the span yield the minimum or maximum.
    const int value = QStyle::sliderValueFromPosition(minimum(), maximum(), x - length / 2, width() - length, false);
    emit onHover(x, value);
    QSlider::mouseMoveEvent(event);
}

void Slider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QSlider::mousePressEvent(event);
        return;
    }
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    if (handle.contains(event->pos())) {
        QSlider::mousePressEvent(event);
        return;
    }
    event->accept();
    const bool horizontal = orientation() == Qt::Horizontal;
    const QPoint centreOffset = handle.center() - handle.topLeft();
    // Taking off half the handle puts its centre, not its edge, under the cursor. For an 11-pixel
    // handle on a groove from x 0 to 110, a press at 60 gives p 55 and maxPos 100, hence value 55
    // in a range of 0 to 100.
    const QPoint at = event->pos() - centreOffset;
    const int p = horizontal ? at.x() : at.y();
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const int handleLength = horizontal ? handle.width() : handle.height();
    const int minPos = horizontal ? groove.x() : groove.y();
    const int maxPos = (horizontal ? groove.right() : groove.bottom()) - handleLength + 1;
    const int value =
        QStyle::sliderValueFromPosition(minimum(), maximum(), p - minPos, maxPos - minPos, option.upsideDown);
    setSliderPosition(value);
    // Commits the position as the value even when tracking is off.
    triggerAction(QAbstractSlider::SliderMove);
    setRepeatAction(QAbstractSlider::SliderNoAction, 500, 50);
    // QSlider was not given this press and does not count the slider as down, so both signals are
    // emitted by hand.
    emit sliderMoved(value);
    emit sliderPressed();
}

void Slider::mouseReleaseEvent(QMouseEvent* event) {
    emit sliderReleased();
    QSlider::mouseReleaseEvent(event);
}
