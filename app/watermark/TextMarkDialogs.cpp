/*
 * Runs the form in which a text watermark is added or edited, with a live preview beside it.
 * Changes to the text, font and size are wrapped anew for the preview label, and changes to colour
 * and opacity restyle it. The widgets hold the chosen values, apart from fontType, and saving
 * reads them back. The two derived dialogs differ in their second button and in SaveScheme, which
 * adds a scheme or updates the one at m_markIndex. Call ResetDialog or SetMarkInfo to fill the
 * form before it is shown.
 */
#include "app/watermark/TextMarkDialogs.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include "app/core/StringHelpers.h"
#include "app/settings/FontFamilyList.h"
#include "app/settings/MarkSchemes.h"
#include "app/watermark/MarkReplyWait.h"
#include "app/watermark/MarkTips.h"
#include "app/watermark/WaterMarkResources.h"
#include "app/core/AutoTimer.h"
#include "app/widgets/MarkFormParts.h"

namespace {

// Each pointer is set at the end of the derived constructor and cleared by its destructor, so the
// getters return null while no such dialog exists. The confirmations use them to find the dialog
// to close.
TextMarkDialog* g_textMarkAddDialog = nullptr;
TextMarkDialog* g_textMarkSetDialog = nullptr;

struct Swatch {
    int id;
    int x;
    const char* code;
    int r, g, b;  // drawn colour; green is drawn lighter than its code
};

// The order must match the button arrays in the constructor and in BuildForm, which pair by index.
// The ids run from 11 to 16, the range on_ColorRadioClicked accepts. Swatches are 24 px wide and
// 29 px apart, so the last one ends at 145 + 24 = 169, the width of colorWidget. The first entry
// is the fallback when no id matches.
const Swatch kSwatches[] = {
    {11, 0, "000000", 0, 0, 0},       {12, 29, "ffffff", 255, 255, 255}, {13, 58, "ff0000", 255, 0, 0},
    {14, 87, "0091ff", 0, 145, 255}, {15, 116, "49ba49", 73, 168, 73},  {16, 145, "ff7b00", 255, 123, 0},
};
constexpr int kBlackId = 11;
constexpr int kWhiteId = 12;

const char kSaveEnabledSheet[] =
    "color: white; background: rgb(0, 145, 255); border: 1px solid rgb(0, 145, 255); border-radius: 4px;"
    "font: 14px \"Microsoft YaHei\";";
const char kSaveDisabledSheet[] =
    "color: rgb(204, 204, 204); background: rgb(245, 245, 245); border: 1px solid rgb(204, 204, 204);"
    "border-radius: 4px; font: 14px \"Microsoft YaHei\";";
// %1 is the border colour, which changes with focus. The right padding of 50 px ends the text at
// 520 - 50 = 470, where the character counter begins.
const char kLineEditSheet[] =
    "QLineEdit{border: 1px solid %1; background: rgb(51, 51, 51); border-radius: 4px; color: white;"
    "font: 14px \"Microsoft YaHei\"; padding-left: 10px; padding-right: 50px;}";

}  // namespace

QWidget* GetTextMarkAddDialog() { return g_textMarkAddDialog; }
QWidget* GetTextMarkSetDialog() { return g_textMarkSetDialog; }

