/*
 * Plays one recording in a frameless window and lets the user seek, rename or clip it. OpenVideo
 * stores the folder, name and list row and starts the player; the player's signals then drive the
 * slider, the time labels and the play picture. A rename runs from on_editName to on_editFinish,
 * with the name edit's enabled state marking that it is under way and resumePos carrying the
 * playback position across the restart. Closing mutes and stops the player but keeps the object,
 * so the next OpenVideo has to restore the volume.
 */
#include "app/clip/Reelview.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QRegExp>
#include <QRegExpValidator>
#include <QTime>
#include <QTimer>

#include "app/clip/ClipResources.h"
#include "app/clip/Ui_QtAvPlayerWidget.h"
#include "app/clip/VideoPlacement.h"
#include "app/files/InfoListWidget.h"
#include "app/files/MyQListWidgetItem.h"
#include "app/files/RecordingRename.h"
#include "platform/player/AVPlayer.h"
#include "platform/player/AudioOutput.h"
#include "platform/player/VideoOutput.h"

namespace {

Reelview* g_pReelview = nullptr;

// Length of the opening stretch that playback and slider presses skip, in milliseconds. It applies
// to files longer than this.
constexpr qint64 kSkipMs = 1000;

const char* const kCutPicture = ":/title_bar/images/video_icon_cut.png";
const char* const kCutHoverPicture = ":/title_bar/images/video_icon_cut_hover.png";
const char* const kCutDisabledPicture = ":/title_bar/images/video_icon_cut_dis.png";
const char* const kCloseStyle = "border-image: url(:/title_bar/images/index_icon_colse.png);";
const char* const kCloseHoverStyle = "border-image: url(:/title_bar/images/index_icon_colse_sel.png);";

// One pattern serves both the edit's validator and IsValidName, so typing and the final check
// follow the same rule. It is built on the first call and kept.
const QRegExp& NamePattern() {
    static const QRegExp pattern(QString::fromUtf8("[\u4e00-\u9fa5A-Za-z0-9_.()\\-]{1,30}"));
    return pattern;
}

QFont NameFont() {
    QFont font(QString::fromUtf8("微软雅黑"));
    font.setPixelSize(14);
    return font;
}

void SetPicture(QLabel* label, const char* picture) {
    label->setStyleSheet(QStringLiteral("border-image: url(%1);").arg(QLatin1String(picture)));
}

}  // namespace

Reelview* GetReelview() { return g_pReelview; }

bool Reelview::IsValidName(const QString& text) { return NamePattern().exactMatch(text); }

// Widths are measured in NameFont, so the result fits the edit as long as the edit draws in that
// same font.
QString Reelview::ElideName(const QString& text, int width) {
    const QFontMetrics metrics(NameFont());
    if (metrics.horizontalAdvance(text) < width) return text;
    return metrics.elidedText(text, Qt::ElideRight, width);
}

QString Reelview::TimeText(qint64 ms) {
    // The time is counted from midnight and fractions of a second are cut off: 3661500 ms gives
    // "01:01:01".
    return QTime(0, 0, 0, 0).addMSecs(int(ms)).toString(QStringLiteral("hh:mm:ss"));
}

