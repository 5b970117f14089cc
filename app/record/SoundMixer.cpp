/*
 * Builds the sound of one recording block in a buffer the mixer owns: the microphone samples are
 * copied in first, then the front system block and the camera block are added with clipping. The
 * system level is measured on the unmixed block, so it tells that sound's own loudness. The
 * returned mix lies in the one buffer, so the next block overwrites it.
 */
#include "app/record/SoundMixer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/record/PlaybackCaptureMgr.h"

int GetAudioLevel(const short* pSamples, int iLen) {
    if (!pSamples || iLen < 2) {
        return 0;
    }
    const int samples = iLen / 2;
    int64_t sum = 0;
    for (int i = 0; i < samples; ++i) {
        sum += std::abs(static_cast<int>(pSamples[i]));
    }
    int64_t mean = (2 * sum) / iLen;
    // The curve is a quarter sine that is full from a mean of 1500: a mean of 750 gives v = 7500
    // and 11 * sin(0.785), about 7.8, so level 7.
    int64_t v = mean * 10 < 15000 ? mean * 10 : 15000;
    int level = static_cast<int>(11.0 * std::sin(static_cast<double>(v) * 1.57 / 15000.0));
    return level > 11 ? 11 : level;
}

short* MixPcm16(short* pDest, const short* pSrc, int iLen) {
    if (!pDest || !pSrc) {
        return pDest;
    }
    const int samples = iLen / 2;
    for (int i = 0; i < samples; ++i) {
        int s = static_cast<int>(pDest[i]) + static_cast<int>(pSrc[i]);
        if (s >= 32768) {
            pDest[i] = 32767;
        } else if (s < -32768) {
            pDest[i] = -32768;
        } else {
            pDest[i] = static_cast<short>(s);
        }
    }
    return pDest;
}

AudioLevelSignal SelectAudioLevelSignal(int soundMode, bool micOK, int iLevel, int iLevel2,
                                        bool bHasVoice) {
    AudioLevelSignal sig;
    switch (soundMode) {
    case kSoundModeMic:
        if (micOK) {
            sig = {true, iLevel, 0, bHasVoice};
        }
        break;
    case kSoundModeSystem:
        sig = {true, 0, iLevel2, false};
        break;
    case kSoundModeBoth:
        // Without a microphone its level goes out as 0, but the voice flag is still passed on.
        sig = micOK ? AudioLevelSignal{true, iLevel, iLevel2, bHasVoice}
                    : AudioLevelSignal{true, 0, iLevel2, bHasVoice};
        break;
    default:
        break;
    }
    return sig;
}

CSoundMixer::CSoundMixer() : m_buffer(new short[kMixBufferBytes / 2]()) {}

short* CSoundMixer::MixBlock(const uint8_t* pMic, int iLen, int soundMode, bool recordStarted,
                             CAudioManager* pLoopback, const short* pCameraBlock,
                             int* piLevel2) {
    if (piLevel2) {
        *piLevel2 = 0;
    }
    // Refused before the queue is touched, so the system block stays for the next call.
    if (!pMic || iLen <= 0 || iLen > kMixBufferBytes) {
        return nullptr;
    }
    short* mix = m_buffer.get();
    std::memcpy(mix, pMic, iLen);
    if (soundMode == kSoundModeSystem && recordStarted) {
        std::memset(mix, 0, iLen);
    }
    // System and camera blocks are one block long; never read past them.
    const int otherLen = iLen < kBlockBytes ? iLen : kBlockBytes;
    if (pLoopback && pLoopback->HasBlock()) {
        if (const short* sys = pLoopback->FrontBlock()) {
            if (soundMode != kSoundModeMic) {
                MixPcm16(mix, sys, otherLen);
            }
            if (piLevel2) {
                *piLevel2 = GetAudioLevel(sys, otherLen);
            }
            // The block leaves the queue even when the mode kept it out of the mix, and only after
            // the last use of sys.
            pLoopback->PopBlock();
        }
    }
    if (pCameraBlock) {
        MixPcm16(mix, pCameraBlock, otherLen);
    }
    return mix;
}
