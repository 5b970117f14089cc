/*
 * Builds one row of the local recordings list and handles its check box, renaming and upload
 * click. InitItem creates the widgets and must run before the row can be renamed, marked or
 * uploaded; until then the widget pointers are null. A rename goes from BeginRename through
 * EndRename and CommitRename to RenameFile, and whatever the outcome CommitRename ends by showing
 * m_videoName again. A click on the upload button gathers the row's data into an
 * UploadListItemInfo and passes it to InfoListWidget.
 */
#include "app/files/MyQListWidgetItem.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QRegExp>
#include <QRegExpValidator>
#include <QUuid>

#include <list>

#include "app/core/IniStores.h"
#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/core/UploadFilesJson.h"
#include "app/core/UserInfo.h"
#include "app/files/InfoListWidget.h"
#include "app/files/ListRowParts.h"
#include "app/files/RecordingRename.h"
#include "app/files/UploadListItemInfo.h"
#include "app/widgets/MyLineEdit.h"
#include "app/widgets/MyPushButton.h"

namespace {

// Shared by the rows and written by on_textChanged, which also runs for the setText calls of
// BeginRename and RefreshNameEdit. After an empty input, putting a non-empty saved name back
// therefore clears it again.
bool g_nameEditEmpty = false;

// In pixels, and smaller than the edit's fixed width of 260, so an elided name has room inside the
// edit. kNameMaxLength counts characters instead.
constexpr int kNameWidth = 210;
constexpr int kNameMaxLength = 30;
// Largest file that may be uploaded: 2 GiB, itself included.
constexpr qint64 kMaxUploadBytes = 2147483648LL;

const char kIdleNameSheet[] =
    "QLineEdit{color: #cccccc;background:transparent;border-width:0;border-style:outset;} "
    "QLineEdit:hover{color: #009fdf;}";
const char kCheckedNameSheet[] = "QLineEdit{color: #009fdf;background:transparent;border-width:0;border-style:outset;}";

// The ideographs U+4E00 to U+9FA5, ASCII letters and digits, "_" and the
// ASCII characters "(" to "." (that is ( ) * + , - .).
const QRegExp& NamePattern() {
    // Built on the first call and kept for later rows. QRegExpValidator accepts only a match of
    // the whole text, so the pattern needs no leading anchor.
    static const QRegExp pattern(QString::fromUtf8("[\u4e00-\u9fa5a-zA-Z0-9_(-.]+$"), Qt::CaseSensitive,
                                 QRegExp::RegExp);
    return pattern;
}

// Callers that use the panel directly test this pointer for null first.
InfoListWidget* List() { return InfoListWidget::GetInstance(); }

}  // namespace

// A list owns its items, so the QObject side gets no parent and there is one owner only. With a
// view given, the QListWidgetItem constructor also appends the item to it.
MyQListWidgetItem::MyQListWidgetItem(QListWidget* view, int type) : QObject(nullptr), QListWidgetItem(view, type) {}

MyQListWidgetItem::~MyQListWidgetItem() = default;

bool MyQListWidgetItem::IsNameEditEmpty() { return g_nameEditEmpty; }

// Text narrower than width skips the elision, and the rest goes to elidedText, which cuts only
// what does not fit. With width 210, a text of 150 pixels comes back unchanged and one of 300
// loses its end to an ellipsis.
QString MyQListWidgetItem::ElideText(const QFont& font, const QString& text, int width) {
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(text) < width) return text;
    return metrics.elidedText(text, Qt::ElideRight, width);
}

bool MyQListWidgetItem::IsAcceptableName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    for (const QChar c : name) {
        // A slash or backslash would let the name lead into another folder. The category test also
        // catches the control characters U+0080 to U+009F, which the two numeric tests miss.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f ||
            c.category() == QChar::Other_Control) {
            return false;
        }
    }
    return true;
}

