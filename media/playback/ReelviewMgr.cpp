/*
 * Builds, runs and tears down the display graph of one player: a source whose stream the host
 * fills with frames, and a renderer that shows them. InitMgr leads to BuildGraph, which adds the
 * filters, connects them, finds the renderer in use, runs the graph and hooks up its events; a
 * failed build is cleaned up and tried once more with the GDI renderer. The host then takes a
 * buffer with GetDestBuffer and returns it with CommitDestBuffer. Those two calls and CleanupMgr
 * share the stream pointer, which m_streamMutex guards. CleanupMgr undoes a complete or a partial
 * build, so it also serves the error path.
 */
#include "media/playback/ReelviewMgr.h"

#include <new>

#include "media/playback/ColourConverter.h"
#include "media/playback/GDIRender.h"
#include "media/playback/Reelview.h"
#include "media/playback/ReelviewLog.h"
#include "media/playback/ReelviewUtils.h"

namespace {

constexpr char kAssertFile[] = "./fball";
constexpr char kMgrProperty[] = "CReelviewMgr";

// Raised first in the constructor and lowered last in the destructor, so a player still cleaning
// up counts as alive for DllCanUnloadNow.
std::atomic<int> g_livePlayers{0};

// Window handles are logged as integers.
int WndId(const QWidget* wnd) { return static_cast<int>(reinterpret_cast<intptr_t>(wnd)); }

// The format must hold exactly eleven integer conversions, in the order of the arguments below:
// data1, data2, data3, then the eight bytes of data4.
void LogClsid(const char* format, const plat::Guid& g) {
    ReelvLogInfo(format, g.data1, g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3],
                 g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
}

}  // namespace

CReelviewMgr::CReelviewMgr() {
    ++g_livePlayers;
    // Mode 0 asks for the EVR and mode 2 for the GDI renderer. With another value, such as 1, both
    // flags stay false: only the colour converter is added up front, and the renderer is whichever
    // one FindRenderer finds after the graph's Render.
    const int mode = ReadIniInt("obset.dat", "config", "video_render", 0);
    m_bEvrMode = mode == 0;
    m_bGdiMode = mode == 2;
}

CReelviewMgr::~CReelviewMgr() {
    CleanupMgr();
    // CleanupMgr closes this window only when a graph exists, so it is closed here for the other
    // case too.
    m_evrWnd.Close();
    --g_livePlayers;
}

int CReelviewMgr::LiveCount() { return g_livePlayers; }

