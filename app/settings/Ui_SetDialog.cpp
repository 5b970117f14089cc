/*
 * Builds the widget tree of the settings dialog in code, at fixed coordinates and without layouts,
 * and stores the widgets in the fields of Ui_SetDialog. setupUi works from the outside in: frame,
 * tab widget, six pages, then the captions and a mask laid on top, using the small helpers above
 * it for repeated shapes and looks. Later siblings lie above earlier ones, so the order of
 * creation decides what is seen and what takes the clicks. Qt parents own the widgets, so the
 * fields are plain pointers that end with the dialog. setupUi finishes with retranslateUi, which
 * fills in the texts and needs the whole tree to exist; neither of them connects a signal.
 */
#include "app/settings/Ui_SetDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

#include "app/widgets/DynamicShowMicLabel.h"

namespace {

// These looks have no selector, so they apply to the widget they are set on and to its children.
// Label falls back on this one when the caller names no look.
const char kTextLook[] = "color: white; font-size: 14px; font-family: \"Microsoft YaHei\";";
const char kHintLook[] = "color: rgb(153, 153, 153); font-size: 14px; font-family: \"Microsoft YaHei\";";

// A font set in a style sheet wins over setFont, so on widgets that have both, the sheet's size
// and family are what is seen.
QFont FormFont() {
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setBold(false);
    font.setItalic(false);
    // setBold also writes the weight, so this call has to come after it for the number given here
    // to stand.
    font.setWeight(50);
    return font;
}

// Creates a widget of class W under the given parent, which then owns and deletes it. W needs a
// constructor that takes the parent alone. The rectangle is relative to the parent's top left
// corner, so moving a container moves what it holds.
template <typename W>
W* Make(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* widget = new W(parent);
    // The object name is what "#name" selectors in the style sheets match, as in
    // "#titleWidget{...}". A renamed widget loses such a look unless its sheet is changed too.
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

QLabel* Label(QWidget* parent, const char* name, int x, int y, int w, int h, const char* look = kTextLook) {
    auto* label = Make<QLabel>(parent, name, x, y, w, h);
    label->setStyleSheet(QString::fromLatin1(look));
    return label;
}

QLabel* Picture(QWidget* parent, const char* name, int x, int y, int w, int h, const char* path) {
    auto* label = Make<QLabel>(parent, name, x, y, w, h);
    // border-image stretches the picture to the label's whole rectangle, so w and h set the size
    // drawn, whatever the size of the file.
    label->setStyleSheet(QStringLiteral("border-image: url(%1); background: transparent;").arg(QLatin1String(path)));
    return label;
}

// A line is a label with a filled background, and its width or height is the thickness. The
// dividers put a #333333 line and a #575757 line side by side to look like a groove.
QLabel* Line(QWidget* parent, const char* name, int x, int y, int w, int h, const char* colour) {
    auto* label = Make<QLabel>(parent, name, x, y, w, h);
    label->setStyleSheet(QStringLiteral("background-color: %1;").arg(QLatin1String(colour)));
    return label;
}

// The two buttons of a page share y, width and height and differ in x and colours. At x 200 and
// 280 they leave 200 free on both sides of a 540 wide page: 200 + 60 + 20 + 60 + 200.
QPushButton* FooterButton(QWidget* parent, const char* name, int x, const char* face, const char* hover,
                          const char* pressed) {
    auto* button = Make<QPushButton>(parent, name, x, 269, 60, 32);
    button->setFont(FormFont());
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton{color: white; font-size: 14px; background-color: %1; "
                                         "border: none; border-radius: 4px;}"
                                         "QPushButton:hover{background-color: %2;}"
                                         "QPushButton:pressed{background-color: %3;}")
                              .arg(QLatin1String(face), QLatin1String(hover), QLatin1String(pressed)));
    return button;
}

// Addresses of the Ui_SetDialog fields that Page fills in. Page writes through each pointer
// without a check, so none may be null.
struct PageParts {
    QLabel** title;
    QLabel** line;
    QLabel** bottom;
    QLabel** bottom2;
    QPushButton** save;
    QPushButton** cancel;
};

// Object names for the same page. Both structs are filled by position in setupUi, so the order of
// the members matters: a swap compiles and puts a widget in the wrong field or under the wrong
// name.
struct PageNames {
    const char* page;
    const char* title;
    const char* line;
    const char* bottom;
    const char* bottom2;
    const char* save;
    const char* cancel;
};

// A page with its title, the lines and the two footer buttons.
QWidget* Page(QTabWidget* tabs, const PageNames& names, const PageParts& parts) {
    // Created without a parent, since addTab below hands the page over to the tab widget, which
    // owns it from then on.
    auto* page = new QWidget();
    page->setObjectName(QString::fromLatin1(names.page));
    page->resize(540, 315);
    // Without a selector this reaches the page's children as well. Those that need a background of
    // their own set it in their own sheet, which takes precedence over the parent's.
    page->setStyleSheet(QStringLiteral("background: transparent;"));
    *parts.title = Label(page, names.title, 20, 20, 64, 20,
                         "color: white; font-size: 16px; font-weight: bold; font-family: \"Microsoft YaHei\";");
    *parts.line = Line(page, names.line, 20, 50, 500, 1, "#575757");
    *parts.bottom = Line(page, names.bottom, 0, 253, 540, 1, "#333333");
    *parts.bottom2 = Line(page, names.bottom2, 0, 254, 540, 1, "#575757");
    *parts.save = FooterButton(page, names.save, 200, "#0091ff", "#26a1ff", "#007bd9");
    *parts.cancel = FooterButton(page, names.cancel, 280, "#777777", "#8b8b8b", "#656565");
    // The tab's index is the order of the Page calls in setupUi, so a page put in between shifts
    // the later indexes and must have its caption moved too. The tab text stays empty because
    // labels over the tab bar show the captions.
    tabs->addTab(page, QString());
    return page;
}

// Builds the sheet of a check box or radio button with pictures for its three states. kind is the
// Qt class name used as the selector and must match the widget it is set on, or the rules match
// nothing.
QString IndicatorLook(const char* kind, const char* unchecked, const char* hover, const char* checked, int size,
                      int spacing) {
    // Each arg call replaces the lowest numbered marker left, wherever it occurs, so the calls
    // must run kind, spacing, size, pictures, although size comes before spacing in the
    // parameters. For CheckLook("QCheckBox") this gives "QCheckBox{... spacing: 6px;}" and
    // "QCheckBox::indicator{width: 16px; height: 16px;}".
    return QStringLiteral("%1{color: white; font-size: 14px; font-family: \"Microsoft YaHei\"; spacing: %2px;}"
                          "%1::indicator{width: %3px; height: %3px;}"
                          "%1::indicator:unchecked{image: url(%4);}"
                          "%1::indicator:unchecked:hover{image: url(%5);}"
                          "%1::indicator:checked{image: url(%6);}")
        .arg(QLatin1String(kind))
        .arg(spacing)
        .arg(size)
        .arg(QLatin1String(unchecked), QLatin1String(hover), QLatin1String(checked));
}

// Serves both classes: the hot-key and floating bar check boxes pass "QCheckBox", and the
// highlight switch, a radio button, passes "QRadioButton" to get the same square pictures.
QString CheckLook(const char* kind) {
    return IndicatorLook(kind, ":/mouse_set/images/icon_select_multiselect.png",
                         ":/mouse_set/images/icon_select_multiselect_hover.png",
                         ":/mouse_set/images/icon_select_multiselect_sel.png", 16, 6);
}

// Radio buttons with the same parent exclude one another, so the three quality buttons form a
// group just by sitting on the same page. Another radio button put directly on that page would
// join the group.
QRadioButton* QualityButton(QWidget* page, const char* name, int x, int w) {
    auto* button = Make<QRadioButton>(page, name, x, 110, w, 24);
    button->setStyleSheet(IndicatorLook("QRadioButton", ":/micro_widget/images/img_select_nor.png",
                                        ":/micro_widget/images/img_select_hover.png",
                                        ":/micro_widget/images/img_select_sel.png", 24, 2) +
                          QStringLiteral("QRadioButton::indicator{padding-top: 2px;}"));
    return button;
}

// The indicator has no size, so the button is a plain coloured square that does not show its own
// checked state. The tick over the chosen colour is a separate label, checkLabel, which has to be
// moved to the button's x.
QRadioButton* ColourButton(QWidget* parent, const char* name, int x, const char* face) {
    auto* button = Make<QRadioButton>(parent, name, x, 0, 24, 24);
    button->setCheckable(true);
    button->setAutoExclusive(true);
    button->setIconSize(QSize(16, 16));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QRadioButton{background-color: %1; border-radius: 4px;}"
                                         "QRadioButton::indicator{width: 0px; height: 0px;}")
                              .arg(QLatin1String(face)));
    return button;
}

