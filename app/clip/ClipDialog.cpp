/*
 * Opens a video file in the clip editor, plays it between the two range handles and covers the
 * video with a still picture whenever no fitting live one is there. initDialog starts the player
 * and the preview worker; the player's first started() then fills the timeline, on which the seek,
 * play and stop slots depend. While the player runs, its position reports move the slider and the
 * time readout; while it is stopped, dragging asks the preview worker for stills, which come back
 * to the GUI thread through a queued call. The flags firstStart, handleStop and m_livePlaceReached
 * tell the slots how to take the next player signal. Closing ends the export and the preview
 * worker before the player.
 */
#include "app/clip/ClipDialog.h"

#include <QAction>
#include <QCursor>
#include <QFontMetrics>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <QToolBar>
#include <QUndoStack>

#include "app/clip/ClipMoreWidget.h"
#include "app/clip/ClipNotices.h"
#include "app/clip/ClipResources.h"
#include "app/clip/ClipVolSetDialog.h"
#include "app/clip/NodeButton.h"
#include "app/clip/ProgressDialog.h"
#include "app/clip/ToolTipWidget.h"
#include "app/clip/VedioClipDialog.h"
#include "app/clip/VideoPlacement.h"
#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/widgets/ClipPort.h"
#include "app/widgets/MaskPort.h"
#include "platform/player/AVPlayer.h"
#include "platform/player/AudioOutput.h"
#include "platform/player/VideoOutput.h"

namespace {

// Set early in the constructor and cleared by the destructor, so it is already valid while the
// sub-dialogs are being built.
ClipDialog* g_pClipDialog = nullptr;

// The selectors match by object name, so these styles work only on a widget named playButton.
const char* const kPlayStyle =
    "#playButton{border-image:url(:/mini_widget/images/mini_icon_play.png);}#playButton:hover{border-image: "
    "url(:/mini_widget/images/mini_icon_play_sel.png);}";
const char* const kPauseStyle =
    "#playButton{border-image:url(:/mini_widget/images/mini_icon_pause.png);}#playButton:hover{border-image: "
    "url(:/mini_widget/images/mini_icon_pause_sel.png);}";
const char* const kCloseStyle = "border-image: url(:/title_bar/images/index_icon_colse.png);";
const char* const kCloseHoverStyle = "border-image: url(:/title_bar/images/index_icon_colse_sel.png);";

}  // namespace

ClipDialog* GetClipDialog() { return g_pClipDialog; }