int32_t CReelviewMgr::QueryInterface(const plat::Guid& iid, void** ppv) {
    if (!ppv) {
        return E_POINTER;
    }
    if (GuidEquals(iid, IID_IReelview) || GuidEquals(iid, IID_IUnknown)) {
        *ppv = static_cast<IReelview*>(this);
        // The caller gets a reference of its own and must Release it.
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

uint32_t CReelviewMgr::AddRef() { return ++m_cRef; }

uint32_t CReelviewMgr::Release() {
    // The new count is kept in a local because the object, m_cRef included, is gone after the
    // delete below.
    const uint32_t left = --m_cRef;
    if (left == 0) {
        delete this;
    }
    return left;
}

int32_t CReelviewMgr::InitMgr(int nWidth, int nHeight, QWidget* hWnd) {
    // A display still standing goes first, so two never share the stream.
    if (m_pFilterGraph) {
        CleanupMgr();
    }
    m_nVideoWidth = nWidth;
    m_nVideoHeight = nHeight;
    m_hWnd = hWnd;
    return InitMgrInternal(nWidth, nHeight, hWnd);
}

// The lock covers only the read of the pointer. The stream belongs to the source filter, so the
// result may be used only until CleanupMgr lets go of m_pSource. GetDestBuffer and
// CommitDestBuffer hold the lock for their whole call instead of using this.
CReelviewStream* CReelviewMgr::Stream() {
    std::lock_guard<std::mutex> lock(m_streamMutex);
    return m_pBallStream;
}

// Makes the source, lets BuildGraph do the rest, and handles failure in one place: whichever step
// failed, the same cleanup runs. It calls itself at most once, since the second pass finds
// m_bGdiMode set and returns its error.
HRESULT CReelviewMgr::InitMgrInternal(int nWidth, int nHeight, QWidget* hWnd) {
    const int wnd = WndId(hWnd);
    ReelvLogInfo("reelv > CReelviewMgr::InitMgrInternal() nWidth=%d nHeight=%d hWnd=%d", nWidth,
                 nHeight, wnd);
    // BuildGraph sets this again once the renderer is known. Until then a cleanup treats the graph
    // as one with a renderer window of its own.
    m_bUseEvr = false;

    // The source.
    HRESULT hr = S_OK;
    std::shared_ptr<CReelview> source = CReelview::CreateInstance(&hr, nWidth, nHeight);
    if (!source) {
        // A null source must not be reported as success, so a success code is replaced before the
        // return.
        if (Succeeded(hr)) {
            hr = E_OUTOFMEMORY;
        }
        ReelvLogError("reelv - CReelviewMgr::InitMgrInternal() CreateInstance FAILED hr=%d nWidth=%d "
                      "nHeight=%d hWnd=%d",
                      hr, nWidth, nHeight, wnd);
        return hr;
    }

    hr = BuildGraph(source, BuildRequest{nWidth, nHeight, hWnd, wnd});

    // A failed build is torn down and, once, tried again with the GDI renderer.
    if (Failed(hr)) {
        ReelvLogError("reelv - CReelviewMgr::InitMgrInternal() FAILED hr=%d nWidth=%d nHeight=%d hWnd=%d",
                      hr, nWidth, nHeight, wnd);
        // Drops the local reference first, so that CleanupMgr's reset of m_pSource does not leave
        // the old source alive while the retry makes a new one.
        source.reset();
        CleanupMgr();
        if (!m_bGdiMode) {
            ReelvLogWarn("reelv < CReelviewMgr::InitMgrInternal() Init Filed. Try to use OBGDIRender. "
                         "hr=%d nWidth=%d nHeight=%d hWnd=%d",
                         hr, nWidth, nHeight, wnd);
            // Stays set for the life of the player: a later InitMgr goes straight to the GDI
            // renderer. It must be set before the call below, or a build that keeps failing would
            // recurse without end.
            m_bGdiMode = true;
            return InitMgrInternal(nWidth, nHeight, hWnd);
        }
    }
    ReelvLogInfo("reelv < CReelviewMgr::InitMgrInternal() hr=%d nWidth=%d nHeight=%d hWnd=%d", hr,
                 nWidth, nHeight, wnd);
    return hr;
}

// Runs the steps in a fixed order, each relying on the one before, and returns at the first that
// fails. Nothing is undone here; the members set so far tell CleanupMgr what to take down.
HRESULT CReelviewMgr::BuildGraph(const std::shared_ptr<CReelview>& source, const BuildRequest& req) {
    HRESULT step = CreateGraph(source, req);
    if (Failed(step)) {
        return step;
    }
    std::shared_ptr<CEvrRender> evr;
    step = AddRenderers(req, &evr);
    if (Failed(step)) {
        return step;
    }

    // The cast holds because the source's single pin is a CReelviewStream, which derives from
    // CReelOutputPin.
    auto* pin = static_cast<CReelOutputPin*>(GetFirstPin(source.get()));
    if (!pin) {
        ReelvLogError("reelv - CReelviewMgr::InitMgrInternal() GetOnlyPin2 pVideoPin == NULL "
                      "nWidth=%d nHeight=%d hWnd=%d",
                      req.nWidth, req.nHeight, req.wnd);
        return E_UNEXPECTED;
    }
    step = RenderSourcePin(pin, req);
    if (Failed(step)) {
        return step;
    }
    // Must come after the pin is rendered, as only then is it known whether the EVR got connected,
    // and before the search below, so that an idle EVR is no longer in the graph.
    DropUnconnectedEvr(&evr, req);

    std::shared_ptr<CReelFilter> renderer;
    step = FindRenderer(pin, req, &renderer);
    if (Failed(step)) {
        return step;
    }
    m_pRenderFilter = renderer;
    LogClsid("reelv - CReelviewMgr::InitMgrInternal() clsid == "
             "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
             renderer->ClassId());
    // Decided by the renderer really found, not by m_bEvrMode: the EVR may have been asked for and
    // dropped again. CleanupMgr reads this flag to choose how to take the window down.
    m_bUseEvr = GuidEquals(renderer->ClassId(), CLSID_EnhancedVideoRenderer);

    if (!m_bUseEvr) {
        step = AttachRendererWindow(req);
        if (Failed(step)) {
            return step;
        }
    }
    step = RunGraph(req);
    if (Failed(step)) {
        return step;
    }
    HRESULT result = ConnectGraphEvents(req);
    if (m_bUseEvr) {
        m_hVideoWnd = m_evrWnd.GetVideoWindow();
    } else {
        // Replaces the result of ConnectGraphEvents, so the outcome of the event hookup is
        // returned only when the EVR shows the picture.
        result = FindPictureWindow(renderer, req);
    }
    // Needs m_pRenderFilter set and its input pin connected, since the answer depends on the
    // format the two sides agreed on.
    const bool flip = CheckVideoNeedFlip();
    source->Stream()->SetFlip(flip);
    return result;
}

// Publishes the source and its stream, then creates the graph and adds the source to it. m_pSource
// owns the filter; m_pBallStream is a plain pointer into it and is valid only as long as the
// filter lives.
HRESULT CReelviewMgr::CreateGraph(const std::shared_ptr<CReelview>& source, const BuildRequest& req) {
    // The source's output pin is the stream.
    {
        // From here on GetDestBuffer can see the stream, so both members are set under the lock
        // that it takes.
        std::lock_guard<std::mutex> lock(m_streamMutex);
        m_pSource = source;
        m_pBallStream = source->Stream();
    }
    m_pFilterGraph.reset(new (std::nothrow) CReelGraph());
    if (!m_pFilterGraph) {
        ReelvLogError("reelv - CReelviewMgr::InitMgrInternal() QueryInterface CLSID_FilterGraph "
                      "FAILED hr=%d nWidth=%d nHeight=%d hWnd=%d",
                      E_OUTOFMEMORY, req.nWidth, req.nHeight, req.wnd);
        return E_OUTOFMEMORY;
    }
    const HRESULT added = m_pFilterGraph->AddFilter(source, "Reel View Filter");
    if (Failed(added)) {
        ReelvLogError("reelv - CReelviewMgr::InitMgrInternal() AddFilter Reel View Filter FAILED "
                      "hr=%d nWidth=%d nHeight=%d hWnd=%d",
                      added, req.nWidth, req.nHeight, req.wnd);
    }
    return added;
}

// In GDI mode the GDI renderer goes in alone, without the colour converter. Otherwise the
// converter is required, while the EVR is optional: if it cannot be made or added, the step still
// succeeds and rendering goes on with what the graph has.
HRESULT CReelviewMgr::AddRenderers(const BuildRequest& req, std::shared_ptr<CEvrRender>* evr) {
    if (m_bGdiMode) {
        return AddGdiRenderer();
    }
    const HRESULT step = AddColourConverter(req);
    if (Failed(step)) {
        return step;
    }
    if (m_bEvrMode) {
        *evr = AddEvrRenderer(req);
    }
    return step;
}

HRESULT CReelviewMgr::AddGdiRenderer() {
    ReelvLogInfo("reelv - CReelviewMgr::InitMgrInternal() use GDIRender to render");
    HRESULT step = S_OK;
    std::shared_ptr<CGDIRender> gdi = CGDIRender::CreateInstance(nullptr, &step);
    if (!gdi || Failed(step)) {
        ReelvLogError("reelv - CReelviewMgr::InitMgrInternal() CGDIRender::CreateInstance "
                      "FAILED pUnkGDIRender=%p hr=%d",
                      static_cast<void*>(gdi.get()), step);
        // Covers both ways to fail: an error code is passed on, and a null filter with a success
        // code becomes E_OUTOFMEMORY.
        return Failed(step) ? step : E_OUTOFMEMORY;
    }
    step = m_pFilterGraph->AddFilter(gdi, "RGB24Render");
    if (Failed(step)) {
        ReelvLogError("reelv - CReelviewMgr::InitMgrInternal() AddFilter GDI Render FAILED hr=%d", step);
    }
    return step;
}

HRESULT CReelviewMgr::AddColourConverter(const BuildRequest& req) {
    HRESULT step = S_OK;
    std::shared_ptr<CColourConverter> converter = CColourConverter::CreateInstance(&step);
    if (!converter) {
        ReelvLogError("reelv - CReelviewMgr::InitMgrInternal() QueryInterface CLSID_ColorSpace "
                      "FAILED hr=%d nWidth=%d nHeight=%d hWnd=%d",
                      step, req.nWidth, req.nHeight, req.wnd);
        return step;
    }
    step = m_pFilterGraph->AddFilter(converter, "ColorSpace");
    if (Failed(step)) {
        ReelvLogError("reelv - CReelviewMgr::InitMgrInternal() AddFilter ColorSpace FAILED "
                      "hr=%d nWidth=%d nHeight=%d hWnd=%d",
                      step, req.nWidth, req.nHeight, req.wnd);
    }
    return step;
}

// Null is returned only when the filter cannot be made. If its window does not open or the graph
// refuses it, the filter is still returned, and DropUnconnectedEvr later removes it and closes the
// window, as it has no connected pin.
std::shared_ptr<CEvrRender> CReelviewMgr::AddEvrRenderer(const BuildRequest& req) {
    HRESULT created = S_OK;
    std::shared_ptr<CEvrRender> evr = CEvrRender::CreateInstance(&created);
    if (!evr) {
        ReelvLogWarn("reelv - CReelviewMgr::InitMgrInternal() QueryInterface "
                     "CLSID_VideoRenderEVR FAILED hr=%d nWidth=%d nHeight=%d hWnd=%d",
                     created, req.nWidth, req.nHeight, req.wnd);
        return evr;
    }
    // Stands as the result when Open returns something other than 0 and AddFilter is not tried.
    HRESULT added = E_FAIL;
    if (m_evrWnd.Open(req.hWnd, evr.get(), req.nWidth, req.nHeight) == 0) {
        added = m_pFilterGraph->AddFilter(evr, "Video Renderer");
    }
    if (Succeeded(added)) {
        ReelvLogInfo("reelv - CReelviewMgr::InitMgrInternal() AddFilter VideoRenderEVR OK "
                     "hr=%d nWidth=%d nHeight=%d hWnd=%d",
                     added, req.nWidth, req.nHeight, req.wnd);
    } else {
        ReelvLogWarn("reelv - CReelviewMgr::InitMgrInternal() AddFilter VideoRenderEVR "
                     "FAILED hr=%d nWidth=%d nHeight=%d hWnd=%d",
                     added, req.nWidth, req.nHeight, req.wnd);
    }
    return evr;
}

HRESULT CReelviewMgr::RenderSourcePin(CReelOutputPin* pin, const BuildRequest& req) {
    ReelvLogInfo("reelv - CReelviewMgr::InitMgrInternal() m_pFilterGraph->Render(pVideoPin) begin");
    const HRESULT rendered = m_pFilterGraph->Render(pin);
    if (Failed(rendered)) {
        ReelvLogError("reelv - CReelviewMgr::InitMgrInternal() Render FAILED hr=%d nWidth=%d "
                      "nHeight=%d hWnd=%d",
                      rendered, req.nWidth, req.nHeight, req.wnd);
    } else {
        ReelvLogInfo("reelv - CReelviewMgr::InitMgrInternal() m_pFilterGraph->Render(pVideoPin) end");
    }
    return rendered;
}

// Gives up an EVR that rendering passed over. On return *evr is null if it was dropped and
// unchanged if it is connected.
void CReelviewMgr::DropUnconnectedEvr(std::shared_ptr<CEvrRender>* evr, const BuildRequest& req) {
    if (!*evr) {
        return;
    }
    // Only the result of the lookup counts here; the pin itself is not used.
    CReelPin* evrPin = nullptr;
    const HRESULT connected = GetConnectedInPin(evr->get(), &evrPin);
    if (Failed(connected)) {
        ReelvLogWarn("reelv - CReelviewMgr::InitMgrInternal() pEvrVideoRender GetConnectedInPin() "
                     "FAILED hr=%d nWidth=%d nHeight=%d hWnd=%d",
                     connected, req.nWidth, req.nHeight, req.wnd);
        // The order matters: the filter leaves the graph, then the window that was opened with a
        // plain pointer to it closes, and only then is this reference released.
        m_pFilterGraph->RemoveFilter(evr->get());
        m_evrWnd.Close();
        evr->reset();
    }
}

// Looks for a renderer in the graph and, if none is found, renders the pin once more and looks
// again. The error of the second attempt is the one returned.
HRESULT CReelviewMgr::FindRenderer(CReelOutputPin* pin, const BuildRequest& req,
                                   std::shared_ptr<CReelFilter>* renderer) {
    CReelGraph* graph = m_pFilterGraph.get();
    HRESULT step = FindVideoRenderer(graph, renderer);
    if (Succeeded(step)) {
        return step;
    }
    ReelvLogWarn("reelv - CReelviewMgr::InitMgrInternal() FindVideoRenderer(%p) FAILED hr=%d "
                 "nWidth=%d nHeight=%d hWnd=%d",
                 static_cast<void*>(graph), step, req.nWidth, req.nHeight, req.wnd);
    step = RenderSourcePin(pin, req);
    if (Failed(step)) {
        return step;
    }
    step = FindVideoRenderer(graph, renderer);
    if (Failed(step)) {
        ReelvLogError("reelv - CReelviewMgr::InitMgrInternal() FindVideoRenderer(%p) FAILED hr=%d "
                      "nWidth=%d nHeight=%d hWnd=%d",
                      static_cast<void*>(graph), step, req.nWidth, req.nHeight, req.wnd);
    }
    return step;
}

HRESULT CReelviewMgr::AttachRendererWindow(const BuildRequest& req) {
    // A renderer window of its own becomes a child of the host's.
    IReelVideoWindow* videoWindow = m_pFilterGraph->VideoWindow();
    if (!videoWindow) {
        ReelvLogError("reelv - CReelviewMgr::InitMgrInternal() QueryInterface IID_IVideoWindow "
                      "FAILED hr=%d nWidth=%d nHeight=%d hWnd=%d",
                      E_NOINTERFACE, req.nWidth, req.nHeight, req.wnd);
        return E_UNEXPECTED;
    }
    // Owner and child style are set before the window is made visible, so it first appears inside
    // the host's window and not as a top-level one.
    videoWindow->put_Owner(req.hWnd);
    videoWindow->put_MessageDrain(req.hWnd);
    videoWindow->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    videoWindow->put_Visible(true);
    return S_OK;
}

HRESULT CReelviewMgr::RunGraph(const BuildRequest& req) {
    const HRESULT run = m_pFilterGraph->Run();
    if (Failed(run)) {
        ReelvLogError("reelv - CReelviewMgr::InitMgrInternal() m_pMediaControl->Run() FAILED hr=%d "
                      "nWidth=%d nHeight=%d hWnd=%d",
                      run, req.nWidth, req.nHeight, req.wnd);
    }
    return run;
}

HRESULT CReelviewMgr::ConnectGraphEvents(const BuildRequest& req) {
    // Graph events to the notify window; the graph in the running-graph table.
    if (!m_hNotifyWnd) {
        // A fresh GUID text as the class name keeps the windows of several players apart.
        const std::string className = NewGuidText(true);
        m_hNotifyWnd = new (std::nothrow) CReelNotifyWindow(className, &CReelviewMgr::NotifyWindowProc);
        if (m_hNotifyWnd) {
            // NotifyWindowProc is static and has no object of its own; it finds this manager
            // through the property.
            m_hNotifyWnd->SetProp(kMgrProperty, this);
        }
    }
    CReelGraph* graph = m_pFilterGraph.get();
    // Without a window there is nothing to post to, so the step reports E_OUTOFMEMORY and leaves
    // the graph's notify target alone.
    const HRESULT result = m_hNotifyWnd ? graph->SetNotifyWindow(m_hNotifyWnd, WM_GRAPHNOTIFY) : E_OUTOFMEMORY;
    if (Failed(result)) {
        ReelvLogWarn("reelv - CReelviewMgr::InitMgrInternal() QueryInterface IID_IMediaEventEx "
                     "FAILED hr=%d nWidth=%d nHeight=%d hWnd=%d",
                     result, req.nWidth, req.nHeight, req.wnd);
    }
    // Done even when the event hookup failed. CleanupMgr needs the cookie to take the entry out
    // again.
    AddGraphToRot(graph, &m_dwRotCookie);
    return result;
}

// Asks the renderer for its overlay and the overlay for its window. m_hVideoWnd is written only
// when all of that succeeds, so a failure leaves it as it was.
HRESULT CReelviewMgr::FindPictureWindow(const std::shared_ptr<CReelFilter>& renderer, const BuildRequest& req) {
    // The window that shows the picture: the renderer's overlay window.
    CReelPin* renderPin = nullptr;
    HRESULT result = GetConnectedInPin(renderer.get(), &renderPin);
    if (Failed(result)) {
        ReelvLogError("reelv - CReelviewMgr::InitMgrInternal() GetConnectedInPin() FAILED hr=%d "
                      "nWidth=%d nHeight=%d hWnd=%d",
                      result, req.nWidth, req.nHeight, req.wnd);
        return result;
    }
    IReelOverlay* overlay = renderer->GetOverlay();
    if (!overlay) {
        result = E_NOINTERFACE;
        ReelvLogError("reelv - CReelviewMgr::InitMgrInternal() pRenderPin->QueryInterface() "
                      "FAILED hr=%d nWidth=%d nHeight=%d hWnd=%d",
                      result, req.nWidth, req.nHeight, req.wnd);
        return result;
    }
    QWidget* window = nullptr;
    result = overlay->GetWindowHandle(&window);
    if (Failed(result)) {
        ReelvLogError("reelv - CReelviewMgr::InitMgrInternal() pOverlay->GetWindowHandle() "
                      "FAILED hr=%d nWidth=%d nHeight=%d hWnd=%d",
                      result, req.nWidth, req.nHeight, req.wnd);
        return result;
    }
    m_hVideoWnd = window;
    return result;
}

// Tells whether frames must be turned upside down for the renderer, going by the subtype of its
// input connection. RGB565, RGB555 and RGB8 need it; another subtype, such as RGB32, does not.
// Without a renderer, a connected pin or a media type the answer is false.
bool CReelviewMgr::CheckVideoNeedFlip() {
    if (!m_pRenderFilter) {
        return false;
    }
    CReelPin* pin = nullptr;
    ReelMediaType mt;
    // The pin is touched only after the lookup succeeded, because the second test is skipped when
    // the first one fails.
    if (Failed(GetConnectedInPin(m_pRenderFilter.get(), &pin)) || Failed(pin->ConnectionMediaType(&mt))) {
        return false;
    }
    LogClsid("reelv - CReelviewMgr::CheckVideoNeedFlip() type.subtype clsid == "
             "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
             mt.subtype);
    const bool flip = GuidEquals(mt.subtype, MEDIASUBTYPE_RGB565) ||
                      GuidEquals(mt.subtype, MEDIASUBTYPE_RGB555) ||
                      GuidEquals(mt.subtype, MEDIASUBTYPE_RGB8);
    // Both the log line and the comparison read the subtype before the type is freed.
    FreeMediaType(mt);
    if (flip) {
        ReelvLogInfo("reelv - CReelviewMgr::CheckVideoNeedFlip() need flip!!!");
    } else {
        ReelvLogInfo("reelv - CReelviewMgr::CheckVideoNeedFlip() NOT need flip!!!");
    }
    return flip;
}

// Does nothing when no window exists, so CleanupMgr can call it at each stage of a build.
void CReelviewMgr::DestroyNotifyWindow() {
    if (!m_hNotifyWnd) {
        return;
    }
    // No event may be posted to the window once it starts to go.
    if (m_pFilterGraph) {
        m_pFilterGraph->SetNotifyWindow(nullptr, 0);
    }
    delete m_hNotifyWnd;
    m_hNotifyWnd = nullptr;
}

// Takes the display down in the reverse direction of control: events first, then the window, the
// stream, the graph and last the source. Each part is checked before use, so it can run after a
// partial build, on a player with no display, or twice in a row.
int32_t CReelviewMgr::CleanupMgr() {
    ReelvLogInfo("reelv > CReelviewMgr::CleanupMgr()");
    // Goes first because the window needs the graph to detach from it and holds a property that
    // points back to this manager.
    DestroyNotifyWindow();
    if (m_pFilterGraph) {
        // A renderer window of its own was made a child of the host's window by
        // AttachRendererWindow; it is hidden and handed back before the graph goes. The EVR draws
        // in m_evrWnd, which is closed further down.
        if (!m_bUseEvr) {
            IReelVideoWindow* videoWindow = m_pFilterGraph->VideoWindow();
            if (!videoWindow) {
                ReelvLogError("reelv - CReelviewMgr::CleanupMgr() QueryInterface IID_IVideoWindow FAILED hr=%d",
                              E_NOINTERFACE);
            } else {
                videoWindow->put_Visible(false);
                videoWindow->put_AutoShow(false);
                videoWindow->put_Owner(nullptr);
            }
        }
        // Must happen while the graph still exists, so the table does not keep an entry for a
        // graph that is gone.
        RemoveGraphFromRot(m_dwRotCookie);
        m_dwRotCookie = 0;
        if (CReelviewStream* stream = Stream()) {
            // The streaming thread may be waiting for the host to commit a frame. The stop signal
            // ends that wait, so that stopping the graph below does not depend on another Commit.
            stream->PleaseStop();
        }
        m_pFilterGraph->Stop();
        m_hVideoWnd.clear();
        m_evrWnd.Close();
        ReelvLogInfo("reelv - CReelviewMgr::CleanupMgr() SAFE_RELEASE(m_pRenderFilter)");
        m_pRenderFilter.reset();
    }
    {
        // Taking the lock waits out a GetDestBuffer or CommitDestBuffer in progress; later calls
        // find null. This must come before m_pSource is reset, which can destroy the stream they
        // use.
        std::lock_guard<std::mutex> lock(m_streamMutex);
        m_pBallStream = nullptr;
    }
    if (m_pFilterGraph) {
        ReelvLogInfo("reelv - CReelviewMgr::CleanupMgr() SAFE_RELEASE(m_pFilterGraph");
        // The graph goes before the source reference below, so the stream outlives the graph it
        // was connected in.
        m_pFilterGraph.reset();
    }
    m_pSource.reset();
    m_bUseEvr = false;
    ReelvLogInfo("reelv < CReelviewMgr::CleanupMgr()");
    return 0;
}

// Returns 1 when there is no display and 0 otherwise. The stream gets its signal before the graph
// changes state, both for play and for pause.
int CReelviewMgr::Play(int bRun) {
    if (!m_pFilterGraph) {
        return 1;
    }
    CReelviewStream* stream = Stream();
    if (bRun) {
        if (stream) {
            stream->PleaseStart();
        }
        m_pFilterGraph->Run();
    } else {
        if (stream) {
            stream->PleasePause();
        }
        m_pFilterGraph->Pause();
    }
    return 0;
}

// A return of 0 means only that a stream exists. When no sample waits for a frame, the buffer is
// null and the size 0, so the host must test the pointer before writing. Either out pointer may be
// null. The lock is held through GetPending, so CleanupMgr cannot release the stream in the middle
// of the call.
int CReelviewMgr::GetDestBuffer(uint8_t** ppBuffer, int* pSize) {
    std::lock_guard<std::mutex> lock(m_streamMutex);
    if (!m_pBallStream) {
        if (ppBuffer) {
            *ppBuffer = nullptr;
        }
        if (pSize) {
            *pSize = 0;
        }
        ReelvLogWarn("reelv  CReelviewMgr::GetDestBuffer m_pBallStream == NULL");
        return 1;
    }
    int size = 0;
    uint8_t* buffer = m_pBallStream->GetPending(&size);
    if (ppBuffer) {
        *ppBuffer = buffer;
    }
    if (pSize) {
        *pSize = size;
    }
    return 0;
}

int CReelviewMgr::CommitDestBuffer() {
    std::lock_guard<std::mutex> lock(m_streamMutex);
    if (m_pBallStream) {
        // Hands the filled buffer back to the streaming thread for delivery. With no stream the
        // call does nothing, so a commit that arrives after cleanup is harmless to the caller.
        m_pBallStream->Commit();
    }
    return 0;
}

int32_t CReelviewMgr::Reserved(void*, void*) { return E_NOTIMPL; }

// Frames per second as measured by the renderer, or 0 when there is no display or the renderer
// offers no figure.
double CReelviewMgr::GetFrameRate() {
    if (!m_pRenderFilter || !m_pFilterGraph) {
        REELV_ASSERT_FAILED(kAssertFile, "m_pRenderFilter && m_pFilterGraph");
        return 0;
    }
    if (IReelQualProp* qualProp = m_pRenderFilter->GetQualProp()) {
        int avgFrameRate = 0;
        if (Succeeded(qualProp->get_AvgFrameRate(&avgFrameRate))) {
            // The property counts in hundredths: 2997 becomes 29.97. Dividing by 100.0 and not 100
            // keeps the fraction.
            return avgFrameRate / 100.0;
        }
    }
    ReelvLogWarn("reelv - CReelviewMgr::GetFrameRate() QueryInterface IID_IQualProp FAILED hr=%d",
                 E_NOINTERFACE);
    // No renderer here offers the basic-video face either.
    ReelvLogError("reelv - CReelviewMgr::GetFrameRate() QueryInterface IID_IBasicVideo FAILED hr=%d",
                  E_NOINTERFACE);
    return 0;
}

QWidget* CReelviewMgr::GetVideoWindow() { return m_hVideoWnd.data(); }

HRESULT CReelviewMgr::OnGraphNotify() {
    if (!m_pFilterGraph) {
        // A notification can still be handled when no graph exists; there is then no queue to
        // read.
        return E_POINTER;
    }
    long code = 0;
    intptr_t param1 = 0;
    intptr_t param2 = 0;
    // One message may stand for several queued events, so the queue is read until GetEvent no
    // longer returns S_OK.
    while (m_pFilterGraph->GetEvent(&code, &param1, &param2) == S_OK) {
        ReelvLogInfo("reelv - CReelviewMgr::OnGraphNotify() evCode=%ld", code);
        if (code == EC_VMR_RENDERDEVICE_SET) {
            // A renderer that has just set its device may use another format than at build time,
            // so the flip is worked out again and passed to the stream.
            const bool flip = CheckVideoNeedFlip();
            if (CReelviewStream* stream = Stream()) {
                stream->SetFlip(flip);
            }
        }
    }
    return 0;
}

// Turns the posted WM_GRAPHNOTIFY into a call on the manager stored by ConnectGraphEvents. The
// message only says that events wait; OnGraphNotify fetches them from the graph. Other messages
// are ignored with 0.
intptr_t CReelviewMgr::NotifyWindowProc(CReelNotifyWindow* window, uint32_t message, uintptr_t,
                                        intptr_t) {
    if (message == WM_GRAPHNOTIFY) {
        auto* mgr = static_cast<CReelviewMgr*>(window->GetProp(kMgrProperty));
        if (!mgr) {
            REELV_ASSERT_FAILED(kAssertFile, "pMgr");
            return 0;
        }
        mgr->OnGraphNotify();
        return 0;
    }
    return 0;
}