// One row of the hot-key list, with the whole row as the button. The indicator is hidden, and the
// checked row is shown by its background. The row has no text of its own; its captions are
// separate labels that must lie above it.
QRadioButton* HotkeyRow(QWidget* parent, const char* name, int y) {
    auto* button = Make<QRadioButton>(parent, name, 0, y, 268, 38);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QRadioButton{background: transparent;}"
                                         "QRadioButton:checked{background-color: rgb(81, 96, 107);}"
                                         "QRadioButton::indicator{width: 0px; height: 0px;}"));
    return button;
}

// Builds one scheme: a name above, an 88 by 88 card and an edit button below. Inside the card the
// preview label comes first, the tick in the top right corner next (64 + 24 = 88) and the
// transparent button last, so that it covers both and takes the clicks while they show through.
// The card is written through cardOut before its children are made, as they use it as their
// parent. None of the out pointers may be null.
void Slot(QWidget* page, int x, const char* nameLabel, int nameX, const char* card, const char* text,
          const char* sel, const char* selButton, const char* edit, int editX, QLabel** nameOut, QWidget** cardOut,
          QLabel** textOut, QLabel** selOut, QPushButton** selButtonOut, QPushButton** editOut) {
    *nameOut = Label(page, nameLabel, nameX, 61, 42, 18);
    *cardOut = Make<QWidget>(page, card, x, 95, 88, 88);
    (*cardOut)->setStyleSheet(QStringLiteral("background:#ffffff;"));
    *textOut = Make<QLabel>(*cardOut, text, 0, 0, 88, 88);
    (*textOut)->setAlignment(Qt::AlignCenter);
    (*textOut)->setWordWrap(false);
    (*textOut)->setScaledContents(true);
    *selOut = Picture(*cardOut, sel, 64, 0, 24, 24, ":/watermark/images/img_watermark_sel.png");
    *selButtonOut = Make<QPushButton>(*cardOut, selButton, 0, 0, 88, 88);
    (*selButtonOut)->setCursor(Qt::PointingHandCursor);
    (*selButtonOut)->setStyleSheet(QStringLiteral("QPushButton{background: transparent; border: none;}"
                                                  "QPushButton:hover{border: 2px solid rgb(0, 145, 255);}"));
    *editOut = Make<QPushButton>(page, edit, editX, 193, 28, 18);
    (*editOut)->setCursor(Qt::PointingHandCursor);
    (*editOut)->setStyleSheet(QStringLiteral("QPushButton{color: #0091ff; font-size: 14px; background: transparent; "
                                             "border: none;}"));
}