Reelview::Reelview(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui_QtAvPlayerWidget>()) {
    InitClipResources();
    ui->setupUi(this);
    g_pReelview = this;
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowModality(Qt::ApplicationModal);
    SetPlayPicture(true);
    ui->minMaxButton->setStyleSheet(Ui_QtAvPlayerWidget::ButtonPictures(
        "minMaxButton", ":/title_bar/images/icon_player_full.png", ":/title_bar/images/icon_player_full_sel.png"));

    m_player = new AVPlayer(this);
    m_videoOutput = new VideoOutput(this);
    QWidget* video = PlaceVideoOutput(m_player, m_videoOutput, ui->mainWidget, QRect(1, 0, 1024, 576), "Reelview");
    // Without a video widget the constructor ends here, with the slider and name edit not set up
    // and no signals connected.
    if (!video) return;
    video->installEventFilter(this);

    Slider* slider = ui->horizontalSlider;
    // The slider stays disabled until onStartPlay finds that the media can be seeked.
    slider->setEnabled(false);
    slider->setTracking(true);
    slider->setOrientation(Qt::Horizontal);
    slider->setMinimum(0);
    // Mouse events pass through this picture label, so it can't take clicks or hover meant for the
    // clip button whose state it shows.
    ui->vedioClipLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    ui->vedioClipButton->installEventFilter(this);
    ui->closeButton->installEventFilter(this);

    MyLineEdit* edit = ui->lineEdit;
    edit->setValidator(new QRegExpValidator(NamePattern(), edit));
    edit->setContextMenuPolicy(Qt::NoContextMenu);
    edit->setMaxLength(30);
    // The edit takes focus by click but not by Tab, so keyboard navigation doesn't land in it.
    edit->setFocusPolicy(Qt::ClickFocus);
    edit->setCursorPosition(0);

    connect(ui->pushButton, &QPushButton::clicked, this, &Reelview::on_editName, Qt::UniqueConnection);
    connect(edit, &MyLineEdit::LostFocus, this, &Reelview::on_editFinish, Qt::UniqueConnection);
    // Seeking hangs on sliderPressed and sliderMoved rather than valueChanged. While the slider
    // isn't held, the setValue calls in onPositionChange emit neither, so normal playback doesn't
    // seek itself.
    connect(slider, &Slider::sliderPressed, this, &Reelview::seek);
    connect(slider, &Slider::sliderMoved, this, &Reelview::on_sliderMoved);
    connect(m_player, &AVPlayer::positionChanged, this, &Reelview::onPositionChange);
    connect(m_player, &AVPlayer::started, this, &Reelview::onStartPlay);
    connect(m_player, &AVPlayer::stopped, this, &Reelview::onStopPlay);
    connect(m_player, &AVPlayer::paused, this, &Reelview::onPaused);
    connect(ui->playOrPauseButton, &QPushButton::clicked, this, &Reelview::playPause);
    connect(ui->minMaxButton, &QPushButton::clicked, this, &Reelview::on_minMaxPlayerWindow, Qt::UniqueConnection);
    connect(ui->closeButton, &QPushButton::clicked, this, &Reelview::on_CloseQtAvPlayer, Qt::UniqueConnection);
    connect(ui->vedioClipButton, &QPushButton::clicked, this, &Reelview::on_clipVedio, Qt::UniqueConnection);
}

Reelview::~Reelview() {
    // The player and its output go before the widgets they paint into.
    delete m_player;
    m_player = nullptr;
    delete m_videoOutput;
    m_videoOutput = nullptr;
    // Cleared only if it still names this object, so a later instance stays reachable.
    if (g_pReelview == this) g_pReelview = nullptr;
}

QWidget* Reelview::videoWidget() const { return m_videoOutput ? m_videoOutput->widget() : nullptr; }

// Takes the full path of the file in videoName and its folder in videoPath. The first start uses
// that path as given; later starts rebuild it with PlayPath.
void Reelview::OpenVideo(QString videoName, QString videoPath, MyQListWidgetItem* item, bool bAbleToClip) {
    SetClipEnabled(bAbleToClip);
    folder = videoPath;
    // The row is borrowed, not owned. It is read again on replay and rename, so it has to stay
    // alive while the window works with it.
    row = item;
    ui->pushButton->setVisible(item != nullptr);
    // A position left by a rename of the previous file must not be applied to this one.
    resumePos = 0;
    // Takes what follows the last slash, then drops the part after the last dot:
    // "/rec/talk.v2.mp4" becomes "talk.v2.mp4" and then "talk.v2".
    name = videoName.section(QLatin1Char('/'), -1);
    if (name.contains(QLatin1Char('.'))) name = name.section(QLatin1Char('.'), 0, -2);
    ShowName();
    // on_CloseQtAvPlayer left the volume at 0; without this a reopened window would play silently.
    RestoreVolume();
    m_player->play(videoName);
    m_player->setSpeed(1.0);
}

