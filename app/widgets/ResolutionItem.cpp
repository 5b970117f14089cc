/*
 * Builds one row of a resolution list from plain child widgets and shows or hides its check mark;
 * initItem must run before setChecked has any effect.
 */
#include "app/widgets/ResolutionItem.h"

#include <QLabel>
#include <QListWidget>

#include "app/widgets/WidgetsResources.h"

ResolutionItem::ResolutionItem(QListWidget* view, int type) : QObject(nullptr), QListWidgetItem(view, type) {
    InitWidgetsResources();
}

// The item must already be in list, as setItemWidget needs its index. A resolution of 1920 by 1080
// reads "1920*1080"; the 16-pixel mark at y 11 is centred in the 38-pixel row.
void ResolutionItem::initItem(QListWidget* list, const QSize& resolution) {
    m_resolution = resolution;
    setSizeHint(QSize(0, 38));
    auto* row = new QWidget(list);
    row->setStyleSheet(QStringLiteral("background:transparent;"));
    auto* text = new QLabel(row);
    text->setGeometry(10, 10, 130, 18);
    text->setStyleSheet(QStringLiteral("color: #ffffff; font: 14px \"Microsoft YaHei\";"));
    text->setText(QString::number(resolution.width()) + QLatin1Char('*') + QString::number(resolution.height()));
    m_pCheckMark = new QLabel(row);
    m_pCheckMark->setGeometry(144, 11, 16, 16);
    m_pCheckMark->setStyleSheet(QStringLiteral("background-image: url(:/menu/images/img_mark_sel_fff_16.png);"));
    m_pCheckMark->hide();
    list->setItemWidget(this, row);
}

void ResolutionItem::setChecked(bool checked) {
    if (m_pCheckMark) m_pCheckMark->setVisible(checked);
}
