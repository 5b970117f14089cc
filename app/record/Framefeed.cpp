#include "app/record/Framefeed.h"

#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <pthread.h>

#include <libyuv/convert.h>
#include <libyuv/convert_from.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>
#include <libyuv/video_common.h>

#include "app/core/Log.h"
#include "app/record/ScreenCapture.h"
#include "app/core/AutoTimer.h"
#include "common/MyBufferMgr.h"
#include "common/TsanSync.h"
#include "common/ZnSignalStack.h"

namespace {

// Bytes of a w x h I420 picture with its planes one after another: at least
// the two bytes a pixel the buffers are sized by, more only for tiny sizes.
int64_t I420Bytes(int w, int h) {
    const int64_t planes = int64_t(w) * h + 2 * int64_t((w + 1) / 2) * ((h + 1) / 2);
    return std::max(planes, int64_t(w) * h * 2);
}

uint8_t* AllocBuffer(int64_t bytes) {
    if (bytes <= 0 || bytes > INT32_MAX) return nullptr;
    return static_cast<uint8_t*>(AlignedMalloc16(static_cast<int32_t>(bytes)));
}

void FreeBuffer(uint8_t*& buffer) {
    if (buffer) AlignedFree16(buffer);
    buffer = nullptr;
}

}  // namespace

CFramefeed::CFramefeed(QObject* parent) : QObject(parent) {}

CFramefeed::~CFramefeed() { Stop(); }

void CFramefeed::SetSink(CFramefeedSink* pSink) { m_pSink = pSink; }

int CFramefeed::Start(int x, int y, int width, int height, int iFps, bool bHighlight, int iTransparency,
                      QColor color) {
    if (iFps < 1) {
        Stop();
        return 0;
    }
    return Open(x, y, width, height, bHighlight, iTransparency, color) && Run(iFps);
}

int CFramefeed::Open(int x, int y, int width, int height, bool bHighlight, int iTransparency, QColor color) {
    Stop();
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
    AdjustCaptureRect(x, y, width, height);
    if (!OpenScreenCapture(bHighlight, iTransparency, color)) {
        ReleaseCapture();
        return 0;
    }
    m_pCapture->WarmUp();
    return 1;
}

int CFramefeed::Run(int iFps) {
    if (iFps < 1 || !m_pCapture || m_pThread) return 0;
    m_pThread = new QThread();
    m_pThread->setObjectName("Framefeed thread");
    moveToThread(m_pThread);
    connect(m_pThread, &QThread::finished, m_pThread, &QObject::deleteLater);
    // Runs on the thread, after Qt has named it from the object name (cut to 15).
    connect(m_pThread, &QThread::started, [] {
        pthread_setname_np(pthread_self(), "framefeed");
        zn::EnsureSignalStack();
    });
    connect(this, &CFramefeed::StartFramefeedTimer, this, &CFramefeed::OnStartFramefeedTimer);

    // The exact period: 1000 / 15 whole milliseconds would grab 15.15 pictures
    // a second, drifting across the rate's own ticks.
    m_pTimer = new AutoTimer(std::chrono::nanoseconds(std::chrono::seconds(1)) / iFps, nullptr);
    m_iMaxWaiting = MaxWaitingTicks(iFps);
    // Set before the thread runs: its first tick may already stop the feed.
    m_iStarted = 1;
    m_bStopping = false;
    m_pThread->start(QThread::InheritPriority);
    emit StartFramefeedTimer();
    return 1;
}

int CFramefeed::Stop() {
    if (m_pThread) {
        m_bStopping = true;
        if (m_pThread->isRunning()) {
            m_pThread->quit();
            // From the Framefeed thread itself there is nothing to wait for:
            // its loop ends when the running slot returns.
            if (QThread::currentThread() != m_pThread) {
                m_pThread->wait();
                TSAN_SYNC_ACQUIRE(this);  // the last tick is over
            }
        }
        m_pThread = nullptr;
        if (m_iDroppedTicks > 0)
            LogInfo("lumo - %s() dropped ticks=%d most waiting=%d", LOG_FN, m_iDroppedTicks.load(),
                    m_iMaxPending.load());
    }
    delete m_pTimer;
    m_pTimer = nullptr;
    m_pRepaintWait.reset();
    ReleaseCapture();
    m_iStarted = 0;
    return 1;
}