ClipDialog::ClipDialog(QWidget* parent, IMaskPort* mask, IClipPort* clip) : FramelessDialog(parent) {
    m_mask = mask;
    m_clip = clip;
    InitClipResources();
    ui.setupUi(this);
    g_pClipDialog = this;
    SetPanel(ui.centralWidget, 8, kNoShadow);
    SetDragArea(DragArea::Band, ui.titleWidget);
    SetMaskWidget(ui.maskWidget);
    setWindowModality(Qt::WindowModal);
    m_previewClock.start();

    // A black picture as large as the still label. The same window serves file after file, so
    // on_closeDialog puts this in place of the last picture shown.
    blankFrame = QPixmap(ui.frameLabel->size());
    blankFrame.fill(Qt::black);

    // The progress dialog connects to the instance stored above.
    m_progressDialog = new ProgressDialog(this, mask, clip);
    m_quickClipDialog = new VedioClipDialog(this);
    m_clipTipDialog = new ClipTipDialog(this);
    m_timeTip = new ToolTipWidget(this);
    m_moreWidget = new ClipMoreWidget(this);
    m_volumeDialog = new ClipVolSetDialog(this);

    scissorsCursor = std::make_unique<QCursor>(QPixmap(QStringLiteral(":/clip_dialog/images/img_mouse_jiandao.png")));

    m_undoStack = new QUndoStack(this);
    // An action made by the undo stack is enabled and disabled by the stack itself, as commands
    // come and go.
    undoAction = m_undoStack->createUndoAction(this, QString::fromUtf8("撤销"));
    undoAction->setIcon(QIcon(QStringLiteral(":/clip_dialog/images/video_icon_cut_undo_dis.png")));
    undoAction->setToolTip(QString::fromUtf8("撤销"));
    undoToolBar = new QToolBar(ui.mainWidget);
    undoToolBar->setObjectName(QStringLiteral("undoToolBar"));
    undoToolBar->setIconSize(QSize(24, 24));
    undoToolBar->setStyleSheet(QStringLiteral("QToolBar{border: none; background: transparent; padding: 0px;}"
                                              "QToolButton{border: none; padding: 0px; margin: 0px;}"));
    undoToolBar->addAction(undoAction);
    undoToolBar->setGeometry(378, 606, 24, 24);
    undoToolBar->lower();
    connect(m_undoStack, &QUndoStack::canUndoChanged, this, &ClipDialog::on_canUndoChanged);

    m_player = new AVPlayer(this);
    m_videoOutput = new VideoOutput(this);
    // When the output cannot be placed, the constructor ends here: the move ranges, event filters
    // and control connections below are not set up.
    if (!PlaceVideoOutput(m_player, m_videoOutput, ui.mainWidget, QRect(1, 1, 1022, 575), "ClipDialog")) return;
    connect(m_videoOutput, &VideoOutput::frameShown, this, &ClipDialog::onLiveFrameShown);
    const int sliderW = ui.horizontalSlider->width();
    // Each handle can travel the slider's width less sliderPadding. With a slider 1000 pixels
    // wide, the left one moves from 0 to 980 and the right one from 34 to 1014.
    ui.leftButton->setMoveRange(leftBound, sliderW + leftBound - sliderPadding);
    ui.rightButton->setMoveRange(rightBound - sliderW + sliderPadding, rightBound);
    ui.leftButton->installEventFilter(this);
    ui.rightButton->installEventFilter(this);
    ui.closeButton->installEventFilter(this);
    m_progressDialog->installEventFilter(this);
    ConnectControls();
}

ClipDialog::~ClipDialog() {
    // An export under way is given up and its unfinished file removed.
    StopExport();
    DeleteClipWorker();
    DeletePreviewWorker();
    // The player and its output go before the widgets they paint into.
    delete m_player;
    m_player = nullptr;
    delete m_videoOutput;
    m_videoOutput = nullptr;
    // Cleared only while it still points here, so that destroying this window does not wipe out a
    // pointer stored by a later one.
    if (g_pClipDialog == this) g_pClipDialog = nullptr;
}

QWidget* ClipDialog::videoWidget() const { return m_videoOutput ? m_videoOutput->widget() : nullptr; }

