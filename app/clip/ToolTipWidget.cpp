/*
 * Builds a frameless, translucent tip window whose only variable part is the label text. The size
 * is fixed, so setTipText must be given text that fits the 64 x 24 box; a longer string is cut
 * off, not wrapped or widened for.
 */
#include "app/clip/ToolTipWidget.h"

#include <QFont>
#include <QGraphicsDropShadowEffect>
#include <QLabel>

#include "app/widgets/TranslucentFrame.h"

ToolTipWidget::ToolTipWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ToolTipWidget"));
    resize(94, 32);
    widget = new QWidget(this);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setGeometry(4, 4, 64, 24);
    widget->setStyleSheet(
        QStringLiteral("#widget{background-color: #ffffff; border-radius: 4px; border: 1px solid rgb(0, 0, 0);}"));
    label = new QLabel(widget);
    label->setObjectName(QStringLiteral("label"));
    label->setGeometry(0, 0, 64, 24);
    label->setAlignment(Qt::AlignCenter);
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: rgb(51, 51, 51); background: transparent; border: none;"));
    label->setText(QStringLiteral("00:00:00"));

    // The Qt::Dialog flag makes this a window of its own even with a parent, so positions passed
    // to move() are screen coordinates.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // A tip never takes the focus from the node or handle under the pointer.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Replaces the first width of 94. The box keeps a 4-pixel margin on each side for the shadow:
    // 4 + 64 + 4 = 72 and 4 + 24 + 4 = 32.
    resize(72, 32);
    auto* shadow = new QGraphicsDropShadowEffect(widget);
    shadow->setOffset(1, 2);
    shadow->setColor(QColor(0, 0, 0, 102));
    shadow->setBlurRadius(4);
    widget->setGraphicsEffect(shadow);
    UseTranslucentFrame(this, widget, 4);
}

void ToolTipWidget::setTipText(const QString& text) { label->setText(text); }

QString ToolTipWidget::tipText() const { return label->text(); }