QRect CFramefeed::ScaleCaptureRect(int modeWidth, int desktopWidth, int x, int y, int w, int h) {
    if (desktopWidth <= 0 || modeWidth == desktopWidth) return QRect(x, y, w, h);
    const int64_t mode = modeWidth;
    const int64_t desk = desktopWidth;
    return QRect(static_cast<int>((x - 4) * mode / desk + 4), static_cast<int>((y - 4) * mode / desk + 4),
                 static_cast<int>((w + 9) * mode / desk - 9), static_cast<int>((h + 9) * mode / desk - 9));
}

void CFramefeed::AdjustCaptureRect(int x, int y, int w, int h) {
    // Logical desktop pixels against the primary display's own pixels.
    int desktopWidth = 0;
    int modeWidth = 0;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            desktopWidth = screen->geometry().width();
            modeWidth = qRound(desktopWidth * screen->devicePixelRatio());
        }
    }
    const QRect grab = ScaleCaptureRect(modeWidth, desktopWidth, x, y, w, h);
    m_grabX = grab.x();
    m_grabY = grab.y();
    m_grabWidth = grab.width();
    m_grabHeight = grab.height();
}

bool CFramefeed::OpenScreenCapture(bool bHighlight, int iTransparency, QColor color) {
    m_pCapture = CreateScreenCapture(0);
    if (!m_pCapture || m_pCapture->InitScreenCapture(m_grabX, m_grabY, m_grabWidth, m_grabHeight) != 0)
        return false;
    m_pPicture = AllocBuffer(int64_t(m_width) * m_height * 4);
    m_pScaledI420 = AllocBuffer(I420Bytes(m_width, m_height));
    m_pGrab = AllocBuffer(int64_t(m_grabWidth) * m_grabHeight * 4);
    m_pGrabI420 = AllocBuffer(I420Bytes(m_grabWidth, m_grabHeight));
    if (!m_pPicture || !m_pScaledI420 || !m_pGrab || !m_pGrabI420) return false;
    // The 24-bit road writes only the pixels of each row: the padding is
    // cleared once. The buffers stay untouched while the I420 road serves.
    const int rowBytes = ScreenRowBytes(m_width);
    if (rowBytes > m_width * 3)
        for (int row = 0; row < m_height; ++row)
            std::memset(m_pPicture + size_t(row) * rowBytes + m_width * 3, 0, size_t(rowBytes - m_width * 3));
    m_pCapture->SetMouseHighlight(bHighlight, iTransparency, color.red(), color.green(), color.blue());
    // The highlight is placed in the grab's own pixels, as the cursor is.
    m_pCapture->SetCaptureOrigin(m_grabX, m_grabY);
    return true;
}

void CFramefeed::ReleaseCapture() {
    FreeBuffer(m_pPicture);
    FreeBuffer(m_pScaledI420);
    FreeBuffer(m_pGrab);
    FreeBuffer(m_pGrabI420);
    delete m_pCapture;
    m_pCapture = nullptr;
}

void CFramefeed::OnStartFramefeedTimer() {
    if (!m_pTimer) return;
    if (m_pRepaintWait) {
        // The first picture shows the area uncovered, not a window hidden
        // for the recording that a window manager has yet to take off the
        // screen or a compositing manager has yet to repaint.
        // It stands for the start however late it comes.
        const auto began = std::chrono::steady_clock::now();
        const bool repainted = m_pRepaintWait->Wait(kRepaintWaitMs, m_bStopping);
        m_pRepaintWait.reset();
        if (m_bStopping) return;
        if (repainted) {
            LogInfo("lumo - %s() the screen seen clear after %lld ms", LOG_FN,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - began)
                                               .count()));
        } else {
            LogInfo("lumo - %s() the screen was not seen clear within %d ms", LOG_FN, kRepaintWaitMs);
        }
    }
    // The timer's thread only marks a tick; the frame thread runs it.
    connect(m_pTimer, &AutoTimer::timeout, this, &CFramefeed::OnTimerTick, Qt::DirectConnection);
    m_pTimer->start();
    // The picture at the start, without waiting a period.
    GrabAndDeliver();
}

