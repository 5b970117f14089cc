#pragma once

// The renderer of the "EVR" mode: pictures drawn through OpenGL into a
// QOpenGLWidget child of the host's widget. The renderer (CEvrRender) keeps
// the picture and offers a display control; the window (CEvrVideoRenderWnd)
// creates the widget and hands it to that control. Without a usable OpenGL
// context the renderer cannot be made, and the player goes on without it.

#include <memory>

#include <QOpenGLWidget>
#include <QPointer>
#include <QRect>

#include "media/playback/ReelRenderer.h"

struct MFVideoNormalizedRect {
    float left = 0;
    float top = 0;
    float right = 1;
    float bottom = 1;
};

constexpr int MFVideoARMode_None = 0;
constexpr int MFVideoARMode_PreservePicture = 1;

// Where in its window the renderer's picture goes. GUI thread.
class CEvrDisplayControl {
public:
    explicit CEvrDisplayControl(std::shared_ptr<CReelFrameStore> frames) : m_frames(std::move(frames)) {}

    HRESULT SetVideoWindow(QWidget* window);
    QWidget* GetVideoWindow() const { return m_window.data(); }
    HRESULT SetVideoPosition(const MFVideoNormalizedRect* source, const QRect* dest);
    HRESULT GetVideoPosition(MFVideoNormalizedRect* source, QRect* dest) const;
    HRESULT SetAspectRatioMode(int mode);
    int GetAspectRatioMode() const { return m_mode; }
    // Schedules a repaint of the video window.
    HRESULT RepaintVideo();
    // From the video window's paint.
    void PaintVideo(QPainter& painter, const QRect& client);

private:
    std::shared_ptr<CReelFrameStore> m_frames;
    QPointer<QWidget> m_window;
    MFVideoNormalizedRect m_source;
    QRect m_dest;
    bool m_bDestSet = false;
    int m_mode = MFVideoARMode_PreservePicture;
};

class CEvrRender : public CReelVideoRenderer {
public:
    // GUI thread. E_UNEXPECTED off the GUI thread; E_FAIL when no OpenGL
    // context can be made current here.
    static std::shared_ptr<CEvrRender> CreateInstance(HRESULT* phr);

    // The display control (the render service); null when not offered.
    std::shared_ptr<CEvrDisplayControl> GetDisplayControl() const { return m_control; }

    HRESULT CheckMediaType(const ReelMediaType* mt) override;

protected:
    void DoRenderSample(CMediaSample* sample) override;

private:
    CEvrRender();
    std::shared_ptr<CEvrDisplayControl> m_control;
};

class CEvrVideoRenderWnd;

// The window the renderer draws in: its paint and size go to the owner's control.
class CEvrVideoWidget : public QOpenGLWidget {
public:
    explicit CEvrVideoWidget(QWidget* parent);

protected:
    void paintGL() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CEvrVideoRenderWnd* Owner() const;
};

class CEvrVideoRenderWnd {
public:
    CEvrVideoRenderWnd() = default;
    ~CEvrVideoRenderWnd() { Close(); }
    CEvrVideoRenderWnd(const CEvrVideoRenderWnd&) = delete;
    CEvrVideoRenderWnd& operator=(const CEvrVideoRenderWnd&) = delete;

    // 0, or -1 (logged) when the window or the control cannot be had.
    int Open(QWidget* hParent, CReelFilter* pEvr, int nWidth, int nHeight);
    void Close();
    QWidget* GetVideoWindow() const { return m_hVideoWnd.data(); }
    CEvrDisplayControl* VideoControl() const { return m_pVideoControl.get(); }

    // The whole picture into the whole client area, unless the area is absurd.
    void AdjustVideoControlPosition();

private:
    bool EvrVideoCreateWindow(QWidget* hParent, int nWidth, int nHeight);

    QPointer<CEvrVideoWidget> m_hVideoWnd;
    std::shared_ptr<CEvrDisplayControl> m_pVideoControl;
};