// Must run once per window: the connections made with UniqueConnection refuse a duplicate, but
// those of the player, slider, handles and progress dialog would be doubled and run their slots
// twice.
void ClipDialog::ConnectControls() {
    connect(ui.closeButton, &QPushButton::clicked, this, &ClipDialog::on_closeDialog, Qt::UniqueConnection);
    connect(ui.playButton, &QPushButton::clicked, this, &ClipDialog::on_playBtnClicked, Qt::UniqueConnection);
    connect(m_player, &AVPlayer::positionChanged, this, &ClipDialog::onPositionChange);
    connect(m_player, &AVPlayer::started, this, &ClipDialog::onStartPlay);
    connect(m_player, &AVPlayer::stopped, this, &ClipDialog::onStopPlay);
    connect(m_player, &AVPlayer::error, this, &ClipDialog::onPlayerError);
    connect(ui.horizontalSlider, &Slider::sliderMoved, this, &ClipDialog::on_seek);
    connect(ui.horizontalSlider, &Slider::sliderReleased, this, &ClipDialog::on_sliderMouseRelease);
    connect(ui.horizontalSlider, &Slider::sliderPressed, this, &ClipDialog::on_sliderPressed);
    connect(ui.leftButton, &DragButton::valueChanged, this, &ClipDialog::on_leftValueChanged);
    connect(ui.rightButton, &DragButton::valueChanged, this, &ClipDialog::on_rightValueChanged);
    connect(ui.saveButton, &QPushButton::clicked, this, &ClipDialog::on_clipVedio, Qt::UniqueConnection);
    connect(ui.quickClipButton, &QPushButton::clicked, this, &ClipDialog::on_openQuickClipDialog,
            Qt::UniqueConnection);
    connect(ui.addNodeButton, &QPushButton::clicked, this, &ClipDialog::on_addClipNode, Qt::UniqueConnection);
    connect(ui.clipPartButton, &QPushButton::clicked, this, &ClipDialog::on_clipPart, Qt::UniqueConnection);
    connect(ui.moreButton, &QPushButton::clicked, this, &ClipDialog::on_clipMore, Qt::UniqueConnection);
    connect(ui.undoMaskButton, &QPushButton::clicked, this, &ClipDialog::on_undoMaskClicked, Qt::UniqueConnection);
    connect(ui.quickClipMaskButton, &QPushButton::clicked, this, &ClipDialog::on_quickClipMaskClicked,
            Qt::UniqueConnection);
    connect(ui.addNodeMaskButton, &QPushButton::clicked, this, &ClipDialog::on_addNodeMaskClicked,
            Qt::UniqueConnection);
    connect(ui.clipPartMaskButton, &QPushButton::clicked, this, &ClipDialog::on_clipPartMaskClicked,
            Qt::UniqueConnection);
    connect(ui.moreMaskButton, &QPushButton::clicked, this, &ClipDialog::on_clipMoreMaskClicked,
            Qt::UniqueConnection);
    connect(m_progressDialog, &ProgressDialog::pauseClip, this, &ClipDialog::on_clipState);
    connect(m_progressDialog, &ProgressDialog::stopClip, this, &ClipDialog::on_stopClop);
    // The window listens to its own signal. Emitted on the GUI thread, it runs on_FrameVisible
    // directly, so the label's state has changed before the emitting code goes on.
    connect(this, &ClipDialog::frameVisible, this, &ClipDialog::on_FrameVisible);
}

// Measures the text in a 14-pixel font: below 300 pixels it is returned unchanged, from there on
// it is shortened at the right end with an ellipsis to fit 300.
QString ClipDialog::ElideTitle(const QString& text) const {
    QFont font(QString::fromUtf8("微软雅黑"));
    font.setPixelSize(14);
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(text) < 300) return text;
    return metrics.elidedText(text, Qt::ElideRight, 300);
}

// Prepares the window for a file. The times and the timeline are not known yet; onStartPlay fills
// them in when the player reports its start, so the handles are only moved to their outer ends
// here.
void ClipDialog::initDialog(const QString& path) {
    m_filePath = path;
    // Takes the part after the last slash and drops only the last extension: "/rec/a.b.mp4" gives
    // "a.b". A name without a dot stays whole.
    QString name = path.section(QLatin1Char('/'), -1);
    if (name.contains(QLatin1Char('.'))) name = name.section(QLatin1Char('.'), 0, -2);
    ui.titleLabel->setText(ElideTitle(name));
    ui.titleLabel->adjustSize();
    ui.titleLabel->move(width() / 2 - ui.titleLabel->width() / 2, ui.titleLabel->y());

    // on_closeDialog turns the player's volume down to 0, so it has to be raised again for each
    // file; m_clipVolume goes back to 100 below to match.
    if (m_player && m_player->audio()) m_player->audio()->setVolume(1.0);
    if (m_player) m_player->play(path);
    // Makes onStartPlay treat the start as the opening of a file: it pauses at once and reads the
    // duration, instead of playing on.
    firstStart = true;

    ui.leftButton->move(leftBound, ui.leftButton->y());
    ui.rightButton->move(rightBound, ui.rightButton->y());
    UpdateSelectWidget();

    DeletePreviewWorker();
    previewWorker = std::make_unique<CMp4Position>(this);
    // File names reach the operating system in UTF-8.
    if (!previewWorker->PrepareMp4File(path.toUtf8().constData())) {
        LogError("lumo - ClipDialog::initDialog() PrepareMp4File failed");
        // Without a preview worker the editor still works: RequestFrame returns at once and no
        // stills come.
        previewWorker.reset();
    }
    LogInfo("lumo - ClipDialog::initDialog() get first frame");
    RequestFrame(0, false);
    TellIfNotClippable(path);

    SetClipPartEnabled(false);
    // The commands on the stack belong to the timeline of the file before and must not be undone
    // on this one.
    m_undoStack->clear();
    ui.undoLabel->setStyleSheet(Ui_ClipDialog::ToolLabelStyle("#525252"));
    if (ui.undoMaskButton->isEnabled()) ui.undoMaskButton->setEnabled(false);
    // If an earlier quiet stop had left this false, onStopPlay would ignore the first real end of
    // this file.
    handleStop = true;
    m_clipVolume = 100;
}