void MyQListWidgetItem::InitItem(QListWidget* list, const QString& path, const QString& durationText,
                                 const QString& sizeText, qint64 byteSize) {
    setSizeHint(QSize(0, 37));
    // Takes the part after the last slash and drops the last extension: "D:/rec/a.b.mp4" gives
    // "a.b". The path must use forward slashes, and a file name without a dot gives an empty name.
    const QString baseName = path.section('/', -1).section('.', 0, -2);
    const QFont font = ListRowFont();

    auto* rowWidget = new QWidget(list);
    rowWidget->setStyleSheet(QStringLiteral("background:transparent;"));
    QHBoxLayout* content = NewListRowContent();

    QCheckBox* checkBox = NewListRowCheckBox(rowWidget, QStringLiteral("chooseCheckBox"));
    connect(checkBox, &QCheckBox::stateChanged, this, &MyQListWidgetItem::on_CheckboxStateChaged,
            Qt::UniqueConnection);
    content->addWidget(checkBox);

    m_nameEdit = new MyLineEdit(rowWidget);
    m_nameEdit->setObjectName(QStringLiteral("videoNameEdit"));
    m_nameEdit->setFont(font);
    m_nameEdit->setFixedWidth(260);
    m_nameEdit->setMaxLength(kNameMaxLength);
    m_nameEdit->setText(ElideText(font, baseName, kNameWidth));
    // The edit is enabled only during a rename; EndRename relies on this to tell whether one is in
    // progress.
    m_nameEdit->setEnabled(false);
    m_nameEdit->setContextMenuPolicy(Qt::NoContextMenu);
    m_nameEdit->setFocusPolicy(Qt::ClickFocus);
    m_nameEdit->setCursorPosition(0);
    m_nameEdit->setValidator(new QRegExpValidator(NamePattern(), m_nameEdit));
    m_nameEdit->setStyleSheet(QString::fromLatin1(kIdleNameSheet));
    connect(m_nameEdit, &MyLineEdit::LostFocus, this, &MyQListWidgetItem::on_editFinish, Qt::UniqueConnection);
    // Connected after the first setText, so building a row does not touch g_nameEditEmpty.
    connect(m_nameEdit, &QLineEdit::textChanged, this, &MyQListWidgetItem::on_textChanged, Qt::UniqueConnection);
    content->addWidget(m_nameEdit);

    auto* timeLabel = new QLabel(durationText, rowWidget);
    timeLabel->setObjectName(QStringLiteral("videoTimeLabel"));
    timeLabel->setFont(font);
    timeLabel->setFixedWidth(70);
    timeLabel->setStyleSheet(QStringLiteral("color: #cccccc;"));
    content->addWidget(timeLabel);
    auto* sizeLabel = new QLabel(sizeText, rowWidget);
    sizeLabel->setFont(font);
    sizeLabel->setFixedWidth(60);
    sizeLabel->setStyleSheet(QStringLiteral("color: #cccccc;"));
    content->addWidget(sizeLabel);

    // The mark is looked up by path and current user id together, not by path alone.
    const bool uploaded = UploadFilesJson::Instance().isVideoUpload(path, CUserInfo::Instance().GetUserId());
    m_stateLabel = new QLabel(uploaded ? QString::fromUtf8("已上传") : QString(), rowWidget);
    m_stateLabel->setObjectName(QStringLiteral("stateLabel"));
    m_stateLabel->setFont(font);
    m_stateLabel->setFixedWidth(58);
    m_stateLabel->setStyleSheet(QStringLiteral("QLabel{color: rgb(153,153,153);}"));
    content->addWidget(m_stateLabel);

    auto* holder = new QWidget(rowWidget);
    holder->setObjectName(QStringLiteral("MyPushButtonWidget"));
    holder->setFixedSize(16, 16);
    holder->setStyleSheet(QStringLiteral("background:transparent;"));
    auto* upload = new MyPushButton(holder);
    upload->setObjectName(QStringLiteral("MyPushButton"));
    upload->setFixedSize(16, 16);
    upload->setCursor(Qt::PointingHandCursor);
    upload->setStyleSheet(QStringLiteral(
        "QPushButton{border-image: url(:/info_widget/images/list_icon_upload.png);}"
        "QPushButton:hover{border-image: url(:/info_widget/images/list_icon_upload_sel.png);}"
        "QPushButton:pressed{border-image:url(:/info_widget/images/list_icon_upload_sel.png);}"));
    // on_openUploadDirDialog reads the sizes back from the button at the click, but takes the name
    // from m_videoName, which follows renames.
    upload->setVideoName(baseName);
    upload->setVideoSize(sizeText);
    upload->setVideoByteSize(byteSize);
    connect(upload, &QPushButton::clicked, this, &MyQListWidgetItem::on_openUploadDirDialog);
    content->addWidget(holder);

    FinishListRow(rowWidget, content);

    m_videoName = baseName;
    m_videoSize = sizeText;
    m_videoByteSize = byteSize;
    list->setItemWidget(this, rowWidget);
}

