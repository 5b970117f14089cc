#pragma once

// The floating network-camera preview: a frameless window on top of
// everything else (so that the screen recording captures it) that opens one
// network camera through CLmStreamcam, has its frames drawn about 15 times a
// second, never ahead of the sound the recording has taken, and hands the
// sound to the camera panel's mix. It can be dragged, resized from its
// borders (the picture keeps the camera's aspect ratio), switched between six
// resolutions from a small menu, and closed.
//
// Threads: the GUI thread makes it and runs every slot, the painting and the
// start, stop and resolution changes. The camera's reader thread runs the
// LmIPCameraPropSink callbacks, which change the state and the stop flag and
// emit signals queued to the GUI thread. The queues, the render thread and
// the release thread are the feed's (CIPCameraFeed), which hands each
// picture to the GUI thread by a queued call. The sound thread of the
// recording takes blocks with FrontAudioData / PopAudioData.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "app/camera/IPCameraFeed.h"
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
    static constexpr int kOpenTimeoutMs = 10000;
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
    // returns at once; the feed's release thread waits for the camera and the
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

    void checkMenuItem(int width, int height);
    void changeResolution(int index);
    void adjustToNeedWH();
    // The buttons and the feed's picture area follow the window's size.
    void placeForSize();
    void layoutMsgLabels();
    void updateCursorShape(const QPoint& pointer);
    void reportFailure();
    // Asks the camera and the render thread to stop; waits for neither.
    void RequestStop();
    // Waits (at most kStopWaitMs) for the camera to report stopped.
    void WaitCameraStopped();
    // GUI thread: a picture the feed drew is painted.
    void ShowPicture(const QImage& picture);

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
    QImage m_picture;            // the last picture the feed handed over
    bool m_havePicture = false;
    bool m_grey = false;         // loading look
    bool m_shapedWithPicture = false;  // the window's shape was taken with a picture
    QWidgetAction* m_menuRows[kResolutionCount] = {};
    MyWidgetAction* m_checkedRow = nullptr;
    bool m_loadingShown = false;
    QRect m_availableArea;
    QRect m_screenArea;
    // Before the camera, whose callbacks feed it.
    CIPCameraFeed m_feed{this, [this](const QImage& picture) { ShowPicture(picture); }};
    std::unique_ptr<CLmStreamcam> m_camera;
    std::atomic<int> m_needW{0}, m_needH{0};
    std::atomic<int> m_state{-1};
    std::atomic<bool> m_untrusted{false};
    std::atomic<bool> m_shown{false};  // visibility, for the camera's thread
    QTimer* m_openTimer = nullptr;
    mutable std::mutex m_uidLock;
    std::string m_uid;
};