// Runs the export's own preparation on a temporary object without a sink, so nothing is exported
// and the answer is the one the export would get.
void ClipDialog::TellIfNotClippable(const QString& path) {
    // A file the export would refuse says why as soon as the editor shows.
    CMp4FileClip check(nullptr);
    if (check.PrepareMp4File(QStringToAnsi(path).c_str())) return;
    LogError("lumo - %s() the file cannot be clipped: %d", LOG_FN, int(check.RefusalReason()));
    // A file that cannot be read at all gets the player's own error.
    if (check.RefusalReason() == ClipRefusal::kUnreadable) return;
    const QString reason = ClipRefusalText(check.RefusalReason());
    const unsigned epoch = m_frameEpoch;
    // Runs from the event loop, after initDialog has returned and the window has had a chance to
    // show. The tip is left out if the window is not visible by then or the preview worker has
    // been dropped meanwhile, which changes the epoch.
    QTimer::singleShot(0, this, [this, reason, epoch]() {
        if (epoch == m_frameEpoch && isVisible()) ShowClipTip(reason, false);
    });
}

void ClipDialog::DeletePreviewWorker() {
    // A still queued before this step carries the older number and is discarded when it reaches
    // the GUI thread.
    ++m_frameEpoch;
    previewWorker.reset();
}

// Throttled requests are dropped, not delayed: after one made at 1000 ms, one at 1200 ms is
// dropped and one at 1201 ms goes through. Whoever throttles must therefore finish with an
// unthrottled request, as on_sliderMouseRelease does. Unthrottled ones do not restart the
// interval.
void ClipDialog::RequestFrame(qint64 t, bool throttled) {
    if (!previewWorker) return;
    if (throttled) {
        const qint64 now = m_previewClock.elapsed();
        if (now - lastPreviewTicks <= kPreviewThrottleMs) return;
        lastPreviewTicks = now;
    }
    previewWorker->GetPositionFrame(static_cast<uint32_t>(t));
}

// Called on the preview thread, so it touches no widget: it copies the picture, notes the epoch
// and leaves the rest to the GUI thread. Empty pictures are ignored.
void ClipDialog::OnPositionFrame(const uint8_t* data, int width, int height) {
    if (!data || width <= 0 || height <= 0) return;
    // The worker's buffer is reused by its next request: copy it now.
    const QImage image = QImage(data, width, height, 3 * width, QImage::Format_RGB888).copy();
    if (image.isNull()) return;
    const unsigned epoch = m_frameEpoch;
    QMetaObject::invokeMethod(
        this,
        [this, image, epoch]() {
            if (epoch == m_frameEpoch) ShowStillFrame(image);
        },
        Qt::QueuedConnection);
}

// Must run on the GUI thread, since it makes a QPixmap and changes the label.
void ClipDialog::ShowStillFrame(const QImage& image) {
    const QPixmap picture =
        QPixmap::fromImage(image).scaled(ui.frameLabel->size(), Qt::KeepAspectRatio, Qt::FastTransformation);
    emit frameVisible(true);
    ui.frameLabel->setPixmap(picture);
}

void ClipDialog::setFirstFrame(const QPixmap& pixmap) {
    LogInfo("lumo - ClipDialog::setFirstFrame() setFrame");
    const QPixmap picture = pixmap.scaled(ui.frameLabel->size(), Qt::KeepAspectRatio, Qt::FastTransformation);
    emit frameVisible(true);
    ui.frameLabel->setPixmap(picture);
}

