/*
 * Lets the user type a start and an end time and turns them into a range in milliseconds for the
 * clip editor. The twelve fields live in one array, 0 to 5 for the start and 6 to 11 for the end,
 * and the constructor ties each field's signals to its index. Saving converts both rows to seconds
 * and checks them against the length stored by ResetDialog, which therefore has to run before the
 * dialog is shown. A refused range shows a message, and a field reporting focus removes it again
 * through HideErrors. The dialog is hidden rather than destroyed, so texts and messages survive
 * until the next reset.
 */
#include "app/clip/VedioClipDialog.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QRegExp>
#include <QRegExpValidator>

#include "app/clip/ClipDialog.h"
#include "app/widgets/MyTimeEdit.h"

namespace {

// Fields are 32 wide with a gap of 10 inside a pair. Between pairs the gap is 22, which holds a
// colon of 6: the second field ends at 160 + 32 = 192, the colon covers 202 to 208 and the third
// field starts at 214.
constexpr int kFieldX[6] = {118, 160, 214, 256, 310, 352};
constexpr int kStartY = 20;
constexpr int kEndY = 72;
// Tens of minutes and of seconds take 0 to 5 only.
constexpr bool kSixBase[6] = {false, false, true, false, true, false};

// The two heights differ by 34, the space of the tip row. The lines and buttons below that row
// move by the same amount, for example 152 to 118 and 170 to 136, so these values must change
// together.
constexpr int kBodyHeightTip = 214;
constexpr int kBodyHeightPlain = 180;

// These literals are decoded with fromUtf8, so the file must stay encoded as UTF-8.
const char* const kStartErrorText = "开始时间错误";
const char* const kEndErrorText = "结束时间错误";
const char* const kOrderTipText = "结束时间不能小于开始时间";
const char* const kShortTipText = "视频时间不能小于10秒";

QFont YaHei14() {
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(14);
    return font;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QRect& geometry, const QString& text = QString()) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    label->setFont(YaHei14());
    return label;
}

QString FieldStyle(const char* border, bool focusBorder) {
    QString sheet = QStringLiteral(
                        "QLineEdit{background-color: rgb(51,51,51); border: 1px solid %1; border-radius: 4px; "
                        "color: #ffffff; font: 14px \"Microsoft YaHei\"; padding-left: 9px;}")
                        .arg(QLatin1String(border));
    // The error look leaves this rule out: a field that still has the focus when a range is
    // refused must turn red too, not keep the blue focus border.
    if (focusBorder) sheet += QStringLiteral("QLineEdit:focus{border: 1px solid rgb(0,145,255);}");
    return sheet;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* text, const QRect& geometry,
                        const char* colour) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setFont(YaHei14());
    // A click on the button leaves the focus in the time field, so typing can go on from there.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton{color: white; background-color: %1; border-radius: 4px;}")
                              .arg(QLatin1String(colour)));
    return button;
}

}  // namespace

QString VedioClipDialog::NormalStyle() { return FieldStyle("rgb(87,87,87)", true); }
QString VedioClipDialog::ErrorStyle() { return FieldStyle("rgb(245,34,45)", false); }

VedioClipDialog::VedioClipDialog(QWidget* parent) : FramelessDialog(parent) {
    // Must come first, because the calls and connections below use the widgets it creates.
    BuildForm();
    SetPanel(m_centralWidget, 5, kWindowShadow);
    // Replaces the whole set of window flags. Changing flags hides a window that is already shown,
    // so this belongs in the constructor.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowModality(Qt::WindowModal);
    SetDragArea(DragArea::Band, m_titleWidget);

    // Qt can check for duplicates only with member functions, so the lambda connections in the
    // loop below go without UniqueConnection.
    connect(m_closeButton, &QPushButton::clicked, this, &VedioClipDialog::on_closeDialog, Qt::UniqueConnection);
    connect(m_cancelButton, &QPushButton::clicked, this, &VedioClipDialog::on_closeDialog, Qt::UniqueConnection);
    connect(m_saveButton, &QPushButton::clicked, this, &VedioClipDialog::on_clipVedio, Qt::UniqueConnection);
    for (int i = 0; i < kFields; ++i) {
        MyTimeEdit* edit = m_fields[size_t(i)];
        // The last field has no step forward after a digit.
        if (i < kFields - 1)
            connect(edit, &QLineEdit::textEdited, this, [this, i](const QString& text) { OnEdited(i, text); });
        // The index is captured by value, so each field keeps its own number after the loop has
        // moved on.
        connect(edit, &MyTimeEdit::ArrowKeysPress, this, [this, i](bool left) { OnArrow(i, left); });
        connect(edit, &MyTimeEdit::BackspacePress, this, [this, i]() { OnBackspace(i); });
        connect(edit, &MyTimeEdit::GetFocus, this, &VedioClipDialog::on_hideError);
        // The row does not matter, only the column: field 8 gives 8 % 6 = 2, the tens of minutes
        // of the end time, and accepts 0 to 5. Tens of hours accept 0 to 9, so the largest time is
        // 99:59:59.
        const char* digits = kSixBase[i % 6] ? "[0-5]+$" : "[0-9]+$";
        edit->setValidator(new QRegExpValidator(QRegExp(QLatin1String(digits)), edit));
    }
}

