#pragma once

// Base of the player's video renderers: one input pin, the state a paused
// renderer holds the stream in, the picture it keeps for repaints, and the
// frame-rate figure. Widgets belong to the GUI thread: samples arrive on the
// streaming thread, which only stores the picture and posts a repaint.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include <QImage>
#include <QObject>
#include <QRect>

#include "common/WCritSec.h"
#include "media/playback/ReelGraph.h"

class QPainter;

// The picture a renderer shows, shared with the widget that paints it. Any thread.
class CReelFrameStore {
public:
    // Keeps the sample's picture: RGB24 rows bottom first, RGB32 rows top
    // first, width x bytes-per-pixel apart. False (picture unchanged) when
    // the type is neither or the sample is too short for it.
    bool Store(const CMediaSample& sample, const ReelMediaType& mt);
    void Clear();
    bool HasFrame() const;
    QSize FrameSize() const;
    // Draws the part source (normalized 0..1) of the picture scaled into
    // target. False when there is no picture.
    bool Paint(QPainter& painter, const QRectF& target, const QRectF& source = QRectF(0, 0, 1, 1)) const;
    // A copy of the picture (tests and diagnostics).
    QImage Snapshot() const;

private:
    mutable std::mutex m_mutex;
    QImage m_image;  // RGB32, top row first
    bool m_hasFrame = false;
};

class CReelVideoRenderer;

class CReelRendererInputPin : public CReelInputPin {
public:
    CReelRendererInputPin(CReelVideoRenderer* renderer, const char* name);

    HRESULT CheckMediaType(const ReelMediaType* mt) override;
    HRESULT SetMediaType(const ReelMediaType* mt) override;
    HRESULT CompleteConnect(CReelPin* peer) override;
    HRESULT BreakConnect() override;
    HRESULT Receive(CMediaSample* sample) override;
    HRESULT EndOfStream() override;

protected:
    CReelVideoRenderer* m_renderer;
};

class CReelVideoRenderer : public CReelFilter, public IReelQualProp {
public:
    explicit CReelVideoRenderer(const plat::Guid& clsid);
    ~CReelVideoRenderer() override;

    int GetPinCount() override { return 1; }
    CReelPin* GetPin(int index) override { return index == 0 ? m_inputPin.get() : nullptr; }
    IReelQualProp* GetQualProp() override { return this; }
    HRESULT get_AvgFrameRate(int* avgFrameRate) override;

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run() override;

    // Connection, from the input pin. Graph thread.
    virtual HRESULT CheckMediaType(const ReelMediaType* mt) = 0;
    virtual HRESULT SetMediaType(const ReelMediaType* mt);
    virtual HRESULT CompleteConnect(CReelPin* peer);
    virtual HRESULT BreakConnect();

    // Streaming thread. While paused the sample is shown and the call returns
    // only once the renderer runs (S_OK) or stops (VFW_E_WRONG_STATE).
    HRESULT Receive(CMediaSample* sample);
    HRESULT EndOfStream();

    const std::shared_ptr<CReelFrameStore>& Frames() const { return m_frames; }
    CReelRendererInputPin* InputPin() const { return m_inputPin.get(); }

protected:
    // Streaming thread, under the renderer lock.
    virtual void DoRenderSample(CMediaSample* sample) = 0;
    // Graph thread, after the state changed.
    virtual void OnStateChanged(FilterState from, FilterState to);
    // Runs fn later on the GUI thread; dropped when the renderer goes first.
    void PostToGui(std::function<void()> fn);

    std::unique_ptr<CReelRendererInputPin> m_inputPin;
    std::shared_ptr<CReelFrameStore> m_frames = std::make_shared<CReelFrameStore>();
    ReelMediaType m_connectedType;
    WCritSec m_rendererLock;

private:
    HRESULT ChangeState(FilterState to);

    std::condition_variable m_stateCond;  // with m_stateMutex
    QObject m_guiContext;
    uint64_t m_streamStartMs = 0;
    uint64_t m_framesDrawn = 0;
};
