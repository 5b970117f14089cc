/*
 * Gives a list item its own row widget with a camera name and a check mark. The item has to be in
 * the list before initItem attaches the row, and setChecked works only after that.
 */
#include "app/widgets/LocalCameraItem.h"

#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>

#include "app/widgets/WidgetsResources.h"

// The QObject side gets no parent; a list passed as view owns the item.
LocalCameraItem::LocalCameraItem(QListWidget* view, int type) : QObject(nullptr), QListWidgetItem(view, type) {
    InitWidgetsResources();
}

QString LocalCameraItem::ElidedName(const QString& name) {
    const QFontMetrics metrics(QFont(QString::fromUtf8("微软雅黑"), 14));
    if (metrics.horizontalAdvance(name) < kElideWidth) return name;
    return metrics.elidedText(name, Qt::ElideRight, kElideWidth);
}

void LocalCameraItem::initItem(QListWidget* list, const QString& name) {
    m_name = name;
    setSizeHint(QSize(0, 38));
    auto* row = new QWidget(list);
    row->setStyleSheet(QStringLiteral("background:transparent;"));
    auto* text = new QLabel(row);
    text->setObjectName(QStringLiteral("nameLabel"));
    text->setGeometry(10, 10, 250, 18);
    text->setStyleSheet(QStringLiteral("color: #ffffff; font: 14px \"Microsoft YaHei\";"));
    // Only the label shows the shortened text; name() still returns the full one.
    text->setText(ElidedName(name));
    m_pCheckMark = new QLabel(row);
    m_pCheckMark->setObjectName(QStringLiteral("checkLabel"));
    m_pCheckMark->setGeometry(323, 11, 16, 16);
    m_pCheckMark->setStyleSheet(QStringLiteral("background-image: url(:/menu/images/img_mark_sel_fff_16.png);"));
    m_pCheckMark->hide();
    // The list takes ownership of the row, and with it both labels.
    list->setItemWidget(this, row);
}

void LocalCameraItem::setChecked(bool checked) {
    // Before initItem there is no mark, so the call is dropped and not remembered.
    if (m_pCheckMark) m_pCheckMark->setVisible(checked);
}
