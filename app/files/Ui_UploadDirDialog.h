/*
 * Creates the folder dialog's widgets at fixed pixel positions and then sets their texts. The tab
 * page is divided into three columns, the two tile lists and the tree, which share its width
 * without gaps. No slots are connected by name, so the host has to connect the buttons, lists and
 * tree itself. The widgets belong to their Qt parents and go with the dialog; Font and TileSheet
 * supply the styling that several of them share.
 */
#pragma once

// The form of the upload folder dialog: a 530 x 430 panel with a title bar, a
// tab "素材库" holding the first- and second-level folder tiles and the folder
// tree, and "确定" / "取消" at the bottom. Absolute geometry, no layouts.

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QCursor>
#include <QDialog>
#include <QFont>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWidget>

// The pointers are null until setupUi has run and are not owned by this class. Like setupUi,
// retranslateUi expects a live dialog.
class Ui_UploadDirDialog {
public:
    QWidget* widget = nullptr;
    QWidget* TitleWidget = nullptr;
    QLabel* kelvoLabel = nullptr;
    QPushButton* CloseButton = nullptr;
    QFrame* line = nullptr;
    QTabWidget* sckAndCouseTabWidget = nullptr;
    QWidget* SckTabWidget = nullptr;
    QListWidget* OneLayerDirListWidget = nullptr;
    QListWidget* TwoLayerDirListWidget = nullptr;
    QTreeWidget* treeWidget = nullptr;
    QFrame* line_2 = nullptr;
    QPushButton* EnsureButton = nullptr;
    QPushButton* CancelButton = nullptr;

