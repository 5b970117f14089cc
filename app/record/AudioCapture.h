#pragma once

// Microphone capture: wraps the Sonabox capture object, opens the default
// capture (microphone) and render (speaker) devices, and hands each 20 ms block
// of 16-bit PCM to a CAudioCaptureSink. It also offers the device lists and the
// sound test (the microphone mixed into the local play-back).
//
// The block stream never stops while the capture is started: a tick thread
// runs alongside and, whenever there is no working microphone (none at start,
// or it went away, or the sound server died), delivers silent blocks from the
// moment the last real block came, one per 20 ms of wall time. The same
// thread notices a device that stopped working, reports it to the sink, and
// every kReopenMs opens again what does not work (the default devices of that
// moment), reporting the return. So a recording's sound runs on through any
// device loss, with silence in the gap. While the microphone delivers, the
// thread wakes only every kWatchMs.
//
// Threads: Init, Uninit, Start, Restart, Stop, SetLocalMix, SetHasCapDevice
// and the device queries run on the owner's thread; the capture callbacks run
// on the audio library's threads or on the tick thread, one at a time.
// OnAudioDeviceStatus comes from the owner's thread (Start, Restart, Stop) or
// from the tick thread (a loss, a return).

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "common/WCritSec.h"
#include "platform/pulse/Sonabox.h"

namespace pulse {
struct ServerDevices;
}

// Receiver of the microphone blocks and of the device status (the recording
// manager).
class CAudioCaptureSink {
public:
    // One block; 0 normally, -1 when the receiver refused it.
    virtual int OnAudioData(uint8_t* pData, int iLen, bool bFlag, bool bHasVoice) = 0;
    // Result of opening the devices (both false after a stop).
    virtual int OnAudioDeviceStatus(bool bMicOK, bool bSpeakerOK) = 0;
    virtual ~CAudioCaptureSink() = default;
};

// An owned copy of one microphone block.
struct AudioBlock {
    uint8_t* pData = nullptr;
    int iLen = 0;
};

// One enumerated sound device. The identifier text is the sound server's
// device name: it selects the device when opening it and tells two devices
// apart.
struct AudioDeviceEntry {
    std::string strDesc;
    std::string strIdText;
    int bDefault = 0;  // 1 for the system default device
};

// Device lists of the sound server (microphones exclude sink monitors). Each
// clears the caller's list and gives the number of entries, 0 when the server
// cannot be asked. Owner's thread.
int EnumCapDevices(std::vector<AudioDeviceEntry>& list);
int EnumRenderDevices(std::vector<AudioDeviceEntry>& list);

// Where the device lists come from; null restores the sound server. For tests.
using AudioDeviceQueryFn = bool (*)(pulse::ServerDevices* out, std::string* error);
void SetAudioDeviceQuery(AudioDeviceQueryFn fn);
// Asks the device source set above. Any thread.
bool QueryAudioDevices(pulse::ServerDevices* out, std::string* error);

// The capture library's create and release entries; null restores Sonabox's.
// For tests.
struct SonaboxApi {
    ISonaboxCapture* (*create)();
    void (*release)(ISonaboxCapture*);
};
void SetSonaboxApi(const SonaboxApi* api);

class CDummyTickThread;

class CAudioCapture : public CAudioDeviceSink {
public:
    static constexpr int kTextBytes = 256;  // every name and identifier buffer
    static constexpr int kLocalCopyWarn = 50;
    // Copies kept for the sound test at most; older ones are dropped, so a
    // stalled play-back cannot grow the queue without end.
    static constexpr int kLocalCopyMax = 100;
    // How often the tick thread tries to open again a device that does not work.
    static constexpr uint32_t kReopenMs = 500;
    // Silence made up at most at once, after the tick thread was held up.
    static constexpr int kMaxCatchUpBlocks = 250;
    // How often the tick thread looks at the devices while the microphone
    // delivers (otherwise every 20 ms, a silent block each time): a loss is
    // seen within this, its gap filled from the last real block.
    static constexpr uint32_t kWatchMs = 100;

    CAudioCapture();
    ~CAudioCapture() override;
    CAudioCapture(const CAudioCapture&) = delete;
    CAudioCapture& operator=(const CAudioCapture&) = delete;

