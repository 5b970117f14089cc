#pragma once

// Sound mixing of the recording: each microphone block gets one system-sound
// block and the network cameras' sound mixed in by the sound mode, and the
// loudness of the microphone and the system sound is measured for the level
// meters. Format throughout: 16-bit signed native-endian mono, 48000 Hz,
// blocks of 1920 bytes (20 ms).

#include <cstdint>
#include <memory>

class CAudioManager;

// Sound modes of the microphone panel.
enum SoundMode { kSoundModeMic = 0, kSoundModeSystem = 1, kSoundModeBoth = 2 };

// Loudness 0..11 of one block (iLen in bytes); 0 for a null block. The largest
// level that occurs is 10. Any thread.
int GetAudioLevel(const short* pSamples, int iLen);

// Adds pSrc into pDest sample by sample (iLen in bytes), saturating at the
// 16-bit limits; gives pDest. Any thread.
short* MixPcm16(short* pDest, const short* pSrc, int iLen);

// What the level signal carries for one block, by sound mode.
struct AudioLevelSignal {
    bool bEmit = false;  // false: no signal for this block
    int iLevel = 0;
    int iLevel2 = 0;
    bool bHasVoice = false;
};
AudioLevelSignal SelectAudioLevelSignal(int soundMode, bool micOK, int iLevel, int iLevel2,
                                        bool bHasVoice);

// The mixing buffer and the mix of one block. One consumer thread (the
// microphone callback).
class CSoundMixer {
public:
    static constexpr int kMixBufferBytes = 9600;  // five blocks
    static constexpr int kBlockBytes = 1920;      // system and camera blocks

    CSoundMixer();
    CSoundMixer(const CSoundMixer&) = delete;
    CSoundMixer& operator=(const CSoundMixer&) = delete;

    // Copies the microphone block, silences it in sound mode 1 while
    // recording, takes one queued system-sound block from pLoopback (mixed
    // unless the mode is 0; its level goes to *piLevel2, 0 without a block)
    // and mixes in pCameraBlock (kBlockBytes, may be null) in every mode.
    // Gives the mixing buffer, or null (nothing taken) when iLen is not in
    // 1..kMixBufferBytes or pMic is null.
    short* MixBlock(const uint8_t* pMic, int iLen, int soundMode, bool recordStarted,
                    CAudioManager* pLoopback, const short* pCameraBlock, int* piLevel2);

    short* Buffer() { return m_buffer.get(); }

private:
    std::unique_ptr<short[]> m_buffer;
};
