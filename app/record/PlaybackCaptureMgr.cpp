/*
 * Turns captured system sound into a queue of equal mono blocks and keeps the capture bound to the
 * speaker in use. Packets come in through OnCaptureData, are averaged to mono in m_pAccum and cut
 * off by PushBlock; the consumer asks FrontBlock for a block and then calls PopBlock to be rid of
 * it. A block removed while the consumer holds it waits in m_retired until the consumer's next
 * call. m_mutex guards the queue and m_engineMutex the engine; no method here takes one of them
 * inside the other.
 */
#include "app/record/PlaybackCaptureMgr.h"

#include <chrono>
#include <cstring>

#include "app/core/Log.h"
#include "app/record/AudioCapture.h"
#include "platform/pulse/PulseAudio.h"

CAudioManager::CAudioManager() : m_pAccum(new uint8_t[kAccumBytes]()) {}

CAudioManager::~CAudioManager() {
    // The follow and capture threads must be gone before the buffers they
    // fill are freed.
    Stop();
    m_engine.Stop();
    m_engine.Uninit();
    delete[] m_pFormat;
    delete[] m_pAccum;
    for (Block& b : m_blocks) {
        delete[] b.pData;
    }
    delete[] m_retired.pData;
}

int CAudioManager::Start() {
    {
        // Set before the engine is bound, since packets can reach the queue as soon as it runs.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_gathering = true;
    }
    bool running;
    {
        std::lock_guard<std::mutex> lock(m_engineMutex);
        if (!m_engine.IsRunning()) BindLocked(std::string());
        running = m_engine.IsRunning();
    }
    m_started = true;
    UpdateRunning(running);
    if (!m_follower.HasThread()) m_follower.Start("sound-follow", [this] { FollowLoop(); });
    return running ? 1 : 0;
}

int CAudioManager::Stop() {
    // The follow thread goes first: it could otherwise bind the engine again after the release
    // below. It is joined without m_engineMutex, which FollowLoop takes.
    m_follower.RequestStop();
    m_follower.Join();
    {
        // Also an engine that ended by itself is released, so the next Start
        // looks up the default device afresh.
        std::lock_guard<std::mutex> lock(m_engineMutex);
        m_engine.Stop();
        m_engine.Uninit();
        m_device.clear();
        m_fill = 0;  // the capture thread has ended
    }
    ClearQueue();
    const bool wasStarted = m_started.exchange(false);
    if (wasStarted) UpdateRunning(false);
    return 1;
}

std::string CAudioManager::DeviceName() {
    std::lock_guard<std::mutex> lock(m_engineMutex);
    return m_engine.IsRunning() ? m_device : std::string();
}

void CAudioManager::BindLocked(const std::string& sink) {
    m_engine.Stop();
    m_engine.Uninit();
    m_device.clear();
    if (m_engine.Init(this, sink.empty() ? nullptr : sink.c_str()) && m_engine.Start()) {
        m_device = m_engine.DeviceName();
    }
    m_running = m_engine.IsRunning();
}

void CAudioManager::UpdateRunning(bool running) {
    m_running = running;
    // The callback runs under this lock but without the engine's, so it may ask DeviceName; a
    // Start from inside it would lock m_statusMutex twice.
    std::lock_guard<std::mutex> lock(m_statusMutex);
    if (running == m_reported) return;
    m_reported = running;
    if (m_statusFn) m_statusFn(running);
}

void CAudioManager::FollowLoop() {
    while (!m_follower.SleepFor(std::chrono::milliseconds(kFollowMs))) {
        pulse::ServerDevices devices;
        std::string error;
        const bool reached = QueryAudioDevices(&devices, &error);
        std::string monitor;
        for (const pulse::DeviceInfo& sink : devices.sinks) {
            if (!devices.defaultSink.empty() && sink.name == devices.defaultSink) {
                // PulseAudio names a sink's monitor after the sink, which serves when the server
                // gave no name.
                monitor = sink.monitorName.empty() ? sink.name + ".monitor" : sink.monitorName;
                break;
            }
        }
        bool running;
        {
            std::lock_guard<std::mutex> lock(m_engineMutex);
            const bool engineRunning = m_engine.IsRunning();
            // Without a default speaker device a running capture stays.
            if (reached && !monitor.empty() && (!engineRunning || monitor != m_device)) {
                // Copied for the log, as BindLocked clears m_device.
                const std::string before = m_device;
                BindLocked(devices.defaultSink);
                LogInfo("lumo - %s() system sound from=%s to=%s running=%d", LOG_FN,
                        before.c_str(), m_device.c_str(), m_engine.IsRunning());
            }
            running = m_engine.IsRunning();
        }
        UpdateRunning(running);
    }
}

bool CAudioManager::HasBlock() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return GivesOutLocked();
}

bool CAudioManager::GivesOutLocked() {
    // The reserve is gathered once per Start: with 4 blocks queued the flag drops and stays down,
    // even if the queue empties later.
    if (m_gathering && m_blocks.size() >= kReserveBlocks) m_gathering = false;
    if (m_gathering) return false;
    const bool dry = m_blocks.empty() && m_running;
    if (dry && !m_dry) LogWarn("lumo - %s() the system sound ran dry", LOG_FN);
    m_dry = dry;
    return !m_blocks.empty();
}

short* CAudioManager::FrontBlock() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Coming back here ends the consumer's hold on a block that was removed under it.
    if (m_retired.pData) {
        delete[] m_retired.pData;
        m_retired = Block();
        m_frontLent = false;
    }
    if (!GivesOutLocked()) {
        m_frontLent = false;
        return nullptr;
    }
    m_frontLent = true;
    return m_blocks.front().pData;
}

