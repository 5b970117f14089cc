/*
 * Builds the camera panel's widget tree in code, with fixed pixel positions and style sheets
 * instead of layouts. The helpers create one styled child each, and setupUi calls them from back
 * to front, because a later sibling lies above an earlier one. Each of the two tab pages holds two
 * siblings of the same 540 x 198 size, with the list page over the no-camera page, so hiding the
 * list page uncovers the other. No signal is connected here: switching tabs and moving the outer
 * scroll bars is left to the form's user.
 */
#include "app/camera/Ui_CameraListWidget.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

#include "app/widgets/DynamicShowMicLabel.h"

namespace {

// Has no selector, so the rules also reach the page's children unless a child's own sheet sets its
// background. Only the lower corners are round because the header joins the page at the top.
const char kPageStyle[] =
    "background-color: #464646; border-bottom-left-radius: 8px; border-bottom-right-radius: 8px;";

const char kListStyle[] =
    "QListWidget{border: none; background: transparent; outline: none;}"
    "QListWidget::item:hover, QListWidget::item:selected{background-color: rgb(81, 96, 107);}";

const char kBarStyle[] =
    "QScrollBar:vertical{background: transparent; border: none; width: 10px; margin: 0px;}"
    "QScrollBar::handle:vertical{background: rgba(255,255,255,26); border-radius: 5px;}"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical{height: 10px; border: none;"
    " subcontrol-origin: margin;}"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical{background: none;}";

// The parent owns and deletes the result, so callers never free it. The position counts from the
// parent's top left corner, and the object name is what selectors such as #headWidget match.
template <typename W>
W* Make(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

QLabel* Text(QWidget* parent, const char* name, int x, int y, int w, int h, const char* text, const char* colour) {
    QLabel* label = Make<QLabel>(parent, name, x, y, w, h);
    label->setText(QString::fromUtf8(text));
    label->setStyleSheet(Ui_CameraListWidget::TextStyle(colour));
    return label;
}

QLabel* NoCameraPicture(QWidget* parent, const char* name) {
    QLabel* label = Make<QLabel>(parent, name, 241, 55, 58, 54);
    label->setStyleSheet(QStringLiteral("border-image: url(:/camera/images/img_nodata_camera.png);"));
    return label;
}

// Hides both built-in scroll bars. The vertical one keeps its range and value while hidden, so an
// outer bar made by Bar can be kept in step with it.
QListWidget* List(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* list = Make<QListWidget>(parent, name, x, y, w, h);
    list->setFocusPolicy(Qt::NoFocus);
    list->setFrameShape(QFrame::NoFrame);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setStyleSheet(QString::fromLatin1(kListStyle));
    return list;
}

QScrollBar* Bar(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* bar = Make<QScrollBar>(parent, name, x, y, w, h);
    bar->setOrientation(Qt::Vertical);
    bar->setStyleSheet(QString::fromLatin1(kBarStyle));
    return bar;
}

QPushButton* Button(QWidget* parent, const char* name, int x, int y, int w, int h, const char* text) {
    auto* button = Make<QPushButton>(parent, name, x, y, w, h);
    button->setText(QString::fromUtf8(text));
    return button;
}

}  // namespace

// Sets the background to transparent because the page's own sheet would otherwise give the label a
// #464646 box with rounded corners.
QString Ui_CameraListWidget::TextStyle(const char* colour) {
    return QStringLiteral("color: %1; font: 14px \"Microsoft YaHei\"; background: transparent;")
        .arg(QString::fromLatin1(colour));
}

// Needs a non-null panel and is meant for one call per panel: a second call would build a second
// set of children and overwrite the pointers to the first.
void Ui_CameraListWidget::setupUi(QWidget* panel) {
    if (panel->objectName().isEmpty()) panel->setObjectName(QStringLiteral("CameraListWidget"));
    panel->setWindowTitle(QStringLiteral("CameraListWidget"));
    panel->resize(640, 284);

    shadowWidget = Make<QWidget>(panel, "shadowWidget", 50, 0, 540, 234);
    tabWidget = Make<QTabWidget>(shadowWidget, "tabWidget", 0, 36, 540, 198);
    tabWidget->setStyleSheet(QStringLiteral("QTabWidget::pane{border: none;} QTabBar::tab{height: 0px;}"));
    tabWidget->tabBar()->hide();

    // Page 0: local cameras.
    localCameraTab = new QWidget();
    localCameraTab->setObjectName(QStringLiteral("localCameraTab"));
    // addTab takes over the page, which is why it was created without a parent. The title can stay
    // empty as the tab bar is hidden.
    tabWidget->addTab(localCameraTab, QString());
    localWidget = Make<QWidget>(localCameraTab, "localWidget", 0, 0, 540, 198);
    localWidget->setAttribute(Qt::WA_StyledBackground);
    localWidget->setStyleSheet(QString::fromLatin1(kPageStyle));
    localErrImglabel = NoCameraPicture(localWidget, "localErrImglabel");
    localErrTextlabel = Text(localWidget, "localErrTextlabel", 221, 125, 98, 18, "未识别到摄像头", "#787878");
    localListWidget = Make<QWidget>(localCameraTab, "localListWidget", 0, 0, 540, 198);
    localListWidget->setAttribute(Qt::WA_StyledBackground);
    localListWidget->setStyleSheet(QString::fromLatin1(kPageStyle));
    loaclLineLabel = Make<QLabel>(localListWidget, "loaclLineLabel", 359, 0, 1, 198);
    loaclLineLabel->setStyleSheet(QStringLiteral("background-color: #333333;"));
    localCamListWidget = List(localListWidget, "localCamListWidget", 0, 0, 358, 198);
    localCameraScrollBar = Bar(localListWidget, "localCameraScrollBar", 345, 0, 10, 198);
    localEmptyLabel = Text(localListWidget, "localEmptyLabel", 401, 90, 98, 18, "请先选择摄像头", "#787878");
    // Created after localEmptyLabel and so above it; the hint shows through because the list's
    // background is transparent.
    localResListWidget = List(localListWidget, "localResListWidget", 360, 0, 180, 198);
    localResScrollBar = Bar(localListWidget, "localResScrollBar", 526, 0, 10, 198);

    // Page 1: network cameras.
    IPCameraTab = new QWidget();
    IPCameraTab->setObjectName(QStringLiteral("IPCameraTab"));
    tabWidget->addTab(IPCameraTab, QString());
    IPWidget = Make<QWidget>(IPCameraTab, "IPWidget", 0, 0, 540, 198);
    IPWidget->setAttribute(Qt::WA_StyledBackground);
    IPWidget->setStyleSheet(QString::fromLatin1(kPageStyle));
    IPErrImglabel = NoCameraPicture(IPWidget, "IPErrImglabel");
    IPErrTextlabel = Text(IPWidget, "IPErrTextlabel", 207, 125, 126, 18, "请先添加网络摄像头", "#787878");
    // Covers the characters "添加" inside the caption: at 14 pixels each, the two characters before
    // them end at 207 + 28 = 235, where this 28 pixel button starts. Its opaque background hides
    // the caption's own copy, so moving or rewording either one means adjusting the other.
    IPErrButton = Button(IPWidget, "IPErrButton", 235, 125, 28, 18, "添加");
    IPErrButton->setStyleSheet(QStringLiteral(
        "border: none; background-color: #464646; color: #0091ff; font: 14px \"Microsoft YaHei\";"));
    IPErrButton->setCursor(Qt::PointingHandCursor);
    IPListWidget = Make<QWidget>(IPCameraTab, "IPListWidget", 0, 0, 540, 198);
    IPListWidget->setAttribute(Qt::WA_StyledBackground);
    IPListWidget->setStyleSheet(QString::fromLatin1(kPageStyle));
    IPLineLabel = Make<QLabel>(IPListWidget, "IPLineLabel", 359, 0, 1, 198);
    IPLineLabel->setStyleSheet(QStringLiteral("background-color: #333333;"));
    IPCamListWidget = List(IPListWidget, "IPCamListWidget", 0, 0, 358, 164);
    IPResListWidget = List(IPListWidget, "IPResListWidget", 360, 0, 180, 198);
    IPCameraScrollBar = Bar(IPListWidget, "IPCameraScrollBar", 345, 0, 10, 164);
    IPResScrollBar = Bar(IPListWidget, "IPResScrollBar", 526, 0, 10, 198);
    IPEmptyLabel = Text(IPListWidget, "IPEmptyLabel", 411, 90, 98, 18, "请先选择摄像头", "#787878");
    AddIPCamButton = Button(IPListWidget, "AddIPCamButton", 0, 164, 358, 34, "添加摄像头");
    AddIPCamButton->setStyleSheet(
        QStringLiteral("border: none; background: transparent; color: #0091ff; font: 14px \"Microsoft YaHei\";"));
    AddIPCamButton->setCursor(Qt::PointingHandCursor);
    IPStateLabel = Make<DynamicShowMicLabel>(IPListWidget, "IPStateLabel", 392, 92, 16, 16);
    IPStateLabel->setStyleSheet(QStringLiteral("border-image: url(:/record/images/box_icon_error.png);"));
    // Raising in this order makes each later widget lie above the earlier ones. The resolution
    // list was created before the hint and the state icon; this moves it above both, with its
    // scroll bar on top of it in turn.
    for (QWidget* w : std::initializer_list<QWidget*>{IPLineLabel, IPCamListWidget, IPCameraScrollBar, IPEmptyLabel,
                                                       AddIPCamButton, IPStateLabel, IPResListWidget,
                                                       IPResScrollBar}) {
        w->raise();
    }

    // The tab header.
    headWidget = Make<QWidget>(shadowWidget, "headWidget", 0, 0, 540, 36);
    headWidget->setAttribute(Qt::WA_StyledBackground);
    headWidget->setStyleSheet(QStringLiteral("#headWidget{background-color: #333333;}"));
    // Underlines the local caption with 10 pixels to spare on each side: 175 to 265 around 185 to
    // 255. It uses row 35, which the 35 pixel high buttons leave free.
    tabLineLabel = Make<QLabel>(headWidget, "tabLineLabel", 175, 35, 90, 1);
    tabLineLabel->setStyleSheet(QStringLiteral("background-color: #ffffff;"));
    localButton = Button(headWidget, "localButton", 0, 0, 270, 35, "");
    IPButton = Button(headWidget, "IPButton", 270, 0, 270, 35, "");
    for (QPushButton* b : {localButton, IPButton}) {
        b->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    }
    localLabel = Text(headWidget, "localLabel", 185, 9, 70, 18, "本地摄像头", "#ffffff");
    IPLabel = Text(headWidget, "IPLabel", 285, 9, 70, 18, "网络摄像头", "#999999");
    tabLineLabel->raise();

    // Created last and thus above the header and the pages, but zero wide, so it shows nothing
    // until it is given a width.
    maskWidget = Make<QWidget>(shadowWidget, "maskWidget", 0, 0, 0, 234);
    maskWidget->setAttribute(Qt::WA_StyledBackground);
    maskWidget->setStyleSheet(QStringLiteral("background-color: rgba(0,0,0,178); border-radius: 5px;"));
    tabWidget->setCurrentIndex(0);
}