// Looks the edit up through the list rather than m_nameEdit, so a null list or an item without a
// row widget in it gives null, which both callers test. The const_cast is needed because
// itemWidget takes a non-const pointer.
MyLineEdit* MyQListWidgetItem::NameEdit(QListWidget* list) const {
    QWidget* row = list ? list->itemWidget(const_cast<MyQListWidgetItem*>(this)) : nullptr;
    return row ? row->findChild<MyLineEdit*>(QStringLiteral("videoNameEdit")) : nullptr;
}

// Qt::PartiallyChecked (1) is refused. If the box really changes, on_CheckboxStateChaged runs
// inside setCheckState and reports to the panel. m_checkState is set here as well, because the box
// emits nothing when it is missing or already in that state.
void MyQListWidgetItem::SetCheckState(QListWidget* list, int state) {
    if (state != Qt::Unchecked && state != Qt::Checked) return;
    QWidget* row = list ? list->itemWidget(this) : nullptr;
    auto* box = row ? row->findChild<QCheckBox*>(QStringLiteral("chooseCheckBox")) : nullptr;
    if (box) box->setCheckState(static_cast<Qt::CheckState>(state));
    m_checkState = state;
}

void MyQListWidgetItem::SetUploaded(bool uploaded) {
    if (m_stateLabel) m_stateLabel->setText(uploaded ? QString::fromUtf8("已上传") : QString());
}

void MyQListWidgetItem::RefreshNameEdit() {
    if (!m_nameEdit) return;
    m_nameEdit->setText(ElideText(ListRowFont(), m_videoName, kNameWidth));
    m_nameEdit->setCursorPosition(0);
}

// The folder is kept in m_videoDir, from which CommitRename later builds both the old and the new
// path.
void MyQListWidgetItem::BeginRename(QListWidget* list, const QString& folder) {
    m_videoDir = folder;
    MyLineEdit* edit = NameEdit(list);
    if (!edit) return;
    edit->setText(m_videoName);
    if (QFile::exists(folder + QLatin1Char('/') + m_videoName + QStringLiteral(".mp4"))) {
        // This is the name the file has on disk. CommitRename compares the input with it, falls
        // back to it on empty input and builds the old path from it.
        m_savedName = m_videoName;
        edit->setEnabled(true);
        edit->setFocus();
        edit->selectAll();
        edit->setStyleSheet(
            QStringLiteral("color: #cccccc;background:transparent;border-width:1;border:1px solid gray;"));
    } else if (InfoListWidget* infoList = List()) {
        infoList->ShowDeleteTipDialog(7, false, 0);
    }
}

void MyQListWidgetItem::FinishRenameOnDoubleClick(QListWidget* list) {
    if (MyLineEdit* edit = NameEdit(list)) EndRename(edit);
}

// sender() is null outside a signal delivery, so a direct call would do nothing;
// FinishRenameOnDoubleClick finds the edit through the list instead.
void MyQListWidgetItem::on_editFinish() {
    if (auto* edit = qobject_cast<MyLineEdit*>(sender())) EndRename(edit);
}

void MyQListWidgetItem::EndRename(MyLineEdit* edit) {
    // A rename ends once: the edit is disabled before the name is committed.
    if (!edit->isEnabled()) return;
    // Disabling a focused edit takes its focus, which can raise LostFocus and enter EndRename
    // again. That inner call finds the edit disabled and returns, so this must stay ahead of
    // CommitRename.
    edit->setEnabled(false);
    edit->setStyleSheet(
        m_checkedHighlight
            ? QStringLiteral("color: #009fdf;background:transparent;border-width:0;border-style:outset;")
            : QStringLiteral("color: #cccccc;background:transparent;border-width:0;border-style:outset;"));
    CommitRename(edit->text());
    if (InfoListWidget* infoList = List()) infoList->ClearEditingRow();
}

