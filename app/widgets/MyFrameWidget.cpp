/*
 * Paints a stored picture into the widget, placing it by comparing the two sizes.
 */
#include "app/widgets/MyFrameWidget.h"

#include <QPainter>

MyFrameWidget::MyFrameWidget(QWidget* parent) : QWidget(parent) {}

void MyFrameWidget::setPixmap(const QPixmap& pixmap) {
    m_pixmap = pixmap;
    update();
}

void MyFrameWidget::paintEvent(QPaintEvent*) {
    if (m_pixmap.isNull()) return;
    QPainter painter(this);
    const QRect r = rect();
    const int pw = m_pixmap.width();
    const int ph = m_pixmap.height();
    // The width is tested first. In a 400 x 300 widget, a 200 x 150 picture goes to x = 100 at the
    // top, 500 x 150 to y = 75, and 800 x 600 is scaled to fit.
    if (pw < r.width()) {
        painter.drawPixmap(r.left() + (r.width() - pw) / 2, r.top(), m_pixmap);
    } else if (ph < r.height()) {
        painter.drawPixmap(r.left(), r.top() + (r.height() - ph) / 2, m_pixmap);
    } else {
        painter.drawPixmap(r, m_pixmap);
    }
}
