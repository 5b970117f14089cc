#pragma once

// The player behind IReelview: builds a graph of the push source and a
// renderer for frames of a given size inside the host's widget, runs it, and
// lets the host write each frame into the buffer of the next sample.
//
// Renderer by the "video_render" setting of "obset.dat" beside the program:
// 0 "EVR" mode (colour converter and the OpenGL renderer), 1 (colour
// converter and whatever the graph finds: there is no system renderer here,
// so this build fails and falls back), 2 "GDI" mode (the QPainter renderer).
// A build that fails in another mode is torn down and retried in GDI mode.
//
// Threads: InitMgr, CleanupMgr, Play, GetFrameRate, GetVideoWindow and the
// notify window on the GUI thread; GetDestBuffer / CommitDestBuffer on any.

#include <atomic>
#include <memory>
#include <mutex>

#include <QPointer>
#include <QWidget>

#include "IReelview.h"
#include "media/playback/EvrRender.h"
#include "media/playback/ReelGraph.h"

class CReelview;
class CReelviewStream;
class CReelNotifyWindow;

class CReelviewMgr : public IReelview {
public:
    CReelviewMgr();
    ~CReelviewMgr() override;
    CReelviewMgr(const CReelviewMgr&) = delete;
    CReelviewMgr& operator=(const CReelviewMgr&) = delete;

    int32_t QueryInterface(const plat::Guid& iid, void** ppv) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    int32_t InitMgr(int nWidth, int nHeight, QWidget* hWnd) override;
    int32_t CleanupMgr() override;
    int Play(int bRun) override;
    int GetDestBuffer(uint8_t** ppBuffer, int* pSize) override;
    int CommitDestBuffer() override;
    int32_t Reserved(void* p1, void* p2) override;
    double GetFrameRate() override;
    QWidget* GetVideoWindow() override;

    // Players alive in the process.
    static int LiveCount();

    // Introspection for tests of the library.
    bool EvrInUse() const { return m_bUseEvr; }
    bool GdiMode() const { return m_bGdiMode; }
    bool EvrMode() const { return m_bEvrMode; }
    CReelGraph* Graph() const { return m_pFilterGraph.get(); }
    CReelFilter* RenderFilter() const { return m_pRenderFilter.get(); }
    CReelviewStream* Stream();

    HRESULT OnGraphNotify();

private:
    // What one build is for, with the host window as its logs give it.
    struct BuildRequest {
        int nWidth;
        int nHeight;
        QWidget* hWnd;
        int wnd;
    };

    HRESULT InitMgrInternal(int nWidth, int nHeight, QWidget* hWnd);
    // The steps of one build, in order; each logs its own failure.
    HRESULT BuildGraph(const std::shared_ptr<CReelview>& source, const BuildRequest& req);
    HRESULT CreateGraph(const std::shared_ptr<CReelview>& source, const BuildRequest& req);
    // The renderer of the mode; *evr is the EVR added, if any.
    HRESULT AddRenderers(const BuildRequest& req, std::shared_ptr<CEvrRender>* evr);
    HRESULT AddGdiRenderer();
    HRESULT AddColourConverter(const BuildRequest& req);
    // Null when the EVR cannot be made; one that could not be added is still
    // returned (both are warnings, not failures).
    std::shared_ptr<CEvrRender> AddEvrRenderer(const BuildRequest& req);
    HRESULT RenderSourcePin(CReelOutputPin* pin, const BuildRequest& req);
    void DropUnconnectedEvr(std::shared_ptr<CEvrRender>* evr, const BuildRequest& req);
    // Renders the pin once more when the graph holds no renderer yet.
    HRESULT FindRenderer(CReelOutputPin* pin, const BuildRequest& req, std::shared_ptr<CReelFilter>* renderer);
    HRESULT AttachRendererWindow(const BuildRequest& req);
    HRESULT RunGraph(const BuildRequest& req);
    // Failures are warnings; the result is still what the build returns in EVR use.
    HRESULT ConnectGraphEvents(const BuildRequest& req);
    HRESULT FindPictureWindow(const std::shared_ptr<CReelFilter>& renderer, const BuildRequest& req);
    bool CheckVideoNeedFlip();
    static intptr_t NotifyWindowProc(CReelNotifyWindow* window, uint32_t message, uintptr_t wParam,
                                     intptr_t lParam);
    void DestroyNotifyWindow();

    std::atomic<uint32_t> m_cRef{0};

    CReelNotifyWindow* m_hNotifyWnd = nullptr;
    std::mutex m_streamMutex;  // guards m_pBallStream against CleanupMgr on another thread
    CReelviewStream* m_pBallStream = nullptr;
    std::shared_ptr<CReelview> m_pSource;  // keeps the stream alive until it is forgotten
    std::unique_ptr<CReelGraph> m_pFilterGraph;
    std::shared_ptr<CReelFilter> m_pRenderFilter;
    int m_nVideoWidth = 0;
    int m_nVideoHeight = 0;
    QPointer<QWidget> m_hWnd;
    uint32_t m_dwRotCookie = 0;
    QPointer<QWidget> m_hVideoWnd;
    CEvrVideoRenderWnd m_evrWnd;
    bool m_bUseEvr = false;
    bool m_bEvrMode = false;
    bool m_bGdiMode = false;
};