void Reelview::SetClipEnabled(bool enabled) {
    m_clipEnabled = enabled;
    ui->vedioClipButton->setEnabled(enabled);
    SetPicture(ui->vedioClipLabel, enabled ? kCutPicture : kCutDisabledPicture);
}

void Reelview::RestoreVolume() {
    if (m_player->audio()) m_player->audio()->setVolume(1.0);
}

void Reelview::ShowName() {
    const int maxWidth = ui->lineEdit->width() - 25;
    const QString shown = ElideName(name, maxWidth);
    ui->lineEdit->setText(shown);
    ui->lineEdit->setCursorPosition(0);
    const int w = QFontMetrics(NameFont()).horizontalAdvance(shown);
    // The name is centred in the edit while it isn't being edited, so its right end lies half its
    // width past the middle. With the edit at x 300, 400 wide, and a name of 100 pixels, the
    // button goes to 300 + 200 + 50 + 8 = 558.
    ui->pushButton->move(ui->lineEdit->x() + ui->lineEdit->width() / 2 + w / 2 + 8, ui->pushButton->y());
}

// The button shows what a click will do: the pause picture while playing, the play picture
// otherwise.
void Reelview::SetPlayPicture(bool playing) {
    ui->playOrPauseButton->setStyleSheet(
        playing ? Ui_QtAvPlayerWidget::ButtonPictures("playOrPauseButton", ":/mini_widget/images/mini_icon_pause.png",
                                                      ":/mini_widget/images/mini_icon_pause_sel.png")
                : Ui_QtAvPlayerWidget::ButtonPictures("playOrPauseButton", ":/mini_widget/images/mini_icon_play.png",
                                                      ":/mini_widget/images/mini_icon_play_sel.png"));
}

QString Reelview::PlayPath() const {
    // The row's name is preferred because on_editFinish replays the file after renaming the row
    // but before copying the new name into this window.
    return folder + QLatin1Char('/') + (row ? row->GetVideoName() : name) + QStringLiteral(".mp4");
}

void Reelview::playPause() {
    // A paused player still counts as playing here, so this branch handles both pausing and going
    // on. Only a stopped player falls through and starts the file again.
    if (m_player->isPlaying()) {
        m_player->pause(!m_player->isPaused());
        return;
    }
    // Cleared so that onStartPlay begins at the normal start and not at the position of an earlier
    // rename.
    resumePos = 0;
    m_player->play(PlayPath());
    SetPlayPicture(true);
}

void Reelview::onStartPlay() {
    SetPlayPicture(true);
    Slider* slider = ui->horizontalSlider;
    const qint64 stop = m_player->mediaStopPosition();
    // The range comes from the media and must be in place before positions arrive, since a slider
    // clips values to its range.
    slider->setMinimum(int(m_player->mediaStartPosition()));
    slider->setMaximum(int(stop));
    slider->setValue(0);
    slider->setEnabled(m_player->isSeekable());
    ui->allTimeLabel->setText(QLatin1Char('/') + TimeText(stop));
    m_player->pause(true);
    m_player->pause(false);
    // After a rename playback goes on where it was stopped; every other start
    // skips the first second of a file longer than that.
    qint64 start = stop > kSkipMs ? kSkipMs : 0;
    // Set only while on_editFinish restarts a renamed file. Otherwise a 5000 ms file starts at
    // 1000, and one of exactly 1000 ms at 0.
    if (resumePos > 0) start = resumePos;
    m_player->setPosition(start);
    // Slider and time label take the start position now instead of waiting for the next
    // positionChanged.
    onPositionChange(m_player->position());
}

void Reelview::onPositionChange(qlonglong value) {
    // The time label follows all media, the slider only media that can be seeked.
    if (m_player->isSeekable()) ui->horizontalSlider->setValue(int(value));
    ui->curTimeLable->setText(TimeText(value));
}

void Reelview::onPaused(bool bPause) { SetPlayPicture(!bPause); }

