/*
 * Builds the main window's widget tree in code, with fixed pixel positions and style sheets.
 * setupUi creates the central widget, the panel inside it, then the title bar, the content area
 * and the mask as the panel's children; the small helpers create, name and place buttons and
 * labels. No layout manages the panel's children, so siblings may overlap, and the one created
 * later lies on top. Texts come last, from retranslateUi, once the widgets exist.
 */
#include "app/shell/Ui_RECMainWindow.h"

#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QWidget>

#include "app/widgets/DynamicShowMicLabel.h"

namespace {

// Border pictures of a button: normal, hover, and optionally pressed/checked.
QString ButtonLook(const char* name, const char* normal, const char* hover, const char* pressedState = nullptr) {
    // The name must equal the button's object name, or the # selector matches nothing. Name "b"
    // with pictures A and B gives "#b{border-image: url(A);}#b:hover{border-image: url(B);}".
    QString sheet = QString("#%1{border-image: url(%2);}#%1:hover{border-image: url(%3);}").arg(name, normal, hover);
    // This rule stands after the hover rule and shows the same picture, so the state keeps the
    // hover look even when the mouse has left the button.
    if (pressedState) sheet += QString("#%1:%2{border-image: url(%3);}").arg(name, pressedState, hover);
    return sheet;
}

// The parent owns the button, and x and y count from the parent's corner. The object name is what
// the style sheet selectors and connectSlotsByName go by.
QPushButton* MakeButton(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(x, y, w, h);
    return button;
}

QLabel* MakeLabel(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(x, y, w, h);
    return label;
}

// Callers create these buttons at 24 x 24, already the maximum, so a later resize can only shrink
// them, down to 16.
void TitleButton(QPushButton* button) {
    button->setMinimumSize(16, 16);
    button->setMaximumSize(24, 24);
    button->setCursor(Qt::PointingHandCursor);
}

}  // namespace