    void setupUi(QDialog* UploadDirDialog) {
        if (UploadDirDialog->objectName().isEmpty()) UploadDirDialog->setObjectName(QStringLiteral("UploadDirDialog"));
        UploadDirDialog->resize(530, 430);

        widget = new QWidget(UploadDirDialog);
        widget->setObjectName(QStringLiteral("widget"));
        // Covers the whole dialog, so its border and rounded corners are what the user sees as the
        // window's edge.
        widget->setGeometry(0, 0, 530, 430);
        // Selecting by name keeps the border from being drawn again around the children.
        widget->setStyleSheet(QStringLiteral(
            "#widget{background-color: rgb(56, 56, 56);border: 1px solid rgb(86, 87, 88);border-radius: 5px;}"));

        TitleWidget = new QWidget(widget);
        TitleWidget->setObjectName(QStringLiteral("TitleWidget"));
        TitleWidget->setGeometry(0, 0, 530, 36);
        kelvoLabel = new QLabel(TitleWidget);
        kelvoLabel->setObjectName(QStringLiteral("kelvoLabel"));
        // Ends at 499, 6 pixels before the close button, which in turn stops 9 pixels short of the
        // right edge (505 + 16 = 521).
        kelvoLabel->setGeometry(9, 9, 490, 20);
        kelvoLabel->setFont(Font(12));
        kelvoLabel->setStyleSheet(QStringLiteral("color: rgb(204, 204, 204);"));
        CloseButton = new QPushButton(TitleWidget);
        CloseButton->setObjectName(QStringLiteral("CloseButton"));
        CloseButton->setGeometry(505, 11, 16, 16);
        CloseButton->setCursor(QCursor(Qt::PointingHandCursor));
        // Keeps the keyboard focus off the button: Tab skips it and a click does not move the
        // focus there.
        CloseButton->setFocusPolicy(Qt::NoFocus);
        CloseButton->setStyleSheet(QStringLiteral(
            "QPushButton{border-image: url(:/title_bar/images/index_icon_colse.png);}"
            "QPushButton:hover{border-image: url(:/title_bar/images/index_icon_colse_sel.png);}"
            "QPushButton:pressed{border-image: url(:/title_bar/images/index_icon_colse_sel.png);}"));

        line = new QFrame(widget);
        line->setObjectName(QStringLiteral("line"));
        // Sits in the gap between the title bar, which ends at 36, and the tab widget, which
        // starts at 40. With the border off, the background colour alone draws the line.
        line->setGeometry(0, 38, 530, 1);
        line->setFrameShape(QFrame::HLine);
        line->setStyleSheet(QStringLiteral("background-color: rgb(70, 70, 70);border:none;"));

        sckAndCouseTabWidget = new QTabWidget(widget);
        sckAndCouseTabWidget->setObjectName(QStringLiteral("sckAndCouseTabWidget"));
        sckAndCouseTabWidget->setGeometry(0, 40, 530, 354);
        sckAndCouseTabWidget->setFont(Font(11));
        // The only tab is as wide as the dialog and so looks like a heading. A second tab would
        // need a smaller width here to fit beside it.
        sckAndCouseTabWidget->setStyleSheet(QStringLiteral(
            "QTabWidget::pane{border:none;background: transparent;}"
            "QTabBar::tab{height: 35px;width: 530px;color: rgb(204, 204, 204);background: rgb(56, 56, 56);"
            "border:none;border-bottom: 2px solid #0091ff;}"));
        // Made without a parent; addTab further down hands it to the tab widget once it is filled.
        SckTabWidget = new QWidget();
        SckTabWidget->setObjectName(QStringLiteral("SckTabWidget"));

        OneLayerDirListWidget = new QListWidget(SckTabWidget);
        OneLayerDirListWidget->setObjectName(QStringLiteral("OneLayerDirListWidget"));
        // The three columns fill the page exactly: 130 + 98 + 302 = 530. Changing one width means
        // moving the neighbours to its right.
        OneLayerDirListWidget->setGeometry(0, 0, 130, 320);
        OneLayerDirListWidget->setStyleSheet(TileSheet("#383838"));
        TwoLayerDirListWidget = new QListWidget(SckTabWidget);
        TwoLayerDirListWidget->setObjectName(QStringLiteral("TwoLayerDirListWidget"));
        TwoLayerDirListWidget->setGeometry(130, 0, 98, 320);
        TwoLayerDirListWidget->setStyleSheet(TileSheet("#525252"));
        // What the two tile lists have in common; only their position and background shade differ.
        for (QListWidget* list : {OneLayerDirListWidget, TwoLayerDirListWidget}) {
            list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            list->setFocusPolicy(Qt::NoFocus);
            list->setFrameShape(QFrame::NoFrame);
        }

        treeWidget = new QTreeWidget(SckTabWidget);
        treeWidget->setObjectName(QStringLiteral("treeWidget"));
        treeWidget->setGeometry(228, 0, 302, 320);
        treeWidget->setHeaderHidden(true);
        treeWidget->setFont(Font(12));
        treeWidget->setFrameShape(QFrame::NoFrame);
        treeWidget->setFocusPolicy(Qt::NoFocus);
        // create returns a new object, or null when the style is not available; the tree then
        // keeps the application's style. setStyle does not take ownership, so the style is made a
        // child of the tree and is deleted with it.
        if (QStyle* windows = QStyleFactory::create(QStringLiteral("windows"))) {
            windows->setParent(treeWidget);
            treeWidget->setStyle(windows);
        }
        // Each pair of branch selectors covers folders with and without siblings, so any folder
        // with children gets the closed or the open image. Rows without children match neither
        // pair and show no arrow.
        treeWidget->setStyleSheet(QStringLiteral(
            "QTreeWidget{color: #cccccc;background: transparent;outline: none;}"
            "QTreeWidget::item{height: 28px;}"
            "QTreeWidget::item:hover,QTreeWidget::item:selected{background: #e6f1f8;color: #4d6878;"
            "border: 1px solid #565758;}"
            "QTreeWidget::branch:hover,QTreeWidget::branch:selected{background: #e6f1f8;}"
            "QTreeWidget::branch:has-children:!has-siblings:closed,"
            "QTreeWidget::branch:closed:has-children:has-siblings{border-image: none;"
            "image: url(:/uploadDir/images/icon_list_xk.png);}"
            "QTreeWidget::branch:open:has-children:!has-siblings,"
            "QTreeWidget::branch:open:has-children:has-siblings{border-image: none;"
            "image: url(:/uploadDir/images/icon_list_xk_open.png);}"));
        // The tab text is left empty here and set by retranslateUi, which finds the page with
        // indexOf and therefore has to run after this call.
        sckAndCouseTabWidget->addTab(SckTabWidget, QString());

        line_2 = new QFrame(widget);
        line_2->setObjectName(QStringLiteral("line_2"));
        // Lies over the last two pixels of the tab widget (40 + 354 = 394); it is visible because
        // it is created later and so stacked above.
        line_2->setGeometry(0, 392, 530, 2);
        line_2->setFrameShape(QFrame::HLine);
        line_2->setStyleSheet(QStringLiteral("background-color: rgb(70, 70, 70);border:none;"));

        EnsureButton = new QPushButton(widget);
        EnsureButton->setObjectName(QStringLiteral("EnsureButton"));
        // Ends at 458, 10 pixels before CancelButton, which ends 10 pixels from the right edge
        // (468 + 52 = 520). This button gets no sheet here, so its look is left to the host.
        EnsureButton->setGeometry(406, 398, 52, 26);
        CancelButton = new QPushButton(widget);
        CancelButton->setObjectName(QStringLiteral("CancelButton"));
        CancelButton->setGeometry(468, 398, 52, 26);
        CancelButton->setStyleSheet(QStringLiteral(
            "QPushButton{color: #ffffff;border-image: url(:/uploadDir/images/btn_gray_26.png);}"
            "QPushButton:hover,QPushButton:pressed{border-image: url(:/uploadDir/images/btn_gray_26_sel.png);}"));
        // Font, cursor and focus policy are kept equal for both buttons.
        for (QPushButton* button : {EnsureButton, CancelButton}) {
            button->setFont(Font(11));
            button->setCursor(QCursor(Qt::PointingHandCursor));
            button->setFocusPolicy(Qt::NoFocus);
        }

        retranslateUi(UploadDirDialog);
    }

