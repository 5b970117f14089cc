#pragma once

// Sonabox: the audio-capture object the recording program drives, built here
// over PulseAudio. It captures the microphone in fixed blocks and runs a local
// play-back stream whose blocks the caller may fill (the sound test plays the
// microphone through it).
//
// Device identifier texts are PulseAudio device names: the capture text names
// a source, the render text a sink. An empty text opens no device of that
// kind; the device then reports "not OK".

#include <cstdint>

// Callbacks of the capture object. Both run on the object's own delivery
// threads (one for capture, one for play-back), never under its locks.
class CAudioDeviceSink {
public:
    // One captured block. bFlag is always false in this implementation;
    // bHasVoice is set when the block's mean absolute sample value reaches
    // kVoiceMeanAbs. Returns 0.
    virtual int OnCaptureAudioData(uint8_t* pData, int iLen, bool bFlag, bool bHasVoice) = 0;
    // One block about to be played locally (silence unless changed in place);
    // called only while local play-back is switched on. Returns 0.
    virtual int OnLocalAudioData(short* pPcm, int iLen) = 0;
    virtual ~CAudioDeviceSink() = default;
};

class ISonaboxCapture {
public:
    // Mean absolute sample value from which a block counts as voice.
    static constexpr int kVoiceMeanAbs = 87;

    virtual void SetSink(CAudioDeviceSink* pSink) = 0;
    // Devices for the next Start, render first (see the file comment).
    virtual void SetDevices(const char* renderIdText, const char* captureIdText) = 0;
    // First switch: echo cancellation. Stored only; no canceller is built in.
    virtual void EnableEchoCancel(int iEnable) = 0;
    // Second switch: local play-back on or off. While off, the play-back
    // stream stays open only to watch the render device: it is paused, plays
    // nothing and makes no OnLocalAudioData callbacks. Any thread but the
    // callbacks; never waits on the server.
    virtual void EnableLocalPlay(int iEnable) = 0;
    // Sample rate, channels and block bytes of both streams; the last
    // argument is kept for the caller's convention and has no effect.
    virtual void SetFormat(int nSampleRate, int nChannels, int nBlockBytes, int iReserved) = 0;
    // Closes both streams; waits for a callback in progress. Not from a callback.
    virtual void Stop() = 0;
    // Stops, then opens the devices set; 1 when at least one works.
    virtual int Start() = 0;
    // Whether each device works now: false once its stream ended by itself
    // (the device went away, the server died). Never waits on an open in
    // progress. Any thread.
    virtual void GetDeviceStatus(bool* pRenderOK, bool* pCaptureOK) = 0;
    // Opens again each device set that does not work now (never opened, or
    // ended), leaving a working one as it is. 1 when the capture device works
    // afterwards. Not from a callback.
    virtual int ReopenLost() = 0;

protected:
    virtual ~ISonaboxCapture() = default;
};

// Creates a capture object (null when out of memory). Any thread.
ISonaboxCapture* SonaboxCreateCapture();
// Stops and frees one. Null is ignored.
void SonaboxReleaseCapture(ISonaboxCapture* pCapture);
