#pragma once

// The floating network-camera preview: a frameless window on top of
// everything else (so that the screen recording captures it) that opens one
// network camera through CLmStreamcam, queues its frames and sound blocks,
// draws the frames on a render thread of its own about 15 times a second,
// never ahead of the sound the recording has taken, and hands the sound to
// the camera panel's mix. It can be dragged, resized from its borders (the
// picture keeps the camera's aspect ratio), switched between six resolutions
// from a small menu, and closed.
//
// Threads: the GUI thread makes it and runs every slot, the painting and the
// start, stop and resolution changes. The camera's reader thread runs the
// LmIPCameraPropSink callbacks, which change the state and the stop flag and
// emit signals queued to the GUI thread. The render thread scales frames into
// an image handed over under m_pictureLock. The sound thread of the recording
// takes blocks with FrontAudioData / PopAudioData. Each queue has its own lock,
// held for one queue operation only.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/streamcam/LmStreamcam.h"

class DynamicShowMicLabel;
class IRecordPort;
class MyWidgetAction;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QWidgetAction;

class IPCameraWidget : public QWidget, public LmIPCameraPropSink {
    Q_OBJECT
public:
    static constexpr int kQueueLimit = 50;
    static constexpr int kFrameBufferBytes = 1920 * 1080 * 4;
    static constexpr int kOpenTimeoutMs = 10000;
    static constexpr int kRenderCycleMs = 66;
    // The resolution menu, row by row.
    static constexpr int kResolutionCount = 6;
    static const std::pair<int, int> kResolutions[kResolutionCount];

    explicit IPCameraWidget(QWidget* parent = nullptr, IRecordPort* record = nullptr);
    ~IPCameraWidget() override;

    void SetCameraUid(const std::string& uid);
    std::string GetCameraUid() const;
    int GetCameraState() const { return m_state; }
    // Whether the last start failed because the camera's server did not pass
    // the certificate check.
    bool PeerUntrusted() const { return m_untrusted; }
    std::pair<int, int> GetNeedWH() const { return {m_needW, m_needH}; }

    // Whether the window is shown, readable from any thread (the sound mix).
    bool IsShown() const { return m_shown; }

    void InitIPCamera(int width, int height);
    // userName and password: null or empty for none.
    void StartIPCamera(const std::string& url, bool useVoice, bool useTcp, const char* userName,
                       const char* password);
    // Returns when the camera reports stopped (at most a few seconds) and the
    // render thread has ended.
    void StopIPCamera();
    // For a preview that is done with: hides it, asks the camera to stop and
    // returns at once; a thread of its own waits for the camera and the
    // render thread to end and then has the preview deleted through the
    // event loop. The caller drops its pointer.
    void ReleaseLater();
    void checkMenuItemOnResChanged(int width, int height);

    // Sound of the recording, as the panel's mix takes it.
    bool HasAudioData();
    // Front block (data, length) or (null, 0); its time stamp becomes the
    // last audio time stamp. The data stays valid until PopAudioData.
    std::pair<const uint8_t*, int> FrontAudioData();
    void PopAudioData();
    void ClearAudioData();
    bool HasVideoData();

    // LmIPCameraPropSink, on the camera's thread.
    void OnSearchResult(int iErrorCode) override;
    void OnGetCameraUrl(int iErrorCode, int iIndex, const char* pCameraUrl) override;
    void OnStartCamera(int iErrorCode) override;
    void OnStopCamera(int iErrorCode) override;
    void OnOriginalWH(int iWidth, int iHeight) override;
    void OnVideoFrameData(unsigned char* pData, int length, int width, int height, unsigned int timeStamp) override;
    void OnAudioFrameData(unsigned char* pData, int length, int a, int b, unsigned int timeStamp) override;