// The left padding of 19 leaves room for an icon that is a separate label beneath the button. The
// icon spans x 22 to 36 and the text begins at 22 + 19 = 41. As the button is transparent and
// covers the icon, a click on the icon reaches the button too.
QPushButton* AddButton(QWidget* parent, const char* name, int y) {
    auto* button = Make<QPushButton>(parent, name, 22, y, 54, 16);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton{color: white; font-size: 14px; padding-left: 19px; "
                                         "background: transparent; border: none; text-align: left;}"
                                         "QPushButton:hover{color: #0091ff;}"));
    return button;
}

// Looks the text up under the context "SetDialog". The source text itself comes back when no
// translation is installed, so the dialog then shows the literals of retranslateUi.
QString Tr(const char* text) { return QCoreApplication::translate("SetDialog", text); }

}  // namespace

// Call it once for a dialog, before using any field: a second call would build a second set of
// widgets over the first and redirect the fields to it.
void Ui_SetDialog::setupUi(QDialog* dialog) {
    // A name the caller has already given the dialog is kept.
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("SetDialog"));
    dialog->resize(740, 451);

    // The frame leaves 50 free on each side of the dialog: 50 + 640 + 50 = 740 and 50 + 351 + 50 =
    // 451. The title bar and the body fill its height, 36 + 315 = 351, so a change to one of these
    // sizes has to be carried to the others.
    centralWidget = Make<QWidget>(dialog, "centralWidget", 50, 50, 640, 351);
    titleWidget = Make<QWidget>(centralWidget, "titleWidget", 0, 0, 640, 36);
    titleWidget->setStyleSheet(QStringLiteral("#titleWidget{border-image: url(:/record/images/bg_top.png); "
                                              "border-top-left-radius: 5px; border-top-right-radius: 5px;}"));
    closeButton = Make<QPushButton>(titleWidget, "closeButton", 614, 10, 16, 16);
    closeButton->setCursor(Qt::PointingHandCursor);
    closeButton->setStyleSheet(QStringLiteral("border-image: url(:/title_bar/images/index_icon_colse.png);"));
    titleLabel = Label(titleWidget, "titleLabel", 10, 9, 28, 18);
    titleLabel->setFont(FormFont());
    mainWidget = Make<QWidget>(centralWidget, "mainWidget", 0, 36, 640, 315);
    mainWidget->setStyleSheet(QStringLiteral("#mainWidget{background-color: #464646; border-bottom-left-radius: 5px; "
                                             "border-bottom-right-radius: 5px;}"));
    // The dark strip behind the tabs. It is made before the tab widget so that it lies beneath it
    // and shows through the transparent tab bar; its width of 100 is the tab width in the tab
    // widget's sheet.
    bgColorLabel = Make<QLabel>(mainWidget, "bgColorLabel", 0, 0, 100, 315);
    bgColorLabel->setStyleSheet(QStringLiteral("background-color: rgb(51, 51, 51); border-bottom-left-radius: 5px;"));
    tabWidget = Make<QTabWidget>(mainWidget, "tabWidget", 0, 0, 640, 315);
    // The tabs run down the left side. Their 100 and a page's 540 add up to the tab widget's 640.
    tabWidget->setTabPosition(QTabWidget::West);
    tabWidget->setUsesScrollButtons(true);
    tabWidget->setDocumentMode(false);
    tabWidget->tabBar()->setCursor(Qt::PointingHandCursor);
    // The tab height of 38 is also the step between the captions laid over the tabs further down,
    // so the two must be changed together.
    tabWidget->setStyleSheet(QStringLiteral("QTabWidget::pane{border: none; background: transparent;}"
                                            "QTabWidget::tab-bar{left: 0px; top: 0px;}"
                                            "QTabBar{background: transparent;}"
                                            "QTabBar::tab{width: 100px; height: 38px; margin: 0px; padding: 0px; "
                                            "border: none; background: transparent;}"
                                            "QTabBar::tab:selected{background-color: rgb(81, 96, 107);}"));

    // Page 0: watermark schemes.
    tabWaterMark = Page(tabWidget,
                        {"tabWaterMark", "watermarkTitleLabel", "watermarkLineLabel", "bottomLineWatermark",
                         "bottomLineWatermark_2", "saveButtonWatermark", "cancelButtonWatermark"},
                        {&watermarkTitleLabel, &watermarkLineLabel, &bottomLineWatermark, &bottomLineWatermark_2,
                         &saveButtonWatermark, &cancelButtonWatermark});
    MarkTipLabel_2 = Picture(tabWaterMark, "MarkTipLabel_2", 345, 22, 16, 16, ":/record/images/box_icon_warning.png");
    markTipLabel = Label(tabWaterMark, "markTipLabel", 366, 21, 154, 18, kHintLook);
    markTipLabel->setFont(FormFont());
    // The four schemes stand 100 apart. In each the name begins at x + 23 and the edit button at x
    // + 30, which centres them over the card: 23 + 42 + 23 = 88 and 30 + 28 + 30 = 88. For the
    // first, x 21 gives 44 and 51.
    Slot(tabWaterMark, 21, "markLabel", 44, "markWidget1", "markTextLabel", "markSelLabel", "markSelButton",
         "markButton", 51, &markLabel, &markWidget1, &markTextLabel, &markSelLabel, &markSelButton, &markButton);
    Slot(tabWaterMark, 121, "markLabel_2", 144, "markWidget2", "markTextLabel_2", "markSelLabel_2",
         "markSelButton_2", "markButton_2", 151, &markLabel_2, &markWidget2, &markTextLabel_2, &markSelLabel_2,
         &markSelButton_2, &markButton_2);
    Slot(tabWaterMark, 221, "markLabel_3", 244, "markWidget3", "markTextLabel_3", "markSelLabel_3",
         "markSelButton_3", "markButton_3", 251, &markLabel_3, &markWidget3, &markTextLabel_3, &markSelLabel_3,
         &markSelButton_3, &markButton_3);
    Slot(tabWaterMark, 321, "markLabel_4", 344, "markWidget4", "markTextLabel_4", "markSelLabel_4",
         "markSelButton_4", "markButton_4", 351, &markLabel_4, &markWidget4, &markTextLabel_4, &markSelLabel_4,
         &markSelButton_4, &markButton_4);
    LineLabel = Line(tabWaterMark, "LineLabel", 419, 110, 1, 58, "#333333");
    LineLabel->setFixedSize(1, 58);
    LineLabel_2 = Line(tabWaterMark, "LineLabel_2", 420, 110, 1, 58, "#575757");
    LineLabel_2->setFixedSize(1, 58);
    addMarkLabel = Label(tabWaterMark, "addMarkLabel", 447, 61, 56, 18,
                         "color: #999999; font-size: 14px; font-family: \"Microsoft YaHei\";");
    addMarkWidget = Make<QWidget>(tabWaterMark, "addMarkWidget", 430, 94, 90, 90);
    // The selector keeps this background on the box itself. Without it the buttons and icons
    // inside would be offered the same rule.
    addMarkWidget->setStyleSheet(QStringLiteral("#addMarkWidget{background-color: #333333;}"));
    // Splits the box into two equal halves, 44 + 2 + 44 = 90, the text entry above and the image
    // entry below.
    LineLabel_3 = Line(addMarkWidget, "LineLabel_3", 10, 44, 70, 2, "#404040");
    addTextLabel = Picture(addMarkWidget, "addTextLabel", 22, 15, 14, 14,
                           ":/watermark/images/icon_watermark_upload_txt.png");
    addImageLabel = Picture(addMarkWidget, "addImageLabel", 22, 61, 14, 14,
                            ":/watermark/images/icon_watermark_upload_pic.png");
    // The two buttons must be made after their icon labels, or the icons would lie on top and the
    // clicks on them would miss the buttons.
    addTextButton = AddButton(addMarkWidget, "addTextButton", 13);
    addImageButton = AddButton(addMarkWidget, "addImageButton", 59);

    // Page 1: output folder and quality.
    tabOutput = Page(tabWidget,
                     {"tabOutput", "outputTitleLabel", "outputLineLabel", "bottomLineOutput", "bottomLineOutput_2",
                      "saveButtonOutput", "cancelButtonOutput"},
                     {&outputTitleLabel, &outputLineLabel, &bottomLineOutput, &bottomLineOutput_2, &saveButtonOutput,
                      &cancelButtonOutput});
    outputDirLabel = Label(tabOutput, "outputDirLabel", 20, 68, 70, 18);
    videosLineEdit = Make<QLineEdit>(tabOutput, "videosLineEdit", 90, 61, 364, 32);
    videosLineEdit->setFont(FormFont());
    // Without focus the field takes no typing, and the next line removes the context menu with its
    // paste entry. Code can still set the path with setText.
    videosLineEdit->setFocusPolicy(Qt::NoFocus);
    videosLineEdit->setContextMenuPolicy(Qt::NoContextMenu);
    videosLineEdit->setStyleSheet(QStringLiteral("QLineEdit{color: white; font-size: 14px; "
                                                 "background-color: rgb(51, 51, 51); border: 1px solid rgb(87, 87, "
                                                 "87); border-radius: 4px; padding-left: 7px;}"));
    changeDirButton = Make<QPushButton>(tabOutput, "changeDirButton", 464, 68, 56, 18);
    changeDirButton->setFont(FormFont());
    changeDirButton->setFocusPolicy(Qt::ClickFocus);
    changeDirButton->setCursor(Qt::PointingHandCursor);
    changeDirButton->setStyleSheet(QStringLiteral("QPushButton{color: rgb(0, 145, 255); font-size: 14px; "
                                                  "background: transparent; border: none;}"));
    outputQualityLabel = Label(tabOutput, "outputQualityLabel", 20, 113, 70, 18);
    // None of the three is checked here, so no quality is chosen until code outside setupUi checks
    // one.
    originalRadioButton = QualityButton(tabOutput, "originalRadioButton", 88, 65);
    highRadioButton = QualityButton(tabOutput, "highRadioButton", 158, 64);
    standardRadioButton = QualityButton(tabOutput, "standardRadioButton", 228, 64);

    // Page 2: cursor highlight.
    tabMouseSet = Page(tabWidget,
                       {"tabMouseSet", "mousesetTitleLabel", "mousesetLineLabel", "bottomLineMouseset",
                        "bottomLineMouseset_2", "saveButtonMouseset", "cancelButtonMouseset"},
                       {&mousesetTitleLabel, &mousesetLineLabel, &bottomLineMouseset, &bottomLineMouseset_2,
                        &saveButtonMouseset, &cancelButtonMouseset});
    previewWidget = Make<QWidget>(tabMouseSet, "previewWidget", 20, 61, 150, 150);
    previewWidget->setStyleSheet(
        QStringLiteral("#previewWidget{border-image: url(:/mouse_set/images/img_transparent_bg.png);}"));
    // The spot sits in the middle of the 150 by 150 preview (60 + 15 = 75), and a radius of half
    // its side makes it a circle. The pointer picture is made after it and so is drawn over it.
    hightLightLabel = Make<QLabel>(previewWidget, "hightLightLabel", 60, 60, 30, 30);
    // An alpha of 127.5 is half of 255 and agrees with the slider's start value of 50 and the
    // "50%" set in retranslateUi. A new default has to be put in all three places.
    hightLightLabel->setStyleSheet(QStringLiteral("background-color: rgba(255, 255, 0, 127.5); border-radius: 15px;"));
    mouseLabel = Picture(previewWidget, "mouseLabel", 69, 72, 24, 24, ":/mouse_set/images/img_mousepointer.png");
    highlightPreviewLabel = Label(tabMouseSet, "highlightPreviewLabel", 67, 221, 56, 18, kHintLook);
    // Its parent is the page, while the colour buttons sit in colorWidget, so choosing a colour
    // does not clear it. Being alone under its parent, it can also be switched off by a click,
    // unlike a radio button in a group.
    highlightRadioButton = Make<QRadioButton>(tabMouseSet, "highlightRadioButton", 190, 61, 89, 18);
    highlightRadioButton->setStyleSheet(CheckLook("QRadioButton"));
    highlightRadioButton->setChecked(true);
    highlightColorLabel = Label(tabMouseSet, "highlightColorLabel", 190, 99, 56, 18);
    // The container makes the four colours a group of their own and is just wide enough for them:
    // the last begins at 102 and ends at 126, with gaps of 10 between the squares.
    colorWidget = Make<QWidget>(tabMouseSet, "colorWidget", 191, 127, 126, 24);
    RedRadioButton = ColourButton(colorWidget, "RedRadioButton", 0, "rgb(255, 0, 0)");
    BlueRadioButton = ColourButton(colorWidget, "BlueRadioButton", 34, "rgb(0, 0, 255)");
    GreenRadioButton = ColourButton(colorWidget, "GreenRadioButton", 68, "rgb(0, 255, 0)");
    OrangeRadioButton = ColourButton(colorWidget, "OrangeRadioButton", 102, "rgb(255, 255, 0)");
    // Starts over the first square, though no colour is checked here. It covers the button beneath
    // it, which is why it needs the hand cursor as well.
    checkLabel = Picture(colorWidget, "checkLabel", 0, 0, 24, 24, ":/watermark/images/img_color_sel_white.png");
    checkLabel->setCursor(Qt::PointingHandCursor);
    checkLabel->raise();
    highlightTransLabel = Label(tabMouseSet, "highlightTransLabel", 190, 171, 84, 18);
    horizontalSlider = Make<QSlider>(tabMouseSet, "horizontalSlider", 190, 193, 250, 16);
    horizontalSlider->setOrientation(Qt::Horizontal);
    // The range has to be set before the value, because setValue clamps to the range in force. The
    // values read directly as percent.
    horizontalSlider->setRange(0, 100);
    horizontalSlider->setValue(50);
    // The negative margin lets the handle stand out from the groove: 6 + 4 + 6 = 16 high, which
    // with a width of 16 and a radius of 8 makes it round.
    horizontalSlider->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal{height: 4px; border-radius: 2px; background: #333333;}"
        "QSlider::sub-page:horizontal{background: #0091ff; border-radius: 2px;}"
        "QSlider::add-page:horizontal{background: #333333; border-radius: 2px;}"
        "QSlider::handle:horizontal{background: white; width: 16px; margin: -6px 0px; border-radius: 8px;}"));
    transLabel = Label(tabMouseSet, "transLabel", 450, 192, 41, 18);
    transLabel->setFont(FormFont());
    // With a width of 0 it covers nothing. Once widened it dims the colour and opacity controls
    // from y 90 to 221 and, lying on top as the page's last child, takes their clicks. The
    // highlight switch at y 61 to 79 stays clear of it.
    highlightMaskWidget = Make<QWidget>(tabMouseSet, "highlightMaskWidget", 180, 90, 0, 131);
    highlightMaskWidget->setStyleSheet(QStringLiteral("background-color: rgba(70, 70, 70, 204);"));

    // Page 3: hot keys.
    tabHotKey = Page(tabWidget,
                     {"tabHotKey", "hotkeyTitleLabel", "hotkeyLineLabel", "bottomLineHotkey", "bottomLineHotkey_2",
                      "saveButtonHotkey", "cancelButtonHotkey"},
                     {&hotkeyTitleLabel, &hotkeyLineLabel, &bottomLineHotkey, &bottomLineHotkey_2, &saveButtonHotkey,
                      &cancelButtonHotkey});
    selectWidget = Make<QWidget>(tabHotKey, "selectWidget", 20, 61, 268, 183);
    selectWidget->setStyleSheet(QStringLiteral("#selectWidget{background-color: #333333;}"));
    // The rows are 38 high and follow each other at 0, 38 and 76. They share selectWidget as their
    // parent, so one is checked at a time, beginning with this one.
    StEdRadioButton = HotkeyRow(selectWidget, "StEdRadioButton", 0);
    StEdRadioButton->setChecked(true);
    WhiteBoardRadioButton = HotkeyRow(selectWidget, "WhiteBoardRadioButton", 38);
    CameraRadioButton = HotkeyRow(selectWidget, "CameraRadioButton", 76);
    StEdLabel = Label(selectWidget, "StEdLabel", 10, 10, 90, 18);
    hotkeyStEdLabel = Label(selectWidget, "hotkeyStEdLabel", 214, 9, 44, 20);
    WhiteBoardLabel = Label(selectWidget, "WhiteBoardLabel", 10, 48, 90, 18);
    hotkeyWhiteBoardLabel = Label(selectWidget, "hotkeyWhiteBoardLabel", 214, 47, 44, 20);
    CameraLabel = Label(selectWidget, "CameraLabel", 10, 86, 90, 18);
    hotkeyCameraLabel = Label(selectWidget, "hotkeyCameraLabel", 214, 85, 44, 20);
    CameraRadioButton->raise();
    WhiteBoardRadioButton->raise();
    StEdRadioButton->raise();
    // This must come after the raising of the rows. Otherwise the rows would lie above their
    // captions, and the filled background of the checked one would hide them.
    for (QLabel* label : {StEdLabel, hotkeyStEdLabel, WhiteBoardLabel, hotkeyWhiteBoardLabel, CameraLabel,
                          hotkeyCameraLabel}) {
        label->raise();
    }
    checkBoxCtrl = Make<QCheckBox>(tabHotKey, "checkBoxCtrl", 308, 61, 57, 18);
    checkBoxCtrl->setStyleSheet(CheckLook("QCheckBox"));
    checkBoxShift = Make<QCheckBox>(tabHotKey, "checkBoxShift", 385, 61, 64, 18);
    checkBoxShift->setStyleSheet(CheckLook("QCheckBox"));
    checkBoxAlt = Make<QCheckBox>(tabHotKey, "checkBoxAlt", 468, 61, 53, 18);
    checkBoxAlt->setStyleSheet(CheckLook("QCheckBox"));
    comboBox = Make<QComboBox>(tabHotKey, "comboBox", 308, 98, 212, 32);
    // This concerns entries typed by the user; addItem can still add a text twice. It is the clear
    // in retranslateUi that keeps the list from growing when the texts are set again.
    comboBox->setDuplicatesEnabled(false);
    comboBox->setFrame(true);
    comboBox->setStyleSheet(QStringLiteral(
        "QComboBox{color: white; font-size: 14px; background-color: rgb(51, 51, 51); "
        "border: 1px solid rgb(87, 87, 87); border-radius: 4px; padding-left: 10px;}"
        "QComboBox::drop-down{border: none; width: 30px;}"
        "QComboBox::down-arrow{image: none;}"
        "QComboBox QAbstractItemView{color: white; background-color: rgb(51, 51, 51); "
        "border: 1px solid rgb(87, 87, 87); outline: none;}"
        "QComboBox QAbstractItemView::item{height: 32px; padding-left: 10px;}"
        "QComboBox QAbstractItemView::item:hover{background-color: #0091ff;}"
        "QComboBox QAbstractItemView::item:selected{background-color: #0091ff;}"
        "QScrollBar:vertical{width: 16px; background: rgb(51, 51, 51);}"
        "QScrollBar::handle:vertical{background: #777777; border-radius: 3px; margin: 16px 4px;}"
        "QScrollBar::sub-line:vertical{height: 16px; subcontrol-position: top; "
        "border-image: url(:/menu/images/icon_roll_arrow_up.png);}"
        "QScrollBar::add-line:vertical{height: 16px; subcontrol-position: bottom; "
        "border-image: url(:/menu/images/icon_roll_arrow_down.png);}"));
    // Takes the place of the combo box's arrow, which the sheet above turns off. It is a sibling
    // made after the box and so lies over it, in the middle of the 30 wide drop-down part: 490 +
    // 15 = 505 = 497 + 8.
    hoykeyCombIcon = Picture(tabHotKey, "hoykeyCombIcon", 497, 105, 16, 16, ":/watermark/images/icon_input_unfold.png");

    // Page 4: floating bar.
    tabHideMini = Page(tabWidget,
                       {"tabHideMini", "hideminiTitleLabel", "hideminiLineLabel", "bottomLineHideMini",
                        "bottomLineHideMini_2", "saveButtonHideMini", "cancelButtonHideMini"},
                       {&hideminiTitleLabel, &hideminiLineLabel, &bottomLineHideMini, &bottomLineHideMini_2,
                        &saveButtonHideMini, &cancelButtonHideMini});
    // The caption and the box share one widget, so the width of 161 has to hold the translated
    // text; a longer one is cut off.
    checkBoxHideMini = Make<QCheckBox>(tabHideMini, "checkBoxHideMini", 20, 58, 161, 24);
    checkBoxHideMini->setStyleSheet(CheckLook("QCheckBox"));

    // Page 5: streaming address.
    tabRtmp = Page(tabWidget,
                   {"tabRtmp", "rtmpTitleLabel", "rtmpLineLabel", "bottomLineRtmp", "bottomLineRtmp_2",
                    "saveButtonRtmp", "cancelButtonRtmp"},
                   {&rtmpTitleLabel, &rtmpLineLabel, &bottomLineRtmp, &bottomLineRtmp_2, &saveButtonRtmp,
                    &cancelButtonRtmp});
    rtmpUrlTiplabel = Label(tabRtmp, "rtmpUrlTiplabel", 20, 68, 70, 18);
    rtmpUrlLineEdit = Make<QLineEdit>(tabRtmp, "rtmpUrlLineEdit", 90, 61, 392, 32);
    rtmpUrlLineEdit->setStyleSheet(QStringLiteral(
        "QLineEdit{color: white; font-size: 14px; background-color: rgb(51, 51, 51); "
        "border: 1px solid rgb(87, 87, 87); border-radius: 4px; padding-left: 10px; padding-right: 10px;}"
        "QLineEdit:focus{border: 1px solid rgb(0, 145, 255);}"
        "QLineEdit:disabled{background-color: rgb(60, 60, 60); color: #666666;}"));
    rtmpCheckButton = Make<QPushButton>(tabRtmp, "rtmpCheckButton", 491, 68, 30, 18);
    rtmpCheckButton->setCursor(Qt::PointingHandCursor);
    rtmpCheckButton->setStyleSheet(QStringLiteral("QPushButton{color: #0091ff; font-size: 14px; "
                                                  "background: transparent; border: none;}"
                                                  "QPushButton:disabled{color: #2a6490;}"));
    // A class of the project in place of a plain QLabel. It must derive from QLabel, because
    // retranslateUi handles it in a list of QLabel pointers.
    rtmpLoadLabel = Make<DynamicShowMicLabel>(tabRtmp, "rtmpLoadLabel", 89, 104, 16, 16);
    rtmpLoadLabel->setStyleSheet(QStringLiteral("border-image: url(:/rtmp/images/load16orange1.png);"));
    rtmpMsglabel = Label(tabRtmp, "rtmpMsglabel", 109, 103, 361, 18);

    // Page captions over the tab bar.
    iconWatermarkLabel =
        Picture(mainWidget, "iconWatermarkLabel", 10, 11, 16, 16, ":/menu/images/setting_icon_watermark.png");
    // The captions are children of mainWidget made after the tab widget, so they show above the
    // tabs. For tab i the text stands at y 10 + 38 * i and the icon one lower, so tab 3 has 124
    // and 125.
    tagWatermarkLabel = Label(mainWidget, "tagWatermarkLabel", 30, 10, 56, 18);
    iconOutputLabel = Picture(mainWidget, "iconOutputLabel", 10, 49, 16, 16, ":/menu/images/setting_icon_output.png");
    tagOutputLabel = Label(mainWidget, "tagOutputLabel", 30, 48, 56, 18);
    iconMousesetLabel =
        Picture(mainWidget, "iconMousesetLabel", 10, 87, 16, 16, ":/menu/images/setting_icon_mouse.png");
    tagMousesetLabel = Label(mainWidget, "tagMousesetLabel", 30, 86, 56, 18);
    iconHotkeyLabel =
        Picture(mainWidget, "iconHotkeyLabel", 10, 125, 16, 16, ":/menu/images/setting_icon_keyboard.png");
    tagHotkeyLabel = Label(mainWidget, "tagHotkeyLabel", 30, 124, 56, 18);
    iconHideMiniLabel =
        Picture(mainWidget, "iconHideMiniLabel", 10, 163, 16, 16, ":/menu/images/setting_img_xuanfu.png");
    tagHideMiniLabel = Label(mainWidget, "tagHideMiniLabel", 30, 162, 56, 18);
    iconRtmpTabLabel =
        Picture(mainWidget, "iconRtmpTabLabel", 10, 201, 16, 16, ":/menu/images/setting_icon_liumeiti.png");
    tagRtmpTabLabel = Label(mainWidget, "tagRtmpTabLabel", 30, 200, 56, 18);

    // Made last in the frame, so it lies over the title bar and the body. Its width of 0 keeps it
    // out of sight until it is widened; its height already matches the frame.
    maskWidget = Make<QWidget>(centralWidget, "maskWidget", 0, 0, 0, 351);
    maskWidget->setStyleSheet(QStringLiteral("#maskWidget{background-color: rgba(0, 0, 0, 178); border-radius: 5px;}"));

    // Has to follow the creation of the widgets, since it uses their fields without checking them
    // for null.
    retranslateUi(dialog);
    tabWidget->setCurrentIndex(0);
}

