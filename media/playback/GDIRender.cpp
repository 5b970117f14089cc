/*
 * Shows a graph's RGB24 or RGB32 pictures in a plain widget that the renderer creates and deletes
 * itself. Samples go from DoRenderSample into the frame store with a header describing their row
 * order, and a queued update makes the widget call back into Repaint, which draws the kept
 * picture. The widget follows the filter state: it is hidden on stop and, with auto-show on, shown
 * on start. The video-window calls let a host adopt the widget, which may then die with the host's
 * widget, so the pointer to it is checked before use.
 */
#include "media/playback/GDIRender.h"

#include <new>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>

namespace {

bool OnGuiThread() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace

// ---- CGDIWindow ----

CGDIWindow::CGDIWindow(CGDIRender* renderer) : QWidget(nullptr, Qt::Window), m_renderer(renderer) {
    setObjectName(QStringLiteral("OBGDIRenderClass"));
    // With these two attributes Qt no longer clears the background, which avoids flicker, but
    // paintEvent must then cover the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

void CGDIWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_renderer) {
        m_renderer->Repaint(painter, rect());
    } else {
        painter.fillRect(rect(), Qt::black);
    }
}

bool CGDIWindow::event(QEvent* event) {
    // Input goes on to the message-drain window when one is set.
    if (m_drain) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove: {
                auto* mouse = static_cast<QMouseEvent*>(event);
                // Positions in the event are relative to this window, so the local one is worked
                // out again for the drain from the global position.
                const QPointF local = m_drain->mapFromGlobal(mouse->globalPos());
                // A new event is posted because the one received here lives only until this
                // handler returns; Qt deletes the posted copy. Returning true keeps the input from
                // being handled here as well.
                QCoreApplication::postEvent(
                    m_drain, new QMouseEvent(mouse->type(), local, mouse->windowPos(),
                                             mouse->screenPos(), mouse->button(), mouse->buttons(),
                                             mouse->modifiers()));
                return true;
            }
            case QEvent::KeyPress:
            case QEvent::KeyRelease: {
                auto* key = static_cast<QKeyEvent*>(event);
                QCoreApplication::postEvent(
                    m_drain, new QKeyEvent(key->type(), key->key(), key->modifiers(), key->text(),
                                           key->isAutoRepeat(), static_cast<ushort>(key->count())));
                return true;
            }
            default:
                break;
        }
    }
    return QWidget::event(event);
}

// The widget belongs to the renderer, so closing only hides it. The graph is told through
// EC_USERABORT, and stopping playback is left to whoever reads that event.
void CGDIWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
    if (m_renderer) {
        m_renderer->OnWindowClosed();
    }
}

// ---- CGDIInputPin ----

CGDIInputPin::CGDIInputPin(CGDIRender* renderer, const char* name)
    : CReelRendererInputPin(renderer, name) {}

HRESULT CGDIInputPin::GetWindowHandle(QWidget** window) {
    if (!window) {
        return E_POINTER;
    }
    *window = static_cast<CGDIRender*>(m_renderer)->Window();
    return *window ? S_OK : E_HANDLE;
}

// ---- CGDIRender ----

CGDIRender::CGDIRender() : CReelVideoRenderer(CLSID_GDIRender) {
    // The pin must be of this class, because GetOverlay casts m_inputPin to it without a check.
    m_inputPin.reset(new CGDIInputPin(this, "Input"));
}

CGDIRender::~CGDIRender() {
    // Cleared before the widget goes, so that DoRenderSample drops samples from then on.
    m_bHasWindow = false;
    if (m_window) {
        m_window->hide();
        delete m_window.data();
    }
}

