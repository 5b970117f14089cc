#include "app/widgets/ShadowLabel.h"

#include <QGraphicsDropShadowEffect>

ShadowLabel::ShadowLabel(QWidget* parent) : QLabel(parent) {
    // The label owns the effect it is given.
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 0);
    shadow->setColor(Qt::black);
    shadow->setBlurRadius(4.0);
    setGraphicsEffect(shadow);
}