void VedioClipDialog::BuildForm() {
    setObjectName(QStringLiteral("VedioClipDialog"));
    setWindowTitle(QStringLiteral("VedioClipDialog"));
    resize(640, 350);

    m_centralWidget = new QWidget(this);
    m_centralWidget->setObjectName(QStringLiteral("centralWidget"));
    // The margin of 50 on each side accounts for the window size: 540 + 100 = 640 and 250 + 100 =
    // 350. The panel's 250 are the title's 36 plus the taller body's 214.
    m_centralWidget->setGeometry(titleMargin, titleMargin, 540, 250);

    m_titleWidget = new QWidget(m_centralWidget);
    m_titleWidget->setObjectName(QStringLiteral("titleWidget"));
    m_titleWidget->setGeometry(0, 0, 540, 36);
    m_titleWidget->setStyleSheet(QStringLiteral("#titleWidget{border-image: url(:/record/images/bg_top.png); "
                                                "border-top-left-radius: 5px; border-top-right-radius: 5px;}"));
    m_closeButton = new QPushButton(m_titleWidget);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setGeometry(514, 10, 16, 16);
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_closeButton->setStyleSheet(
        QStringLiteral("QPushButton{border-image: url(:/title_bar/images/index_icon_colse.png);}"
                       "QPushButton:hover{border-image: url(:/title_bar/images/index_icon_colse_sel.png);}"));
    QLabel* title = MakeLabel(m_titleWidget, "titleLabel", QRect(10, 9, 61, 18), QString::fromUtf8("视频剪辑"));
    title->setStyleSheet(QStringLiteral("color: #ffffff;"));

    m_mainWidget = new QWidget(m_centralWidget);
    m_mainWidget->setObjectName(QStringLiteral("mainWidget"));
    m_mainWidget->setGeometry(0, 36, 540, kBodyHeightTip);
    m_mainWidget->setFixedHeight(kBodyHeightTip);
    m_mainWidget->setStyleSheet(QStringLiteral("#mainWidget{background-color: #464646; "
                                               "border-bottom-left-radius: 5px; border-bottom-right-radius: 5px;}"));
    MakeLabel(m_mainWidget, "startTimeLabel", QRect(20, 27, 98, 18), QString::fromUtf8("视频开始时间："))
        ->setStyleSheet(QStringLiteral("color: #ffffff;"));
    MakeLabel(m_mainWidget, "endTimeLabel", QRect(20, 79, 98, 18), QString::fromUtf8("视频结束时间："))
        ->setStyleSheet(QStringLiteral("color: #ffffff;"));

    static const char* const kStartNames[6] = {"stTimeEdit",   "stTimeEdit_2", "stTimeEdit_3",
                                               "stTimeEdit_4", "stTimeEdit_5", "stTimeEdit_6"};
    static const char* const kEndNames[6] = {"edTimeEdit",   "edTimeEdit_2", "edTimeEdit_3",
                                             "edTimeEdit_4", "edTimeEdit_5", "edTimeEdit_6"};
    for (int i = 0; i < kFields; ++i) {
        auto* edit = new MyTimeEdit(m_mainWidget);
        const int column = i % 6;
        edit->setObjectName(QString::fromLatin1(i < 6 ? kStartNames[column] : kEndNames[column]));
        edit->setGeometry(kFieldX[column], i < 6 ? kStartY : kEndY, 32, 32);
        // One digit per field is what lets SecondsOf treat a text as a single decimal place and
        // OnEdited move on after one key.
        edit->setMaxLength(1);
        edit->setFont(YaHei14());
        edit->setContextMenuPolicy(Qt::NoContextMenu);
        edit->setStyleSheet(NormalStyle());
        // The slot number is the meaning of the field, so creation order must stay start row
        // first, left to right.
        m_fields[size_t(i)] = edit;
    }
    const struct {
        const char* name;
        int x, y;
    } colons[] = {{"colonLabel", 202, kStartY}, {"colonLabel_2", 298, kStartY},
                  {"colonLabel_4", 202, kEndY}, {"colonLabel_3", 298, kEndY}};
    for (const auto& c : colons) {
        QLabel* colon = MakeLabel(m_mainWidget, c.name, QRect(c.x, c.y, 6, 32), QStringLiteral(":"));
        colon->setAlignment(Qt::AlignCenter);
        colon->setStyleSheet(QStringLiteral("color: #ffffff;"));
    }

    // The messages are built in their shown state with the tall body; the first HideErrors call
    // brings the form to its plain state.
    m_errLabel = MakeLabel(m_mainWidget, "errLabel", QRect(394, 28, 16, 16));
    m_errLabel->setStyleSheet(QStringLiteral("border-image: url(:/record/images/box_icon_error.png);"));
    m_errTextLabel = MakeLabel(m_mainWidget, "errTextLabel", QRect(415, 27, 84, 18), QString::fromUtf8(kStartErrorText));
    m_errTextLabel->setStyleSheet(QStringLiteral("color: rgb(245, 34, 45);"));
    m_tipLabel = MakeLabel(m_mainWidget, "tipLabel", QRect(19, 125, 16, 16));
    m_tipLabel->setStyleSheet(QStringLiteral("border-image: url(:/record/images/box_icon_warning.png);"));
    m_tipTextLabel = MakeLabel(m_mainWidget, "tipTextLabel", QRect(40, 124, 211, 18), QString::fromUtf8(kShortTipText));
    m_tipTextLabel->setStyleSheet(QStringLiteral("color: rgb(153, 153, 153);"));
    m_bottomLine = MakeLabel(m_mainWidget, "bottomLine", QRect(20, 152, 500, 1));
    m_bottomLine->setStyleSheet(QStringLiteral("background-color: #333333;"));
    m_bottomLine2 = MakeLabel(m_mainWidget, "bottomLine_2", QRect(20, 153, 500, 1));
    m_bottomLine2->setStyleSheet(QStringLiteral("background-color: #575757;"));
    m_saveButton = MakeButton(m_mainWidget, "saveButton", "保存", QRect(180, 170, 60, 32), "#0091ff");
    m_cancelButton = MakeButton(m_mainWidget, "cancelButton", "取消", QRect(270, 170, 60, 32), "#777777");
}

