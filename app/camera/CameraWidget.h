#pragma once

// The floating local-camera preview: a top-level window of its own that lies
// over the recording area and is recorded with the screen. It owns the camera
// manager and the camera menu, paints the frames itself, can be dragged and
// resized with the camera's aspect ratio kept, shows a loading state while a
// camera or resolution is switched and a signal-lost state when its camera is
// gone, and rebuilds its device list when the capture library reports that a
// capture device came or went (a message window of its own, served by the GUI
// thread's event loop). The resolution last used per camera is remembered in
// CameraResolution.ini.
//
// Threads: everything on the GUI thread except OnCameraFrame, which runs on
// the capture library's streaming thread. The frame buffer and the picture
// laid over it are shared under m_frameLock; the capture thread converts a
// frame in place and hands it over, the GUI thread scales it into the painted
// pixmap. Pixmaps and widgets are touched on the GUI thread only.

#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/record/CameraMgr.h"
#include "platform/msgwin/MsgWindow.h"

class CameraMenuDialog;
class DynamicShowMicLabel;
class IRecordPort;
class QLabel;
class QPushButton;

class CameraWidget : public QWidget, public CCameraMgrSink {
    Q_OBJECT
public:
    explicit CameraWidget(QWidget* parent = nullptr, IRecordPort* record = nullptr);
    ~CameraWidget() override;

    // First start on a device (-1: the first one); places the window by the
    // recording-area frame. An index outside the device list is refused.
    void startCapture(int index);
    // Switches the running preview to another device, with the loading state.
    void changeDevice(int index);
    // Switches the current device to that format, with the loading state.
    void changeResolution(int width, int height);
    std::vector<std::pair<int, int>> getFormatList();
    int getCurCameraIndex() const { return m_curCameraIndex; }
    std::pair<int, int> getCurResolution() const { return {m_curWidth, m_curHeight}; }
    // Moves the menu above the preview, its right end at the settings button
    // (below the button when above would leave the screen).
    void placeMenuDialog();
    void stopCapture();

    // Capture thread. 0 handled, -1 refused (no frame buffer yet).
    int OnCameraFrame(uint8_t* pData, uint32_t dwSize, int iWidth, int iHeight, uint32_t dwTime) override;

signals:
    // Emitted by the frame callback while the loading state is on.
    void endDynamic();

public slots:
    void on_openSettings();
    void on_closeCamera();
    void on_endLoading();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class CameraWidgetTestAccess;

    IRecordPort* m_record = nullptr;

    static plat::LResult MsgProc(plat::WindowHandle wnd, uint32_t message, plat::WParam wParam,
                                 plat::LParam lParam, void* userData);
    // A capture device came or went: a new camera manager, the device list
    // again, and a restart of the current camera when it is still there.
    void OnDeviceChange();
    void CreateCameraMgr();
    // Reads the device list; with matchCurrent, the device whose identifier
    // is m_curCameraId becomes m_curCameraIndex (-1 when none is).
    void ReadDeviceList(const char* logPlace, bool matchCurrent);
    // The preferred format of the current device, false when it has none.
    bool PreferredFormat(int* width, int* height);
    // Starts the manager's first format of that size with a fresh frame
    // buffer; false when the device does not offer it or the start fails.
    bool StartOnFormat(int width, int height);
    // Index of the current device's first format of that size, -1 for none.
    int FormatIndex(int width, int height);
    void AfterStart(int width, int height);
    void SwitchTo(int index, bool sameDevice, int width, int height, const char* failure);
    void StartLoading();
    void ShowSignalLost();
    void HideOverlay();
    void LayoutOverlay();
    void MoveButtons();
    void FillGrey();
    // Frees the frame buffer (capture stopped) or gives a new one of bytes.
    void ReplaceFrameBuffer(size_t bytes);
    // GUI thread: scales the newest handed-over picture into m_framePixmap.
    void TakeFrame();

    // form
    QPushButton* m_settingButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    DynamicShowMicLabel* m_msgLabel = nullptr;
    QLabel* m_msgTextLabel = nullptr;

    CameraMenuDialog* m_menuDialog = nullptr;
    CCameraMgr* m_cameraMgr = nullptr;
    int m_borderWidth = 10;
    bool m_pressed = false;
    QPoint m_dragOffset;
    int m_resizeRegion = 8;
    float m_aspectRatio = 1.33333f;
    int m_margin = 4;

    // Under m_frameLock.
    std::mutex m_frameLock;
    uint8_t* m_frameBuffer = nullptr;
    size_t m_frameCapacity = 0;
    QImage m_frameImage;
    bool m_frameFresh = false;  // a converted frame waits for TakeFrame

    QPixmap m_framePixmap;
    bool m_hasPicture = false;  // m_frameImage was laid over a frame once
    int m_cameraNum = 0;
    std::vector<std::string> m_cameraNames;
    int m_curCameraIndex = -1;
    int m_curWidth = 0;
    int m_curHeight = 0;
    std::string m_curCameraId;
    bool m_signalLost = false;
    std::atomic<bool> m_loading{false};
    std::atomic<bool> m_takePending{false};
    QRect m_availableRect;
    QRect m_screenRect;
    plat::WindowHandle m_msgWindow = 0;
};

// The preview its constructor stored; null before one exists and after it
// was destroyed.
CameraWidget* GetCameraWidget();
