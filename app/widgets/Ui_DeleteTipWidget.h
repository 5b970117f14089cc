/*
 * Creates the widgets of the confirm form inside a dialog given by the caller and hands them out
 * as public pointers. setupUi comes first, since the pointers are null until then; it ends with
 * retranslateUi, which needs the buttons to exist. The two text labels are left without text for
 * the notice to fill.
 */
#pragma once

// The form of the program's small confirm notices ("DeleteTipWidget"): a
// 430 x 138 dialog whose visible body is a 410 x 118 panel with an icon, two
// text lines and a cancel and a confirm button. Each notice sets its texts.

#include <QCoreApplication>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

// The widgets belong to the panel and the panel to the dialog, so Qt deletes them with it. This
// object only points at them and is deleted separately by whoever created it.
class Ui_DeleteTipWidget {
public:
    // The visible body; the dialog leaves a margin of 10 pixels on each side of it.
    QWidget* widget = nullptr;
    QLabel* label = nullptr;
    // First text line, in white.
    QLabel* label_3 = nullptr;
    // Second text line, in light grey.
    QLabel* label_4 = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* EnsureButton = nullptr;

    void setupUi(QDialog* dlg) {
        // A dialog that already has an object name keeps it.
        if (dlg->objectName().isEmpty()) dlg->setObjectName(QStringLiteral("DeleteTipWidget"));
        dlg->resize(430, 138);
        dlg->setStyleSheet(QString());
        widget = new QWidget(dlg);
        widget->setObjectName(QStringLiteral("widget"));
        widget->setGeometry(10, 10, 410, 118);
        // Limited to "#widget" so that the labels and buttons inside do not take on the border and
        // background.
        widget->setStyleSheet(QStringLiteral(
            "#widget{background-color: rgb(51, 51, 51); border: 1px solid rgb(87, 87, 87); border-radius: 4px;}"));
        label = new QLabel(widget);
        label->setObjectName(QStringLiteral("label"));
        label->setGeometry(18, 20, 24, 24);
        label->setStyleSheet(QStringLiteral("border-image: url(:/record/images/box_icon_error.png);"));
        QFont textFont;
        textFont.setFamily(QString::fromUtf8("微软雅黑"));
        textFont.setPointSize(12);
        label_3 = new QLabel(widget);
        label_3->setObjectName(QStringLiteral("label_3"));
        label_3->setGeometry(50, 10, 321, 40);
        label_3->setFont(textFont);
        label_3->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));
        label_4 = new QLabel(widget);
        label_4->setObjectName(QStringLiteral("label_4"));
        // QLabel centres its text vertically by default, so the first line sits around y 30 and
        // this one around y 60.
        label_4->setGeometry(50, 40, 321, 40);
        label_4->setFont(textFont);
        label_4->setStyleSheet(QStringLiteral("color: rgb(204, 204, 204);"));
        QFont buttonFont(QStringLiteral("Microsoft YaHei"));
        buttonFont.setWeight(QFont::Normal);
        buttonFont.setBold(false);
        buttonFont.setItalic(false);
        CancelButton = new QPushButton(widget);
        CancelButton->setObjectName(QStringLiteral("CancelButton"));
        CancelButton->setGeometry(276, 80, 52, 26);
        CancelButton->setMaximumSize(52, 26);
        CancelButton->setFont(buttonFont);
        CancelButton->setCursor(Qt::PointingHandCursor);
        // Without a focus policy, neither Tab nor a click moves the keyboard focus to the button.
        CancelButton->setFocusPolicy(Qt::NoFocus);
        CancelButton->setStyleSheet(QStringLiteral(
            "QPushButton{color: white; background-color: #777777; border-radius: 4px; font-size: 14px;}"
            "QPushButton:hover{background-color: #8b8b8b;}QPushButton:pressed{background-color: #656565;}"));
        EnsureButton = new QPushButton(widget);
        EnsureButton->setObjectName(QStringLiteral("EnsureButton"));
        // The cancel button ends at x 328, 12 pixels before this one, which ends at 392: 18 pixels
        // from the panel's right edge, the same distance as the icon from the left.
        EnsureButton->setGeometry(340, 80, 52, 26);
        EnsureButton->setMaximumSize(52, 26);
        EnsureButton->setFont(buttonFont);
        EnsureButton->setCursor(Qt::PointingHandCursor);
        EnsureButton->setFocusPolicy(Qt::NoFocus);
        EnsureButton->setStyleSheet(QStringLiteral(
            "QPushButton{color: white; background-color: #0091ff; border-radius: 4px; font-size: 14px;}"
            "QPushButton:hover{background-color: #26a1ff;}QPushButton:pressed{background-color: #007bd9;}"));
        retranslateUi(dlg);
    }

    // Can be called again after a language change, but only after setupUi. It leaves label_3 and
    // label_4 alone, so texts set by a notice survive, and the notice has to translate those
    // itself.
    void retranslateUi(QDialog* dlg) {
        dlg->setWindowTitle(QCoreApplication::translate("DeleteTipWidget", "Form"));
        CancelButton->setText(QCoreApplication::translate("DeleteTipWidget", "取消"));
        EnsureButton->setText(QCoreApplication::translate("DeleteTipWidget", "确定"));
    }
};
