/*
 * Queues camera frames and sound blocks and draws the frames on a thread of its own, paced by a
 * time budget and by the stamp of the last sound block taken. Pushes fill two separately locked
 * queues; RenderLoop wakes for each cycle, RenderDue takes the frames that are due, and
 * RenderVideoFrame converts, scales and posts them to the receiver. FrontAudio moves the sound
 * stamp on, which in turn frees waiting frames. The stop flag ends the loop and is cleared only by
 * StartRendering.
 */
#include "app/camera/IPCameraFeed.h"

#include <QObject>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "app/camera/CameraWidgetRules.h"
#include "common/MyBufferMgr.h"

namespace {

uint32_t MilliTicks() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

template <typename Queue>
void PushDroppingOldest(Queue& queue, CIPCameraFeed::Block block) {
    if (queue.size() >= static_cast<size_t>(CIPCameraFeed::kQueueLimit)) queue.pop_front();
    queue.push_back(std::move(block));
}

}  // namespace

CIPCameraFeed::CIPCameraFeed(QObject* receiver, std::function<void(const QImage&)> show)
    : m_receiver(receiver), m_show(std::move(show)) {}

// The release thread is joined first because it calls StopRendering itself. The frame buffer goes
// last: the render thread writes into it until it is joined.
CIPCameraFeed::~CIPCameraFeed() {
    JoinRelease();
    StopRendering();
    AlignedFree16(m_frameBuffer);
}

void CIPCameraFeed::SetStopped() {
    m_stop = true;
    m_render.RequestStop();
}

void CIPCameraFeed::EnsureFrameBuffer() {
    if (!m_frameBuffer) m_frameBuffer = static_cast<uint8_t*>(AlignedMalloc16(kFrameBufferBytes));
}

void CIPCameraFeed::StartRendering() {
    std::lock_guard<std::mutex> lock(m_renderOwner);
    EnsureFrameBuffer();
    // A thread of an earlier open has seen the stop flag by now.
    m_render.RequestStop();
    m_render.Join();
    // Cleared only after the join. Cleared earlier, the old thread could miss the stop and keep
    // looping while the join waits for it.
    m_stop = false;
    m_render.Start("ipcam-render", [this] { RenderLoop(); });
}

void CIPCameraFeed::StopRendering() {
    std::lock_guard<std::mutex> lock(m_renderOwner);
    SetStopped();
    m_render.Join();
}

void CIPCameraFeed::Release(std::function<void()> waitCamera) {
    m_release.Start("ipcam-release", [this, waitCamera = std::move(waitCamera)] {
        waitCamera();
        // A first frame's size reported during the stop started rendering
        // again; the camera has ended now, so nothing starts it any more.
        StopRendering();
        QMetaObject::invokeMethod(m_receiver, "deleteLater", Qt::QueuedConnection);
    });
}

void CIPCameraFeed::JoinRelease() { m_release.Join(); }

void CIPCameraFeed::SetPictureSize(QSize size) {
    *m_pictureSize.Lock() = size;
}

// ---- queues ----

void CIPCameraFeed::PushVideo(Block block) { PushDroppingOldest(*m_video.Lock(), std::move(block)); }

void CIPCameraFeed::PushAudio(Block block) { PushDroppingOldest(m_sound.Lock()->blocks, std::move(block)); }

void CIPCameraFeed::ClearVideo() { m_video.Lock()->clear(); }

bool CIPCameraFeed::HasVideo() { return !m_video.Lock()->empty(); }

bool CIPCameraFeed::HasAudio() { return !m_sound.Lock()->blocks.empty(); }

std::pair<const uint8_t*, int> CIPCameraFeed::FrontAudio() {
    auto sound = m_sound.Lock();
    if (sound->blocks.empty()) return {nullptr, 0};
    const Block& front = sound->blocks.front();
    sound->lastStamp = front.timeStamp;
    return {front.data.get(), front.length};
}