    // A frame stamped t waits while the last audio stamp a is set and
    // 0 < t - a <= 100000 (unsigned).
    static bool FrameAheadOfSound(uint32_t frameStamp, uint32_t lastAudioStamp);

signals:
    void startIPCameraDynamic();
    void endIPCameraDynamic();
    void showThisWidget();
    void openSucccess();
    void openFailed();
    void cameraBreak();
    void testOpenSucccess();
    void testOpenFailed();

protected slots:
    void on_openSettings();
    void on_closeCamera();
    void on_startLoading();
    void on_endLoading();
    void on_changeRes_192_144();
    void on_changeRes_320_240();
    void on_changeRes_480_360();
    void on_changeRes_640_480();
    void on_changeRes_1280_720();
    void on_changeRes_1920_1080();
    void on_showWhileOpen();
    void on_openSucccess();
    void on_openFailed();
    void on_cameraBreak();
    void on_OutOfTime();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class IPCameraWidgetTestAccess;

    IRecordPort* m_record = nullptr;

    struct Block {
        std::unique_ptr<uint8_t[]> data;
        int length = 0;
        int width = 0, height = 0;
        uint32_t timeStamp = 0;
    };

    void checkMenuItem(int width, int height);
    void changeResolution(int index);
    void adjustToNeedWH();
    void placeButtons();
    void layoutMsgLabels();
    void updateCursorShape(const QPoint& pointer);
    void reportFailure();
    void PushVideoData(Block block);
    void PushAudioData(Block block);
    void ClearVideoData();
    // Asks the camera and the render thread to stop; waits for neither.
    void RequestStop();
    // Waits (at most kStopWaitMs) for the camera to report stopped.
    void WaitCameraStopped();
    // After m_stop was set: the render thread's pause ends at once.
    void WakeRenderThread();
    void RenderThread();
    int RenderVideoFrame(const uint8_t* data, int length, int width, int height, uint32_t timeStamp);
    // GUI thread: the picture handed over is painted.
    void ShowPicture();
    void JoinRenderThread();

    QPushButton* closeButton = nullptr;
    DynamicShowMicLabel* msgLabel = nullptr;
    QPushButton* settingButton = nullptr;
    QLabel* msgTextLabel = nullptr;
    QMenu* m_settingsMenu = nullptr;
    int m_grabWidth = 10;
    bool m_pressed = false;
    QPoint m_dragOffset;
    int m_direction = 8;
    float m_aspectRatio = 1.33333f;
    int m_margin = 4;
    uint8_t* m_frameBuffer = nullptr;
    QImage m_frameImage;        // render thread
    QImage m_picture;           // handed over under m_pictureLock
    bool m_havePicture = false;  // under m_pictureLock
    bool m_grey = false;        // loading look, GUI thread
    bool m_shapedWithPicture = false;  // the window's shape was taken with a picture, GUI thread
    std::mutex m_pictureLock;
    QWidgetAction* m_menuRows[kResolutionCount] = {};
    MyWidgetAction* m_checkedRow = nullptr;
    bool m_loadingShown = false;
    QRect m_availableArea;
    QRect m_screenArea;
    std::unique_ptr<CLmStreamcam> m_camera;
    std::deque<Block> m_audioQueue;
    std::deque<Block> m_videoQueue;
    std::mutex m_audioLock, m_videoLock;
    uint32_t m_lastAudioStamp = 0;  // under m_audioLock
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_needW{0}, m_needH{0};
    std::atomic<int> m_state{-1};
    std::atomic<bool> m_untrusted{false};
    std::atomic<bool> m_shown{false};  // visibility, for the camera's thread
    QTimer* m_openTimer = nullptr;
    mutable std::mutex m_uidLock;
    std::string m_uid;
    std::thread m_renderThread;
    std::mutex m_renderLock;  // m_renderThread
    std::mutex m_renderWakeLock;  // the render thread's pause between cycles
    std::condition_variable m_renderWake;
    std::thread m_releaseThread;  // GUI thread (ReleaseLater, destructor)
};
