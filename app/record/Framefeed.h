#pragma once

#include <QColor>
#include <QObject>
#include <QRect>

#include <atomic>
#include <cstdint>
#include <memory>

#include "app/record/ScreenCapture.h"
#include "app/record/ScreenRepaintWait.h"

class AutoTimer;
class QThread;

// Receiver of the screen pictures: a bottom-up BGR24 picture of iWidth x
// iHeight pixels, rows padded to a multiple of 4 bytes, iLen bytes in all.
// Called on the "Framefeed thread"; the data is valid during the call only.
class CFramefeedSink {
public:
    virtual int OnVideoFrame(uint8_t* pData, int iLen, int iWidth, int iHeight) = 0;
    // The I420 road, tried first when the grab has the rectangle's size: a
    // sink that takes this picture in I420 lends planes of iWidth x iHeight
    // (true); the frame timer converts the grab straight into them and hands
    // them back through OnVideoFrameI420, bFilled false when the grab failed.
    // A sink that takes no picture now answers true with null planes (nothing
    // is grabbed). Answered false, the picture comes through OnVideoFrame.
    virtual bool LendI420Picture(int iWidth, int iHeight, I420Picture* pPicture) {
        (void)iWidth, (void)iHeight, (void)pPicture;
        return false;
    }
    virtual int OnVideoFrameI420(const I420Picture& picture, bool bFilled) {
        (void)picture, (void)bFilled;
        return 0;
    }
    virtual ~CFramefeedSink() = default;
};

// Screen-frame timer of a recording, the screen's CFramefeed (the camera's
// capture device of that name is media/capture's): on its own thread
// ("Framefeed thread"), paced by an AutoTimer at the frame rate, it grabs the
// rectangle, brings the picture to the rectangle's logical size and hands it
// to the sink (straight into the sink's I420 planes when it lends them and no
// scaling is needed). The first picture is grabbed as soon as the thread
// runs (or once the screen is seen clear, see SetFirstPictureWait), the next
// ones on the ticks.
// Ticks that come while a grab is late wait on the frame thread, up to
// kCatchUpMs of them: a passing stall (a slow display server, a busy core)
// is caught up at once, each picture stamped when it is grabbed, while a
// machine too slow for the frame rate drops the ticks beyond and does not
// fall behind further. One object serves one span: after Stop it is not
// started again.
//
// Start, Stop and SetSink run on the thread the object was made on (or, after
// Start, on the Framefeed thread itself); ticks run on the Framefeed thread.
// Called from any other thread, Stop waits until the Framefeed thread has
// ended, so no tick reaches the sink after it returns.
class CFramefeed : public QObject {
    Q_OBJECT
public:
    explicit CFramefeed(QObject* parent = nullptr);
    ~CFramefeed() override;  // Stop

    void SetSink(CFramefeedSink* pSink);
    // The rectangle is in logical desktop pixels. 1 when grabbing runs; 0 when
    // the grabber or its buffers cannot be set up (or iFps is below 1).
    int Start(int x, int y, int width, int height, int iFps, bool bHighlight, int iTransparency, QColor color);
    // Start in two steps: Open sets up the grabber and its buffers and takes
    // one picture to warm them (the display server's first reply and the
    // first touch of the buffers are slow), so that Run's first picture is
    // taken at once. Each returns what Start would.
    int Open(int x, int y, int width, int height, bool bHighlight, int iTransparency, QColor color);
    int Run(int iFps);
    int Stop();  // 1

    // Before Run: the first picture waits up to kRepaintWaitMs for the
    // screen to be seen clear where windows were hidden for the recording.
    void SetFirstPictureWait(std::unique_ptr<CScreenRepaintWait> wait) { m_pRepaintWait = std::move(wait); }
    // Long enough for a window or compositing manager on a busy core, short
    // enough that a manager that never repaints costs the lesson only a
    // moment.
    static constexpr int kRepaintWaitMs = 1000;

    // The rectangle in display pixels for one in desktop pixels, when the
    // display shows modeWidth pixels across a desktop desktopWidth wide; the
    // width ratio serves both directions.
    static QRect ScaleCaptureRect(int modeWidth, int desktopWidth, int x, int y, int w, int h);

    // Ticks that may wait on the frame thread at iFps.
    static constexpr uint32_t kCatchUpMs = 500;
    static int MaxWaitingTicks(int iFps);
    // Tick accounting, any thread: ticks that found the most waiting already,
    // and the most that ever waited at once.
    int DroppedTicks() const { return m_iDroppedTicks; }
    int MaxPendingTicks() const { return m_iMaxPending; }

signals:
    void StartFramefeedTimer();

private slots:
    void OnStartFramefeedTimer();
    void OnFramefeedTimer();

private:
    void AdjustCaptureRect(int x, int y, int w, int h);
    bool OpenScreenCapture(bool bHighlight, int iTransparency, QColor color);
    void ReleaseCapture();
    void ConvertFrame(int iSize, int iGrabWidth, int iGrabHeight);
    // On the timer's thread: queues a tick unless one is waiting.
    void OnTimerTick();
    void GrabAndDeliver();

    int m_iStarted = 0;
    int m_x = 0;
    int m_y = 0;
    int m_width = 1920;
    int m_height = 1080;
    int m_grabX = 0;
    int m_grabY = 0;
    int m_grabWidth = 0;
    int m_grabHeight = 0;
    CFramefeedSink* m_pSink = nullptr;
    IScreenCapture* m_pCapture = nullptr;
    uint8_t* m_pPicture = nullptr;      // width x height x 4: handed to the sink
    uint8_t* m_pScaledI420 = nullptr;   // width x height x 2
    uint8_t* m_pGrab = nullptr;         // grab width x grab height x 4
    uint8_t* m_pGrabI420 = nullptr;     // grab width x grab height x 2
    QThread* m_pThread = nullptr;       // deleted through Qt when it finishes
    AutoTimer* m_pTimer = nullptr;
    std::unique_ptr<CScreenRepaintWait> m_pRepaintWait;  // the Framefeed thread's once it runs
    std::atomic<bool> m_bStopping{false};                // ends the wait
    std::atomic<int> m_iPending{0};
    int m_iMaxWaiting = 1;  // set before the timer runs
    std::atomic<int> m_iMaxPending{0};
    std::atomic<int> m_iDroppedTicks{0};
};