TextMarkDialog::TextMarkDialog(QWidget* parent, bool editForm) : FramelessDialog(parent) {
    InitWaterMarkResources();
    // The form comes first, since the rest of the constructor uses the widgets it creates.
    BuildForm(editForm);
    SetPanel(centralWidget, 5, kWindowShadow);
    SetDragArea(DragArea::Band, titleWidget);
    // The arrows lie on top of the font and size buttons. Letting the mouse through them makes a
    // press on an arrow open the menu like a press on the button.
    btnIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    btnIcon_2->setAttribute(Qt::WA_TransparentForMouseEvents);

    fontTypeMenu = BuildMenu(g_fontNameList);
    fontSizeMenu = BuildMenu({QStringLiteral("12"), QStringLiteral("14"), QStringLiteral("18"),
                              QStringLiteral("24"), QStringLiteral("36")});
    // The actions stand in the order of g_fontNameList, and each handler passes its fixed index
    // into that list. The list therefore needs at least four entries, and reordering it changes
    // which font a handler picks.
    const QList<QAction*> fonts = fontTypeMenu->actions();
    connect(fonts[0], &QAction::triggered, this, &TextMarkDialog::on_fontSimHei);
    connect(fonts[1], &QAction::triggered, this, &TextMarkDialog::on_fontSimSun);
    connect(fonts[2], &QAction::triggered, this, &TextMarkDialog::on_fontMicrosoftYaHei);
    connect(fonts[3], &QAction::triggered, this, &TextMarkDialog::on_fontKaiTi);
    const QList<QAction*> sizes = fontSizeMenu->actions();
    connect(sizes[0], &QAction::triggered, this, &TextMarkDialog::on_fontSize12);
    connect(sizes[1], &QAction::triggered, this, &TextMarkDialog::on_fontSize14);
    connect(sizes[2], &QAction::triggered, this, &TextMarkDialog::on_fontSize18);
    connect(sizes[3], &QAction::triggered, this, &TextMarkDialog::on_fontSize24);
    connect(sizes[4], &QAction::triggered, this, &TextMarkDialog::on_fontSize36);
    connect(fontTypeMenu, &QMenu::aboutToShow, this, &TextMarkDialog::on_openFontTypeMenu);
    connect(fontTypeMenu, &QMenu::aboutToHide, this, &TextMarkDialog::on_closeFontTypeMenu);
    connect(fontSizeMenu, &QMenu::aboutToShow, this, &TextMarkDialog::on_openFontSizeMenu);
    connect(fontSizeMenu, &QMenu::aboutToHide, this, &TextMarkDialog::on_closeFontSizeMenu);

    colorGroup = new QButtonGroup(this);
    colorGroup->setExclusive(true);
    QRadioButton* swatches[] = {BlackRadioButton, WhiteRadioButton, RedRadioButton,
                                BlueRadioButton,  GreenRadioButton, OrangeRadioButton};
    for (int i = 0; i < 6; ++i) colorGroup->addButton(swatches[i], kSwatches[i].id);
    // setChecked does not emit idClicked, and nothing is connected yet. The tick needs no move,
    // because BuildForm puts it at x 0, over the black swatch.
    BlackRadioButton->setChecked(true);

    // The dialog filters its own events too, so that eventFilter sees Escape and Return before
    // QDialog acts on them.
    installEventFilter(this);
    lineEdit->installEventFilter(this);
    fontTypeButton->installEventFilter(this);
    fontSizeButton->installEventFilter(this);
    connect(horizontalSlider, &QSlider::valueChanged, this, &TextMarkDialog::on_transChanged);
    connect(lineEdit, &QLineEdit::textChanged, this, &TextMarkDialog::on_lineEditChanged);
    connect(BoldRadioButton, &QRadioButton::toggled, this, &TextMarkDialog::on_textBoldChanged);
    connect(colorGroup, &QButtonGroup::idClicked, this,
            QOverload<int>::of(&TextMarkDialog::on_ColorRadioClicked));
    connect(saveButton, &QPushButton::clicked, this, &TextMarkDialog::on_saveTextMark);
    // Disabling centralWidget takes input off the whole form while a save is unanswered, and
    // hiding the dialog ends that wait.
    saveWait = new MarkReplyWait(this, centralWidget);

    // The timers get no parent here, so the destructor stops and deletes them.
    typeMenuTimer = new AutoTimer(30);
    sizeMenuTimer = new AutoTimer(30);
    connect(typeMenuTimer, &AutoTimer::timeout, this, &TextMarkDialog::on_typeTimerUpDate);
    connect(sizeMenuTimer, &AutoTimer::timeout, this, &TextMarkDialog::on_sizeTimerUpDate);
    // toggled fires only on a change, so the unchecked look of the bold button and the first
    // preview font are set by this direct call.
    on_textBoldChanged(false);
}

TextMarkDialog::~TextMarkDialog() {
    typeMenuTimer->stop();
    sizeMenuTimer->stop();
    delete typeMenuTimer;
    delete sizeMenuTimer;
}

