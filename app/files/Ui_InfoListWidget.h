/*
 * Creates the panel's widgets, places them by fixed pixels, sets their texts and finally connects
 * the host's slots by name. The tab widget's own tab bar is squeezed to nothing; the head strip
 * with its buttons, labels and underline stands in for it. The form only draws the first page as
 * current: switching the page, swapping the label sheets and moving the underline are up to the
 * host. The children belong to their Qt parents, so nothing is deleted here and the pointers last
 * only as long as the host widget.
 */
#pragma once

// The form of the recordings panel: a 640 x 323 widget whose visible part is a
// 540 x 273 panel with a head strip of two tab buttons, a tab widget with the
// local list and the upload list, and a bottom bar of "全选" and five buttons.
// Absolute geometry, no layouts.

#include <QCoreApplication>
#include <QCursor>
#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QMetaObject>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>

// The pointers are null until setupUi has run. It is meant to run once per instance: a second call
// would build another set of children and lose the pointers to the first.
class Ui_InfoListWidget {
public:
    QWidget* shadowWidget = nullptr;
    QTabWidget* tabWidget = nullptr;
    QWidget* myFileTab = nullptr;
    QListWidget* MyFilesListWidget = nullptr;
    QWidget* uploadFileTab = nullptr;
    QListWidget* UploadListWidget = nullptr;
    QWidget* widget = nullptr;
    QLabel* AllChooseLabel = nullptr;
    QPushButton* openFolderButton = nullptr;
    QPushButton* uploadButton = nullptr;
    QPushButton* clipButton = nullptr;
    QPushButton* allDeleteButton = nullptr;
    QPushButton* refreshButton = nullptr;
    QWidget* headWidget = nullptr;
    QPushButton* tabButton = nullptr;
    QPushButton* tabButton2 = nullptr;
    QLabel* tabLabel = nullptr;
    QLabel* tabLabel2 = nullptr;
    QLabel* tabLineLabel = nullptr;

