/*
 * Builds the add-camera dialog as a tree of fixed-position widgets: a window, a centred panel and,
 * inside it, a title bar over the main page. Small helpers create one styled child each, and
 * setupUi lines them up by pixel arithmetic and stores them in the public members. It connects no
 * signal and hides nothing, so the save, start and close actions, and showing the error and
 * loading labels at the right time, belong to the form's user.
 */
#include "app/camera/Ui_IPCameraAddDialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

#include "app/widgets/DynamicShowMicLabel.h"

namespace {

// Focus changes only the border's colour, not its 1 pixel width, so the text does not shift. No
// text colour is set here; Field does that.
const char kFieldLook[] =
    "QLineEdit{background-color: rgb(51,51,51); border: 1px solid rgb(87,87,87); border-radius: 4px;"
    " font: 14px \"Microsoft YaHei\"; padding-left: 10px; padding-right: 10px;}"
    "QLineEdit:focus{border: 1px solid rgb(0,145,255);}";

// No rule exists for hovering over a checked box, so it keeps the checked picture.
const char kCheckLook[] =
    "QCheckBox{spacing: 6px; color: #ffffff; font: 14px \"Microsoft YaHei\"; background: transparent;}"
    "QCheckBox::indicator:unchecked{image: url(:/mouse_set/images/icon_select_multiselect.png);}"
    "QCheckBox::indicator:unchecked:hover{image: url(:/mouse_set/images/icon_select_multiselect_hover.png);}"
    "QCheckBox::indicator:checked{image: url(:/mouse_set/images/icon_select_multiselect_sel.png);}";

template <typename W>
W* Make(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

QLabel* Text(QWidget* parent, const char* name, int x, int y, int w, int h, const char* text, const char* look) {
    QLabel* label = Make<QLabel>(parent, name, x, y, w, h);
    label->setText(QString::fromUtf8(text));
    label->setStyleSheet(QString::fromLatin1(look));
    return label;
}

QLabel* Line(QWidget* parent, const char* name, int x, int y, int w, int h, const char* colour) {
    QLabel* label = Make<QLabel>(parent, name, x, y, w, h);
    label->setStyleSheet(QStringLiteral("background-color: %1;").arg(QLatin1String(colour)));
    return label;
}

QLineEdit* Field(QWidget* parent, const char* name, int x, int y, int w, int h, const char* placeholder) {
    auto* edit = Make<QLineEdit>(parent, name, x, y, w, h);
    edit->setPlaceholderText(QString::fromUtf8(placeholder));
    edit->setStyleSheet(QString::fromLatin1(kFieldLook));
    // The text colour goes by the palette, which a sheet's colour would
    // impose on the placeholder as well.
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::PlaceholderText, QColor(0x78, 0x78, 0x78));
    // The local palette is a copy, so the two colours count only once it is set back.
    edit->setPalette(palette);
    return edit;
}

QCheckBox* Check(QWidget* parent, const char* name, int x, int y, int w, int h, const char* text) {
    auto* box = Make<QCheckBox>(parent, name, x, y, w, h);
    box->setText(QString::fromUtf8(text));
    box->setStyleSheet(QString::fromLatin1(kCheckLook));
    return box;
}

QFont NormalYaHei() {
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setWeight(QFont::Normal);
    return font;
}

// The buttons made here share row 296 and the size 60 x 32; the two colours fill the normal and
// the disabled rule.
QPushButton* Button(QWidget* parent, const char* name, int x, const char* text, const char* colour,
                    const char* disabled) {
    auto* button = Make<QPushButton>(parent, name, x, 296, 60, 32);
    button->setText(QString::fromUtf8(text));
    button->setFont(NormalYaHei());
    button->setCursor(Qt::PointingHandCursor);
    // Push buttons in a QDialog are auto-default unless told otherwise, and pressing Enter in a
    // line edit would then click one of them.
    button->setAutoDefault(false);
    button->setStyleSheet(QStringLiteral("QPushButton{color: white; background-color: %1; border-radius: 4px;"
                                         " font: 14px \"Microsoft YaHei\";}"
                                         "QPushButton:disabled{color: #6b6b6b; background-color: %2;}")
                              .arg(QLatin1String(colour), QLatin1String(disabled)));
    return button;
}

const char kWhite14[] = "color: #ffffff; font: 14px \"Microsoft YaHei\";";
const char kWhite14Bold[] = "color: #ffffff; font: bold 14px \"Microsoft YaHei\";";

}  // namespace

