/*
 * Builds the widgets of one menu row in code and hands them out through public pointers. setupUi
 * creates the layout, the frame and the labels under the row given, then calls retranslateUi,
 * which writes to the labels and so has to run after they exist. Qt's parent-child tree owns the
 * objects, so the pointers must not be used once the row is deleted.
 */
#pragma once

// The form "MyWidgetAction": one row of the program's dark menus, a frame
// holding an icon, a text and a picture at the right edge, placed absolutely.

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>

class Ui_MyWidgetAction {
public:
    QHBoxLayout* horizontalLayout = nullptr;
    QFrame* frame = nullptr;
    QLabel* iconLabel = nullptr;
    QLabel* textLabel = nullptr;
    QLabel* label = nullptr;

    void setupUi(QWidget* row) {
        // A name the caller has already given the row is kept.
        if (row->objectName().isEmpty()) row->setObjectName(QStringLiteral("MyWidgetAction"));
        row->resize(124, 30);
        row->setMinimumSize(120, 30);
        row->setStyleSheet(QString());
        horizontalLayout = new QHBoxLayout(row);
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        horizontalLayout->setSpacing(0);
        horizontalLayout->setContentsMargins(0, 0, 0, 0);
        frame = new QFrame(row);
        frame->setObjectName(QStringLiteral("frame"));
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setFrameShadow(QFrame::Raised);
        // The dark menus show the row's background, not the style's panel edge.
        frame->setStyleSheet(QStringLiteral("#frame{border: none;}"));
        iconLabel = new QLabel(frame);
        iconLabel->setObjectName(QStringLiteral("iconLabel"));
        // The frame has no layout, so the labels stay put when the row grows. In a row 30 high the
        // icon is centred: 7 + 16 + 7 = 30.
        iconLabel->setGeometry(9, 7, 16, 16);
        iconLabel->setMinimumSize(16, 16);
        iconLabel->setMaximumSize(24, 24);
        textLabel = new QLabel(frame);
        textLabel->setObjectName(QStringLiteral("textLabel"));
        textLabel->setGeometry(31, 6, 56, 18);
        textLabel->setMinimumSize(0, 0);
        textLabel->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255); font: 14px \"Microsoft YaHei\";"));
        label = new QLabel(frame);
        label->setObjectName(QStringLiteral("label"));
        label->setGeometry(107, 7, 8, 16);
        label->setMaximumWidth(22);
        horizontalLayout->addWidget(frame);
        retranslateUi(row);
    }

    // Empties the labels as well, so calling it again wipes any text set since.
    void retranslateUi(QWidget* row) {
        row->setWindowTitle(QCoreApplication::translate("MyWidgetAction", "MyWidgetAction"));
        iconLabel->setText(QString());
        textLabel->setText(QString());
        label->setText(QString());
    }
};