void CAudioManager::PopBlock() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_frontLent && m_retired.pData) {
        // The lent block was removed meanwhile; the queue's new first block
        // has not been seen yet and stays.
        delete[] m_retired.pData;
        m_retired = Block();
        m_frontLent = false;
        return;
    }
    m_frontLent = false;
    if (m_blocks.empty()) {
        return;
    }
    // Looked at before the pop, so the count still includes the block being given out.
    TrimLagLocked();
    delete[] m_blocks.front().pData;
    m_blocks.pop_front();
}

// Runs once per popped block and acts at the end of each window. If the queue never fell below 12
// blocks, 12 is above 4 + 4, so late is 12 - 4 = 8: the 8 blocks behind the front go, and the log
// says 240 ms behind, 160 ms left out.
void CAudioManager::TrimLagLocked() {
    if (m_windowBlocks == 0 || m_blocks.size() < m_windowLeast) m_windowLeast = m_blocks.size();
    if (++m_windowBlocks < kLagWindowBlocks) return;
    m_windowBlocks = 0;
    if (m_windowLeast <= kReserveBlocks + kLagSlackBlocks) return;
    // The block given out now stays; the ones queued behind it are older than
    // the time they would be mixed at.
    const size_t late = m_windowLeast - kReserveBlocks;
    LogWarn("lumo - %s() the system sound ran %d ms behind: %d ms left out", LOG_FN,
            static_cast<int>(m_windowLeast) * 20, static_cast<int>(late) * 20);
    for (size_t i = 0; i < late && m_blocks.size() > 1; ++i) {
        delete[] m_blocks[1].pData;
        m_blocks.erase(m_blocks.begin() + 1);
        ++m_dropped;
    }
}

size_t CAudioManager::QueuedBlocks() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_blocks.size();
}

void CAudioManager::RemoveFrontLocked() {
    // Once m_retired is filled the lent block is already out of the queue, so the front is one the
    // consumer has not seen and is freed outright.
    if (m_frontLent && !m_retired.pData) {
        m_retired = m_blocks.front();  // the consumer still reads it
    } else {
        delete[] m_blocks.front().pData;
    }
    m_blocks.pop_front();
}

void CAudioManager::ClearQueue() {
    std::lock_guard<std::mutex> lock(m_mutex);
    while (!m_blocks.empty()) {
        RemoveFrontLocked();
    }
    m_windowBlocks = 0;
}

void CAudioManager::PushBlock(const uint8_t* pData) {
    Block b;
    b.iLen = m_blockLen;
    // Allocated and copied before the lock is taken, which keeps the consumer's wait short.
    b.pData = new short[m_blockLen / 2];
    std::memcpy(b.pData, pData, m_blockLen);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_blocks.push_back(b);
    while (m_blocks.size() > kMaxQueuedBlocks) {
        RemoveFrontLocked();
        ++m_dropped;
    }
}

void CAudioManager::OnCaptureStarted(int) {}

void CAudioManager::OnCaptureStopped() {
    // Ended by itself (or stopped): the follow thread looks at once.
    m_follower.Wake();
}

void CAudioManager::OnCaptureFormat(const WaveFormatEx* pFormat) {
    delete[] m_pFormat;
    m_pFormat = nullptr;
    if (!pFormat) {
        return;
    }
    // cbSize counts the extra format bytes that follow the structure; they are kept too.
    const size_t bytes = sizeof(WaveFormatEx) + pFormat->cbSize;
    m_pFormat = new uint8_t[bytes];
    std::memcpy(m_pFormat, pFormat, bytes);
}

// Takes interleaved 16-bit samples, two channels unless a format said otherwise. With an empty
// m_pAccum, 4000 stereo bytes are 1000 frames or 2000 mono bytes: one block of 1920 is pushed and
// 80 bytes wait for the next packet.
void CAudioManager::OnCaptureData(const uint8_t* pData, int iBytes) {
    if (!pData || iBytes <= 0) {
        return;
    }
    int channels = 2;
    if (m_pFormat) {
        WaveFormatEx f;
        std::memcpy(&f, m_pFormat, sizeof f);
        channels = f.nChannels > 0 ? f.nChannels : 2;
    }
    const int frameBytes = 2 * channels;
    // Bytes after the last whole frame are left out.
    int frames = iBytes / frameBytes;
    const uint8_t* src = pData;
    while (frames > 0) {
        // Convert only what fits, then cut every whole block, so a large
        // packet never runs past the accumulation buffer.
        int room = (kAccumBytes - m_fill) / 2;
        // At most 1918 bytes are left over from before, so room is at least 8641 frames and each
        // pass moves on.
        int n = frames < room ? frames : room;
        uint8_t* dst = m_pAccum + m_fill;
        for (int i = 0; i < n; ++i) {
            int sum = 0;
            for (int c = 0; c < channels; ++c) {
                int16_t s;
                std::memcpy(&s, src + 2 * c, 2);
                sum += s;
            }
            // Summed as int, so two samples of 30000 make 60000 and then 30000 without overflow.
            int16_t mono = static_cast<int16_t>(sum / channels);  // truncates toward zero
            std::memcpy(dst + 2 * i, &mono, 2);
            src += frameBytes;
        }
        m_fill += 2 * n;
        frames -= n;
        while (m_fill >= m_blockLen) {
            PushBlock(m_pAccum);
            m_fill -= m_blockLen;
            std::memmove(m_pAccum, m_pAccum + m_blockLen, m_fill);
        }
    }
}