// Empty input restores the saved name, and input equal to it leaves the file alone. Otherwise
// TakeFreeRecordingName gets the address of this by-value copy and can change it, so the new path
// is built only after that call. With folder "D:/rec", saved name "a" and input "b" left as it is,
// "D:/rec/a.mp4" becomes "D:/rec/b.mp4".
void MyQListWidgetItem::CommitRename(QString newName) {
    if (newName.isEmpty()) {
        m_videoName = m_savedName;
    } else if (newName != m_savedName) {
        const QString oldPath = m_videoDir + QLatin1Char('/') + m_savedName + QStringLiteral(".mp4");
        if (TakeFreeRecordingName(List(), this, m_videoDir, &newName))
            RenameFile(newName, oldPath, m_videoDir + QLatin1Char('/') + newName + QStringLiteral(".mp4"));
    }
    RefreshNameEdit();
}

// Both names change only after RenameRecording succeeds. On refusal or failure m_videoName keeps
// the old name, which CommitRename then shows again, so it can ignore the result.
bool MyQListWidgetItem::RenameFile(const QString& name, const QString& oldPath, const QString& newPath) {
    // The validator checks typed input only; whatever reaches here is checked
    // again, so that the new path stays a file of the same folder.
    if (!IsAcceptableName(name)) {
        LogWarn("lumo - %s() refused name=%s", LOG_FN, QStringToAnsi(name).c_str());
        return false;
    }
    if (!RenameRecording(List(), oldPath, newPath)) return false;
    m_videoName = name;
    m_savedName = name;
    return true;
}

// The sheet is set after the calls to the panel. If one of them ends a rename, EndRename still
// styles the edit by the old m_checkedHighlight, and the sheet for the new state must replace
// that.
void MyQListWidgetItem::on_CheckboxStateChaged(int state) {
    m_checkState = state;
    if (InfoListWidget* infoList = List()) {
        infoList->OnLocalItemCheckChanged(state);
        infoList->UpdateUploadButtonsVisible();
        infoList->EndRenameInProgress();
    }
    if (!m_nameEdit) return;
    if (state == Qt::Checked) {
        m_nameEdit->setStyleSheet(QString::fromLatin1(kCheckedNameSheet));
        m_checkedHighlight = true;
    } else if (state == Qt::Unchecked) {
        m_nameEdit->setStyleSheet(QString::fromLatin1(kIdleNameSheet));
        m_checkedHighlight = false;
    }
}

void MyQListWidgetItem::on_textChanged(QString text) { g_nameEditEmpty = text.isEmpty(); }

void MyQListWidgetItem::on_openUploadDirDialog() {
    auto* button = qobject_cast<MyPushButton*>(sender());
    InfoListWidget* infoList = List();
    if (!button || !infoList) return;
    const QString name = m_videoName;
    // The first check that fails shows its tip and ends the click: already in the upload list,
    // then file missing, then file too large.
    if (infoList->IsVideoInUploadList(name)) {
        infoList->ShowDeleteTipDialog(12, false, 0);
        return;
    }
    const QString path = infoList->GetVideoDir() + QLatin1Char('/') + name + QStringLiteral(".mp4");
    if (!QFile::exists(path)) {
        infoList->ShowDeleteTipDialog(13, false, 0);
        return;
    }
    // The limit itself passes: 2147483648 bytes go on, 2147483649 are refused.
    if (button->getVideoByteSize() > kMaxUploadBytes) {
        infoList->ShowDeleteTipDialog(8, false, 0);
        return;
    }
    UploadListItemInfo info;
    info.videoName = name;
    info.videoSize = button->getVideoSize();
    // Without its braces and hyphens the id is 32 hexadecimal digits.
    info.videoUuid = QUuid::createUuid().toString().remove(QLatin1Char('{')).remove(QLatin1Char('}')).remove(
        QLatin1Char('-'));
    info.videoByteSize = button->getVideoByteSize();
    info.progressText = QString::fromUtf8("上传中0%");
    info.operationText = QString::fromUtf8("暂停");
    info.uploadState = kUploadUnknown;
    info.videoPath = QStringToAnsi(path);
    infoList->OpenUploadDirDialog(std::list<UploadListItemInfo>{info});
}