    void setupUi(QWidget* InfoListWidget) {
        // A name the host has already given is kept.
        if (InfoListWidget->objectName().isEmpty()) InfoListWidget->setObjectName(QStringLiteral("InfoListWidget"));
        InfoListWidget->resize(640, 323);
        InfoListWidget->setStyleSheet(QString());

        shadowWidget = new QWidget(InfoListWidget);
        // Object names are more than labels: the "#name" selectors in the sheets and
        // connectSlotsByName both depend on them, so renaming one can silently drop a style or a
        // connection.
        shadowWidget->setObjectName(QStringLiteral("shadowWidget"));
        // Leaves 50 pixels free at the left (50), right (640 - 590) and bottom (323 - 273), and
        // none at the top.
        shadowWidget->setGeometry(50, 0, 540, 273);

        tabWidget = new QTabWidget(shadowWidget);
        tabWidget->setObjectName(QStringLiteral("tabWidget"));
        tabWidget->setGeometry(0, 35, 540, 235);
        QFont tabFont;
        tabFont.setFamily(QString::fromUtf8("微软雅黑"));
        tabFont.setPointSize(12);
        tabWidget->setFont(tabFont);
        // Zero tab height hides the built-in tab bar, so the tab texts set in retranslateUi do not
        // show.
        tabWidget->setStyleSheet(QStringLiteral("QTabWidget::pane{border:none;}\nQTabBar::tab { height: 0px; }"));
        tabWidget->setTabsClosable(false);
        // Made without a parent; addTab below hands the page over to the tab widget.
        myFileTab = new QWidget();
        myFileTab->setObjectName(QStringLiteral("myFileTab"));
        // A sheet without a selector also reaches the children, so the list inside takes this
        // background too, unless it gets a sheet of its own.
        myFileTab->setStyleSheet(QStringLiteral("background-color: rgb(70, 70, 70);"));
        MyFilesListWidget = new QListWidget(myFileTab);
        MyFilesListWidget->setObjectName(QStringLiteral("MyFilesListWidget"));
        MyFilesListWidget->setGeometry(0, 0, 540, 200);
        tabWidget->addTab(myFileTab, QString());
        uploadFileTab = new QWidget();
        uploadFileTab->setObjectName(QStringLiteral("uploadFileTab"));
        uploadFileTab->setStyleSheet(QStringLiteral("background-color: rgb(70, 70, 70);"));
        UploadListWidget = new QListWidget(uploadFileTab);
        UploadListWidget->setObjectName(QStringLiteral("UploadListWidget"));
        UploadListWidget->setGeometry(0, 0, 540, 200);
        tabWidget->addTab(uploadFileTab, QString());

        widget = new QWidget(shadowWidget);
        widget->setObjectName(QStringLiteral("widget"));
        // The bar starts at 235 while the tab widget reaches down to 270. Being created later, the
        // bar lies on top, leaving 235 - 35 = 200 pixels of each page in view, which is the height
        // of the lists.
        widget->setGeometry(0, 235, 540, 38);
        // Selecting by name keeps the colour and the rounded corners off the label and buttons
        // inside the bar.
        widget->setStyleSheet(QStringLiteral(
            "#widget{background-color: rgb(56, 56, 56);border-bottom-left-radius: 5px;"
            "border-bottom-right-radius: 5px;}"));
        AllChooseLabel = new QLabel(widget);
        AllChooseLabel->setObjectName(QStringLiteral("AllChooseLabel"));
        // A QLabel has no clicked signal; a host that wants clicks on it has to catch the mouse
        // events itself.
        AllChooseLabel->setGeometry(10, 9, 30, 16);
        QFont barFont;
        barFont.setFamily(QString::fromUtf8("微软雅黑"));
        barFont.setPointSize(10);
        AllChooseLabel->setFont(barFont);
        AllChooseLabel->setCursor(QCursor(Qt::PointingHandCursor));
        AllChooseLabel->setStyleSheet(QStringLiteral("color: rgb(119, 119, 119);"));
        // The left group runs in steps of 26 pixels, 16 for the button and 10 for the gap: 48, 74,
        // 100, 126. refreshButton at 514 ends at 530, 10 short of the right edge.
        openFolderButton = BarButton(widget, "openFolderButton", 48,
                                     "QPushButton{border-image: url(:/info_widget/images/list_icon_open.png);}"
                                     "QPushButton:hover{border-image: url(:/info_widget/images/list_icon_open_sel.png);}"
                                     "QPushButton:pressed{border-image: "
                                     "url(:/info_widget/images/list_icon_open_sel.png);}");
        // With an empty sheet the button has no image from this form, like allDeleteButton below;
        // the host has to supply one.
        uploadButton = BarButton(widget, "uploadButton", 74, "");
        // The disabled rule stands last because, among rules of equal weight, the later one wins.
        clipButton = BarButton(widget, "clipButton", 100,
                               "QPushButton{border-image: url(:/info_widget/images/file_icon_bottom_cut.png);}"
                               "QPushButton:hover{border-image: url(:/info_widget/images/file_icon_bottom_cut_hover.png);}"
                               "QPushButton:disabled{border-image: "
                               "url(:/info_widget/images/file_icon_bottom_cut_dis.png);}");
        allDeleteButton = BarButton(widget, "allDeleteButton", 126, "");
        refreshButton = BarButton(widget, "refreshButton", 514,
                                  "QPushButton{border-image: url(:/info_widget/images/list_icon_refresh.png);}"
                                  "QPushButton:hover{border-image: url(:/info_widget/images/list_icon_refresh_sel.png);}"
                                  "QPushButton:pressed{border-image: "
                                  "url(:/info_widget/images/list_icon_refresh_sel.png);}");

        headWidget = new QWidget(shadowWidget);
        headWidget->setObjectName(QStringLiteral("headWidget"));
        headWidget->setGeometry(0, 0, 540, 35);
        headWidget->setStyleSheet(QStringLiteral("#headWidget{background: #333333;}"));
        tabButton = new QPushButton(headWidget);
        tabButton->setObjectName(QStringLiteral("tabButton"));
        // The two buttons split the strip into halves of 270 pixels. They are transparent, so the
        // strip's colour shows through, and the labels, created after them, lie on top.
        tabButton->setGeometry(0, 0, 270, 35);
        tabButton->setCursor(QCursor(Qt::PointingHandCursor));
        tabButton->setStyleSheet(QStringLiteral("border:none;background:transparent;"));
        tabButton2 = new QPushButton(headWidget);
        tabButton2->setObjectName(QStringLiteral("tabButton2"));
        tabButton2->setGeometry(270, 0, 270, 35);
        tabButton2->setCursor(QCursor(Qt::PointingHandCursor));
        tabButton2->setStyleSheet(QStringLiteral("border:none;background:transparent;"));
        tabLabel = new QLabel(headWidget);
        tabLabel->setObjectName(QStringLiteral("tabLabel"));
        // Ends at 255, 15 pixels left of the middle; tabLabel2 starts 15 pixels right of it, at
        // 285. The width holds four characters of 14 pixels.
        tabLabel->setGeometry(199, 9, 56, 18);
        tabLabel->setStyleSheet(CurrentTabSheet());
        tabLabel2 = new QLabel(headWidget);
        tabLabel2->setObjectName(QStringLiteral("tabLabel2"));
        tabLabel2->setGeometry(285, 9, 56, 18);
        tabLabel2->setStyleSheet(OtherTabSheet());
        tabLineLabel = new QLabel(headWidget);
        tabLineLabel->setObjectName(QStringLiteral("tabLineLabel"));
        // Reaches 10 pixels beyond tabLabel on both sides (189 to 265) and takes the last row of
        // the 35-pixel strip. The matching place under tabLabel2 would start at 275.
        tabLineLabel->setGeometry(189, 34, 76, 1);
        tabLineLabel->setStyleSheet(QStringLiteral("background: #ffffff;"));

        // Has to follow the creation of all widgets and both addTab calls, since it uses their
        // pointers and looks the pages up in the tab widget.
        retranslateUi(InfoListWidget);
        // Agrees with the sheets above, which draw the first label as current.
        tabWidget->setCurrentIndex(0);
        // Connects host slots named on_<object name>_<signal> to the children found by name, so it
        // comes after they exist. A slot named that way and also connected by hand would run
        // twice.
        QMetaObject::connectSlotsByName(InfoListWidget);
    }

