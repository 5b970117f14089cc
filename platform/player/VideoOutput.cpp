/*
 * Renders mpv's picture in software on a thread of its own and hands each frame to the GUI thread,
 * where the widget paints it. mpv's update callback only wakes that thread; RenderLoop then asks
 * mpv whether a frame is due, draws it into a fresh buffer and queues it to the widget. The two
 * threads share the atomic size and the epoch, which marks frames that went stale on their way.
 */
#include "platform/player/VideoOutput.h"

#include <mpv/client.h>
#include <mpv/render.h>

#include <QPainter>

#include <cstdlib>

void OpaquePadBytes(uchar* pixels, int width, int height, size_t stride) {
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<quint32*>(pixels + size_t(y) * stride);
        for (int x = 0; x < width; ++x) row[x] |= 0xff000000u;
    }
}

VideoOutputWidget::VideoOutputWidget(QWidget* parent) : QWidget(parent) {
    // Qt no longer clears the widget first, so paintEvent has to cover the whole of it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void VideoOutputWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_frame.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    if (m_frame.size() == size()) {
        painter.drawImage(0, 0, m_frame);
    } else {
        // Until the next frame of the new size arrives.
        painter.fillRect(rect(), Qt::black);
        painter.drawImage(rect(), m_frame);
    }
}

void VideoOutputWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    emit resized();
}

VideoOutput::VideoOutput(QObject* parent) : QObject(parent), m_widget(new VideoOutputWidget) {
    // Copied into atomics because the render thread must not ask the widget, which belongs to the
    // GUI thread.
    m_width = m_widget->width();
    m_height = m_widget->height();
    connect(m_widget, &VideoOutputWidget::resized, this, [this]() {
        m_width = m_widget->width();
        m_height = m_widget->height();
        m_thread.Wake();
    });
}

VideoOutput::~VideoOutput() {
    Detach();
    delete m_widget.data();
}

bool VideoOutput::Attach(mpv_handle* mpv) {
    Detach();
    if (!mpv) return false;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_create(&m_render, mpv, params) < 0) {
        m_render = nullptr;
        return false;
    }
    if (!m_thread.Start("player-render", [this] { RenderLoop(); })) {
        mpv_render_context_free(m_render);
        m_render = nullptr;
        return false;
    }
    mpv_render_context_set_update_callback(m_render, &VideoOutput::OnUpdate, this);
    return true;
}

// The callback goes first so that mpv wakes nobody any more, and the join comes before the free
// because RenderLoop uses m_render without a lock.
void VideoOutput::Detach() {
    if (!m_render) return;
    mpv_render_context_set_update_callback(m_render, nullptr, nullptr);
    m_thread.RequestStop();
    m_thread.Join();
    mpv_render_context_free(m_render);
    m_render = nullptr;
}

void VideoOutput::Clear() {
    // Frames already queued to the GUI thread carry the old epoch and are refused; otherwise one
    // of them could replace the black.
    ++m_epoch;
    if (!m_widget) return;
    m_widget->m_frame = QImage();
    m_widget->update();
}

// Runs on a thread of mpv's choosing, where its render API must not be called, hence the mere
// wake.
void VideoOutput::OnUpdate(void* self) { static_cast<VideoOutput*>(self)->m_thread.Wake(); }

void VideoOutput::RenderLoop() {
    while (!m_thread.WaitForWake()) {
        const uint64_t flags = mpv_render_context_update(m_render);
        if (!(flags & MPV_RENDER_UPDATE_FRAME)) continue;
        const int w = m_width, h = m_height;
        if (w <= 0 || h <= 0) continue;
        // Taken before rendering, so that a Clear in the meantime outdates this frame.
        const unsigned epoch = m_epoch;
        // Rows and pointer 64-byte aligned, as mpv's fast paths want them.
        size_t stride = (size_t(w) * 4 + 63) & ~size_t(63);
        // At a width of 641 a row has 2564 bytes of pixels and a stride of 2624.
        void* pixels = nullptr;
        if (posix_memalign(&pixels, 64, stride * size_t(h)) != 0) continue;
        int size[2] = {w, h};
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_SW_SIZE, size},
            {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("bgr0")},
            {MPV_RENDER_PARAM_SW_STRIDE, &stride},
            {MPV_RENDER_PARAM_SW_POINTER, pixels},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        if (mpv_render_context_render(m_render, params) < 0) {
            free(pixels);
            continue;
        }
        // bgr0 is QImage's RGB32 on a little-endian machine, but mpv leaves
        // the pad byte 0 where RGB32 wants 0xff: painted into a window with
        // an alpha channel the picture would be see-through.
        OpaquePadBytes(static_cast<uchar*>(pixels), w, h, stride);
        // The image frees the buffer.
        QImage frame(static_cast<uchar*>(pixels), w, h, int(stride), QImage::Format_RGB32,
                     [](void* p) { free(p); }, pixels);
        QPointer<VideoOutputWidget> target = m_widget;
        if (!target) continue;
        QMetaObject::invokeMethod(
            target.data(),
            [this, target, frame, epoch]() {
                if (!target || epoch != m_epoch) return;
                target->m_frame = frame;
                target->update();
                emit frameShown();
            },
            Qt::QueuedConnection);
    }
}