    // 1 when the capture object was made, 0 otherwise.
    int Init(CAudioCaptureSink* pSink, int nSampleRate, int nChannels);
    int Uninit();  // 1
    // Stops, reopens the default devices, reports their status; non-zero when
    // at least one device works.
    int Start();
    // As Start, but the block stream goes on meanwhile (silence while the
    // devices change), for a change of the default devices mid-recording.
    int Restart();
    int Stop();  // 1

    int IsMicOK() const { return m_bMicOK; }
    int IsSpeakerOK() const { return m_bSpeakerOK; }

    // The devices opened last; name and idText (each may be null) must hold
    // kTextBytes bytes. Give the microphone / speaker flag.
    int GetCapDevice(char* name, char* idText) const;
    int GetRenderDevice(char* name, char* idText) const;
    // The current default devices, enumerated now; 1 when one exists.
    int GetDefaultCapDevice(char* name, char* idText) const;
    int GetDefaultRenderDevice(char* name, char* idText) const;

    void SetLocalMix(bool bEnable);
    bool IsLocalMix() const { return m_bLocalMix != 0; }
    // Whether the caller found a microphone. Informational only: the tick
    // thread runs for every started capture and stands in whenever the
    // microphone does not work.
    void SetHasCapDevice(bool bHas) { m_bHasCapDevice = bHas ? 1 : 0; }

    // CAudioDeviceSink: audio library and tick threads.
    int OnCaptureAudioData(uint8_t* pData, int iLen, bool bFlag, bool bHasVoice) override;
    int OnLocalAudioData(short* pPcm, int iLen) override;

    // Copies waiting for the sound test. Any thread.
    int LocalCopyCount();

private:
    friend class CDummyTickThread;

    int OpenDevices();
    void PushLocalAudioData(const uint8_t* pData, int iLen);
    void MixLocalAudioData(short* pPcm, int iLen);
    void ClearLocalAudioData();
    void DeliverRealBlock(uint8_t* pData, int iLen, bool bFlag, bool bHasVoice);
    // m_deliverLock held: the silent blocks due up to now while the
    // microphone is lost.
    void DeliverSilenceLocked(uint32_t now);
    void ReportStatus();
    // Tick thread, with m_openLock held: a device that stopped working is
    // reported; every kReopenMs what does not work is opened again.
    void WatchDevices(uint32_t now, uint32_t* lastReopen);
    void DummyStart();
    void DummyExec(CDummyTickThread* thread);
    // m_deliverLock held.
    void DummyTickLocked();
    void DummyStop();

    WCritSec m_lock;  // the local-copy queue
    std::mutex m_openLock;  // opening the devices: owner's thread or tick thread
    mutable std::mutex m_textLock;  // the four text buffers
    // One block at a time to the sink, and the hand-over between the tick
    // thread and the microphone: the fields below are under it.
    std::mutex m_deliverLock;
    bool m_bRealSeen = false;       // a real block came since Start
    uint32_t m_dwLastRealBlock = 0;  // TickCount of the last real block
    uint64_t m_qwRealBlocks = 0;     // real blocks since Start
    // Silence stands in for the microphone: the tick thread delivers the
    // silent block due at m_dwSilenceDue (and every 20 ms after it) while the
    // device reports lost; the first real block ends the stand-in and brings
    // the silence still due up to its own arrival.
    bool m_bStandIn = false;
    uint32_t m_dwSilenceDue = 0;
    std::atomic<int> m_bSpeakerOK{0};
    std::atomic<int> m_bMicOK{0};
    std::atomic<CAudioCaptureSink*> m_pSink{nullptr};
    ISonaboxCapture* m_pAudio = nullptr;
    void (*m_pfnRelease)(ISonaboxCapture*) = nullptr;
    std::list<AudioBlock*> m_localQueue;
    int m_bInited = 0;
    int m_bStarted = 0;
    int m_nSampleRate = 48000;
    int m_nChannels = 1;
    char m_szCapName[kTextBytes] = {};
    char m_szRenderName[kTextBytes] = {};
    char m_szCapIdText[kTextBytes] = {};
    char m_szRenderIdText[kTextBytes] = {};
    std::atomic<int> m_bLocalMix{0};
    std::atomic<int> m_bHasCapDevice{1};
    CDummyTickThread* m_hDummyThread = nullptr;
    uint8_t* m_pSilentBuf = nullptr;
    int16_t m_nDummyBlockLen = 1920;
    std::atomic<int> m_bDummyRunning{0};
    std::vector<int> m_mixSums;  // play-back thread only
};