void ClipDialog::on_FrameVisible(bool bVisible) {
    // A still shown anew waits for a live picture of its own.
    if (bVisible) m_livePlaceReached = false;
    // isHidden looks at the label's own state, isVisible also at its parents'. Before the window
    // is shown the label can be neither, and a request to hide it then does nothing.
    if (bVisible && ui.frameLabel->isHidden()) {
        ui.frameLabel->show();
    } else if (!bVisible && ui.frameLabel->isVisible()) {
        ui.frameLabel->hide();
    }
}

void ClipDialog::SetPlayPicture(bool playing) {
    ui.playButton->setStyleSheet(QLatin1String(playing ? kPauseStyle : kPlayStyle));
}

// Lowers handleStop before stopping, so that onStopPlay sees it however soon stopped() arrives. A
// player that is not playing is left alone, flag included: with no stopped() to raise the flag
// again, the next real end would be swallowed.
void ClipDialog::StopPlayerQuietly() {
    if (!m_player || !m_player->isPlaying()) return;
    handleStop = false;
    m_player->stop();
}

// Handles two kinds of start. The first one after initDialog only opens the file: it pauses, takes
// over the duration and resets slider, handles and labels. Later ones move playback to the
// slider's place and let it run.
void ClipDialog::onStartPlay() {
    if (firstStart) {
        ui.horizontalSlider->setRange(0, sliderMax);
        ui.horizontalSlider->setValue(0);
        m_player->pause(true);
        firstStart = false;
        mediaDuration = m_player->mediaStopPosition();
        leftVal = m_player->mediaStartPosition();
        leftSliderPos = 0;
        rightVal = m_player->mediaStopPosition();
        rightSliderPos = sliderMax;
        // Must come before the texts below, which are worked out through m_timeline.
        m_timeline.Reset(m_player->mediaStopPosition());
        leftTimeText = TimelineText(leftVal);
        rightTimeText = TimelineText(rightVal);
        ui.allTimeLabel->setText(ClipTimeline::TimeText(m_timeline.Total()));
        ui.curTimeLabel->setText(QStringLiteral("00:00:00"));
        ui.durLabel->setText(GetDurationText(leftVal, rightVal));
        return;
    }
    const int r = VedioMapToSlider(rightVal);
    const int l = VedioMapToSlider(leftVal);
    // A play begun at or behind the right handle starts over from the left one. With handles at
    // 200 and 800, a slider at 800, where onStopPlay leaves it, goes back to 200, while one at 500
    // stays. If either handle has no slider value (-1), nothing moves.
    if (ui.horizontalSlider->value() >= r && r != -1 && l != -1) ui.horizontalSlider->setValue(l);
    m_player->seek(SliderToVedio(ui.horizontalSlider->value()));
    m_player->pause(true);
    m_player->pause(false);
}

// Follows playback. Passing the right handle stops the player with handleStop still raised, so
// onStopPlay treats it as a normal end. With no range left there is nothing to follow.
void ClipDialog::onPositionChange(qlonglong value) {
    if (m_timeline.ranges().empty()) return;
    if (value > rightVal) {
        m_player->stop();
        return;
    }
    if (m_player->isPaused()) return;
    // A play starts the file from its beginning and then seeks to the left
    // handle: until the seek has taken, the still picture stays.
    if (value < leftVal) return;
    // This mapping also acts on the player: calling it at each report is what carries playback
    // over the removed parts. On -1 the slider and the readout stay as they are.
    const int v = VedioMapToSlider(value);
    if (v != -1) {
        // While the user holds the slider, reports must not pull it away; only the readout goes
        // on.
        if (!sliderPressed) ui.horizontalSlider->setValue(v);
        ui.curTimeLabel->setText(TimelineText(value));
    }
    // The still goes once a live picture of the place reached is shown (the
    // output may still hold one of before the seek); if none comes, at the
    // next position a while later.
    if (!ui.frameLabel->isVisible()) return;
    // The first report inside the range only sets the flag and starts the clock. From there, a
    // report at 480 ms leaves the still up, and one at 510 ms removes it even without a live
    // picture.
    if (!m_livePlaceReached) {
        m_livePlaceReached = true;
        m_livePlaceClock.start();
    } else if (m_livePlaceClock.elapsed() >= kStillWithoutPictureMs) {
        ShowLivePicture();
    }
}

