#include "app/record/PlaybackCaptureMgr.h"

#include <cstring>

CAudioManager::CAudioManager() : m_pAccum(new uint8_t[kAccumBytes]()) {}

CAudioManager::~CAudioManager() {
    // The capture thread must be gone before the buffers it fills are freed.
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
    if (m_engine.IsRunning()) {
        return 1;
    }
    if (!m_engine.Init(this)) {
        return 0;
    }
    return m_engine.Start();
}

int CAudioManager::Stop() {
    // Also an engine that ended by itself is released, so the next Start looks
    // up the default device afresh.
    m_engine.Stop();
    m_engine.Uninit();
    m_fill = 0;  // the capture thread has ended
    ClearQueue();
    return 1;
}

bool CAudioManager::IsRunning() const { return m_engine.IsRunning(); }

bool CAudioManager::HasBlock() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_blocks.empty();
}

short* CAudioManager::FrontBlock() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_retired.pData) {
        delete[] m_retired.pData;
        m_retired = Block();
        m_frontLent = false;
    }
    if (m_blocks.empty()) {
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
    delete[] m_blocks.front().pData;
    m_blocks.pop_front();
}

size_t CAudioManager::QueuedBlocks() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_blocks.size();
}

void CAudioManager::RemoveFrontLocked() {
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
}

void CAudioManager::PushBlock(const uint8_t* pData) {
    Block b;
    b.iLen = m_blockLen;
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

void CAudioManager::OnCaptureStopped() {}

void CAudioManager::OnCaptureFormat(const WaveFormatEx* pFormat) {
    delete[] m_pFormat;
    m_pFormat = nullptr;
    if (!pFormat) {
        return;
    }
    const size_t bytes = sizeof(WaveFormatEx) + pFormat->cbSize;
    m_pFormat = new uint8_t[bytes];
    std::memcpy(m_pFormat, pFormat, bytes);
}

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
    int frames = iBytes / frameBytes;
    const uint8_t* src = pData;
    while (frames > 0) {
        // Convert only what fits, then cut every whole block, so a large
        // packet never runs past the accumulation buffer.
        int room = (kAccumBytes - m_fill) / 2;
        int n = frames < room ? frames : room;
        uint8_t* dst = m_pAccum + m_fill;
        for (int i = 0; i < n; ++i) {
            int sum = 0;
            for (int c = 0; c < channels; ++c) {
                int16_t s;
                std::memcpy(&s, src + 2 * c, 2);
                sum += s;
            }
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