// Also puts start values back, not just captions: the folder field is emptied, the opacity text
// returns to 50%, the hot-key labels return to their defaults and the key list is rebuilt. After a
// later call, such as on a change of language, the caller has to show the current values again.
void Ui_SetDialog::retranslateUi(QDialog* dialog) {
    dialog->setWindowTitle(Tr("SetDialog"));
    closeButton->setText(QString());
    titleLabel->setText(Tr("设置"));
    bgColorLabel->setText(QString());
    for (int i = 0; i < tabWidget->count(); ++i) tabWidget->setTabText(i, QString());

    watermarkTitleLabel->setText(Tr("水印设置"));
    outputTitleLabel->setText(Tr("输出设置"));
    mousesetTitleLabel->setText(Tr("鼠标显示"));
    hotkeyTitleLabel->setText(Tr("快捷键"));
    hideminiTitleLabel->setText(Tr("悬浮框"));
    rtmpTitleLabel->setText(Tr("流媒体"));
    for (QPushButton* save : {saveButtonWatermark, saveButtonOutput, saveButtonMouseset, saveButtonHotkey,
                              saveButtonHideMini, saveButtonRtmp}) {
        save->setText(Tr("保存"));
    }
    for (QPushButton* cancel : {cancelButtonWatermark, cancelButtonOutput, cancelButtonMouseset, cancelButtonHotkey,
                                cancelButtonHideMini, cancelButtonRtmp}) {
        cancel->setText(Tr("取消"));
    }
    // The element type is spelled out because the list mixes QLabel with a class derived from it,
    // and a bare braced list needs one common type. setText also drops a picture held by a label,
    // so a later call clears the previews in the four scheme cards.
    for (QLabel* empty : std::initializer_list<QLabel*>{watermarkLineLabel, bottomLineWatermark, bottomLineWatermark_2, outputLineLabel,
                          bottomLineOutput, bottomLineOutput_2, mousesetLineLabel, bottomLineMouseset,
                          bottomLineMouseset_2, hotkeyLineLabel, bottomLineHotkey, bottomLineHotkey_2,
                          hideminiLineLabel, bottomLineHideMini, bottomLineHideMini_2, rtmpLineLabel, bottomLineRtmp,
                          bottomLineRtmp_2, MarkTipLabel_2, markTextLabel, markTextLabel_2, markTextLabel_3,
                          markTextLabel_4, markSelLabel, markSelLabel_2, markSelLabel_3, markSelLabel_4, LineLabel,
                          LineLabel_2, LineLabel_3, addTextLabel, addImageLabel, hightLightLabel, mouseLabel,
                          checkLabel, hoykeyCombIcon, rtmpLoadLabel, iconWatermarkLabel, iconOutputLabel,
                          iconMousesetLabel, iconHotkeyLabel, iconHideMiniLabel, iconRtmpTabLabel}) {
        empty->setText(QString());
    }
    for (QPushButton* empty : {markSelButton, markSelButton_2, markSelButton_3, markSelButton_4}) {
        empty->setText(QString());
    }

    markTipLabel->setText(Tr("最多可同时选择两个方案"));
    markLabel->setText(Tr("方案一"));
    markLabel_2->setText(Tr("方案二"));
    markLabel_3->setText(Tr("方案三"));
    markLabel_4->setText(Tr("方案四"));
    for (QPushButton* edit : {markButton, markButton_2, markButton_3, markButton_4}) edit->setText(Tr("编辑"));
    addMarkLabel->setText(Tr("添加水印"));
    addTextButton->setText(Tr("文字"));
    addImageButton->setText(Tr("图片"));

    outputDirLabel->setText(Tr("输出位置："));
    videosLineEdit->setText(QString());
    changeDirButton->setText(Tr("更改目录"));
    outputQualityLabel->setText(Tr("输出质量："));
    originalRadioButton->setText(Tr("原画"));
    highRadioButton->setText(Tr("高清"));
    standardRadioButton->setText(Tr("标清"));

    highlightPreviewLabel->setText(Tr("预览效果"));
    highlightRadioButton->setText(Tr("标记鼠标"));
    highlightColorLabel->setText(Tr("标记颜色"));
    for (QRadioButton* colour : {RedRadioButton, BlueRadioButton, GreenRadioButton, OrangeRadioButton}) {
        colour->setText(QString());
    }
    highlightTransLabel->setText(Tr("标记不透明度"));
    transLabel->setText(Tr("50%"));

    for (QRadioButton* row : {StEdRadioButton, WhiteBoardRadioButton, CameraRadioButton}) row->setText(QString());
    StEdLabel->setText(Tr("开始/结束录制"));
    // The three defaults shown here are the ones GetUsrSettings passes on when its request cannot
    // be posted, so they should be changed together.
    hotkeyStEdLabel->setText(Tr("Ctrl+B"));
    WhiteBoardLabel->setText(Tr("白板"));
    hotkeyWhiteBoardLabel->setText(Tr("Ctrl+E"));
    CameraLabel->setText(Tr("摄像头"));
    hotkeyCameraLabel->setText(Tr("Ctrl+N"));
    checkBoxCtrl->setText(Tr("Ctrl+"));
    checkBoxShift->setText(Tr("Shift+"));
    checkBoxAlt->setText(Tr("Alt+"));
    // Emptying the list first makes a second call replace the entries instead of adding to them.
    // It also loses the selection: the first entry added, F1, becomes the current one.
    comboBox->clear();
    for (int i = 1; i <= 12; ++i) comboBox->addItem(QStringLiteral("F%1").arg(i));
    // The letters follow the twelve function keys, so the list has 38 entries: F1 is index 0, F12
    // is 11, A is 12, B is 13 and Z is 37. Code that uses indexes depends on this order.
    for (char c = 'A'; c <= 'Z'; ++c) comboBox->addItem(QString(QChar(c)));

    checkBoxHideMini->setText(Tr("录制时隐藏悬浮框"));

    rtmpUrlTiplabel->setText(Tr("输入网址："));
    rtmpUrlLineEdit->setPlaceholderText(Tr("请输入地址"));
    rtmpCheckButton->setText(Tr("检测"));
    rtmpMsglabel->setText(Tr("流媒体检测中..."));

    // These captions are set apart from the page titles above, so a change to one does not reach
    // the other. The mouse page already has two wordings, 鼠标显示 as its title and 鼠标设置 on its tab.
    tagWatermarkLabel->setText(Tr("水印设置"));
    tagOutputLabel->setText(Tr("输出设置"));
    tagMousesetLabel->setText(Tr("鼠标设置"));
    tagHotkeyLabel->setText(Tr("快捷键"));
    tagHideMiniLabel->setText(Tr("悬浮框"));
    tagRtmpTabLabel->setText(Tr("流媒体"));
}
