/*
 * Builds the shared pieces of a list row in the order a caller uses them: a check box parented to
 * the row, a content layout to fill, and a last step that installs a separator and that layout on
 * the row.
 */
#include "app/files/ListRowParts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

QFont ListRowFont() {
    QFont font;
    font.setFamily(QString::fromUtf8("微软雅黑"));
    font.setPointSize(10);
    return font;
}

QCheckBox* NewListRowCheckBox(QWidget* rowWidget, const QString& objectName) {
    auto* checkBox = new QCheckBox(rowWidget);
    checkBox->setObjectName(objectName);
    checkBox->setFont(ListRowFont());
    checkBox->setFixedWidth(16);
    checkBox->setStyleSheet(QStringLiteral(
        "QCheckBox{color: #cccccc;}QCheckBox::indicator{width:16px;height:16px;}"
        "QCheckBox::indicator:unchecked{image: url(:/info_widget/images/icon_select.png); }"
        "QCheckBox::indicator:checked {image: url(:/info_widget/images/icon_select_on.png);}"));
    return checkBox;
}

QHBoxLayout* NewListRowContent() {
    auto* content = new QHBoxLayout;
    content->setContentsMargins(8, 0, 18, 0);
    content->setSpacing(6);
    return content;
}

void FinishListRow(QWidget* rowWidget, QHBoxLayout* content) {
    auto* separator = new QWidget(rowWidget);
    separator->setFixedSize(535, 1);
    auto* line = new QLabel(separator);
    // Starting at x 5 with the separator's full width, the line is clipped at the right edge, so
    // 530 of its 535 pixels show.
    line->setGeometry(5, 0, 535, 1);
    line->setStyleSheet(QStringLiteral("background:#333333;"));
    auto* outer = new QVBoxLayout;
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(separator);
    outer->addLayout(content);
    // The row takes ownership of both layouts here; Qt refuses a second layout on a widget, so
    // call this once per row.
    rowWidget->setLayout(outer);
}