void Reelview::onStopPlay() {
    SetPlayPicture(false);
    Slider* slider = ui->horizontalSlider;
    // The slider is emptied and its range closed to 0, so nothing of the last file stays visible.
    // onStartPlay opens the range again.
    slider->setValue(0);
    slider->setEnabled(false);
    slider->setMinimum(0);
    slider->setMaximum(0);
    ui->curTimeLable->setText(QStringLiteral("00:00:00"));
    ui->allTimeLabel->setText(QStringLiteral("/00:00:00"));
}

void Reelview::on_sliderMoved(int value) {
    if (m_player->isPlaying()) m_player->setPosition(value);
}

void Reelview::seek() {
    m_player->setSeekType(AVPlayer::AccurateSeek);
    qint64 v = ui->horizontalSlider->value();
    // A press at 400 in a 5000 ms file seeks to 1000, while in an 800 ms file it stays at 400.
    if (v < kSkipMs && m_player->mediaStopPosition() > kSkipMs) v = kSkipMs;
    m_player->seek(v);
}

void Reelview::on_minMaxPlayerWindow() {
    if (isMaximized()) {
        showNormal();
        ui->minMaxButton->setStyleSheet(Ui_QtAvPlayerWidget::ButtonPictures(
            "minMaxButton", ":/title_bar/images/icon_player_full.png", ":/title_bar/images/icon_player_full_sel.png"));
    } else {
        showMaximized();
        ui->minMaxButton->setStyleSheet(Ui_QtAvPlayerWidget::ButtonPictures(
            "minMaxButton", ":/title_bar/images/icon_player_narrow.png",
            ":/title_bar/images/icon_player_narrow_sel.png"));
    }
    LayoutForSize();
}

void Reelview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The window manager may give the maximised size only later.
    LayoutForSize();
}

// Places the widgets from the window's current size. At 1026 x 664 with a head 36 high, the main
// widget is 628 high and the video 1024 x 576, the same rectangle the constructor gave to
// PlaceVideoOutput.
void Reelview::LayoutForSize() {
    const int w = width();
    const int h = height();
    QWidget* head = ui->AvplayerHeadWidget;
    head->setGeometry(0, 0, w, head->height());
    ui->mainWidget->setGeometry(0, 36, w, h - head->height());
    QWidget* bottom = ui->AvplayerBottomWidgrt;
    bottom->setGeometry(0, ui->mainWidget->height() - bottom->height(), w, bottom->height());
    ui->horizontalSlider->setGeometry(1, bottom->y() - 10, w - 2, ui->horizontalSlider->height());
    if (QWidget* video = videoWidget()) video->setGeometry(1, 0, w - 2, ui->mainWidget->height() - 52);
}

void Reelview::on_CloseQtAvPlayer() {
    // Muting comes first because a paused player is set going again just before the stop, which
    // would otherwise be heard.
    if (m_player->audio()) m_player->audio()->setVolume(0.0);
    if (m_player->isPlaying()) {
        m_player->pause(!m_player->isPaused());
        m_player->stop();
    }
    // The close runs from the event loop 50 ms later, so the window is still open when this
    // returns and when on_clipVedio emits its signal.
    QTimer::singleShot(50, this, &QWidget::close);
}

void Reelview::on_clipVedio() {
    // The path is put together before closing starts and uses the window's own name, which
    // on_editFinish keeps equal to the row's.
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".mp4");
    on_CloseQtAvPlayer();
    emit clipRequested(path);
}