std::shared_ptr<CGDIRender> CGDIRender::CreateInstance(void* outer, HRESULT* phr) {
    HRESULT hr = S_OK;
    std::shared_ptr<CGDIRender> renderer;
    if (outer) {
        hr = E_INVALIDARG;
    } else if (!OnGuiThread()) {
        hr = E_UNEXPECTED;
    } else {
        renderer.reset(new (std::nothrow) CGDIRender());
        // The window needs a pointer to the renderer, so the renderer is made first. A null window
        // covers the failure of either one, and releasing the renderer here leaves nothing half
        // built.
        CGDIWindow* window = renderer ? new (std::nothrow) CGDIWindow(renderer.get()) : nullptr;
        if (!window) {
            renderer.reset();
            hr = E_OUTOFMEMORY;
        } else {
            renderer->m_window = window;
            renderer->m_bHasWindow = true;
        }
    }
    if (phr) {
        *phr = hr;
    }
    return renderer;
}

// The format block is not looked at here; a type without one is turned down in SetMediaType with
// E_UNEXPECTED, after which Connect tries the next type.
HRESULT CGDIRender::CheckMediaType(const ReelMediaType* mt) {
    if (!mt) {
        return E_POINTER;
    }
    if (GuidEquals(mt->majortype, MEDIATYPE_Video) &&
        (GuidEquals(mt->subtype, MEDIASUBTYPE_RGB24) || GuidEquals(mt->subtype, MEDIASUBTYPE_RGB32)) &&
        GuidEquals(mt->formattype, FORMAT_VideoInfo)) {
        return S_OK;
    }
    return E_INVALIDARG;
}

HRESULT CGDIRender::SetMediaType(const ReelMediaType* mt) {
    if (!mt) {
        return E_POINTER;
    }
    if (!mt->hasFormat) {
        return E_UNEXPECTED;
    }
    CReelVideoRenderer::SetMediaType(mt);
    m_rendererLock.Lock(UINT32_MAX);
    m_vih = mt->vih;
    m_bmi = mt->vih.bmiHeader;
    m_iSourceWidth = m_bmi.biWidth;
    // The size is kept without the sign, so a height of -480 gives 480; m_bmi keeps the signed
    // value.
    m_iSourceHeight = m_bmi.biHeight < 0 ? -m_bmi.biHeight : m_bmi.biHeight;
    m_bTypeSet = true;
    m_rendererLock.Unlock();
    // The window is resized after the lock is released, so that Qt events caused by the resize do
    // not run while it is held.
    if (m_window && m_iSourceWidth > 0 && m_iSourceHeight > 0) {
        m_window->resize(m_iSourceWidth, m_iSourceHeight);
    }
    return S_OK;
}

HRESULT CGDIRender::CompleteConnect(CReelPin* peer) {
    const intptr_t window = reinterpret_cast<intptr_t>(m_window.data());
    // Announces the window to the graph. CReelGraph::NotifyEvent drops this code, so it never
    // appears in GetEvent.
    NotifyEvent(EC_NOTIFY_WINDOW, window, 0);
    return CReelVideoRenderer::CompleteConnect(peer);
}

HRESULT CGDIRender::BreakConnect() {
    if (m_window) {
        m_window->hide();
    }
    // The peer is still linked at this point, because CReelPin::Disconnect calls BreakConnect on
    // both pins before it clears the links.
    if (m_inputPin->ConnectedTo()) {
        NotifyEvent(EC_NOTIFY_WINDOW, 0, 0);
    }
    m_rendererLock.Lock(UINT32_MAX);
    // Without a type DoRenderSample ignores samples, so the old geometry is not applied to a new
    // connection.
    m_bTypeSet = false;
    m_rendererLock.Unlock();
    return CReelVideoRenderer::BreakConnect();
}