    // Holds the visible texts and can be called again after a language change, but not before
    // setupUi.
    void retranslateUi(QWidget* InfoListWidget) {
        InfoListWidget->setWindowTitle(QCoreApplication::translate("InfoListWidget", "Form"));
        // indexOf keeps each text with its page even if the pages are reordered.
        tabWidget->setTabText(tabWidget->indexOf(myFileTab), QCoreApplication::translate("InfoListWidget", "我的文件"));
        tabWidget->setTabText(tabWidget->indexOf(uploadFileTab),
                              QCoreApplication::translate("InfoListWidget", "上传列表"));
        AllChooseLabel->setText(QCoreApplication::translate("InfoListWidget", "全选"));
        openFolderButton->setToolTip(QCoreApplication::translate("InfoListWidget", "打开文件夹"));
        allDeleteButton->setToolTip(QCoreApplication::translate("InfoListWidget", "删除文件"));
        refreshButton->setToolTip(QCoreApplication::translate("InfoListWidget", "刷新"));
        uploadButton->setToolTip(QCoreApplication::translate("InfoListWidget", "上传文件"));
        clipButton->setToolTip(QCoreApplication::translate("InfoListWidget", "视频剪辑"));
        tabLabel->setText(QCoreApplication::translate("InfoListWidget", "我的文件"));
        tabLabel2->setText(QCoreApplication::translate("InfoListWidget", "上传列表"));
    }

    // The head labels of the current tab and of the other one.
    static QString CurrentTabSheet() {
        // Differs from OtherTabSheet only in colour, so swapping the two does not shift the text.
        return QStringLiteral("color: #ffffff;font-size: 14px;font-family: \"Microsoft YaHei\";");
    }
    static QString OtherTabSheet() {
        return QStringLiteral("color: #999999;font-size: 14px;font-family: \"Microsoft YaHei\";");
    }

private:
    // Builds one 16 x 16 button of the bottom bar; only the name, the x position and the sheet
    // vary. Both strings are read as Latin-1, so they have to stay plain ASCII.
    static QPushButton* BarButton(QWidget* bar, const char* name, int x, const char* sheet) {
        auto* button = new QPushButton(bar);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(x, 10, 16, 16);
        button->setCursor(QCursor(Qt::PointingHandCursor));
        button->setStyleSheet(QString::fromLatin1(sheet));
        return button;
    }
};
