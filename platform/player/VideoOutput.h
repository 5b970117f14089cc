#pragma once

// The picture of an AVPlayer: mpv renders each frame in software, on a render
// thread of this object, into an image of the widget's size (aspect kept,
// black bars), which the widget paints. The widget is a plain QWidget, so
// grab() and any X server see what plays. After a file ends its last picture
// stays; a new file starts from black.
// Construction, attaching and the widget belong to the GUI thread.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <atomic>

#include "common/Worker.h"

struct mpv_handle;
struct mpv_render_context;

// Sets the pad byte of each pixel of a 32-bit bgr0 picture (rows stride
// bytes apart) to 0xff, as QImage::Format_RGB32 wants it.
void OpaquePadBytes(uchar* pixels, int width, int height, size_t stride);

class VideoOutputWidget : public QWidget {
    Q_OBJECT
public:
    explicit VideoOutputWidget(QWidget* parent = nullptr);
    // The last picture handed over; null when black.
    QImage frame() const { return m_frame; }

signals:
    void resized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class VideoOutput;
    QImage m_frame;
};

class VideoOutput : public QObject {
    Q_OBJECT
public:
    explicit VideoOutput(QObject* parent = nullptr);
    ~VideoOutput() override;

    // The widget that shows the picture; the caller may reparent it. Deleted
    // with this object unless deleted before.
    QWidget* widget() const { return m_widget; }

signals:
    // A new picture is in the widget.
    void frameShown();

private:
    friend class AVPlayer;
    // Called by the player: binds mpv's render context to this output
    // (before any file is loaded) or, with null, frees it.
    bool Attach(mpv_handle* mpv);
    void Detach();
    // Black until the next frame.
    void Clear();
    // Frames rendered until now are not shown (the picture stays until the
    // next frame).
    void DropRendered() { ++m_epoch; }

    void RenderLoop();
    static void OnUpdate(void* self);

    QPointer<VideoOutputWidget> m_widget;
    mpv_render_context* m_render = nullptr;
    Worker m_thread;  // "player-render": woken by mpv's updates and resizes
    std::atomic<int> m_width{0}, m_height{0};
    // Frames rendered before the last Clear are dropped.
    std::atomic<unsigned> m_epoch{0};
};