void Reelview::SetEditing(bool editing) {
    MyLineEdit* edit = ui->lineEdit;
    edit->setStyleSheet(Ui_QtAvPlayerWidget::NameEditStyle(editing ? "rgb(0, 145, 255)" : "rgb(51, 51, 51)"));
    edit->setAlignment(editing ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
}

void Reelview::on_editName() {
    MyLineEdit* edit = ui->lineEdit;
    // An enabled edit means a rename is already running. Files opened without a row can't be
    // renamed.
    if (edit->isEnabled() || !row) return;
    if (!QFileInfo::exists(folder + QLatin1Char('/') + name + QStringLiteral(".mp4"))) {
        if (InfoListWidget* list = InfoListWidget::GetInstance()) list->ShowDeleteTipDialog(7, false, 0);
        return;
    }
    // The old name is kept in the row; on_editFinish needs it to find the file and to fall back
    // on.
    row->SetSavedName(name);
    // The edit must be enabled before setFocus, as a disabled widget can't take focus.
    edit->setEnabled(true);
    edit->setFocus();
    // The full name replaces the elided text that ShowName put there; otherwise the ellipsis would
    // become part of the new name.
    edit->setText(name);
    edit->selectAll();
    ui->pushButton->hide();
    SetEditing(true);
}

void Reelview::on_editFinish() {
    MyLineEdit* edit = ui->lineEdit;
    // Ends a rename once: a further LostFocus finds the edit disabled and does nothing.
    if (!edit->isEnabled()) return;
    edit->setEnabled(false);
    QString newName = edit->text();
    if (row) {
        row->SetVideoDir(folder);
        const QString saved = row->GetSavedName();
        if (newName.isEmpty()) {
            // An emptied edit counts as giving up, and the old name comes back. An unchanged name
            // skips the branch below, so playback isn't interrupted.
            row->SetVideoName(saved);
        } else if (newName != saved) {
            resumePos = 0;
            if (m_player->isPlaying()) {
                // The position has to be read before stop, which ends the playback it belongs to.
                resumePos = m_player->position();
                m_player->stop();
            }
            const QString oldPath = folder + QLatin1Char('/') + saved + QStringLiteral(".mp4");
            InfoListWidget* list = InfoListWidget::GetInstance();
            // The validator checks typed text; what reaches the file system
            // is checked again (a number in brackets keeps it valid).
            if (IsValidName(newName) && TakeFreeRecordingName(list, row, folder, &newName) &&
                RenameRecording(list, oldPath, folder + QLatin1Char('/') + newName + QStringLiteral(".mp4"))) {
                row->SetVideoName(newName);
                row->SetSavedName(newName);
            }
            // The row takes the new name only after a successful rename, so PlayPath leads to the
            // new file then and to the old one after a refusal.
            if (resumePos > 0) m_player->play(PlayPath());
        }
        row->RefreshNameEdit();
        // Read back from the row, so the window shows the right name whichever branch ran.
        name = row->GetVideoName();
    }
    ShowName();
    ui->pushButton->show();
    SetEditing(false);
}

void Reelview::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging = true;
        // The distance from the window's corner to the pointer stays fixed during the drag, so the
        // window doesn't jump to the pointer on the first move.
        dragOffset = event->globalPos() - frameGeometry().topLeft();
        event->accept();
        // A press on the window ends a rename under way.
        if (ui->lineEdit->hasFocus()) ui->lineEdit->clearFocus();
        return;
    }
    QWidget::mousePressEvent(event);
}

void Reelview::mouseMoveEvent(QMouseEvent* event) {
    // The left button must be the only one held; pressing another one as well halts the move.
    if (event->buttons() == Qt::LeftButton && dragging) {
        move(event->globalPos() - dragOffset);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void Reelview::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) dragging = false;
    QWidget::mouseReleaseEvent(event);
}

// Only watches: the events go on to the base class, so clicks still work. Hover pictures are
// skipped for a disabled clip button, which keeps its disabled picture.
bool Reelview::eventFilter(QObject* watched, QEvent* event) {
    if (watched == videoWidget()) {
        if (event->type() == QEvent::MouseButtonDblClick) on_minMaxPlayerWindow();
    } else if (watched == ui->vedioClipButton) {
        if (ui->vedioClipButton->isEnabled()) {
            if (event->type() == QEvent::Enter) {
                SetPicture(ui->vedioClipLabel, kCutHoverPicture);
            } else if (event->type() == QEvent::Leave) {
                SetPicture(ui->vedioClipLabel, kCutPicture);
            }
        }
    } else if (watched == ui->closeButton) {
        if (event->type() == QEvent::Enter) {
            ui->closeButton->setStyleSheet(QLatin1String(kCloseHoverStyle));
        } else if (event->type() == QEvent::Leave || event->type() == QEvent::FocusOut) {
            ui->closeButton->setStyleSheet(QLatin1String(kCloseStyle));
        }
    }
    return QWidget::eventFilter(watched, event);
}
