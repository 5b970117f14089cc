#pragma once

// The worker of a floating network-camera preview: the camera's frames and
// sound blocks queued, the render thread ("ipcam-render") that draws the
// frames about 15 times a second, never ahead of the sound the recording has
// taken, and hands each finished picture to the preview by a queued call,
// and the release thread ("ipcam-release") of a preview that is done with.
// The pictures are scaled to the picture area the preview gives; no thread
// but the preview's reads its geometry.
//
// The stop flag stops rendering and the sound's queuing. Threads: the queue
// operations on any thread (the camera's reader pushes, the recording's
// sound thread takes sound); SetStopped and StopRendering on any thread but
// the render thread; StartRendering on the camera's thread; SetPictureSize,
// Release and JoinRelease on the preview's (GUI) thread. Each queue has its
// own lock, held for one queue operation only, never both at once.

#include <QImage>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "common/Guarded.h"
#include "common/Worker.h"

class QObject;

class CIPCameraFeed {
public:
    static constexpr int kQueueLimit = 50;
    static constexpr int kFrameBufferBytes = 1920 * 1080 * 4;
    static constexpr int kRenderCycleMs = 66;

    struct Block {
        std::unique_ptr<uint8_t[]> data;
        int length = 0;
        int width = 0, height = 0;
        uint32_t timeStamp = 0;
    };

    // show runs on receiver's thread with each picture drawn; calls still on
    // their way when receiver goes are dropped.
    CIPCameraFeed(QObject* receiver, std::function<void(const QImage&)> show);
    ~CIPCameraFeed();  // ends both threads
    CIPCameraFeed(const CIPCameraFeed&) = delete;
    CIPCameraFeed& operator=(const CIPCameraFeed&) = delete;

    bool Stopped() const { return m_stop.load(); }
    // Sets the stop flag; a render thread's pause ends at once. Waits for
    // nothing.
    void SetStopped();
    // For a first frame's size: clears the stop flag and starts a render
    // thread, an earlier one ended first. The frame buffer is made on the
    // first start.
    void StartRendering();
    // Sets the stop flag and waits until the render thread, if any, ended.
    void StopRendering();
    // The release of a preview that is done with: on a thread of its own,
    // waitCamera (the camera reports stopped), then StopRendering, then the
    // receiver is deleted through its event loop. Once per feed.
    void Release(std::function<void()> waitCamera);
    void JoinRelease();

    // The preview's picture area, each time it changes.
    void SetPictureSize(QSize size);

    // The 51st entry drops the oldest.
    void PushVideo(Block block);
    void PushAudio(Block block);
    void ClearVideo();
    bool HasVideo();
    bool HasAudio();
    // Front block (data, length) or (null, 0); its time stamp becomes the
    // last audio time stamp. The data stays valid until PopAudio.
    std::pair<const uint8_t*, int> FrontAudio();
    void PopAudio();
    // Every block goes; the last audio time stamp becomes 0.
    void ClearAudio();

    // A frame stamped t waits while the last audio stamp a is set and
    // 0 < t - a <= 100000 (unsigned).
    static bool FrameAheadOfSound(uint32_t frameStamp, uint32_t lastAudioStamp);

private:
    friend class IPCameraWidgetTestAccess;

    struct Sound {
        std::deque<Block> blocks;
        uint32_t lastStamp = 0;  // of the block last handed to the mix; 0 = none
    };

    void EnsureFrameBuffer();
    void RenderLoop();
    // Draws the queued frames that are not ahead of the sound.
    void RenderDue();
    // Draws one frame into the frame buffer and hands it on, scaled; -1
    // once stopped.
    int RenderVideoFrame(const uint8_t* data, int length, int width, int height);

    QObject* const m_receiver;
    const std::function<void(const QImage&)> m_show;
    std::atomic<bool> m_stop{false};
    Guarded<std::deque<Block>> m_video;
    Guarded<Sound> m_sound;
    Guarded<QSize> m_pictureSize;
    uint8_t* m_frameBuffer = nullptr;  // made once, before the first render thread starts
    QImage m_frameImage;  // render thread
    std::mutex m_renderOwner;  // starts and joins of m_render, from several threads
    Worker m_render;   // last two: end before the rest goes
    Worker m_release;
};
