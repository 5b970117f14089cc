#pragma once

// Places the sound of a recording on its track: the track is a run of samples
// without holes, while the blocks come stamped with the recording clock at
// their arrival. The clock says, for each block, how much silence goes in
// front of it (the sound started late, a device was gone, the device runs
// slow) or how many of its first samples are left out (the device runs fast),
// so that a sample plays at the time it was captured within a small bound,
// however long the recording: the pictures, stamped with their capture time,
// stay with it.
//
// The first block after Open or Restart is placed by its own stamp (unless
// Continue came after them). After that the track follows the blocks. A block can only arrive late, never
// early: one that runs more than kToleranceMs ahead (a burst of sound held
// back, a device running fast) loses the excess at once; for a gap only the
// smallest lead of the blocks of a window counts (arrival jitter delays
// single blocks), and past kToleranceMs it is filled with silence.
//
// Positions are input samples per channel; an encoder that puts
// primingSamples of its own in front of the first one is allowed for.
// One thread at a time (the recorder's queue lock).

#include <cstdint>

class CSoundTrackClock {
public:
    static constexpr uint32_t kWindowMs = 3000;
    static constexpr uint32_t kToleranceMs = 40;

    struct Placement {
        uint32_t silence = 0;  // samples of silence before the block
        uint32_t skip = 0;     // samples left out at the block's start
    };

    // A new track whose time 0 is dwOrigin on the recording clock.
    void Open(uint32_t dwOrigin, int iSampleRate, uint32_t dwPrimingSamples);
    bool IsOpen() const { return m_bOpen; }
    uint32_t Origin() const { return m_dwOrigin; }
    // The next block is placed by its own stamp again (after a pause).
    void Restart();
    // The sound runs on from the position: the next block follows the track
    // as after a placed one (a device that hands its sound over in bursts
    // brings the time since then with it), not placed by its own stamp.
    void Continue();
    // Moves time 0 of the track on the recording clock: stamps from now on
    // count from dwOrigin (a span that starts later than its stamps say).
    // The position stays.
    void SetOrigin(uint32_t dwOrigin) { m_dwOrigin = dwOrigin; }

    // A block of dwSamples samples that arrived at dwTimeStamp: where it goes.
    // The position moves past the silence and the samples kept.
    Placement Place(uint32_t dwTimeStamp, uint32_t dwSamples);
    // Silence that brings the track up to dwEndTimeStamp; the position moves.
    uint32_t PadTo(uint32_t dwEndTimeStamp);
    // The same up to the track sample qwTrackSample (counted from the
    // track's start, the encoder's priming included).
    uint32_t PadToTrackSample(uint64_t qwTrackSample);

    // Input samples so far.
    uint64_t Position() const { return m_qwPosition; }
    // Track time, in ms from the origin, of the next input sample, or of the
    // input sample at qwPosition.
    uint32_t PositionMs() const { return MsAt(m_qwPosition); }
    uint32_t MsAt(uint64_t qwPosition) const;

private:
    int64_t Expected(uint32_t dwTimeStamp) const;  // input index of a sample captured then
    uint32_t PadToInput(int64_t iInput);

    bool m_bOpen = false;
    bool m_bRestart = true;
    uint32_t m_dwOrigin = 0;
    int m_iRate = 48000;
    uint32_t m_dwPriming = 0;
    uint64_t m_qwPosition = 0;
    bool m_bWindow = false;
    uint32_t m_dwWindowStart = 0;
    int64_t m_iWindowMinLead = 0;
};