void ClipDialog::onLiveFrameShown() {
    if (m_livePlaceReached) ShowLivePicture();
}

// The flag is lowered even when the still stays because playback has been paused or stopped; the
// next position report of a running play sets it again.
void ClipDialog::ShowLivePicture() {
    m_livePlaceReached = false;
    if (m_player->isPlaying() && !m_player->isPaused()) emit frameVisible(false);
}

// A quiet stop is used up here: it only changes the button and raises handleStop again. Any other
// stop puts the slider and the readout at the right handle and asks for the still of that place.
void ClipDialog::onStopPlay() {
    SetPlayPicture(false);
    if (!handleStop) {
        handleStop = true;
        return;
    }
    if (m_timeline.ranges().empty()) return;
    const int v = VedioMapToSlider(rightVal);
    if (v != -1) ui.horizontalSlider->setValue(v);
    ui.curTimeLabel->setText(TimelineText(rightVal));
    RequestFrame(rightVal, false);
}

void ClipDialog::onPlayerError(const QString& message) {
    LogError("lumo - %s() %s", LOG_FN, message.toUtf8().constData());
    // Opened without waiting, so the player's signal handler returns at once; the box deletes
    // itself when closed. The player's message goes to the log, the user sees only the file name.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("QtAV error"),
                                tr("Can not open the video file: %1").arg(m_filePath.section(QLatin1Char('/'), -1)),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("playerErrorBox"));
    box->open();
}

void ClipDialog::on_playBtnClicked() {
    ExitClipPartMode();
    // A stopped player starts the file anew, and onStartPlay then seeks to the slider. A paused
    // one simply goes on from where it stands.
    if (!m_player->isPlaying()) {
        m_player->play(m_filePath);
        SetPlayPicture(true);
    } else if (m_player->isPaused()) {
        m_player->pause(false);
        SetPlayPicture(true);
    } else {
        m_player->pause(true);
        SetPlayPicture(false);
    }
}

// Keeps the slider between the handles, where -1 means that a handle has no place yet. With
// handles at 200 and 800, a drag to 900 seeks to the time of 800 and sets the slider back there. A
// playing or paused player is sought directly; a stopped one gets a throttled still instead.
void ClipDialog::on_seek(int value) {
    int v = value;
    if (leftSliderPos != -1 && v < leftSliderPos) v = leftSliderPos;
    if (rightSliderPos != -1 && v > rightSliderPos) v = rightSliderPos;
    const qint64 t = SliderToVedio(v);
    if (m_player->isPlaying()) {
        m_player->seek(t);
        if (v != value) ui.horizontalSlider->setValue(v);
        // Paused, the position reports do not move the readout: it follows here.
        if (m_player->isPaused()) ui.curTimeLabel->setText(TimelineText(t));
        return;
    }
    ui.horizontalSlider->setValue(v);
    ui.curTimeLabel->setText(TimelineText(t));
    RequestFrame(t, true);
}

void ClipDialog::on_sliderPressed() { sliderPressed = true; }

void ClipDialog::on_sliderMouseRelease() {
    sliderPressed = false;
    if (m_player->isPlaying()) {
        // Holds for a paused player too: the drag has already sought it, so the still is taken
        // away without waiting for a live picture.
        emit frameVisible(false);
    } else {
        // The last request of the drag may have been throttled away; this one brings the still for
        // the place where the slider was let go.
        RequestFrame(SliderToVedio(ui.horizontalSlider->value()), false);
    }
}

void ClipDialog::on_closeDialog() {
    if (m_player && m_player->audio()) m_player->audio()->setVolume(0.0);
    // Closing during an export gives it up: the worker is stopped (a held one
    // resumed first) and its unfinished file removed.
    StopExport();
    DeleteClipWorker();
    DeletePreviewWorker();
    // Stopped quietly, because the normal end handling would move the slider and the readout while
    // the window is closing.
    StopPlayerQuietly();
    ExitClipPartMode();
    DeleteNodes();
    if (m_mask) m_mask->HideMaskWidget();
    if (m_clip) m_clip->OpenInfoListWidget();
    setFirstFrame(blankFrame);
    // The delay lets the event loop run first, so the black picture set above can be painted
    // before the window goes.
    QTimer::singleShot(50, this, &QDialog::close);
    // The window closes under the pointer, so the Leave event that normally takes the hover
    // picture away cannot be relied on.
    ui.closeButton->setStyleSheet(QLatin1String(kCloseStyle));
}