void CIPCameraFeed::PopAudio() {
    auto sound = m_sound.Lock();
    if (!sound->blocks.empty()) sound->blocks.pop_front();
}

void CIPCameraFeed::ClearAudio() {
    auto sound = m_sound.Lock();
    sound->blocks.clear();
    // With stamp 0 no frame counts as ahead of the sound, so video without sound is drawn as it
    // comes.
    sound->lastStamp = 0;
}

// ---- rendering ----

bool CIPCameraFeed::FrameAheadOfSound(uint32_t frameStamp, uint32_t lastAudioStamp) {
    // With the last audio stamp at 1000, a frame at 1040 waits, and one at 1000 or 900 is due. A
    // frame at 200000 is more than 100000 ahead, so it is drawn instead of holding up the queue.
    return lastAudioStamp != 0 && frameStamp > lastAudioStamp && frameStamp - lastAudioStamp <= 100000u;
}

void CIPCameraFeed::RenderLoop() {
    uint32_t last = MilliTicks();
    int64_t budget = 0;
    while (!m_stop) {
        // Time used beyond a cycle shortens the next pause: a mean period of
        // kRenderCycleMs. A stop ends the pause, so the thread is joined
        // without a wait.
        budget += kRenderCycleMs;
        const uint32_t now = MilliTicks();
        // The elapsed time includes the last pause. After a first pause of 66 ms and 20 ms of
        // drawing, the budget is 66 + 66 - 86 = 46, so the next pause is 46 ms. The unsigned
        // difference stays right when the tick count wraps.
        budget -= static_cast<int64_t>(now - last);
        last = now;
        if (budget > 0 && m_render.SleepFor(std::chrono::milliseconds(budget))) break;
        if (m_stop) break;
        RenderDue();
    }
}

void CIPCameraFeed::RenderDue() {
    for (;;) {
        uint32_t frameStamp;
        {
            auto video = m_video.Lock();
            if (video->empty()) return;
            frameStamp = video->front().timeStamp;
        }
        const uint32_t audioStamp = m_sound.With([](const Sound& s) { return s.lastStamp; });
        if (FrameAheadOfSound(frameStamp, audioStamp)) return;
        Block entry;
        {
            auto video = m_video.Lock();
            // The lock was given up for the sound check, so the queue may have been cleared
            // meanwhile and is tested again before the front is taken.
            if (video->empty()) return;
            entry = std::move(video->front());
            video->pop_front();
        }
        RenderVideoFrame(entry.data.get(), entry.length, entry.width, entry.height);
    }
}

int CIPCameraFeed::RenderVideoFrame(const uint8_t* data, int length, int width, int height) {
    if (m_stop) return -1;
    if (!m_frameBuffer) return 0;
    if (width <= 0 || height <= 0) return 0;
    const int64_t pixels = static_cast<int64_t>(width) * height;
    if (pixels * 3 > kFrameBufferBytes || length < pixels * 3) return 0;  // never past the buffer
    const int n = static_cast<int>(std::min<int64_t>({length, pixels * 4, kFrameBufferBytes}));
    std::memcpy(m_frameBuffer, data, n);
    camrules::BottomUpBgrToRgb(m_frameBuffer, width, height);
    // The rows are packed, so the stride is passed: at width 322 a row has 966 bytes, while QImage
    // would otherwise expect 968, padded to a multiple of four.
    m_frameImage = QImage(m_frameBuffer, width, height, width * 3, QImage::Format_RGB888);
    if (m_frameImage.isNull()) return 0;
    const QSize area = m_pictureSize.With([](const QSize& s) { return s; });
    QImage picture = m_frameImage.scaled(area, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (picture.isNull()) return 0;  // no picture area yet
    QMetaObject::invokeMethod(
        m_receiver, [show = m_show, picture = std::move(picture)] { show(picture); }, Qt::QueuedConnection);
    return 0;
}
