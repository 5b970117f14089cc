/*
 * Builds the notices of a clip export from shared helpers and turns result codes into the text
 * they show. Each constructor calls BuildNotice for the panel, adds its own message and buttons,
 * and only then hands the panel to SetPanel. The quit and finish notices drive the progress
 * dialog, which they look up at the click; if there is none, the click does nothing and the notice
 * stays open. The tip notice needs no other dialog and just closes.
 */
#include "app/clip/ClipNotices.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>

#include "app/clip/ClipDialog.h"
#include "app/clip/Mp4FileClip.h"
#include "app/clip/ProgressDialog.h"
#include "app/widgets/ClipPort.h"
#include "app/widgets/MaskPort.h"
#include "app/widgets/TipLooks.h"

namespace {

constexpr int kMessageMaxWidth = 311;

QFont YaHei(int px) {
    QFont font(QStringLiteral("Microsoft YaHei"));
    // Sized in pixels, not points, so that the text keeps fitting the fixed pixel geometry of the
    // labels at other screen resolutions.
    font.setPixelSize(px);
    return font;
}

// The notice panel at (10, 10) of a dialog of w x h with icon, title and,
// when message is given, the message label.
QWidget* BuildNotice(FramelessDialog* dialog, const char* name, int w, int h, const char* icon, const char* iconName,
                     const char* title, const char* titleName, int titleWidth) {
    dialog->setObjectName(QString::fromLatin1(name));
    dialog->setWindowTitle(QString::fromLatin1(name));
    dialog->resize(w, h);
    auto* panel = new QWidget(dialog);
    panel->setObjectName(QStringLiteral("widget"));
    // Leaves 10 pixels free on each side: a notice of 430 x 158 gets a panel of 410 x 138.
    panel->setGeometry(10, 10, w - 20, h - 20);
    panel->setStyleSheet(TipPanelLook("widget"));
    auto* iconLabel = new QLabel(panel);
    iconLabel->setObjectName(QString::fromLatin1(iconName));
    iconLabel->setGeometry(20, 20, 24, 24);
    iconLabel->setStyleSheet(QStringLiteral("border-image: url(%1);").arg(QLatin1String(icon)));
    // The title is Chinese text in UTF-8, which fromLatin1 would garble. The object names are
    // plain ASCII, so fromLatin1 is enough for them.
    auto* titleLabel = new QLabel(QString::fromUtf8(title), panel);
    titleLabel->setObjectName(QString::fromLatin1(titleName));
    titleLabel->setGeometry(54, 22, titleWidth, 20);
    titleLabel->setFont(YaHei(16));
    titleLabel->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));
    return panel;
}

QLabel* AddMessage(QWidget* panel, const char* name, const QString& text, int width) {
    auto* label = new QLabel(text, panel);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(54, 48, width, 18);
    label->setFont(YaHei(14));
    label->setStyleSheet(QStringLiteral("color: rgb(204, 204, 204);"));
    return label;
}

QPushButton* AddButton(QWidget* panel, const char* name, const char* text, const QRect& geometry, bool blue) {
    QPushButton* button = MakeTipButton(panel, name, text, geometry, blue, 14);
    button->setMaximumSize(geometry.size());
    return button;
}

}  // namespace

void CentreOverFrame(QWidget* dialog, const QWidget* window) {
    // The frame geometry includes the title bar and borders, so the dialog is centred on the whole
    // window. With a frame at x 100 and 1000 wide, a dialog of 430 lands at 100 + 570 / 2 = 385. A
    // dialog wider than the frame gets a negative offset and sticks out on both sides.
    const QRect frame = window->frameGeometry();
    dialog->setGeometry(frame.x() + (frame.width() - dialog->width()) / 2,
                        frame.y() + (frame.height() - dialog->height()) / 2, dialog->width(), dialog->height());
}

// ---- QuitClipDialog ----

QuitClipDialog::QuitClipDialog(QWidget* parent) : FramelessDialog(parent) {
    QWidget* panel = BuildNotice(this, "QuitClipDialog", 430, 158, ":/record/images/box_icon_error.png", "label",
                                 "退出", "label_2", 311);
    AddMessage(panel, "label_3", QString::fromUtf8("视频正在导出，确定退出吗？"), 311);
    m_ensure = AddButton(panel, "ensureQuitButton", "确定", QRect(250, 86, 60, 32), true);
    m_cancel = AddButton(panel, "CancelButton", "取消", QRect(330, 86, 60, 32), false);
    SetPanel(panel, 4, kTipShadow);
    SetDragArea(DragArea::Anywhere);
    connect(m_ensure, &QPushButton::clicked, this, &QuitClipDialog::on_EnsureQuit, Qt::UniqueConnection);
    connect(m_cancel, &QPushButton::clicked, this, &QuitClipDialog::on_cancelQuit, Qt::UniqueConnection);
}

void QuitClipDialog::on_EnsureQuit() {
    ProgressDialog* progress = GetProgressDialog();
    if (!progress) return;
    // The stop is signalled first, then both windows go away: this notice is closed, while the
    // progress dialog is only hidden and can be shown again.
    progress->EmitStopClip();
    close();
    progress->hide();
}

