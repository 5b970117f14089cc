#pragma once

// Looks shared by the small tips and panels: the dark panel with its grey
// border, the blue and grey buttons with white text, the panel's shadow.

#include <QColor>
#include <QFont>
#include <QGraphicsDropShadowEffect>
#include <QPushButton>
#include <QString>

// "#<name>{...}" for a panel of rgb(51,51,51), a 1 px rgb(87,87,87) border and
// 4 px corners.
inline QString TipPanelLook(const char* name) {
    return QStringLiteral("#%1{background-color: rgb(51, 51, 51); border: 1px solid rgb(87, 87, 87); "
                          "border-radius: 4px;}")
        .arg(QLatin1String(name));
}

// A confirm button: white text of fontPx pixels, 4 px corners, blue (#0091ff,
// hover #26a1ff, pressed #007bd9) or grey (#777777, #8b8b8b, #656565).
inline QString TipButtonLook(bool blue, int fontPx) {
    return QStringLiteral("QPushButton{color: white; background-color: %1; border-radius: 4px; font-size: %4px;}"
                          "QPushButton:hover{background-color: %2;}QPushButton:pressed{background-color: %3;}")
        .arg(QLatin1String(blue ? "#0091ff" : "#777777"), QLatin1String(blue ? "#26a1ff" : "#8b8b8b"),
             QLatin1String(blue ? "#007bd9" : "#656565"))
        .arg(fontPx);
}

// "Microsoft YaHei" at normal weight, the font of the tips' buttons.
inline QFont TipButtonFont() {
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setWeight(QFont::Normal);
    font.setBold(false);
    font.setItalic(false);
    return font;
}

// A tip button at geometry with the shared look, the pointing hand and no
// keyboard focus.
inline QPushButton* MakeTipButton(QWidget* parent, const char* name, const char* text, const QRect& geometry,
                                  bool blue, int fontPx) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setFont(TipButtonFont());
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(TipButtonLook(blue, fontPx));
    return button;
}

// A black drop shadow of that alpha and blur radius, offset 0, on panel.
inline void SetPanelShadow(QWidget* panel, int alpha, int blurRadius) {
    auto* shadow = new QGraphicsDropShadowEffect(panel);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0, 0, 0, alpha));
    shadow->setBlurRadius(blurRadius);
    panel->setGraphicsEffect(shadow);
}
