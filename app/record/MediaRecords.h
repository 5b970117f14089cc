#pragma once

// Pooled picture and sound records of the recording pipeline, and the worker
// worker thread of the two encoder threads.
//
// Records are lent by the encoder threads' pools (CH264EncThread::GetFreeFrame,
// CAacEncThread::GetFreeAudioBlock), filled by the MP4 recorder and handed back
// to the thread that lent them. Time stamps are milliseconds of the recording
// clock; stream times are milliseconds of the stream clock counted from the
// sound samples.

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "common/ZnSignalStack.h"

// One raw picture (BGR24 or I420, top row first) or one encoded access unit.
struct VideoFrameRecord {
    uint8_t* pData = nullptr;   // 16-byte aligned (AlignedMalloc16), owned
    int iLen = 0;               // bytes used
    int iWidth = 0;
    int iHeight = 0;
    uint32_t dwTimeStamp = 0;
    uint32_t dwStreamTime = 0;
    uint32_t dwDuration = 0;    // set by the H.264 encoder thread
    uint8_t bKeyFrame = 0;
    uint8_t bFirstFrame = 0;    // opened the stream clock: encoded as key frame, may start a new file
    uint8_t bI420 = 0;          // raw picture in I420 (planes one after another), not BGR24
    int iBufSize = 0;           // bytes allocated at pData
};

// One PCM block (16-bit interleaved) or one AAC frame.
struct AudioBlockRecord {
    uint8_t* pData = nullptr;   // malloc'ed, owned
    int iLen = 0;
    uint32_t dwTimeStamp = 0;
    uint32_t dwStreamTime = 0;
    uint32_t dwSamples = 0;     // samples per channel
    int iBufSize = 0;           // bytes allocated at pData
};

// The worker thread of an encoder thread object; every operation is called by
// the owner's thread.
class EncWorkerThread {
public:
    EncWorkerThread() = default;
    ~EncWorkerThread() { Join(); }
    EncWorkerThread(const EncWorkerThread&) = delete;
    EncWorkerThread& operator=(const EncWorkerThread&) = delete;

    // False when the thread cannot be made (or one is still there).
    bool Start(const char* name, std::function<void()> body) {
        if (m_thread.joinable()) return false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = false;
        }
        try {
            m_thread = std::thread([this, name, body = std::move(body)] {
                zn::EnsureSignalStack();
                pthread_setname_np(pthread_self(), name);
                body();
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_finished = true;
                }
                m_done.notify_all();
            });
        } catch (...) {
            return false;
        }
        return true;
    }

    // True when there is no thread or it ended within timeoutMs (it is then
    // joined); false when it is still running.
    bool WaitFor(uint32_t timeoutMs) {
        if (!m_thread.joinable()) return true;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_finished; }))
            return false;
        lock.unlock();
        m_thread.join();
        return true;
    }

    // Waits as long as the thread runs.
    void Join() {
        if (m_thread.joinable()) m_thread.join();
    }

    bool HasThread() const { return m_thread.joinable(); }

private:
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = true;
};
