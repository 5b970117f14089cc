#pragma once

#include <QLabel>

// A label whose text is drawn over a soft black shadow (offset 0, blur 4), for
// light text on any background.
class ShadowLabel : public QLabel {
    Q_OBJECT
public:
    explicit ShadowLabel(QWidget* parent = nullptr);
};
