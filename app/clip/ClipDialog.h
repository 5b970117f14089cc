#pragma once

// The clip editor: one recorded MP4 file is played (AVPlayer into a video
// output widget), a still picture is shown for positions chosen while paused
// (the preview worker CMp4Position), and the timeline is edited: two range
// handles choose the span, clip nodes divide it into parts, cut mode removes
// the part under the mouse, and cuts can be undone. The kept ranges are held
// by a ClipTimeline that this window drives. The main window creates the one
// instance and runs it modally for each file (initDialog, exec). The kept
// ranges between the handles, or one typed range, are exported by a clip
// worker into the temporary clip folder and copied beside the source under a
// free "_clip" name, with the progress dialog and its notices. GUI thread,
// except OnPositionFrame and the CMp4FileClipSink reports, which the workers
// call on their threads.

#include <QElapsedTimer>
#include <QPixmap>
#include <QString>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "app/clip/ClipTimeline.h"
#include "app/clip/Mp4FileClip.h"
#include "app/clip/Mp4Position.h"
#include "app/clip/Ui_ClipDialog.h"
#include "app/widgets/FramelessDialog.h"

class AVPlayer;
class ClipTipDialog;
class ClipMoreWidget;
class ClipVolSetDialog;
class IClipPort;
class IMaskPort;
class NodeButton;
class ProgressDialog;
class QAction;
class QCursor;
class QToolBar;
class QUndoStack;
class ToolTipWidget;
class VedioClipDialog;
class VideoOutput;

class ClipDialog : public FramelessDialog, public CMp4FilePositionSink, public CMp4FileClipSink {
    Q_OBJECT
public:
    static constexpr int kSliderPadding = 20;
    static constexpr int kNodeWidth = 12;
    static constexpr int kLeftBound = 0;
    static constexpr int kRightBound = 1014;
    static constexpr int kPreviewThrottleMs = 200;

    explicit ClipDialog(QWidget* parent, IMaskPort* mask = nullptr, IClipPort* clip = nullptr);
    ~ClipDialog() override;

    // Opens the file: title, player, preview worker, tool states.
    void initDialog(const QString& path);
    QString filePath() const { return m_filePath; }
    // Closes the editor with its sub-dialogs; an export under way is stopped
    // and its unfinished file removed.
    void CloseAllDialogs();
    // The "more" popup's volume entry: runs the volume dialog at clipVolume.
    void OpenVolumeDialog();
    // The volume dialog's confirmation: the export volume, heard at once.
    void SetClipVolume(int percent);
    int clipVolume() const { return m_clipVolume; }
    // A still picture over the video, scaled into the frame keeping its
    // aspect ratio.
    void setFirstFrame(const QPixmap& pixmap);

    // Timeline (called by the nodes, the handles and the cut bar).
    void AddNode(int value);
    bool CanAddNode(int value) const;
    void RemoveNode(NodeButton* node);
    void SelectNode(NodeButton* node);
    std::pair<int, int> GetNodeMoveRange() const;
    void ShowTimeToolTip(NodeButton* node, qint64 time);
    void HideTimeToolTip();
    void ShowHandleTimeTip(QWidget* handle, const QString& text);
    void ExitClipPartMode();
    void GetClipPartAt(int x, int* leftX, int* rightX, int* leftIndex, int* rightIndex) const;
    void CutClipPart(int leftIndex, int rightIndex);
    void RelayoutTimeline();
    void UpdateNodeStates();
    // Undo of a cut (ClipUndoCommand).
    void RestoreClipTimeList(const ClipRangeList& ranges);
    void RestoreNodes(const std::vector<NodeButton*>& nodes);
    void RestoreHandles(qint64 leftVal, int leftSliderPos, qint64 rightVal, int rightSliderPos);

    // The timeline's mappings with their effect on the player: a time in a
    // removed part seeks to the next kept range, one past the last stops.
    qint64 SliderToVedio(int value) const;
    int VedioMapToSlider(qint64 t);
    QString GetDurationText(qint64 from, qint64 to) const { return m_timeline.GetDurationText(from, to); }