// Creates the widgets for both forms. editForm changes the object names, the slider's set-up and
// the second button, whose click each derived class connects for itself.
void TextMarkDialog::BuildForm(bool editForm) {
    const MarkFrame frame =
        BuildMarkFrame(this, editForm ? QStringLiteral("TextMarkSetDialog") : QStringLiteral("TextMarkAddDialog"),
                       QString::fromUtf8("文字水印"));
    centralWidget = frame.centralWidget;
    titleWidget = frame.titleWidget;
    closeButton = frame.closeButton;
    mainWidget = frame.mainWidget;
    markWidget = frame.markWidget;
    markLabel = new QLabel(markWidget);
    markLabel->setObjectName(QStringLiteral("markLabel"));
    markLabel->setGeometry(0, 0, 245, 245);
    // Plain text keeps markup typed by the user from being interpreted. Word wrap is off because
    // WrapText puts in the line breaks itself.
    markLabel->setTextFormat(Qt::PlainText);
    markLabel->setAlignment(Qt::AlignCenter);
    markLabel->setWordWrap(false);
    markLabel->setFont(QFont(QString::fromUtf8("黑体"), 14));

    // The edit form numbers its captions on.
    const char* const captions[2][6] = {
        {"titleLabel_2", "titleLabel_3", "titleLabel_4", "titleLabel_5", "titleLabel_6", "titleLabel_7"},
        {"titleLabel_10", "titleLabel_11", "titleLabel_12", "titleLabel_13", "titleLabel_14", "titleLabel_15"}};
    const char* const* names = captions[editForm ? 1 : 0];
    MarkLabel(mainWidget, names[0], 275, 18, 60, 16, QString::fromUtf8("文字水印"), kMarkCaptionSheet);
    lineEdit = new QLineEdit(mainWidget);
    lineEdit->setObjectName(QStringLiteral("lineEdit"));
    lineEdit->setGeometry(275, 42, 245, 32);
    // The limit of 30 has to agree with the "/30" that on_lineEditChanged writes into the counter.
    lineEdit->setMaxLength(30);
    lineEdit->setPlaceholderText(QString::fromUtf8("请输入水印"));
    lineEdit->setStyleSheet(QString::fromLatin1(kLineEditSheet).arg(QStringLiteral("rgb(87, 87, 87)")));
    textNumLabel = MarkLabel(mainWidget, "textNumLabel", 470, 50, 40, 16, QStringLiteral("0/30"),
                         "color: rgb(102, 102, 102); font: 12px \"Microsoft YaHei\";");
    textNumLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    MarkLabel(mainWidget, names[1], 275, 89, 60, 16, QString::fromUtf8("字体"), kMarkCaptionSheet);
    MarkLabel(mainWidget, names[2], 403, 89, 60, 16, QString::fromUtf8("字号"), kMarkCaptionSheet);
    fontTypeButton = MarkButton(mainWidget, "fontTypeButton", 275, 113, 117, 32, QString::fromUtf8("微软雅黑"), "");
    fontSizeButton = MarkButton(mainWidget, "fontSizeButton", 403, 113, 117, 32, QStringLiteral("14"), "");
    btnIcon = MarkLabel(mainWidget, "btnIcon", 369, 121, 16, 16, QString(), "");
    btnIcon_2 = MarkLabel(mainWidget, "btnIcon_2", 497, 121, 16, 16, QString(), "");
    SetMenuButtonLook(fontTypeButton, btnIcon, false);
    SetMenuButtonLook(fontSizeButton, btnIcon_2, false);

    MarkLabel(mainWidget, names[3], 275, 160, 60, 16, QString::fromUtf8("字体样式"), kMarkCaptionSheet);
    MarkLabel(mainWidget, names[4], 351, 160, 60, 16, QString::fromUtf8("字体颜色"), kMarkCaptionSheet);
    BoldRadioButton = new QRadioButton(QStringLiteral("B"), mainWidget);
    BoldRadioButton->setObjectName(QStringLiteral("BoldRadioButton"));
    BoldRadioButton->setGeometry(275, 184, 32, 32);
    // With auto-exclusion off, a second click takes bold away again.
    BoldRadioButton->setAutoExclusive(false);
    BoldRadioButton->setCheckable(true);

    colorWidget = new QWidget(mainWidget);
    colorWidget->setObjectName(QStringLiteral("colorWidget"));
    colorWidget->setGeometry(351, 188, 169, 24);
    const char* const swatchNames[] = {"BlackRadioButton", "WhiteRadioButton", "RedRadioButton",
                                       "BlueRadioButton",  "GreenRadioButton", "OrangeRadioButton"};
    QRadioButton** swatches[] = {&BlackRadioButton, &WhiteRadioButton, &RedRadioButton,
                                 &BlueRadioButton,  &GreenRadioButton, &OrangeRadioButton};
    for (int i = 0; i < 6; ++i) {
        auto* swatch = new QRadioButton(colorWidget);
        swatch->setObjectName(QString::fromLatin1(swatchNames[i]));
        swatch->setGeometry(kSwatches[i].x, 0, 24, 24);
        // The indicator is shrunk to nothing so that the whole 24 px square shows the colour;
        // checkLabel marks the chosen one instead.
        swatch->setStyleSheet(QStringLiteral("QRadioButton{background: rgb(%1, %2, %3); border-radius: 4px;}"
                                             "QRadioButton::indicator{width: 0px; height: 0px;}")
                                  .arg(kSwatches[i].r)
                                  .arg(kSwatches[i].g)
                                  .arg(kSwatches[i].b));
        *swatches[i] = swatch;
    }
    checkLabel = MarkLabel(colorWidget, "checkLabel", 0, 0, 24, 24, QString(),
                       "background: transparent; border-image: url(:/watermark/images/img_color_sel_white.png);");
    // The tick covers a swatch completely, so clicks must pass through it to the button below.
    checkLabel->setAttribute(Qt::WA_TransparentForMouseEvents);

    MarkLabel(mainWidget, names[5], 275, 231, 60, 16, QString::fromUtf8("不透明度"), kMarkCaptionSheet);
    horizontalSlider = MarkOpacitySlider(mainWidget, editForm ? 0 : 50, &transLabel);
    AddMarkFooter(mainWidget, editForm ? "tipLabel_4" : "tipLabel_2", editForm ? "tipLabel_3" : "tipLabel");

    saveButton = MarkButton(mainWidget, "saveButton", 200, 295, 60, 32, QString::fromUtf8("保存"), "");
    saveButton->setStyleSheet(QString::fromLatin1(kSaveEnabledSheet));
    secondButton = MarkButton(mainWidget, editForm ? "deleteButton" : "cancelButton", 280, 295, 60, 32,
                              editForm ? QString::fromUtf8("删除") : QString::fromUtf8("取消"),
                              "color: white; background: #777777; border-radius: 4px; font: 14px \"Microsoft YaHei\";");
}

