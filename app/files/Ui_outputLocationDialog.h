/*
 * Creates the child widgets of a dialog handed in by the caller and keeps plain pointers to them,
 * so that other code can fill and connect them. The pointers are null until setupUi has run; it
 * ends with retranslateUi, which needs the label and the button to exist. Qt's parent chain leads
 * from the dialog through shadowWidget to the title bar, the body and their controls, so the
 * dialog deletes them and this class does not.
 */
#pragma once

// The form of the upload folder view: a 550 x 228 dialog whose visible part is
// a 450 x 128 panel with a title bar (title, close button) over a read-only
// path edit. Absolute geometry, no layouts.

#include <QCoreApplication>
#include <QCursor>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QWidget>

class Ui_outputLocationDialog {
public:
    QWidget* shadowWidget = nullptr;
    QWidget* widget = nullptr;
    QLineEdit* videosLineEdit = nullptr;
    QWidget* titleWidget = nullptr;
    QLabel* aboutLabel = nullptr;
    QPushButton* closeButton = nullptr;

    void setupUi(QDialog* outputLocationDialog) {
        if (outputLocationDialog->objectName().isEmpty()) {
            outputLocationDialog->setObjectName(QStringLiteral("outputLocationDialog"));
        }
        outputLocationDialog->resize(550, 228);
        outputLocationDialog->setStyleSheet(QString());

        shadowWidget = new QWidget(outputLocationDialog);
        shadowWidget->setObjectName(QStringLiteral("shadowWidget"));
        // Positions are relative to the parent. 550 - 450 and 228 - 128 both leave 100, so 50
        // stays free on each side; title (36) and body (92) fill the height of 128.
        shadowWidget->setGeometry(50, 50, 450, 128);

        widget = new QWidget(shadowWidget);
        widget->setObjectName(QStringLiteral("widget"));
        widget->setGeometry(0, 36, 450, 92);
        // The selector goes by object name, so it must match the name set above; it also keeps the
        // background off the edit inside.
        widget->setStyleSheet(QStringLiteral(
            "#widget{background-color: rgb(70, 70, 70);border-bottom-left-radius: 5px;"
            "border-bottom-right-radius: 5px;}"));
        videosLineEdit = new QLineEdit(widget);
        videosLineEdit->setObjectName(QStringLiteral("videosLineEdit"));
        videosLineEdit->setGeometry(12, 30, 340, 32);
        QFont editFont;
        editFont.setFamily(QString::fromUtf8("微软雅黑"));
        editFont.setPointSize(11);
        videosLineEdit->setFont(editFont);
        // Neither a click nor Tab gives the edit the focus, so nothing can be typed into it.
        videosLineEdit->setFocusPolicy(Qt::NoFocus);
        videosLineEdit->setContextMenuPolicy(Qt::NoContextMenu);
        videosLineEdit->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);border: 1px solid gray;"));

        titleWidget = new QWidget(shadowWidget);
        titleWidget->setObjectName(QStringLiteral("titleWidget"));
        titleWidget->setGeometry(0, 0, 450, 36);
        titleWidget->setStyleSheet(QStringLiteral(
            "#titleWidget{background-image: url(:/record/images/bg_top.png);border-top-left-radius: 5px;"
            "border-top-right-radius: 5px;}"));
        aboutLabel = new QLabel(titleWidget);
        aboutLabel->setObjectName(QStringLiteral("aboutLabel"));
        aboutLabel->setGeometry(10, 0, 71, 36);
        QFont titleFont;
        titleFont.setFamily(QString::fromUtf8("微软雅黑"));
        titleFont.setPointSize(12);
        aboutLabel->setFont(titleFont);
        aboutLabel->setStyleSheet(QStringLiteral("color: rgb(204, 204, 204);"));
        closeButton = new QPushButton(titleWidget);
        closeButton->setObjectName(QStringLiteral("closeButton"));
        // Centred in the title bar, (36 - 16) / 2 = 10, and 450 - 424 - 16 = 10 from its right
        // edge.
        closeButton->setGeometry(424, 10, 16, 16);
        closeButton->setMinimumSize(16, 16);
        closeButton->setMaximumSize(16, 16);
        closeButton->setCursor(QCursor(Qt::PointingHandCursor));
        closeButton->setFocusPolicy(Qt::ClickFocus);
        closeButton->setStyleSheet(QStringLiteral(
            "QPushButton{border-image: url(:/title_bar/images/index_icon_colse.png);}"
            "QPushButton:hover{border-image: url(:/title_bar/images/index_icon_colse_sel.png);}"
            "QPushButton:pressed{border-image: url(:/title_bar/images/index_icon_colse_sel.png);}"));

        retranslateUi(outputLocationDialog);
        // Finds children by object name, so it has to follow their creation and naming.
        QMetaObject::connectSlotsByName(outputLocationDialog);
    }

    void retranslateUi(QDialog* outputLocationDialog) {
        outputLocationDialog->setWindowTitle(QCoreApplication::translate("outputLocationDialog", "Dialog"));
        // Blanks the title on each call, so a caller's own text must be set afterwards.
        aboutLabel->setText(QString());
        closeButton->setText(QString());
    }
};
