/*
 * Draws the newest picture of a graph into an OpenGL widget inside the host's widget. CEvrRender
 * puts each sample into a frame store that it shares with CEvrDisplayControl, then queues a
 * repaint; the widget's paintGL finds its owner through a dynamic property and lets the owner's
 * control paint from that store. CEvrVideoRenderWnd ties the two together: Open takes the control
 * from the renderer, creates the widget and links them, and Close undoes this in reverse. Creating
 * the renderer and the window both need the GUI thread.
 */
#include "media/playback/EvrRender.h"

#include <new>

#include <QApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPainter>
#include <QResizeEvent>
#include <QThread>
#include <QVariant>

#include "media/playback/ReelviewLog.h"

namespace {

// The widget knows its owner only through this property, which holds a plain pointer. Open sets it
// last and Close clears it before the widget is deleted.
constexpr char kWindowProperty[] = "EvrVideoRenderWnd";
// A client area wider than this is taken for a broken size and left alone.
constexpr int kMaxClientWidth = 9999;

// The cast gives null both when there is no application object and when it is not a QApplication,
// so the thread comparison is reached only with a valid instance.
bool OnGuiThread() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

// The renderer needs a context that can be made current on this display.
bool OpenGLUsable() {
    // Creating a context is not proof enough, so it is also made current once. The offscreen
    // surface gets the context's own format, since makeCurrent needs a compatible surface, and no
    // visible window is needed for the test.
    QOpenGLContext context;
    if (!context.create()) {
        return false;
    }
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) {
        return false;
    }
    context.doneCurrent();
    return true;
}

}  // namespace

// ---- CEvrDisplayControl ----

HRESULT CEvrDisplayControl::SetVideoWindow(QWidget* window) {
    // The window is kept in a QPointer, which turns null if the widget is destroyed elsewhere, so
    // a late RepaintVideo does nothing. Passing null detaches the window.
    m_window = window;
    return S_OK;
}

// Either argument may be null, which leaves that setting as it was; both null is an error. The
// source is a part of the picture in fractions from 0 to 1 and must have some area, while an empty
// destination is allowed and simply shows no picture.
HRESULT CEvrDisplayControl::SetVideoPosition(const MFVideoNormalizedRect* source, const QRect* dest) {
    if (!source && !dest) {
        return E_POINTER;
    }
    if (source) {
        if (source->left < 0 || source->top < 0 || source->right > 1 || source->bottom > 1 ||
            source->left >= source->right || source->top >= source->bottom) {
            return E_INVALIDARG;
        }
        m_source = *source;
    }
    if (dest) {
        if (dest->width() < 0 || dest->height() < 0) {
            return E_INVALIDARG;
        }
        m_dest = *dest;
        m_bDestSet = true;
    }
    RepaintVideo();
    return S_OK;
}

HRESULT CEvrDisplayControl::GetVideoPosition(MFVideoNormalizedRect* source, QRect* dest) const {
    if (!source || !dest) {
        return E_POINTER;
    }
    *source = m_source;
    *dest = m_bDestSet ? m_dest : QRect();
    return S_OK;
}

HRESULT CEvrDisplayControl::SetAspectRatioMode(int mode) {
    if (mode != MFVideoARMode_None && mode != MFVideoARMode_PreservePicture) {
        return E_INVALIDARG;
    }
    m_mode = mode;
    RepaintVideo();
    return S_OK;
}

HRESULT CEvrDisplayControl::RepaintVideo() {
    if (m_window) {
        m_window->update();
    }
    return S_OK;
}

// The client area is blackened first, so that bars around a fitted picture, or the whole area when
// there is no frame yet, do not show old content. Until a destination has been set the picture
// goes into the whole client area.
void CEvrDisplayControl::PaintVideo(QPainter& painter, const QRect& client) {
    painter.fillRect(client, Qt::black);
    QRectF target = m_bDestSet ? QRectF(m_dest) : QRectF(client);
    const QSize frame = m_frames->FrameSize();
    if (frame.isEmpty() || target.isEmpty()) {
        return;
    }
    const QRectF source(m_source.left, m_source.top, m_source.right - m_source.left,
                        m_source.bottom - m_source.top);
    if (m_mode == MFVideoARMode_PreservePicture) {
        // The chosen part of the frame is scaled to the largest size that fits and is then
        // centred. A whole 640 x 480 frame in an 800 x 800 target becomes 800 x 600 and starts at
        // y = 400 - 300 = 100.
        QSizeF fitted(frame.width() * source.width(), frame.height() * source.height());
        fitted.scale(target.size(), Qt::KeepAspectRatio);
        target = QRectF(target.center().x() - fitted.width() / 2,
                        target.center().y() - fitted.height() / 2, fitted.width(), fitted.height());
    }
    m_frames->Paint(painter, target, source);
}