void ClipDialog::CloseAllDialogs() {
    if (m_quickClipDialog && m_quickClipDialog->isVisible()) m_quickClipDialog->CloseDialog();
    if (m_clipTipDialog && m_clipTipDialog->isVisible()) m_clipTipDialog->close();
    on_closeDialog();
}

void ClipDialog::on_openQuickClipDialog() {
    ExitClipPartMode();
    if (m_player->isPlaying() && !m_player->isPaused()) {
        m_player->pause(true);
        SetPlayPicture(false);
    }
    ShowMaskWidget();
    CentreOverFrame(m_quickClipDialog, this);
    // Keeps the low 32 bits of the milliseconds; durations below 2^31 ms, about 24.8 days, pass
    // unchanged.
    m_quickClipDialog->ResetDialog(int(mediaDuration & 0xffffffff));
    m_quickClipDialog->show();
}

void ClipDialog::on_clipMore() {
    m_moreWidget->move(x() + ui.moreButton->x() - 13, y() + ui.mainWidget->y() + ui.moreButton->y() - 52);
    m_moreWidget->show();
    m_moreWidget->activateWindow();
    m_moreWidget->setFocus();
}

// Loads the stored volume at each opening, then blocks until the dialog is closed. It is centred
// in screen coordinates: a window at x 100 and 1024 wide puts a dialog 300 wide at 100 + 512 - 150
// = 462.
void ClipDialog::OpenVolumeDialog() {
    m_volumeDialog->setVolume(m_clipVolume);
    m_volumeDialog->move(x() + width() / 2 - m_volumeDialog->width() / 2,
                         y() + height() / 2 - m_volumeDialog->height() / 2);
    m_volumeDialog->exec();
}

// Stores the percentage for the export even when the player has no audio output; for the player it
// becomes a factor, 50 giving 0.5.
void ClipDialog::SetClipVolume(int percent) {
    m_clipVolume = percent;
    if (m_player && m_player->audio()) m_player->audio()->setVolume(percent / 100.0);
}

// The mask buttons pass their clicks on to the real controls. Neither trigger() nor click() does
// anything on a disabled control, so the state of the real one decides.
void ClipDialog::on_undoMaskClicked() { undoAction->trigger(); }
void ClipDialog::on_quickClipMaskClicked() { ui.quickClipButton->click(); }
void ClipDialog::on_addNodeMaskClicked() { ui.addNodeButton->click(); }
void ClipDialog::on_clipPartMaskClicked() { ui.clipPartButton->click(); }
void ClipDialog::on_clipMoreMaskClicked() { ui.moreButton->click(); }

// A press that reaches the window itself ends cut mode before the base class handles it.
void ClipDialog::mousePressEvent(QMouseEvent* event) {
    ExitClipPartMode();
    FramelessDialog::mousePressEvent(event);
}

// Only reacts to the events and swallows none itself; the base class sees each of them and decides
// the result.
bool ClipDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui.leftButton || watched == ui.rightButton) {
        if (event->type() == QEvent::ToolTip) {
            ShowHandleTimeTip(static_cast<QWidget*>(watched),
                              watched == ui.leftButton ? leftTimeText : rightTimeText);
        } else if (event->type() == QEvent::Leave) {
            HideTimeToolTip();
        }
    } else if (watched == m_progressDialog && m_progressDialog) {
        // The tray's recording entries are greyed while an export runs.
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
            if (m_clip) m_clip->SetRecordMenuDisabled(event->type() == QEvent::Show);
        }
    } else if (watched == ui.closeButton) {
        if (event->type() == QEvent::Enter) {
            ui.closeButton->setStyleSheet(QLatin1String(kCloseHoverStyle));
        } else if (event->type() == QEvent::Leave) {
            ui.closeButton->setStyleSheet(QLatin1String(kCloseStyle));
        }
    }
    return FramelessDialog::eventFilter(watched, event);
}