int CFramefeed::MaxWaitingTicks(int iFps) {
    return std::max(1, std::max(iFps, 1) * static_cast<int>(kCatchUpMs) / 1000);
}

void CFramefeed::OnTimerTick() {
    // Only the timer's thread adds, so the count cannot pass the limit.
    const int pending = m_iPending.load();
    if (pending >= m_iMaxWaiting) {
        ++m_iDroppedTicks;
        return;
    }
    ++m_iPending;
    if (m_iMaxPending < pending + 1) m_iMaxPending = pending + 1;
    QMetaObject::invokeMethod(this, "OnFramefeedTimer", Qt::QueuedConnection);
}

void CFramefeed::OnFramefeedTimer() {
    struct TickEnd {
        CFramefeed* feed;
        ~TickEnd() { TSAN_SYNC_RELEASE(feed); }
    } tickEnd{this};
    // The tick is taken: another one may wait behind this grab.
    --m_iPending;
    GrabAndDeliver();
}

void CFramefeed::GrabAndDeliver() {
    // A tick queued before a Stop made on this very thread finds nothing.
    if (!m_pCapture || !m_pPicture) return;
    I420Picture picture;
    if (m_pSink && m_grabWidth == m_width && m_grabHeight == m_height && m_pCapture->CanCaptureI420() &&
        m_pSink->LendI420Picture(m_width, m_height, &picture)) {
        // Lent no planes: the sink takes no picture now, nothing is grabbed.
        // A failed grab gives no picture: the one before lasts until the next.
        const bool filled = picture.y && m_pCapture->CaptureScreenFrameI420(picture) == 0;
        m_pSink->OnVideoFrameI420(picture, filled);
        return;
    }
    int size = 0;
    int grabWidth = 0;
    int grabHeight = 0;
    // A failed grab repeats the previous picture.
    m_pCapture->CaptureScreenFrame(m_pGrab, &size, &grabWidth, &grabHeight);
    ConvertFrame(size, grabWidth, grabHeight);
    if (m_pSink) m_pSink->OnVideoFrame(m_pPicture, ScreenRowBytes(m_width) * m_height, m_width, m_height);
}

void CFramefeed::ConvertFrame(int iSize, int iGrabWidth, int iGrabHeight) {
    const int rowBytes = ScreenRowBytes(m_width);
    if (iGrabWidth <= 0 || iGrabHeight <= 0) return;
    if (iGrabWidth == m_width && iGrabHeight == m_height) {
        libyuv::CopyPlane(m_pGrab, iSize / iGrabHeight, m_pPicture, rowBytes, m_width * 3, m_height);
        return;
    }
    // Rows stay in the grabber's bottom-up order throughout.
    const int gw = iGrabWidth;
    const int gh = iGrabHeight;
    const int gcw = (gw + 1) / 2;
    const int gch = (gh + 1) / 2;
    uint8_t* gy = m_pGrabI420;
    uint8_t* gu = gy + size_t(gw) * gh;
    uint8_t* gv = gu + size_t(gcw) * gch;
    libyuv::RGB24ToI420(m_pGrab, iSize / gh, gy, gw, gu, gcw, gv, gcw, gw, gh);

    const int cw = (m_width + 1) / 2;
    const int ch = (m_height + 1) / 2;
    uint8_t* sy = m_pScaledI420;
    uint8_t* su = sy + size_t(m_width) * m_height;
    uint8_t* sv = su + size_t(cw) * ch;
    libyuv::I420Scale(gy, gw, gu, gcw, gv, gcw, gw, gh, sy, m_width, su, cw, sv, cw, m_width, m_height,
                      libyuv::kFilterBilinear);
    libyuv::ConvertFromI420(sy, m_width, su, cw, sv, cw, m_pPicture, rowBytes, m_width, m_height,
                            libyuv::FOURCC_24BG);
}