// The actions keep the order of entries, which the constructor relies on when it connects them by
// index. The menu belongs to the dialog and is destroyed with it.
QMenu* TextMarkDialog::BuildMenu(const QStringList& entries) {
    auto* menu = new QMenu(this);
    menu->setWindowFlags(menu->windowFlags() | Qt::Popup | Qt::FramelessWindowHint);
    menu->setAttribute(Qt::WA_TranslucentBackground);
    menu->setStyleSheet(QStringLiteral(
        "QMenu{font-size: 14px; background: #333333; border: 1px solid #575757; border-radius: 4px;}"
        "QMenu::item{width: 104px; height: 32px; color: white; padding-left: 11px; margin: 0px;}"
        "QMenu::item:selected{color: white; background: #0091ff;}"));
    for (const QString& entry : entries) menu->addAction(entry);
    return menu;
}

// An open menu gives its button the blue border and the fold-up arrow; a closed one gives it the
// grey border and the unfold arrow.
void TextMarkDialog::SetMenuButtonLook(QPushButton* button, QLabel* arrow, bool open) {
    button->setStyleSheet(QStringLiteral("QPushButton{background: rgb(51, 51, 51); color: white;"
                                         "font: 14px \"Microsoft YaHei\"; padding-left: 10px; text-align: left;"
                                         "border-radius: 4px; border: 1px solid %1;}")
                              .arg(open ? QStringLiteral("rgb(0, 145, 255)") : QStringLiteral("rgb(87, 87, 87)")));
    arrow->setStyleSheet(QStringLiteral("border-image: url(:/watermark/images/%1);")
                             .arg(open ? QStringLiteral("icon_input_packup.png")
                                       : QStringLiteral("icon_input_unfold.png")));
}

