#pragma once

// The library's own renderer, drawn with QPainter into a widget of its own
// (CGDIWindow). It is the renderer of the "GDI" mode and the one a failed
// build falls back to. The widget starts as a top-level window and becomes a
// child of the host's widget through its video-window face.

#include <atomic>
#include <memory>

#include <QPointer>
#include <QWidget>

#include "media/playback/ReelRenderer.h"

class CGDIRender;

class CGDIWindow : public QWidget {
public:
    explicit CGDIWindow(CGDIRender* renderer);

    void SetMessageDrain(QWidget* drain) { m_drain = drain; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    CGDIRender* m_renderer;
    QPointer<QWidget> m_drain;
};

class CGDIInputPin : public CReelRendererInputPin, public IReelOverlay {
public:
    CGDIInputPin(CGDIRender* renderer, const char* name);
    // The renderer's window; E_HANDLE when it has none.
    HRESULT GetWindowHandle(QWidget** window) override;
};

class CGDIRender : public CReelVideoRenderer, public IReelVideoWindow {
public:
    // GUI thread with a QApplication; E_UNEXPECTED elsewhere, E_OUTOFMEMORY
    // when the objects cannot be made. outer is not supported and must be null.
    static std::shared_ptr<CGDIRender> CreateInstance(void* outer, HRESULT* phr);
    ~CGDIRender() override;

    IReelVideoWindow* GetVideoWindow() override { return this; }
    IReelOverlay* GetOverlay() override { return static_cast<CGDIInputPin*>(m_inputPin.get()); }

    HRESULT CheckMediaType(const ReelMediaType* mt) override;
    HRESULT SetMediaType(const ReelMediaType* mt) override;
    HRESULT CompleteConnect(CReelPin* peer) override;
    HRESULT BreakConnect() override;

    HRESULT put_Owner(QWidget* owner) override;
    HRESULT put_MessageDrain(QWidget* drain) override;
    HRESULT put_WindowStyle(long style) override;
    HRESULT put_Visible(bool visible) override;
    HRESULT put_AutoShow(bool autoShow) override;

    CGDIWindow* Window() const { return m_window.data(); }
    // The bitmap header of the last drawn sample.
    BitmapInfoHeader LastDrawHeader();

    // The window's repaint: the kept picture while running or paused, else plain.
    void Repaint(QPainter& painter, const QRect& client);
    void OnWindowClosed();

protected:
    void DoRenderSample(CMediaSample* sample) override;
    void OnStateChanged(FilterState from, FilterState to) override;

private:
    CGDIRender();

    QPointer<CGDIWindow> m_window;
    std::atomic<bool> m_bHasWindow{false};
    VideoInfoHeader m_vih;
    int m_iSourceWidth = 0;
    int m_iSourceHeight = 0;
    BitmapInfoHeader m_bmi;
    BitmapInfoHeader m_lastDraw;
    bool m_bTypeSet = false;
    bool m_bAutoShow = true;
};
