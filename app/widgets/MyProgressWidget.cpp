/*
 * Turns a level into a number of lit bars and paints them.
 */
#include "app/widgets/MyProgressWidget.h"

#include <QPainter>

MyProgressWidget::MyProgressWidget(QWidget* parent) : QWidget(parent) {}

void MyProgressWidget::setValue(int level) {
    double v = level;
    if (v < m_dMinimum) {
        v = m_dMinimum;
    } else if (v > m_dMaximum) {
        v = m_dMaximum;
    }
    // The cast drops the fraction: level 5 gives 12.5 and lights 12 bars, level 10 lights all 25.
    // The clamp above keeps the count within 0..kBars, which paintEvent relies on.
    m_iLitBars = static_cast<int>((v - m_dMinimum) * kBars / (m_dMaximum - m_dMinimum));
    update();
}

void MyProgressWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.save();
    // x runs on through both loops, so bars sit at 5, 15, up to 245.
    int x = 5;
    painter.setPen(QPen(QBrush(m_activeColor), 3.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    for (int i = 0; i < m_iLitBars; ++i, x += 10) painter.drawLine(x, 0, x, 40);
    painter.setPen(QPen(QBrush(m_idleColor), 3.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    for (int i = m_iLitBars; i < kBars; ++i, x += 10) painter.drawLine(x, 0, x, 40);
    painter.restore();
}