// Breaks text between any two characters, wherever the next one would pass width. With characters
// 20 px wide and a width of 50, "abcd" measures 20, 40, then 60 at "c", so a break goes in before
// it and the result is "ab", newline, "cd". Breaks already in text are not treated specially, so
// callers pass it without them.
QString TextMarkDialog::WrapText(const QString& text, const QFont& font, int width) {
    const QFontMetrics metrics(font);
    QString result;
    QString line;
    for (const QChar c : text) {
        line += c;
        if (metrics.horizontalAdvance(line) > width) {
            result += QLatin1Char('\n');
            line = c;
        }
        result += c;
    }
    return result;
}

// Returns six hex digits without a leading "#", the form that SelectColor compares against.
// checkedId() is -1 when nothing is checked, and black is returned then.
std::string TextMarkDialog::checkedColor() const {
    const int id = colorGroup->checkedId();
    for (const Swatch& swatch : kSwatches) {
        if (swatch.id == id) return swatch.code;
    }
    return kSwatches[0].code;
}

void TextMarkDialog::Restyle() {
    const int id = colorGroup->checkedId();
    // White text would vanish on the white preview, so it gets a grey background.
    markWidget->setStyleSheet(id == kWhiteId ? QStringLiteral("background:#b3b3b3;")
                                             : QStringLiteral("background:#ffffff;"));
    const Swatch* chosen = &kSwatches[0];
    for (const Swatch& swatch : kSwatches) {
        if (swatch.id == id) chosen = &swatch;
    }
    // Opacity in percent becomes an alpha of 0 to 255. Multiplying before the integer division
    // keeps the precision: 50 gives 12750 / 100 = 127, and 100 gives 255. The sheet sets only the
    // colour, so the font given to the label by setFont stays in force.
    markLabel->setStyleSheet(QStringLiteral("color:rgba(%1,%2,%3,%4)")
                                 .arg(chosen->r)
                                 .arg(chosen->g)
                                 .arg(chosen->b)
                                 .arg(horizontalSlider->value() * 255 / 100));
}

void TextMarkDialog::ApplyFont() {
    // The size is kept nowhere but in the button's text, so that text must be a plain number.
    QFont font(MarkFontFamily(fontType), fontSizeButton->text().toInt());
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    // setBold writes the weight as well, so it has to follow setWeight, which would otherwise undo
    // it.
    font.setBold(BoldRadioButton->isChecked());
    markLabel->setFont(font);
    QString text = markLabel->text();
    // The label holds text wrapped for the previous font. The old breaks are taken out before
    // wrapping again, or they would stay beside the new ones.
    text.remove(QLatin1Char('\n'));
    markLabel->setText(WrapText(text, font, markLabel->width()));
}

// Selects the swatch of a stored colour code. The match is exact, so an unknown code, or one in
// capitals, falls back to black.
void TextMarkDialog::SelectColor(const std::string& code) {
    QAbstractButton* target = BlackRadioButton;
    const std::pair<const char*, QRadioButton*> order[] = {{"ff7b00", OrangeRadioButton},
                                                           {"49ba49", GreenRadioButton},
                                                           {"0091ff", BlueRadioButton},
                                                           {"ff0000", RedRadioButton},
                                                           {"ffffff", WhiteRadioButton}};
    for (const auto& entry : order) {
        if (code == entry.first) {
            target = entry.second;
            break;
        }
    }
    // click() emits idClicked even when the swatch is already checked, which moves the tick and
    // restyles the preview; setChecked would do neither. It has no effect on a disabled button, so
    // the form must not be waiting for an answer.
    target->click();
}

void TextMarkDialog::RunCentred(FramelessDialog* tip) { RunTipCentred(this, tip); }

void TextMarkDialog::ChooseFont(int type) {
    fontTypeButton->setText(g_fontNameList.at(type));
    // fontType is set before ApplyFont, which reads it to find the family.
    fontType = type;
    ApplyFont();
}

void TextMarkDialog::ChooseSize(const char* size) {
    // ApplyFont reads the size from this text, so the button changes first.
    fontSizeButton->setText(QString::fromLatin1(size));
    ApplyFont();
}

void TextMarkDialog::on_fontSimHei() { ChooseFont(0); }
void TextMarkDialog::on_fontSimSun() { ChooseFont(1); }
void TextMarkDialog::on_fontMicrosoftYaHei() { ChooseFont(2); }
void TextMarkDialog::on_fontKaiTi() { ChooseFont(3); }
void TextMarkDialog::on_fontSize12() { ChooseSize("12"); }
void TextMarkDialog::on_fontSize14() { ChooseSize("14"); }
void TextMarkDialog::on_fontSize18() { ChooseSize("18"); }
void TextMarkDialog::on_fontSize24() { ChooseSize("24"); }
void TextMarkDialog::on_fontSize36() { ChooseSize("36"); }