// Takes a non-null dialog, once. The 540 x 378 panel at (50, 50) leaves a 50 pixel margin on every
// side: 50 + 540 + 50 = 640 and 50 + 378 + 50 = 478.
void Ui_IPCameraAddDialog::setupUi(QDialog* dialog) {
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("IPCameraAddDialog"));
    dialog->setWindowTitle(QStringLiteral("IPCameraAddDialog"));
    dialog->resize(640, 478);

    widget = Make<QWidget>(dialog, "widget", 50, 50, 540, 378);
    titleWidget = Make<QWidget>(widget, "titleWidget", 0, 0, 540, 36);
    titleWidget->setAttribute(Qt::WA_StyledBackground);
    // The #titleWidget selector limits the background and corners to this widget; without it the
    // labels and buttons inside would take them too.
    titleWidget->setStyleSheet(QStringLiteral(
        "#titleWidget{background-color: #333333; border-top-left-radius: 8px; border-top-right-radius: 8px;}"));
    closeButton = Make<QPushButton>(titleWidget, "closeButton", 514, 10, 16, 16);
    closeButton->setStyleSheet(QStringLiteral("border-image: url(:/title_bar/images/index_icon_colse.png);"));
    closeButton->setCursor(Qt::PointingHandCursor);
    closeButton->setAutoDefault(false);
    titleLabel = Text(titleWidget, "titleLabel", 10, 9, 98, 18, "添加网络摄像头",
                      "color: white; font: 14px \"Microsoft YaHei\"; background: transparent;");
    titleLabel->setFont(NormalYaHei());
    titleLineLabel = Line(titleWidget, "titleLineLabel", 0, 35, 540, 1, "#1a1a1a");

    mainWidget = Make<QWidget>(widget, "mainWidget", 0, 36, 540, 342);
    mainWidget->setAttribute(Qt::WA_StyledBackground);
    mainWidget->setStyleSheet(QStringLiteral(
        "#mainWidget{background-color: #464646; border-bottom-left-radius: 8px; border-bottom-right-radius: 8px;}"));
    openParamLabel = Text(mainWidget, "openParamLabel", 20, 20, 56, 18, "启动参数", kWhite14Bold);
    // Captions end where their fields begin, here 48 + 42 = 90, and sit 7 pixels lower so that the
    // 18 pixel text is centred on the 32 pixel field.
    urlLabel = Text(mainWidget, "urlLabel", 48, 55, 42, 18, "地址：", kWhite14);
    urlLineEdit = Field(mainWidget, "urlLineEdit", 90, 48, 430, 32, "请输入地址");
    usrNameLabel = Text(mainWidget, "usrNameLabel", 34, 107, 56, 18, "用户名：", kWhite14);
    usrNameLineEdit = Field(mainWidget, "usrNameLineEdit", 90, 100, 170, 32, "请输入用户名");
    // Keys arrive directly, without an input method composing characters. The password field does
    // the same, while the address and display name fields keep input methods.
    usrNameLineEdit->setAttribute(Qt::WA_InputMethodEnabled, false);
    pwdLabel = Text(mainWidget, "pwdLabel", 308, 107, 42, 18, "密码：", kWhite14);
    pwdLineEdit = Field(mainWidget, "pwdLineEdit", 350, 100, 170, 32, "请输入密码");
    // Masks only what is displayed; text() still returns the typed password.
    pwdLineEdit->setEchoMode(QLineEdit::Password);
    pwdLineEdit->setAttribute(Qt::WA_InputMethodEnabled, false);
    paramLabel = Text(mainWidget, "paramLabel", 48, 152, 42, 18, "参数：", kWhite14);
    audioBoxCtrl = Check(mainWidget, "audioBoxCtrl", 90, 152, 81, 18, "启用音频");
    TCPBoxCtrl = Check(mainWidget, "TCPBoxCtrl", 188, 152, 61, 18, "TCP");
    cameraNameLabel = Text(mainWidget, "cameraNameLabel", 20, 200, 70, 18, "摄像头名称", kWhite14Bold);
    tipLabel = Text(mainWidget, "tipLabel", 341, 200, 179, 18, "* 保存摄像头后可以直接开启",
                    "color: #787878; font: 14px \"Microsoft YaHei\";");
    displayNameLineEdit = Field(mainWidget, "displayNameLineEdit", 20, 228, 500, 32, "请输入摄像头名称");
    // Also cuts longer text set by code, not just typed text.
    displayNameLineEdit->setMaxLength(15);
    bottomLineLabel = Line(mainWidget, "bottomLineLabel", 0, 280, 540, 1, "#333333");
    bottomLineLabel_2 = Line(mainWidget, "bottomLineLabel_2", 0, 281, 540, 1, "#575757");
    // The two buttons span 205 to 335 with a gap of 10, which centres them on 270, the middle of
    // the page.
    saveButton = Button(mainWidget, "saveButton", 205, "保存", "#0091ff", "#38556b");
    startButton = Button(mainWidget, "startButton", 275, "启动", "#777777", "#505050");
    errIconLabel = Make<QLabel>(mainWidget, "errIconLabel", 345, 304, 16, 16);
    errIconLabel->setStyleSheet(QStringLiteral("border-image: url(:/record/images/box_icon_error.png);"));
    errTextLabel = Text(mainWidget, "errTextLabel", 366, 303, 56, 18, "启动失败",
                        "font: 14px \"Microsoft YaHei\"; color: rgb(245, 34, 45);");
    // Lies over the start button, which covers 275 to 335, and therefore has to stay above it in
    // the stacking order.
    loadLabel = Make<DynamicShowMicLabel>(mainWidget, "loadLabel", 290, 304, 16, 16);
    loadLabel->setStyleSheet(QStringLiteral("border-image: url(:/camera/images/load16white1.png);"));
    loadLabel->raise();
}