void QuitClipDialog::on_cancelQuit() {
    ProgressDialog* progress = GetProgressDialog();
    if (!progress) return;
    // Counterpart of the stop in on_EnsureQuit: the false tells the listeners that the export is
    // not to be paused. The progress dialog is left as it is.
    progress->EmitPauseClip(false);
    close();
}

// ---- FinishClipDialog ----

FinishClipDialog::FinishClipDialog(QWidget* parent, IMaskPort* mask, IClipPort* clip)
    : FramelessDialog(parent), m_mask(mask), m_clip(clip) {
    QWidget* panel = BuildNotice(this, "FinishClipDialog", 430, 136, ":/record/images/box_icon_ok.png", "label",
                                 "视频剪辑成功！", "label_2", 311);
    m_ensure = AddButton(panel, "ensureQuitButton", "确定", QRect(330, 64, 60, 32), true);
    SetPanel(panel, 4, kTipShadow);
    SetDragArea(DragArea::Anywhere);
    connect(m_ensure, &QPushButton::clicked, this, &FinishClipDialog::on_Ensure, Qt::UniqueConnection);
}

void FinishClipDialog::on_Ensure() {
    ProgressDialog* progress = GetProgressDialog();
    if (!progress) return;
    // The editor may be missing, in which case the new file is not listed and only the notice and
    // the progress dialog go away. The mask and clip ports are optional too. CloseAfterFinish
    // comes last because the file path is still read from the editor above it.
    ClipDialog* editor = GetClipDialog();
    if (m_mask) m_mask->HideMaskWidget();
    if (m_clip && editor) m_clip->AddClipVideoToList(editor->GetClipFilePath());
    close();
    progress->hide();
    if (editor) editor->CloseAfterFinish();
}

// ---- ClipTipDialog ----

const char* const ClipTipDialog::kShortText = "视频总时长小于10s，不可导出";

ClipTipDialog::ClipTipDialog(QWidget* parent) : FramelessDialog(parent) {
    QWidget* panel = BuildNotice(this, "ClipTipDialog", 430, 158, ":/record/images/box_icon_warning.png", "label_4",
                                 "视频导出", "label_5", 64);
    m_message = AddMessage(panel, "label_6", QString::fromUtf8(kShortText), 191);
    m_ensure = AddButton(panel, "EnsureButton", "知道了", QRect(316, 86, 74, 32), true);
    SetPanel(panel, 4, kTipShadow);
    SetDragArea(DragArea::Anywhere);
    // Escape closes this notice like its button.
    SetClosesOnEscape(true);
    connect(m_ensure, &QPushButton::clicked, this, &ClipTipDialog::on_Ensure, Qt::UniqueConnection);
}

void ClipTipDialog::SetTipText(const QString& text) {
    m_message->setText(text);
    // The label has one line, so its width follows the text: the measured advance plus 2 pixels,
    // held between the 191 it was built with and kMessageMaxWidth. An advance of 250 gives 252,
    // one of 100 gives 191, and one of 400 stops at 311. The font must already be set, as
    // AddMessage does, or the measure would be for another font.
    const int width = m_message->fontMetrics().horizontalAdvance(text) + 2;
    m_message->resize(qBound(191, width, kMessageMaxWidth), m_message->height());
}

QString ClipTipDialog::tipText() const { return m_message->text(); }

void ClipTipDialog::on_Ensure() { close(); }

QString ClipRefusalText(ClipRefusal why) {
    switch (why) {
    case ClipRefusal::kFileName:
        return QString::fromUtf8("视频文件名含有不支持的字符，不可剪辑");
    case ClipRefusal::kNotMp4:
        return QString::fromUtf8("只能剪辑MP4格式的视频");
    case ClipRefusal::kVideoCodec:
        return QString::fromUtf8("视频不是H.264编码，不可剪辑");
    case ClipRefusal::kAudioCodec:
        return QString::fromUtf8("视频的声音不是AAC编码，不可剪辑");
    case ClipRefusal::kPictureFormat:
        return QString::fromUtf8("视频的画面格式不支持剪辑");
    // Both share the text after the switch, which also catches a value outside the enum. Without a
    // default label, compilers can warn when a new refusal has no case here.
    case ClipRefusal::kNone:
    case ClipRefusal::kUnreadable:
        break;
    }
    return QString::fromUtf8("无法读取源视频，不可导出");
}

QString ClipFailureText(int result) {
    switch (result) {
    case CMp4FileClip::kClipNoKeyFrame:
        return QString::fromUtf8("所选片段之前没有关键帧，无法导出");
    case CMp4FileClip::kClipSourceFailed:
        return QString::fromUtf8("源视频读取出错，导出失败");
    case CMp4FileClip::kClipWriteFailed:
        return QString::fromUtf8("导出的视频无法写入，请检查磁盘空间后重试");
    // Takes each code not named above, so the notice is never empty.
    default:
        return QString::fromUtf8("视频导出失败，请重试");
    }
}
