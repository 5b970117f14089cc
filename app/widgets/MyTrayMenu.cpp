#include "app/widgets/MyTrayMenu.h"

#include <QAction>
#include <QLabel>
#include <QMouseEvent>

MyTrayMenu::MyTrayMenu(QWidget* parent) : QMenu(parent) {
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setStyleSheet(QStringLiteral(
        "QMenu{background-color: rgb(51, 51, 51); border: 1px solid rgb(87, 87, 87); padding: 4px 0px;}"
        "QMenu::separator{height: 1px; background: #454545; margin: 4px 0px;}"));
}

void MyTrayMenu::mouseReleaseEvent(QMouseEvent* event) {
    QAction* action = activeAction();
    if (action && action->isEnabled() && action->property("canHideMenu").toString() == QLatin1String("false")) {
        action->trigger();
        event->accept();
        return;
    }
    QMenu::mouseReleaseEvent(event);
}

MyWidgetAction::MyWidgetAction(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("MyWidgetAction"));
    setFixedSize(150, 30);
    m_pIcon = new QLabel(this);
    m_pText = new QLabel(this);
    m_pRight = new QLabel(this);
    m_pIcon->setGeometry(-100, 0, 16, 16);
    m_pRight->setGeometry(-100, 0, 16, 16);
    m_pText->setGeometry(16, 6, 118, 18);
    ApplyLook(false);
}

void MyWidgetAction::setIcon(const QString& picture) {
    m_icon = picture;
    ApplyLook(m_bHover);
}

void MyWidgetAction::setHoverIcon(const QString& picture) { m_hoverIcon = picture; }

void MyWidgetAction::setRightIcon(const QString& picture) {
    m_pRight->setGeometry(width() - 24, 7, 16, 16);
    m_pRight->setStyleSheet(QString("border-image: url(%1);").arg(picture));
}

void MyWidgetAction::setText(const QString& text) { m_pText->setText(text); }

QString MyWidgetAction::text() const { return m_pText->text(); }

void MyWidgetAction::initIconTextLayout() {
    m_pIcon->setGeometry(12, 7, 16, 16);
    m_pText->setGeometry(36, 6, 106, 18);
}

void MyWidgetAction::initCheckLayout() {
    m_bCheckable = true;
    setFixedWidth(180);
    m_pText->setGeometry(16, 6, 134, 18);
    m_pRight->setGeometry(156, 7, 16, 16);
    ApplyLook(m_bHover);
}

void MyWidgetAction::setChecked(bool checked) {
    m_bChecked = checked;
    ApplyLook(m_bHover);
}

void MyWidgetAction::setDisabled(bool disabled) {
    QWidget::setDisabled(disabled);
    ApplyLook(m_bHover);
}

void MyWidgetAction::enterEvent(QEvent* event) {
    m_bHover = true;
    ApplyLook(true);
    QWidget::enterEvent(event);
}

void MyWidgetAction::leaveEvent(QEvent* event) {
    m_bHover = false;
    ApplyLook(false);
    QWidget::leaveEvent(event);
}

void MyWidgetAction::ApplyLook(bool hover) {
    const bool hoverLook = hover && isEnabled();
    setStyleSheet(hoverLook ? QStringLiteral("#MyWidgetAction{background-color: #0091ff;}")
                            : QStringLiteral("#MyWidgetAction{background-color: transparent;}"));
    QString textColor = isEnabled() ? QStringLiteral("white") : QStringLiteral("rgb(119, 119, 119)");
    QString mark;
    if (m_bCheckable && m_bChecked) {
        textColor = hoverLook ? QStringLiteral("white") : QStringLiteral("rgb(0, 145, 255)");
        mark = hoverLook ? QStringLiteral(":/menu/images/img_mark_sel_fff_16.png")
                         : QStringLiteral(":/menu/images/img_mark_sel_blue.png");
    }
    m_pText->setStyleSheet(
        QString("color: %1; font-size: 14px; font-family: \"Microsoft YaHei\";").arg(textColor));
    if (m_bCheckable) {
        m_pRight->setStyleSheet(mark.isEmpty() ? QString() : QString("border-image: url(%1);").arg(mark));
    }
    const QString icon = (hoverLook && !m_hoverIcon.isEmpty()) ? m_hoverIcon : m_icon;
    m_pIcon->setStyleSheet(icon.isEmpty() ? QString() : QString("border-image: url(%1);").arg(icon));
}
