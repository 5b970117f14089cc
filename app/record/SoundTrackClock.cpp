#include "app/record/SoundTrackClock.h"

#include <algorithm>

void CSoundTrackClock::Open(uint32_t dwOrigin, int iSampleRate, uint32_t dwPrimingSamples) {
    m_bOpen = true;
    m_dwOrigin = dwOrigin;
    m_iRate = iSampleRate > 0 ? iSampleRate : 48000;
    m_dwPriming = dwPrimingSamples;
    m_qwPosition = 0;
    Restart();
}

void CSoundTrackClock::Restart() {
    m_bRestart = true;
    m_bWindow = false;
}

void CSoundTrackClock::Continue() {
    m_bRestart = false;
    m_bWindow = false;
}

int64_t CSoundTrackClock::Expected(uint32_t dwTimeStamp) const {
    // Signed: a stamp a little before the origin is a sample before the start.
    const int64_t ms = static_cast<int32_t>(dwTimeStamp - m_dwOrigin);
    return ms * m_iRate / 1000 - static_cast<int64_t>(m_dwPriming);
}

uint32_t CSoundTrackClock::MsAt(uint64_t qwPosition) const {
    return static_cast<uint32_t>((qwPosition + m_dwPriming) * 1000 / static_cast<uint64_t>(m_iRate));
}

CSoundTrackClock::Placement CSoundTrackClock::Place(uint32_t dwTimeStamp, uint32_t dwSamples) {
    Placement p;
    // How far the block's first sample lies ahead of where the track is.
    const int64_t lead =
        Expected(dwTimeStamp) - static_cast<int64_t>(dwSamples) - static_cast<int64_t>(m_qwPosition);
    const int64_t tolerance = static_cast<int64_t>(kToleranceMs) * m_iRate / 1000;
    int64_t skip = 0;
    if (m_bRestart) {
        m_bRestart = false;
        if (lead > 0)
            p.silence = static_cast<uint32_t>(lead);
        else
            skip = -lead;
    } else if (lead < -tolerance) {
        // Sound cannot come early (arrival only ever lags the capture): what
        // runs ahead is sound held back somewhere (a burst of old samples)
        // or a device running fast. It is left out at once.
        skip = -lead;
        m_bWindow = false;
    } else {
        if (!m_bWindow) {
            m_bWindow = true;
            m_dwWindowStart = dwTimeStamp;
            m_iWindowMinLead = lead;
        }
        m_iWindowMinLead = std::min(m_iWindowMinLead, lead);
        if (static_cast<int32_t>(dwTimeStamp - m_dwWindowStart) >= static_cast<int32_t>(kWindowMs)) {
            if (m_iWindowMinLead > tolerance) p.silence = static_cast<uint32_t>(m_iWindowMinLead);
            m_bWindow = false;
        }
    }
    p.skip = static_cast<uint32_t>(std::min<int64_t>(skip, dwSamples));
    m_qwPosition += p.silence + (dwSamples - p.skip);
    return p;
}

uint32_t CSoundTrackClock::PadTo(uint32_t dwEndTimeStamp) { return PadToInput(Expected(dwEndTimeStamp)); }

uint32_t CSoundTrackClock::PadToTrackSample(uint64_t qwTrackSample) {
    return PadToInput(static_cast<int64_t>(qwTrackSample) - static_cast<int64_t>(m_dwPriming));
}

uint32_t CSoundTrackClock::PadToInput(int64_t iInput) {
    const int64_t missing = iInput - static_cast<int64_t>(m_qwPosition);
    if (missing <= 0) return 0;
    m_qwPosition += static_cast<uint64_t>(missing);
    return static_cast<uint32_t>(missing);
}