void TextMarkDialog::on_transChanged(int value) {
    transLabel->setText(QString::number(value) + QLatin1Char('%'));
    Restyle();
}

// Runs for typed and programmed changes alike. Save is switched off while the field is empty, and
// the button is restyled on the way back only if saveEnabled says it was off, not at each key.
void TextMarkDialog::on_lineEditChanged(QString str) {
    textNumLabel->setText(QString::number(str.size()) + QStringLiteral("/30"));
    if (str.isEmpty()) {
        saveEnabled = false;
        saveButton->setStyleSheet(QString::fromLatin1(kSaveDisabledSheet));
        saveButton->setEnabled(false);
    } else if (!saveEnabled) {
        saveEnabled = true;
        saveButton->setStyleSheet(QString::fromLatin1(kSaveEnabledSheet));
        saveButton->setEnabled(true);
    }
    // Wraps the field's own text, which has no breaks in it, in the font the preview has now.
    markLabel->setText(WrapText(str, markLabel->font(), markLabel->width()));
}

void TextMarkDialog::on_textBoldChanged(bool isBold) {
    BoldRadioButton->setStyleSheet(
        QStringLiteral("QRadioButton{font: 24px \"Microsoft YaHei\"; color: %1; background: rgb(51, 51, 51);"
                       "border: 1px solid rgb(87, 87, 87); border-radius: 4px; padding-left: 2px;}"
                       "QRadioButton::indicator{width: 0px; height: 0px;}")
            .arg(isBold ? QStringLiteral("white") : QStringLiteral("rgb(102, 102, 102)")));
    ApplyFont();
}

// The group reports an id; the range check and the null result of button() keep unknown ids from
// reaching the overload that draws the tick.
void TextMarkDialog::on_ColorRadioClicked(int id) {
    if (QAbstractButton* button = id >= 11 && id <= 16 ? colorGroup->button(id) : nullptr) {
        on_ColorRadioClicked(button);
    }
}

// Moves the tick to the chosen swatch, black on white and white on the other colours.
void TextMarkDialog::on_ColorRadioClicked(QAbstractButton* button) {
    checkLabel->setStyleSheet(
        QStringLiteral("background: transparent; border-image: url(:/watermark/images/%1);")
            .arg(button == WhiteRadioButton ? QStringLiteral("img_color_sel_black.png")
                                            : QStringLiteral("img_color_sel_white.png")));
    // Tick and swatches share colorWidget as parent, so the geometry can be copied without
    // mapping.
    checkLabel->setGeometry(button->geometry());
    checkLabel->raise();
    Restyle();
}

// The guard is raised when the menu opens and lowered by the timer shortly after it closes. A
// press on the button that closes the open menu can also reach the button; with the guard still
// up, eventFilter does not open the menu again at once.
void TextMarkDialog::on_openFontTypeMenu() {
    SetMenuButtonLook(fontTypeButton, btnIcon, true);
    typeMenuGuard = true;
}

void TextMarkDialog::on_closeFontTypeMenu() {
    SetMenuButtonLook(fontTypeButton, btnIcon, false);
    // The guard is not lowered here, since the press that closed the menu may still be on its way
    // to the button.
    typeMenuTimer->start();
}

void TextMarkDialog::on_openFontSizeMenu() {
    SetMenuButtonLook(fontSizeButton, btnIcon_2, true);
    sizeMenuGuard = true;
}

void TextMarkDialog::on_closeFontSizeMenu() {
    SetMenuButtonLook(fontSizeButton, btnIcon_2, false);
    sizeMenuTimer->start();
}

void TextMarkDialog::on_typeTimerUpDate() {
    typeMenuGuard = false;
    // Stopping the timer makes it fire once per closing.
    typeMenuTimer->stop();
}

// Same sequence as for the font menu, with a guard and timer of its own, so closing one menu does
// not block the other.
void TextMarkDialog::on_sizeTimerUpDate() {
    sizeMenuGuard = false;
    sizeMenuTimer->stop();
}