// Meant to run once per window, before any member is used: a second call would create another set
// of widgets and overwrite the pointers to the first.
void Ui_RECMainWindow::setupUi(QMainWindow* window) {
    if (window->objectName().isEmpty()) window->setObjectName(QStringLiteral("RECMainWindow"));
    window->resize(640, 260);
    window->setMinimumSize(540, 160);
    window->setMaximumSize(640, 260);
    window->setStyleSheet(QString());

    QFont labelFont(QStringLiteral("Microsoft YaHei"));
    labelFont.setBold(false);
    labelFont.setItalic(false);
    // 50 is QFont::Normal on Qt 5's weight scale. The font carries no size; each label that uses
    // it sets its own in pixels in its style sheet.
    labelFont.setWeight(50);

    centralWidget = new QWidget(window);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    centralWidget->setMinimumSize(540, 160);
    centralWidget->setMaximumSize(640, 260);
    centralWidget->setStyleSheet(QString());

    shadowWidget = new QWidget(centralWidget);
    shadowWidget->setObjectName(QStringLiteral("shadowWidget"));
    // Leaves 50 pixels on each side: 50 + 540 + 50 = 640 and 50 + 160 + 50 = 260. The position is
    // fixed, so code that shrinks the window to its 540 x 160 minimum must also move the panel to
    // 0, 0 to keep it whole.
    shadowWidget->setGeometry(50, 50, 540, 160);

    titleWidget = new QWidget(shadowWidget);
    titleWidget->setObjectName(QStringLiteral("titleWidget"));
    titleWidget->setGeometry(0, 0, 540, 36);
    titleWidget->setAttribute(Qt::WA_StyledBackground);
    // The # selector limits the picture and the round corners to this widget; a bare declaration
    // would pass to its children too.
    titleWidget->setStyleSheet(QStringLiteral(
        "#titleWidget{background-image: url(:/record/images/bg_top.png);"
        "border-top-left-radius: 5px; border-top-right-radius: 5px;}"));

    titleLabel = MakeLabel(titleWidget, "titleLabel", 10, 0, 101, 36);
    titleLabel->setFont(labelFont);
    titleLabel->setStyleSheet(QStringLiteral("font-size: 14px; color: rgb(255, 255, 255);"));

    userNameLabel = MakeLabel(titleWidget, "userNameLabel", 371, 10, 33, 17);
    userNameLabel->setMinimumSize(0, 0);
    userNameLabel->setFont(labelFont);
    userNameLabel->setAlignment(Qt::AlignCenter);
    // A tool tip takes the style sheet of its widget, and Qt's tip is itself a label. The second
    // rule therefore gives the tip dark text in place of the white.
    userNameLabel->setStyleSheet(QStringLiteral(
        "QLabel{font-size: 12px; font-family: \"Microsoft YaHei\"; color: rgb(255, 255, 255);}"
        "QToolTip{color: rgb(50, 50, 50);}"));

    headLabel = MakeLabel(titleWidget, "headLabel", 341, 6, 24, 24);
    headLabel->setStyleSheet(QString());

    // The window buttons sit side by side at the right: close spans 510 to 534, this one 484 to
    // 508 and minPushButton 458 to 482, with 2 pixels between them and 6 left at the edge.
    MiniWindowbutton = MakeButton(titleWidget, "MiniWindowbutton", 484, 6, 24, 24);
    TitleButton(MiniWindowbutton);
    MiniWindowbutton->setStyleSheet(ButtonLook("MiniWindowbutton", ":/title_bar/images/index_icon_minimize.png",
                                               ":/title_bar/images/index_icon_minimize_sel.png", "pressed"));

    closePushButton = MakeButton(titleWidget, "closePushButton", 510, 6, 24, 24);
    TitleButton(closePushButton);
    closePushButton->setStyleSheet(ButtonLook("closePushButton", ":/title_bar/images/titlebar_icon_colse.png",
                                              ":/title_bar/images/titlebar_icon_colse_sel.png", "pressed"));

    menuPushbutton = MakeButton(titleWidget, "menuPushbutton", 421, 6, 24, 24);
    TitleButton(menuPushbutton);
    menuPushbutton->setStyleSheet(ButtonLook("menuPushbutton", ":/title_bar/images/index_icon_more.png",
                                             ":/title_bar/images/index_icon_more_sel.png"));

    minPushButton = MakeButton(titleWidget, "minPushButton", 458, 6, 24, 24);
    TitleButton(minPushButton);
    minPushButton->setStyleSheet(ButtonLook("minPushButton", ":/title_bar/images/index_icon_pack.png",
                                            ":/title_bar/images/index_icon_pack_sel.png", "pressed"));

    lineLabel = MakeLabel(titleWidget, "lineLabel", 451, 10, 1, 16);
    lineLabel->setStyleSheet(QStringLiteral("background-color: #454545;"));

    arrowLabel = MakeLabel(titleWidget, "arrowLabel", 407, 15, 8, 8);
    arrowLabel->setStyleSheet(QStringLiteral("border-image: url(:/title_bar/images/titlebar_icon_mine_unfold.png);"));

    // Covers exactly the rectangle of headLabel and is created after it, so it receives the
    // clicks. Being flat, it draws no panel while unpressed, and the label stays visible beneath.
    headButton = MakeButton(titleWidget, "headButton", 341, 6, 24, 24);
    headButton->setCursor(Qt::PointingHandCursor);
    headButton->setFlat(true);

    widget_2 = new QWidget(shadowWidget);
    widget_2->setObjectName(QStringLiteral("widget_2"));
    // Starts where the title bar ends and fills the rest of the panel: 36 + 124 = 160.
    widget_2->setGeometry(0, 36, 540, 124);
    widget_2->setAttribute(Qt::WA_StyledBackground);
    widget_2->setStyleSheet(QStringLiteral(
        "#widget_2{border-image: url(:/record/images/bg_content.png);"
        "border-bottom-left-radius: 5px; border-bottom-right-radius: 5px;}"));

    // The large controls share the middle line of the 124-pixel area: 23 + 78 / 2 = 62 here, 32 +
    // 60 / 2 = 62 for the 60-pixel buttons and 33 + 58 / 2 = 62 for the separators.
    startAndPauseButton = MakeButton(widget_2, "startAndPauseButton", 64, 23, 78, 78);
    startAndPauseButton->setMinimumSize(0, 0);
    // 16777215 is Qt's QWIDGETSIZE_MAX, which means no upper limit.
    startAndPauseButton->setMaximumSize(16777215, 16777215);
    startAndPauseButton->setStyleSheet(ButtonLook("startAndPauseButton", ":/record/images/index_icon_recod.png",
                                                  ":/record/images/index_icon_recod_sel.png"));

    endRecordButton = MakeButton(widget_2, "endRecordButton", 162, 32, 60, 60);
    endRecordButton->setMinimumSize(60, 60);
    // Lets the button grow from 60 to 78 pixels, the size startAndPauseButton has here.
    endRecordButton->setMaximumSize(78, 78);
    endRecordButton->setStyleSheet(ButtonLook("endRecordButton", ":/record/images/index_icon_tailor.png",
                                              ":/record/images/index_icon_tailor_sel.png", "pressed"));

    unfoldButton = MakeButton(widget_2, "unfoldButton", 10, 90, 24, 24);
    unfoldButton->setMaximumSize(24, 24);
    unfoldButton->setCursor(Qt::PointingHandCursor);
    unfoldButton->setStyleSheet(ButtonLook("unfoldButton", ":/record/images/index_icon_list.png",
                                           ":/record/images/index_icon_list_sel.png", "pressed"));

    miccoCheckButton = MakeButton(widget_2, "miccoCheckButton", 506, 92, 24, 24);
    miccoCheckButton->setMaximumSize(24, 24);
    miccoCheckButton->setCursor(Qt::PointingHandCursor);
    miccoCheckButton->setStyleSheet(QString());

    recordSizeLabel = MakeLabel(widget_2, "recordSizeLabel", 282, 69, 61, 13);
    recordSizeLabel->setFont(labelFont);
    recordSizeLabel->setStyleSheet(QStringLiteral("font-size: 12px; color: rgb(119, 119, 119);"));

    // Shares a row with recordSizeLabel and overlaps its box, which ends at 282 + 61 = 343. The
    // size text starts at the left and this one ends at the right, which keeps short texts apart.
    recordQualityLabel = MakeLabel(widget_2, "recordQualityLabel", 331, 69, 27, 13);
    recordQualityLabel->setFont(labelFont);
    recordQualityLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    recordQualityLabel->setStyleSheet(QStringLiteral("font-size: 12px; color: rgb(119, 119, 119);"));

    recordTimeLabel = MakeLabel(widget_2, "recordTimeLabel", 283, 43, 73, 14);
    recordTimeLabel->setFixedSize(73, 14);
    recordTimeLabel->setFont(labelFont);
    recordTimeLabel->setAlignment(Qt::AlignCenter);
    recordTimeLabel->setStyleSheet(QStringLiteral("font-size: 18px; color: rgb(255, 255, 255);"));

    // Has the same rectangle as miccoCheckButton and is created later, so while shown it covers
    // that button and gets the mouse first.
    microCheckLabel = new DynamicShowMicLabel(widget_2);
    microCheckLabel->setObjectName(QStringLiteral("microCheckLabel"));
    microCheckLabel->setGeometry(506, 92, 24, 24);
    microCheckLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    microCheckLabel->setCursor(Qt::PointingHandCursor);

    whiteBoardButton = MakeButton(widget_2, "whiteBoardButton", 418, 32, 60, 60);
    whiteBoardButton->setFixedSize(60, 60);
    whiteBoardButton->setCheckable(true);
    // The button toggles, so its third rule uses "checked" instead of "pressed": the hover picture
    // stays for as long as the button is on.
    whiteBoardButton->setStyleSheet(ButtonLook("whiteBoardButton", ":/record/images/index_icon_whiteboard.png",
                                               ":/record/images/index_icon_whiteboard_sel.png", "checked"));

    LineLabel = MakeLabel(widget_2, "LineLabel", 396, 33, 2, 58);
    LineLabel->setFixedSize(2, 58);
    LineLabel->setStyleSheet(QStringLiteral("border-image: url(:/record/images/mini_img_line02.png);"));

    LineLabel_2 = MakeLabel(widget_2, "LineLabel_2", 242, 33, 2, 58);
    LineLabel_2->setFixedSize(2, 58);
    LineLabel_2->setStyleSheet(QStringLiteral("border-image: url(:/record/images/mini_img_line02.png);"));

    screenshotButton = MakeButton(widget_2, "screenshotButton", 438, 92, 24, 24);
    screenshotButton->setStyleSheet(ButtonLook("screenshotButton", ":/mini_widget/images/index_icon_screenshot.png",
                                               ":/mini_widget/images/index_icon_screenshot_blue.png"));

    // Lies inside endRecordButton's area (162 to 222 across, 32 to 92 down). It must be created
    // after that button to stay above it and get its own clicks.
    recordArrowButton = MakeButton(widget_2, "recordArrowButton", 200, 54, 16, 16);
    recordArrowButton->setStyleSheet(ButtonLook("recordArrowButton",
                                                ":/record/images/main_icon_recordarea_unfold.png",
                                                ":/record/images/main_icon_recordarea_unfold_hover.png"));

    cameraButton = MakeButton(widget_2, "cameraButton", 472, 92, 24, 24);
    cameraButton->setStyleSheet(ButtonLook("cameraButton", ":/camera/images/index_icon_camera_shutdown.png",
                                           ":/camera/images/index_icon_camera_closed_hover.png"));

    // Takes the same place as screenshotButton and lies above it, so this button has to be hidden
    // for the other to be seen and clicked. The small buttons stand 34 pixels apart: 438, 472,
    // 506.
    streamButton = MakeButton(widget_2, "streamButton", 438, 92, 24, 24);
    streamButton->setCursor(Qt::PointingHandCursor);
    streamButton->setStyleSheet(ButtonLook("streamButton", ":/rtmp/images/index_icon_liumeiti_close.png",
                                           ":/rtmp/images/index_icon_liumeiti_close_hover.png"));

    maskWidget = new QWidget(shadowWidget);
    maskWidget->setObjectName(QStringLiteral("maskWidget"));
    maskWidget->setGeometry(0, 0, 0, 160);
    // Width 0 covers nothing. Because the width is fixed, a plain resize cannot widen the mask;
    // its width limits must be changed. Created last, it then lies over the title bar and the
    // content, as black at about 70 percent (178 / 255).
    maskWidget->setFixedWidth(0);
    maskWidget->setAttribute(Qt::WA_StyledBackground);
    maskWidget->setStyleSheet(QStringLiteral("#maskWidget{background-color: rgba(0, 0, 0, 178); border-radius: 5px;}"));

    window->setCentralWidget(centralWidget);
    retranslateUi(window);
    // Links the window's slots named on_<object name>_<signal> to child widgets. It must follow
    // the naming of the widgets, and renaming an object breaks its link without a compile error.
    QMetaObject::connectSlotsByName(window);
}

// Needs the widgets from setupUi. A later call, as after a language change, also puts the size,
// quality and time labels back to their starting texts, so live values must be written again
// afterwards.
void Ui_RECMainWindow::retranslateUi(QMainWindow* window) {
    auto tr = [](const char* text) { return QCoreApplication::translate("RECMainWindow", text); };
    window->setWindowTitle(tr("星帆录制工具"));
    titleLabel->setText(tr("星帆录制"));
    MiniWindowbutton->setToolTip(tr("最小化"));
    closePushButton->setToolTip(tr("关闭"));
    menuPushbutton->setToolTip(tr("菜单"));
    minPushButton->setToolTip(tr("收起"));
    unfoldButton->setToolTip(tr("我的文件"));
    miccoCheckButton->setToolTip(tr("试音"));
    recordSizeLabel->setText(tr("0KB"));
    recordQualityLabel->setText(tr("高清"));
    recordTimeLabel->setText(tr("00:00:00"));
    whiteBoardButton->setToolTip(tr("白板工具"));
    screenshotButton->setToolTip(tr("截屏"));
    cameraButton->setToolTip(tr("摄像头"));
    streamButton->setToolTip(tr("推流"));
}