// ---- CEvrRender ----

CEvrRender::CEvrRender() : CReelVideoRenderer(CLSID_EnhancedVideoRenderer) {
    // The control shares ownership of the frame store, so it can still paint the last picture if
    // the window outlives the renderer.
    m_control = std::make_shared<CEvrDisplayControl>(m_frames);
}

// The thread is checked before the OpenGL test, because that test creates a QOffscreenSurface,
// which belongs on the GUI thread. On failure the result is null and phr, when given, tells why.
std::shared_ptr<CEvrRender> CEvrRender::CreateInstance(HRESULT* phr) {
    HRESULT hr = S_OK;
    std::shared_ptr<CEvrRender> renderer;
    if (!OnGuiThread()) {
        hr = E_UNEXPECTED;
    } else if (!OpenGLUsable()) {
        hr = E_FAIL;
    } else {
        renderer.reset(new (std::nothrow) CEvrRender());
        if (!renderer) {
            hr = E_OUTOFMEMORY;
        }
    }
    if (phr) {
        *phr = hr;
    }
    return renderer;
}

// Only RGB32 is taken. This refusal is what makes CReelGraph::Render go on to a converter when the
// source delivers RGB24.
HRESULT CEvrRender::CheckMediaType(const ReelMediaType* mt) {
    if (!mt) {
        return E_POINTER;
    }
    return GuidEquals(mt->majortype, MEDIATYPE_Video) && GuidEquals(mt->subtype, MEDIASUBTYPE_RGB32) &&
                   GuidEquals(mt->formattype, FORMAT_VideoInfo) && mt->hasFormat
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

void CEvrRender::DoRenderSample(CMediaSample* sample) {
    if (!sample || sample->actualLength <= 0) {
        return;
    }
    ReelMediaType mt = m_connectedType;
    if (m_frames->Store(*sample, mt)) {
        // The queued call holds its own reference to the control and does not use this, so it
        // stays valid even if the renderer is gone by the time it runs.
        std::shared_ptr<CEvrDisplayControl> control = m_control;
        PostToGui([control] { control->RepaintVideo(); });
    }
}

// ---- CEvrVideoWidget ----

CEvrVideoWidget::CEvrVideoWidget(QWidget* parent) : QOpenGLWidget(parent) {
    setObjectName(QStringLiteral("OBEVRRenderClass"));
    setWindowTitle(QStringLiteral("OBEVRRender"));
}

// Null before Open has set the property and after Close has cleared it; the widget then paints
// plain black and ignores resizes.
CEvrVideoRenderWnd* CEvrVideoWidget::Owner() const {
    const QVariant value = property(kWindowProperty);
    return value.isValid() ? static_cast<CEvrVideoRenderWnd*>(value.value<void*>()) : nullptr;
}

void CEvrVideoWidget::paintGL() {
    QPainter painter(this);
    CEvrVideoRenderWnd* owner = Owner();
    if (owner && owner->VideoControl()) {
        owner->VideoControl()->PaintVideo(painter, rect());
    } else {
        painter.fillRect(rect(), Qt::black);
    }
}

void CEvrVideoWidget::resizeEvent(QResizeEvent* event) {
    QOpenGLWidget::resizeEvent(event);
    CEvrVideoRenderWnd* owner = Owner();
    if (owner && owner->VideoControl()) {
        owner->AdjustVideoControlPosition();
    }
}

// ---- CEvrVideoRenderWnd ----

int CEvrVideoRenderWnd::Open(QWidget* hParent, CReelFilter* pEvr, int nWidth, int nHeight) {
    // Open may be called again on an open window: the former widget and control are released
    // first, even if the new attempt then fails.
    Close();
    if (!pEvr) {
        ReelvLogWarn("reelv - CEvrVideoRenderWnd::Open() FAILED pFilter == NULL");
        return -1;
    }
    auto* evr = dynamic_cast<CEvrRender*>(pEvr);
    if (!evr) {
        ReelvLogWarn("reelv - CEvrVideoRenderWnd::Open() pFilter->QueryInterface IID_IMFGetService "
                     "FAILED hr=%d",
                     E_NOINTERFACE);
        return -1;
    }
    std::shared_ptr<CEvrDisplayControl> control = evr->GetDisplayControl();
    if (!control) {
        ReelvLogWarn("reelv - CEvrVideoRenderWnd::Open() pGetservice->GetService "
                     "IID_IMFVideoDisplayControl_DEF FAILED hr=%d",
                     E_NOINTERFACE);
        return -1;
    }
    // Stored before the window is created, so that Close can undo a failure at any later step.
    m_pVideoControl = control;
    if (!EvrVideoCreateWindow(hParent, nWidth, nHeight)) {
        ReelvLogWarn("reelv - CEvrVideoRenderWnd::Open() CEvrVideoRenderWnd::EvrVideoCreateWindow() "
                     "FAILED m_hVideoWnd=%d",
                     0);
        Close();
        return -1;
    }
    const HRESULT hr = m_pVideoControl->SetVideoWindow(m_hVideoWnd.data());
    if (Failed(hr)) {
        ReelvLogWarn("reelv - CEvrVideoRenderWnd::Open() m_pVideoControl->SetVideoWindow() FAILED hr=%d", hr);
        Close();
        return -1;
    }
    // From here on paint and resize events reach this object. Its address is stored, which is one
    // reason why the class cannot be copied.
    m_hVideoWnd->setProperty(kWindowProperty, QVariant::fromValue(static_cast<void*>(this)));
    // Resizes up to this point found no owner, so the first position has to be set by hand.
    AdjustVideoControlPosition();
    return 0;
}

bool CEvrVideoRenderWnd::EvrVideoCreateWindow(QWidget* hParent, int nWidth, int nHeight) {
    if (!hParent || !OnGuiThread()) {
        return false;
    }
    auto* window = new (std::nothrow) CEvrVideoWidget(hParent);
    if (!window) {
        return false;
    }
    window->setGeometry(0, 0, nWidth, nHeight);
    // A disabled widget takes no mouse or keyboard input, so the video does not act on clicks or
    // keys itself.
    window->setEnabled(false);
    window->show();
    window->raise();
    m_hVideoWnd = window;
    return true;
}

// Runs from Open, from its failure paths and from the destructor, so it must stand being called
// with nothing open. The control is detached first, because the renderer may keep it alive after
// the window is gone.
void CEvrVideoRenderWnd::Close() {
    if (m_pVideoControl) {
        m_pVideoControl->SetVideoWindow(nullptr);
        m_pVideoControl.reset();
    }
    if (m_hVideoWnd) {
        // The owner is cleared before the delete, so that an event sent during teardown cannot
        // call back into this object. If the host's widget has already deleted its child, the
        // QPointer is null and this part is skipped.
        m_hVideoWnd->setProperty(kWindowProperty, QVariant());
        delete m_hVideoWnd.data();
    }
    m_hVideoWnd.clear();
}

void CEvrVideoRenderWnd::AdjustVideoControlPosition() {
    if (!m_pVideoControl || !m_hVideoWnd) {
        return;
    }
    const QRect rc = m_hVideoWnd->rect();
    // Logged as left, top, right, bottom of the client rectangle.
    const int right = rc.x() + rc.width();
    const int bottom = rc.y() + rc.height();
    // A width of 9999 still passes and 10000 does not. On refusal the control keeps its former
    // destination.
    if (rc.width() > kMaxClientWidth) {
        ReelvLogWarn("reelv - CEvrVideoRenderWnd::AdjustVideoControlPosition() error rect. "
                     "rc=(%d, %d, %d, %d) ",
                     rc.x(), rc.y(), right, bottom);
        return;
    }
    // The member defaults already describe the whole picture, from (0, 0) to (1, 1).
    const MFVideoNormalizedRect whole;
    HRESULT hr = m_pVideoControl->SetVideoPosition(&whole, &rc);
    ReelvLogInfo("reelv - CEvrVideoRenderWnd::AdjustVideoControlPosition() "
                 "m_pVideoControl->SetVideoPosition() hr=%d rc=(%d, %d, %d, %d) ",
                 hr, rc.x(), rc.y(), right, bottom);
    // The control starts out preserving the picture's shape; this switches it to stretching, so
    // the picture fills the client area without bars.
    hr = m_pVideoControl->SetAspectRatioMode(MFVideoARMode_None);
    ReelvLogInfo("reelv - CEvrVideoRenderWnd::AdjustVideoControlPosition() "
                 "m_pVideoControl->SetAspectRatioMode(MFVideoARMode_None) hr=%d",
                 hr);
}