void TextMarkDialog::on_saveTextMark() {
    IMarkSchemes* settings = GetMarkSchemes();
    // Without a settings dialog nothing can be saved, and the dialog simply closes.
    if (!settings) {
        close();
        return;
    }
    // Whatever the platform answers, the cards are redrawn and the dialog
    // closes on the answer; until then it takes no input.
    SaveScheme(settings, horizontalSlider->value(), QStringToAnsi(lineEdit->text()), checkedColor(),
               fontSizeButton->text().toInt(), BoldRadioButton->isChecked(), saveWait->Begin([this](bool) {
                   // The settings dialog is looked up again because the answer may come after it
                   // has gone. The pointer taken at the start of the save is not used here.
                   if (IMarkSchemes* current = GetMarkSchemes()) {
                       current->RefreshMarkList();
                       current->HideMask();
                   }
                   // Input has been given back by now, so the hide event from this close does not
                   // end a wait a second time.
                   close();
               }));
}

bool TextMarkDialog::IsSaving() const { return saveWait->IsWaiting(); }

bool TextMarkDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Swallowed, so that Escape does not dismiss the dialog past the confirmation and the
        // mask, and Return does not press a default button.
        if (key == Qt::Key_Escape || key == Qt::Key_Return) return true;
    }
    if (watched == lineEdit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // Redraws the border in blue on gaining focus and in grey on losing it; the event itself
        // still goes on to the field.
        lineEdit->setStyleSheet(QString::fromLatin1(kLineEditSheet)
                                    .arg(event->type() == QEvent::FocusIn ? QStringLiteral("rgb(0, 145, 255)")
                                                                          : QStringLiteral("rgb(87, 87, 87)")));
    }
    if ((watched == fontTypeButton || watched == fontSizeButton) && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        const bool isType = watched == fontTypeButton;
        QMenu* menu = isType ? fontTypeMenu : fontSizeMenu;
        const bool guard = isType ? typeMenuGuard : sizeMenuGuard;
        auto* button = static_cast<QPushButton*>(watched);
        // Opens the menu on the press, not the release, and only when the guard shows it has not
        // just been closed.
        if (menu && !guard) {
            // The button's position is relative to mainWidget, so the window's position and the
            // offsets are added to reach the screen. For a dialog at 100, 200 the font menu opens
            // at x 100 + 275 = 375 and y 200 + 113 + 32 + 40 = 385, each plus titleMargin. exec
            // returns when the menu has closed.
            menu->exec(QPoint(x() + button->x() + titleMargin,
                              y() + button->y() + button->height() + titleMargin + 40));
        }
    }
    return FramelessDialog::eventFilter(watched, event);
}

void TextMarkDialog::mousePressEvent(QMouseEvent* event) {
    // A press elsewhere on the dialog takes the focus off the text field, which also turns its
    // border grey through eventFilter.
    if (event->button() == Qt::LeftButton) lineEdit->clearFocus();
    FramelessDialog::mousePressEvent(event);
}

// ---- add dialog ----

TextMarkAddDialog::TextMarkAddDialog(QWidget* parent) : TextMarkDialog(parent, false) {
    m_cancelTip = new CancelTipDialog(this);
    m_cancelTip->SetTipKind(0);
    // The close button and the cancel button both lead to the confirmation; neither closes the
    // dialog by itself.
    connect(closeButton, &QPushButton::clicked, this, &TextMarkAddDialog::on_cancelAddMark);
    connect(secondButton, &QPushButton::clicked, this, &TextMarkAddDialog::on_cancelAddMark);
    g_textMarkAddDialog = this;
}

TextMarkAddDialog::~TextMarkAddDialog() {
    // Cleared only if it still points here, so destroying an older dialog does not unregister a
    // newer one.
    if (g_textMarkAddDialog == this) g_textMarkAddDialog = nullptr;
}

// Puts the default scheme into the form: sample text, first font, size 14, not bold, black, fully
// opaque. The setters on the way run their handlers, with fontType perhaps still the old one.
void TextMarkAddDialog::ResetDialog() {
    lineEdit->setText(QString::fromUtf8("这里是水印"));
    fontTypeButton->setText(g_fontNameList.at(0));
    fontSizeButton->setText(QStringLiteral("14"));
    BoldRadioButton->setChecked(false);
    BlackRadioButton->click();
    horizontalSlider->setValue(100);
    QFont font(g_fontFamilyList.at(0), 14);
    font.setBold(false);
    // Font, wrapped text and style are set directly at the end. They replace what the handlers
    // made with the old font, and cover values that did not change and so sent no signal.
    markLabel->setFont(font);
    markLabel->setText(WrapText(QString::fromUtf8("这里是水印"), font, markLabel->width()));
    Restyle();
    fontType = 0;
}