    // Export (the quick clip dialog, the notices).
    // One raw media range of the source, already checked by the caller.
    void StartQuickClip(int startMs, int endMs);
    QString GetClipFilePath() const { return clipFilePath; }
    // After the finish notice: drops the workers and nodes, closes 50 ms later.
    void CloseAfterFinish();
    // The kept ranges cut to the handles [leftVal, rightVal], in order.
    static ClipTimeVec ExportRanges(const ClipRangeList& kept, qint64 leftVal, qint64 rightVal);
    // source up to its last "." + "_clip.mp4" (index 1) or "_clip<n>.mp4".
    static QString BuildOutputPath(const QString& source, int index);
    // The temporary clip folder, each level made when missing; empty when the
    // maker folder cannot be made. The folder need not exist afterwards.
    static QString GetTempFolder();
    static QString BuildTempPath(const QString& folder, const QString& destination);
    // The first index from 1 whose output path is not an existing file.
    static int FreeOutputIndex(const QString& source);
    bool IsExporting() const { return clipWorker != nullptr && m_exportRunning; }

    // For the window's users and tests.
    const ClipTimeline& timeline() const { return m_timeline; }
    const std::vector<NodeButton*>& nodeList() const { return nodes; }
    QWidget* mainWidget() const { return ui.mainWidget; }
    const Ui_ClipDialog& form() const { return ui; }
    AVPlayer* player() const { return m_player; }
    QWidget* videoWidget() const;
    ToolTipWidget* timeTip() const { return m_timeTip; }
    ClipMoreWidget* moreWidget() const { return m_moreWidget; }
    ClipVolSetDialog* volumeDialog() const { return m_volumeDialog; }
    QUndoStack* undoStack() const { return m_undoStack; }
    ProgressDialog* progressDialog() const { return m_progressDialog; }
    VedioClipDialog* quickClipDialog() const { return m_quickClipDialog; }
    ClipTipDialog* clipTipDialog() const { return m_clipTipDialog; }
    QString tempFilePath() const { return tmpFilePath; }
    bool inCutMode() const { return cutMode; }
    qint64 leftValue() const { return leftVal; }
    qint64 rightValue() const { return rightVal; }
    int leftSliderPosition() const { return leftSliderPos; }
    int rightSliderPosition() const { return rightSliderPos; }
    qint64 mediaDurationMs() const { return mediaDuration; }

    // CMp4FilePositionSink, on the preview thread: the picture is copied here
    // and shown on the GUI thread.
    void OnPositionFrame(const uint8_t* data, int width, int height) override;

    // CMp4FileClipSink, on the clip worker's thread.
    void OnClipStart(int) override;
    void OnClipProgress(int percent) override;
    // Copies the finished temporary file to the destination (never over a
    // file) and removes it; the outcome reaches the GUI thread queued.
    void OnClipStop(int result) override;

signals:
    void progress(int percent);
    void finishClip();
    void frameVisible(bool bVisible);

protected slots:
    void on_closeDialog();
    void onPositionChange(qlonglong value);
    void onStartPlay();
    void onStopPlay();
    void on_playBtnClicked();
    void on_seek(int value);
    void on_sliderMouseRelease();
    void on_sliderPressed();
    void on_leftValueChanged(int value, int movePos);
    void on_rightValueChanged(int value, int movePos);
    void on_clipVedio();
    void on_openQuickClipDialog();
    void on_addClipNode();
    void on_clipPart();
    void on_clipMore();
    void on_undoMaskClicked();
    void on_quickClipMaskClicked();
    void on_addNodeMaskClicked();
    void on_clipPartMaskClicked();
    void on_clipMoreMaskClicked();
    void on_nodePosChanged(int movePos);
    void on_nodeMoveFinished();
    void on_canUndoChanged(bool canUndo);
    void on_FrameVisible(bool bVisible);
    void on_clipState(bool bPause);
    void on_stopClop();
    void onPlayerError(const QString& message);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    IMaskPort* m_mask = nullptr;
    IClipPort* m_clip = nullptr;

    // What an ended job left, handed from the worker to the GUI thread.
    struct ExportOutcome {
        bool ok = false;
        QString path;    // the file written beside the source
        QString reason;  // for the failure notice
    };

