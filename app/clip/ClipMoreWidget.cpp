/*
 * Builds a 146 by 57 popup in code and passes a click on its button to the clip editor. The window
 * flags make it a frameless tool window of its own, kept on top although it may have a parent. The
 * editor is looked up at each click instead of being stored, so a click without an editor does
 * nothing.
 */
#include "app/clip/ClipMoreWidget.h"

#include <QFont>
#include <QPushButton>

#include "app/clip/ClipDialog.h"
#include "app/clip/ClipResources.h"
#include "app/widgets/TranslucentFrame.h"

ClipMoreWidget::ClipMoreWidget(QWidget* parent) : QWidget(parent) {
    // Must come before the style sheet below, which loads its background from these resources.
    InitClipResources();
    setObjectName(QStringLiteral("ClipMoreWidget"));
    resize(146, 57);
    widget = new QWidget(this);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setGeometry(0, 0, 146, 57);
    widget->setStyleSheet(QStringLiteral("#widget{border-image: url(:/clip_dialog/images/img_pop_bg1.png);}"));
    m_setVolButton = new QPushButton(widget);
    m_setVolButton->setObjectName(QStringLiteral("setVolButton"));
    m_setVolButton->setGeometry(11, 11, 124, 30);
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(14);
    m_setVolButton->setFont(font);
    m_setVolButton->setCursor(Qt::PointingHandCursor);
    // A press leaves the focus where it is, so the button cannot make focusOutEvent hide the popup
    // before clicked arrives.
    m_setVolButton->setFocusPolicy(Qt::NoFocus);
    m_setVolButton->setStyleSheet(
        QStringLiteral("#setVolButton{color: #ffffff; background-color: #333333; border-radius: 4px; "
                       "text-align: left; padding-left: 9px;}"));
    m_setVolButton->setText(QString::fromUtf8("音量调节"));

    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background-color: transparent;"));
    setMouseTracking(true);
    UseTranslucentFrame(this, widget, 4);
    connect(m_setVolButton, &QPushButton::clicked, this, &ClipMoreWidget::on_setVolume, Qt::UniqueConnection);
}

void ClipMoreWidget::focusOutEvent(QFocusEvent* event) {
    hide();
    QWidget::focusOutEvent(event);
}

void ClipMoreWidget::on_setVolume() {
    if (ClipDialog* editor = GetClipDialog()) editor->OpenVolumeDialog();
}