    void retranslateUi(QDialog* UploadDirDialog) {
        // The same text is set twice: as the window title, which the system shows, and in the
        // label drawn in the title bar. Change both together.
        UploadDirDialog->setWindowTitle(QCoreApplication::translate("UploadDirDialog", "星帆录制"));
        kelvoLabel->setText(QCoreApplication::translate("UploadDirDialog", "星帆录制"));
        sckAndCouseTabWidget->setTabText(sckAndCouseTabWidget->indexOf(SckTabWidget),
                                         QCoreApplication::translate("UploadDirDialog", "素材库"));
        EnsureButton->setText(QCoreApplication::translate("UploadDirDialog", "确定"));
        CancelButton->setText(QCoreApplication::translate("UploadDirDialog", "取消"));
    }

private:
    // The size is in points while the geometry is in pixels, so text grows with the screen's
    // logical DPI but its box does not; keep room to spare when choosing a size.
    static QFont Font(int points) {
        QFont font;
        font.setFamily(QString::fromUtf8("微软雅黑"));
        font.setPointSize(points);
        return font;
    }
    // Only the resting background varies: TileSheet("#525252") puts that colour in place of %1,
    // while hovered and selected tiles look alike in both lists. The argument has to be a colour
    // in style sheet syntax, in plain ASCII.
    static QString TileSheet(const char* background) {
        return QStringLiteral(
                   "QListWidget{background: %1;color: rgb(204, 204, 204);border: none;outline: none;}"
                   "QListWidget::item:hover,QListWidget::item:selected{background: rgb(82, 100, 108);"
                   "color: rgb(204, 204, 204);}")
            .arg(QLatin1String(background));
    }
};