    void ConnectControls();
    // Steps common to both exports: a fresh worker on the source, a free
    // destination, its temporary path, the job started. False (nothing
    // running, the reason shown) when one fails.
    bool StartExport(const ClipTimeVec& ranges);
    // Cancels a running job, waits for its thread and removes its temporary
    // file; the progress dialog goes. False when the thread did not end.
    bool StopExport();
    void DeleteClipWorker();
    void OnExportEnded(unsigned epoch, const ExportOutcome& outcome);
    void DeliverOutcome(const ExportOutcome& outcome);
    // The clip tip, centred over the editor, window-modal; run until it is
    // answered when `wait`.
    void ShowClipTip(const QString& text, bool wait = true);
    // The still frame at t; a throttled request is dropped within 200 ms of
    // the last one made.
    void RequestFrame(qint64 t, bool throttled);
    void ShowStillFrame(const QImage& image);
    // Shows why the export would refuse the file, once the editor is up.
    void TellIfNotClippable(const QString& path);
    void DeletePreviewWorker();
    void DeleteNodes();
    // Stops the player so that its next stopped() is not taken as an end.
    void StopPlayerQuietly();
    void SetPlayPicture(bool playing);
    void onLiveFrameShown();
    void ShowLivePicture();
    void SetClipPartEnabled(bool enabled);
    void ConnectNode(NodeButton* node);
    QString TimelineText(qint64 t) const { return ClipTimeline::TimeText(m_timeline.TimelineTime(t)); }
    // The pixel of a slider value in the slider's parent.
    double SliderPixel(int value) const;
    // A dragged node's slider value and time from where it stands; the time.
    qint64 TakeNodePlace(NodeButton* node);
    void MoveLeftHandleTo(int sliderValue);
    void MoveRightHandleTo(int sliderValue);
    void UpdateSelectWidget();
    void SetSliderValue(int value);
    QString ElideTitle(const QString& text) const;

    Ui_ClipDialog ui;
    VideoOutput* m_videoOutput = nullptr;
    AVPlayer* m_player = nullptr;
    std::unique_ptr<CMp4Position> previewWorker;
    std::unique_ptr<CMp4FileClip> clipWorker;
    ProgressDialog* m_progressDialog = nullptr;
    VedioClipDialog* m_quickClipDialog = nullptr;
    ClipTipDialog* m_clipTipDialog = nullptr;
    QString clipFilePath, tmpFilePath;
    // The job's paths and first output index as the worker's thread reads
    // them; set before the thread starts, unchanged while it runs.
    QString m_jobSource, m_jobTemp;
    int m_jobIndex = 1;
    // Outcomes of a job stopped meanwhile are dropped.
    std::atomic<unsigned> m_exportEpoch{0};
    bool m_exportRunning = false;
    bool m_exportPaused = false;
    // An outcome that arrived while the job was held; delivered on resume.
    std::unique_ptr<ExportOutcome> m_heldOutcome;
    // The copy the job made, set by the worker's thread before it ends and
    // cleared when the outcome is delivered: a stop removes it.
    QString m_jobCopy;
    ToolTipWidget* m_timeTip = nullptr;
    ClipMoreWidget* m_moreWidget = nullptr;
    ClipVolSetDialog* m_volumeDialog = nullptr;
    QString m_filePath;
    qint64 leftVal = 0;
    int leftSliderPos = -1;
    qint64 rightVal = 0;
    int rightSliderPos = -1;
    int leftBound = kLeftBound;
    int rightBound = kRightBound;
    bool firstStart = false;
    // Monotonic milliseconds of the last throttled still-frame request.
    QElapsedTimer m_previewClock;
    qint64 lastPreviewTicks = 0;
    QString leftTimeText, rightTimeText;
    ClipTimeline m_timeline;
    int sliderMax = ClipTimeline::kSliderMax;
    qint64 mediaDuration = 0;
    bool sliderPressed = false;
    int sliderPadding = kSliderPadding;
    int nodeWidth = kNodeWidth;
    bool cutMode = false;
    std::unique_ptr<QCursor> scissorsCursor;
    std::vector<NodeButton*> nodes;
    QUndoStack* m_undoStack = nullptr;
    QAction* undoAction = nullptr;
    QToolBar* undoToolBar = nullptr;
    QPixmap blankFrame;
    bool handleStop = true;
    // A play has reached its place while the still shows: the still goes at
    // the next live picture.
    static constexpr int kStillWithoutPictureMs = 500;
    bool m_livePlaceReached = false;
    QElapsedTimer m_livePlaceClock;
    int m_clipVolume = 100;
    // Still frames of a preview worker already deleted are dropped.
    std::atomic<unsigned> m_frameEpoch{0};
};

// The clip editor its constructor stored; null before one exists and after it
// was destroyed.
ClipDialog* GetClipDialog();