void CGDIRender::DoRenderSample(CMediaSample* sample) {
    if (!m_bHasWindow || !sample || !sample->buffer || sample->actualLength <= 0 || !m_bTypeSet) {
        return;
    }
    BitmapInfoHeader bmi = m_bmi;
    // In a bitmap header a negative height means top row first. A 640 x 480 sample of 32 bits
    // therefore gets height -480 and an image size of 640 x 480 x 4 = 1228800, while a 24-bit
    // header keeps the sign it was connected with.
    if (bmi.biBitCount == 32) {
        // Rows of this path's 32-bit samples come top first, width x 4 bytes apart.
        bmi.biHeight = -m_iSourceHeight;
        bmi.biSizeImage = static_cast<uint32_t>(bmi.biWidth) * m_iSourceHeight * 4;
    }
    m_lastDraw = bmi;
    // The sample is stored with the adjusted header, not the connected one, so that the store sees
    // the row order just set.
    ReelMediaType mt = m_connectedType;
    mt.vih.bmiHeader = bmi;
    if (m_frames->Store(*sample, mt)) {
        PostToGui([this] {
            if (m_window) {
                m_window->update();
            }
        });
    }
}

BitmapInfoHeader CGDIRender::LastDrawHeader() {
    m_rendererLock.Lock(UINT32_MAX);
    const BitmapInfoHeader bmi = m_lastDraw;
    m_rendererLock.Unlock();
    return bmi;
}

void CGDIRender::Repaint(QPainter& painter, const QRect& client) {
    const FilterState state = State();
    // A stopped renderer shows black even if the store still holds a picture. Black is also the
    // answer when Paint reports that it drew nothing.
    if (state != State_Stopped && m_frames->Paint(painter, client)) {
        return;
    }
    painter.fillRect(client, Qt::black);
}

void CGDIRender::OnWindowClosed() { NotifyEvent(EC_USERABORT, 0, 0); }

void CGDIRender::OnStateChanged(FilterState from, FilterState to) {
    if (!m_window) {
        return;
    }
    if (to == State_Stopped) {
        m_window->hide();
        return;
    }
    // Going from running to paused does not count as a start, so a window the user has closed in
    // the meantime does not pop up again on pause.
    const bool becameActive = to == State_Running || (to == State_Paused && from == State_Stopped);
    if (becameActive && m_bAutoShow) {
        // A top-level window is also restored and brought to the front; a child of the host's
        // widget is only shown, so it does not take the focus.
        if (m_window->isWindow()) {
            m_window->showNormal();
            m_window->activateWindow();
        } else {
            m_window->show();
        }
    }
}

// Qt hides a widget when its parent changes, so visibility is noted first and restored afterwards.
// The size is kept and the position becomes (0, 0), the top left corner of the new owner.
HRESULT CGDIRender::put_Owner(QWidget* owner) {
    if (!m_window) {
        return E_HANDLE;
    }
    const bool visible = m_window->isVisible();
    const QRect geometry(QPoint(0, 0), m_window->size());
    m_window->setParent(owner);
    m_window->setGeometry(geometry);
    if (visible) {
        m_window->show();
    }
    return S_OK;
}

HRESULT CGDIRender::put_MessageDrain(QWidget* drain) {
    if (!m_window) {
        return E_HANDLE;
    }
    m_window->SetMessageDrain(drain);
    return S_OK;
}

// Only the WS_CHILD bit is looked at. Clearing it on an adopted widget makes it a top-level window
// again; the other bits have no effect.
HRESULT CGDIRender::put_WindowStyle(long style) {
    if (!m_window) {
        return E_HANDLE;
    }
    // A child style needs an owner to be a child of; without one the window stays top-level.
    if ((style & WS_CHILD) == 0 && m_window->parentWidget()) {
        m_window->setParent(nullptr, Qt::Window);
    }
    return S_OK;
}

HRESULT CGDIRender::put_Visible(bool visible) {
    if (!m_window) {
        return E_HANDLE;
    }
    m_window->setVisible(visible);
    return S_OK;
}

// Only the next start looks at this flag; a window already shown or hidden stays as it is.
HRESULT CGDIRender::put_AutoShow(bool autoShow) {
    m_bAutoShow = autoShow;
    return S_OK;
}