void VedioClipDialog::ResetDialog(int durationMs) {
    // Rounds down to whole seconds: 90999 ms gives 90, so the last fraction of a second cannot be
    // chosen.
    durationSec = durationMs / 1000;
    m_fields[0]->setFocus();
    // Called directly because setting the focus in a hidden window sends no focus event yet, so
    // the fields cannot be relied on to clear old messages here.
    HideErrors();
    ClearTimes();
}

void VedioClipDialog::CloseDialog() { on_closeDialog(); }

void VedioClipDialog::showEvent(QShowEvent* event) {
    FramelessDialog::showEvent(event);
    // A hidden window keeps the field it last had focused; each opening
    // starts in the first.
    m_fields[0]->setFocus();
}

// Takes the editor's mask away before hiding, when there is an editor. Saving does not pass
// through here, as the mask has to stay for the export.
void VedioClipDialog::on_closeDialog() {
    if (ClipDialog* editor = GetClipDialog()) editor->HideMaskWidget();
    hide();
}

// Example: the digits 0 1 0 2 3 0 give 1 * 3600 + 2 * 60 + 30 = 3750. first must be 0 or 6, the
// start of a row.
int VedioClipDialog::SecondsOf(int first) const {
    int d[6];
    for (int i = 0; i < 6; ++i) d[i] = m_fields[size_t(first + i)]->text().toInt();
    return (d[0] * 10 + d[1]) * 3600 + (d[2] * 10 + d[3]) * 60 + (d[4] * 10 + d[5]);
}

