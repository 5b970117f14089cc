/*
 * Builds a camera's list row from plain widgets and passes its clicks on to the camera panel. A
 * click changes nothing here: the look of the switch follows only when setSwitchState is called.
 * The widgets exist from initItemWidget on, so the methods that touch them check for null first.
 */
#include "app/camera/IPCameraItem.h"

#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "app/camera/CameraListWidget.h"
#include "app/camera/CameraResources.h"

namespace {

QFont NameFont() { return QFont(QString::fromUtf8("微软雅黑"), 14); }

QString SwitchLook(bool on) {
    return QStringLiteral("border-image: url(:/camera/images/%1.png);")
        .arg(QLatin1String(on ? "btn_switch_on" : "btn_switch_off"));
}

}  // namespace

// The QObject base gets no parent because the list widget owns its items and deletes them; a
// second owner would delete the row twice. The resources are set up here, before any style sheet
// names an image from them.
IPCameraItem::IPCameraItem(QListWidget* view, int type) : QObject(nullptr), QListWidgetItem(view, type) {
    InitCameraResources();
}

QString IPCameraItem::elideText(const QFont& font, const QString& text, int width) {
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(text) >= width) return metrics.elidedText(text, Qt::ElideRight, width);
    return text;
}

void IPCameraItem::initItemWidget(QListWidget* list, const QString& name) {
    setSizeHint(QSize(0, 38));
    m_rowWidget = new QWidget(list);
    m_rowWidget->setStyleSheet(QStringLiteral("background:transparent;"));

    m_nameLabel = new QLabel(m_rowWidget);
    m_nameLabel->setObjectName(QStringLiteral("nameLabel"));
    m_nameLabel->setGeometry(10, 10, 250, 18);
    m_nameLabel->setStyleSheet(QStringLiteral("color: #ffffff; font: 14px \"Microsoft YaHei\";"));
    // Only the shortened text is kept, in the label; the full name is not stored in the row.
    m_nameLabel->setText(elideText(NameFont(), name, kElideWidth));

    m_switchButton = new QPushButton(m_rowWidget);
    m_switchButton->setObjectName(QStringLiteral("switchButton"));
    m_switchButton->setGeometry(276, 11, 28, 16);
    m_switchButton->setStyleSheet(SwitchLook(false));
    m_switchButton->setCursor(Qt::PointingHandCursor);
    connect(m_switchButton, &QPushButton::clicked, this, &IPCameraItem::on_switchBtnClick, Qt::UniqueConnection);

    m_moreButton = new QPushButton(m_rowWidget);
    m_moreButton->setObjectName(QStringLiteral("moreButton"));
    m_moreButton->setGeometry(323, 11, 16, 16);
    m_moreButton->setStyleSheet(QStringLiteral("border-image: url(:/camera/images/icon_list_more.png);"));
    m_moreButton->setCursor(Qt::PointingHandCursor);
    connect(m_moreButton, &QPushButton::clicked, this, &IPCameraItem::on_editBtnClick, Qt::UniqueConnection);

    list->setItemWidget(this, m_rowWidget);
}

void IPCameraItem::setSwitchState(bool on) {
    // The state is kept even when the row has no button yet, so isSwitchOn answers before
    // initItemWidget too.
    m_switchOn = on;
    if (m_switchButton) m_switchButton->setStyleSheet(SwitchLook(on));
}

void IPCameraItem::setName(const QString& name) {
    if (m_nameLabel) m_nameLabel->setText(elideText(NameFont(), name, kElideWidth));
}

QString IPCameraItem::shownName() const { return m_nameLabel ? m_nameLabel->text() : QString(); }

void IPCameraItem::on_switchBtnClick() {
    if (CameraListWidget* panel = GetCameraListWidget()) panel->switchIPCamera(this);
}

void IPCameraItem::on_editBtnClick() {
    if (!m_moreButton || !m_rowWidget) return;
    // The button's position is relative to the row widget, so that widget does the mapping to the
    // screen point the panel gets for its menu.
    const QPoint point = m_rowWidget->mapToGlobal(m_moreButton->pos());
    if (CameraListWidget* panel = GetCameraListWidget()) panel->showEditMenu(this, point);
}