void TextMarkAddDialog::CloseAll() {
    // An open confirmation is answered as if confirmed, which lifts the mask and closes both
    // windows, so nothing is left to do here.
    if (m_cancelTip->isVisible()) {
        m_cancelTip->on_Ensure();
        return;
    }
    if (IMarkSchemes* settings = GetMarkSchemes()) settings->HideMask();
    close();
}

void TextMarkAddDialog::on_cancelAddMark() { RunCentred(m_cancelTip); }

void TextMarkAddDialog::SaveScheme(IMarkSchemes* settings, int transparency, const std::string& text,
                                   const std::string& color, int fontSize, bool isBold,
                                   IMarkSchemes::MarkEditFinished finished) {
    // fontType comes from the member, as the base class does not pass it along.
    settings->addTextMark(transparency, text, color, fontType, fontSize, isBold, std::move(finished));
}

// ---- edit dialog ----

TextMarkSetDialog::TextMarkSetDialog(QWidget* parent) : TextMarkDialog(parent, true) {
    m_deleteTip = new DeleteMarkDialog(this);
    connect(secondButton, &QPushButton::clicked, this, &TextMarkSetDialog::on_deleteAddMark);
    connect(closeButton, &QPushButton::clicked, this, &TextMarkSetDialog::on_closeDialog);
    // The base constructor has connected the slider already, so a change made here also updates
    // the percentage and the preview.
    horizontalSlider->setValue(30);
    g_textMarkSetDialog = this;
}

TextMarkSetDialog::~TextMarkSetDialog() {
    if (g_textMarkSetDialog == this) g_textMarkSetDialog = nullptr;
}

// Loads the scheme at index for editing; the index is kept for the later update or deletion.
// fontSize need not be one of the five in the menu.
void TextMarkSetDialog::SetMarkInfo(int index, int transparency, const std::string& text, const std::string& color,
                                    int fontType, int fontSize, bool isBold) {
    m_markIndex = index;
    // A type the tables do not hold opens as the first font.
    this->fontType = MarkFontType(fontType);
    const QString decoded = AnsiToQString(text);
    lineEdit->setText(decoded);
    fontTypeButton->setText(g_fontNameList.at(this->fontType));
    fontSizeButton->setText(QString::number(fontSize));
    BoldRadioButton->setChecked(isBold);
    SelectColor(color);
    horizontalSlider->setValue(transparency);
    QFont font(g_fontFamilyList.at(this->fontType), fontSize);
    font.setBold(isBold);
    markLabel->setFont(font);
    // Taken from the field and not from decoded, so that the preview shows the same text, at most
    // 30 characters, that a save would send.
    markLabel->setText(WrapText(lineEdit->text(), font, markLabel->width()));
    Restyle();
}

void TextMarkSetDialog::CloseAll() {
    // Hiding the confirmation ends a deletion wait. An answer that comes later still redraws the
    // cards but closes nothing.
    if (m_deleteTip->isVisible()) m_deleteTip->close();
    on_closeDialog();
}

void TextMarkSetDialog::on_deleteAddMark() {
    m_deleteTip->SetTipKind(0);
    // The same confirmation is used for each scheme, so the index is handed over at every opening.
    m_deleteTip->SetMarkIndex(m_markIndex);
    RunCentred(m_deleteTip);
}

void TextMarkSetDialog::on_closeDialog() {
    if (IMarkSchemes* settings = GetMarkSchemes()) settings->HideMask();
    close();
}

void TextMarkSetDialog::SaveScheme(IMarkSchemes* settings, int transparency, const std::string& text,
                                   const std::string& color, int fontSize, bool isBold,
                                   IMarkSchemes::MarkEditFinished finished) {
    // The index from SetMarkInfo selects the scheme that is overwritten, so that call must come
    // before a save.
    settings->updateTextMark(m_markIndex, transparency, text, color, fontType, fontSize, isBold,
                             std::move(finished));
}