void VedioClipDialog::on_clipVedio() {
    const int start = SecondsOf(0);
    const int end = SecondsOf(6);
    // The start is checked first, so when both times lie beyond the video only the start is
    // marked. A time equal to the length is accepted.
    if (start > durationSec) {
        ShowStartError();
    } else if (end > durationSec) {
        ShowEndError();
    } else if (start < end && end - start >= 10) {
        // Both times are at most durationSec, which came from an int of milliseconds divided by
        // 1000, so the multiplication cannot overflow.
        if (ClipDialog* editor = GetClipDialog()) editor->StartQuickClip(start * 1000, end * 1000);
        // The editor's mask stays up until the export ends or is stopped.
        hide();
    } else {
        ShowTimeTip(start, end);
    }
}

void VedioClipDialog::on_hideError() { HideErrors(); }

// Connected to textEdited, which Qt sends only for edits by the user. Clearing fields from code
// therefore does not move the focus, and an edit that leaves the field empty stays where it is.
void VedioClipDialog::OnEdited(int index, const QString& text) {
    if (text.length() == 1 && index + 1 < kFields) m_fields[size_t(index + 1)]->setFocus();
}

// Stops at both ends instead of wrapping; from field 5 a step right crosses into the end row at 6.
void VedioClipDialog::OnArrow(int index, bool moveLeft) {
    const int next = moveLeft ? index - 1 : index + 1;
    if (next >= 0 && next < kFields) m_fields[size_t(next)]->setFocus();
}

// A filled field is emptied and keeps the focus. An empty one passes the key on: in empty field 4,
// field 3 is cleared and focused, so repeated presses erase the time backwards down to field 0.
void VedioClipDialog::OnBackspace(int index) {
    MyTimeEdit* edit = m_fields[size_t(index)];
    if (edit->text().isEmpty() && index > 0) {
        MyTimeEdit* previous = m_fields[size_t(index - 1)];
        previous->clear();
        previous->setFocus();
    } else {
        edit->clear();
    }
}

void VedioClipDialog::SetRowStyle(int first, const QString& style) {
    for (int i = first; i < first + 6; ++i) m_fields[size_t(i)]->setStyleSheet(style);
}

void VedioClipDialog::ShowStartError() {
    SetRowStyle(0, ErrorStyle());
    m_errTextLabel->setText(QString::fromUtf8(kStartErrorText));
    // One icon and one text serve both rows and are moved to the row at fault. The icon's y, 28
    // here and 80 for the end row, is also how HideErrors later knows which row to restore.
    m_errLabel->move(394, 28);
    m_errTextLabel->move(415, 27);
    m_errLabel->show();
    m_errTextLabel->show();
}

void VedioClipDialog::ShowEndError() {
    SetRowStyle(6, ErrorStyle());
    m_errTextLabel->setText(QString::fromUtf8(kEndErrorText));
    m_errLabel->move(394, 80);
    m_errTextLabel->move(415, 79);
    m_errLabel->show();
    m_errTextLabel->show();
}

void VedioClipDialog::ShowTimeTip(int start, int end) {
    // Equal times count as too short, not as wrong order: 50 to 40 gives the order text, while 50
    // to 50 and 50 to 55 give the 10-second text.
    m_tipTextLabel->setText(QString::fromUtf8(end < start ? kOrderTipText : kShortTipText));
    m_tipLabel->show();
    m_tipTextLabel->show();
    // Makes room for the tip row again; the positions repeat those of BuildForm and must be kept
    // equal to them.
    m_mainWidget->setFixedHeight(kBodyHeightTip);
    m_bottomLine->move(20, 152);
    m_bottomLine2->move(20, 153);
    m_saveButton->move(180, 170);
    m_cancelButton->move(270, 170);
}

void VedioClipDialog::HideErrors() {
    // isHidden rather than isVisible, because ResetDialog may run while the dialog itself is
    // hidden. The tip is then not visible, yet it would reappear with the dialog unless it is
    // hidden here.
    if (!m_tipLabel->isHidden()) {
        m_tipLabel->hide();
        m_tipTextLabel->hide();
        m_mainWidget->setFixedHeight(kBodyHeightPlain);
        m_bottomLine->move(20, 118);
        m_bottomLine2->move(20, 119);
        m_saveButton->move(180, 136);
        m_cancelButton->move(270, 136);
    }
    if (!m_errLabel->isHidden()) {
        // Only the marked row is restored. The 80 must match the y that ShowEndError gives the
        // icon, otherwise the end row stays red.
        SetRowStyle(m_errLabel->y() == 80 ? 6 : 0, NormalStyle());
        m_errLabel->hide();
        m_errTextLabel->hide();
    }
}

void VedioClipDialog::ClearTimes() {
    for (MyTimeEdit* edit : m_fields) edit->clear();
}
