#include "app/record/AudioCapture.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "app/core/Log.h"
#include "common/ZnThread.h"
#include "platform/pulse/PulseAudio.h"
#include "platform/sys/SysInfo.h"

namespace {

bool ServerQuery(pulse::ServerDevices* out, std::string* error) {
    return pulse::QueryDevices(out, error);
}

const SonaboxApi kSonabox = {&SonaboxCreateCapture, &SonaboxReleaseCapture};

std::mutex g_hookMutex;
AudioDeviceQueryFn g_query = &ServerQuery;
const SonaboxApi* g_sonabox = &kSonabox;

// Filled by each enumeration (cleared first), then copied to the caller.
std::mutex g_listMutex;
std::vector<AudioDeviceEntry> g_capDeviceList;
std::vector<AudioDeviceEntry> g_renderDeviceList;

AudioDeviceQueryFn CurrentQuery() {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    return g_query;
}

// Copies into a buffer of CAudioCapture::kTextBytes, cut at a character
// boundary of the UTF-8 text when it is too long.
void CopyText(char* dst, const char* src) {
    if (!dst) {
        return;
    }
    size_t n = std::strlen(src);
    if (n >= static_cast<size_t>(CAudioCapture::kTextBytes)) {
        n = CAudioCapture::kTextBytes - 1;
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) {
            --n;
        }
    }
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

enum class DeviceKind { kCapture, kRender };

int EnumDevices(DeviceKind kind, std::vector<AudioDeviceEntry>& list) {
    pulse::ServerDevices devices;
    std::string error;
    if (!CurrentQuery()(&devices, &error)) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(g_listMutex);
    std::vector<AudioDeviceEntry>& global =
        kind == DeviceKind::kCapture ? g_capDeviceList : g_renderDeviceList;
    list.clear();
    global.clear();
    const std::vector<pulse::DeviceInfo>& src =
        kind == DeviceKind::kCapture ? devices.sources : devices.sinks;
    const std::string& defaultName =
        kind == DeviceKind::kCapture ? devices.defaultSource : devices.defaultSink;
    for (const pulse::DeviceInfo& d : src) {
        if (d.isMonitor || d.name.empty()) {
            continue;  // a sink's monitor is no microphone
        }
        AudioDeviceEntry e;
        e.strDesc = d.description;
        e.strIdText = d.name;
        global.push_back(std::move(e));
    }
    list = global;
    for (AudioDeviceEntry& e : list) {
        if (!defaultName.empty() && e.strIdText == defaultName) {
            e.bDefault = 1;
        }
    }
    return static_cast<int>(list.size());
}

int FindDefaultDevice(DeviceKind kind, char* name, char* idText) {
    std::vector<AudioDeviceEntry> list;
    EnumDevices(kind, list);
    if (list.empty()) {
        return 0;
    }
    const AudioDeviceEntry* chosen = &list.front();
    for (const AudioDeviceEntry& e : list) {
        if (e.bDefault) {
            chosen = &e;
            break;
        }
    }
    CopyText(name, chosen->strDesc.c_str());
    CopyText(idText, chosen->strIdText.c_str());
    return 1;
}

int FindDefaultCapDevice(char* name, char* idText) {
    return FindDefaultDevice(DeviceKind::kCapture, name, idText);
}

int FindDefaultRenderDevice(char* name, char* idText) {
    return FindDefaultDevice(DeviceKind::kRender, name, idText);
}

}  // namespace

int EnumCapDevices(std::vector<AudioDeviceEntry>& list) {
    return EnumDevices(DeviceKind::kCapture, list);
}

int EnumRenderDevices(std::vector<AudioDeviceEntry>& list) {
    return EnumDevices(DeviceKind::kRender, list);
}

void SetAudioDeviceQuery(AudioDeviceQueryFn fn) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_query = fn ? fn : &ServerQuery;
}

bool QueryAudioDevices(pulse::ServerDevices* out, std::string* error) {
    return CurrentQuery()(out, error);
}

void SetSonaboxApi(const SonaboxApi* api) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_sonabox = api ? api : &kSonabox;
}

// The silent tick thread of a capture without microphone.
class CDummyTickThread final : public zn::CThread {
public:
    explicit CDummyTickThread(CAudioCapture* owner) : zn::CThread("sound-tick"), m_owner(owner) {}
    ~CDummyTickThread() { Stop(true, 3000); }

protected:
    void Execute() override { m_owner->DummyExec(this); }

private:
    CAudioCapture* m_owner;
};

CAudioCapture::CAudioCapture() = default;

CAudioCapture::~CAudioCapture() {
    Uninit();
    ClearLocalAudioData();
}

int CAudioCapture::Init(CAudioCaptureSink* pSink, int nSampleRate, int nChannels) {
    if (m_pAudio) {
        Uninit();
    }
    SonaboxApi api;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        api = *g_sonabox;
    }
    m_pAudio = api.create ? api.create() : nullptr;
    if (!m_pAudio) {
        return 0;
    }
    m_pfnRelease = api.release;
    m_pAudio->SetSink(this);
    m_pSink = pSink;
    m_nSampleRate = nSampleRate;
    m_nChannels = nChannels;
    m_bInited = 1;
    return 1;
}

int CAudioCapture::Uninit() {
    Stop();
    if (m_pAudio) {
        if (m_pfnRelease) {
            m_pfnRelease(m_pAudio);
        }
        m_pAudio = nullptr;
        m_pfnRelease = nullptr;
    }
    m_bSpeakerOK = 0;
    m_bMicOK = 0;
    m_pSink = nullptr;
    m_bInited = 0;
    m_nSampleRate = 48000;
    m_nChannels = 1;
    return 1;
}

int CAudioCapture::Start() {
    if (!m_bInited) {
        return 0;
    }
    Stop();
    {
        std::lock_guard<std::mutex> open(m_openLock);
        m_bStarted = OpenDevices();
    }
    {
        // No tick thread runs now. Without a microphone silence is due from
        // the start on.
        std::lock_guard<std::mutex> lock(m_deliverLock);
        m_bRealSeen = false;
        m_qwRealBlocks = 0;
        m_bStandIn = !m_bMicOK;
        m_dwSilenceDue = plat::TickCount() + 20;
    }
    ReportStatus();
    // The tick thread runs for every started capture: it stands in for a
    // missing microphone now, or for one that goes away later.
    DummyStart();
    return m_bStarted;
}

int CAudioCapture::Restart() {
    if (!m_bInited) {
        return 0;
    }
    if (!m_hDummyThread) {
        return Start();
    }
    {
        // The tick thread keeps delivering (silence) while this runs.
        std::lock_guard<std::mutex> open(m_openLock);
        m_pAudio->Stop();
        ClearLocalAudioData();
        m_bStarted = OpenDevices();
    }
    ReportStatus();
    return m_bStarted;
}

int CAudioCapture::Stop() {
    // The tick thread first: it must not open the devices again meanwhile.
    if (m_hDummyThread) {
        DummyStop();
    }
    if (!m_bStarted) {
        return 1;
    }
    if (m_pAudio) {
        m_pAudio->Stop();
    }
    ClearLocalAudioData();
    {
        std::lock_guard<std::mutex> lock(m_textLock);
        std::memset(m_szCapName, 0, sizeof m_szCapName);
        std::memset(m_szRenderName, 0, sizeof m_szRenderName);
        std::memset(m_szCapIdText, 0, sizeof m_szCapIdText);
        std::memset(m_szRenderIdText, 0, sizeof m_szRenderIdText);
    }
    m_bSpeakerOK = 0;
    m_bMicOK = 0;
    m_bStarted = 0;
    if (CAudioCaptureSink* sink = m_pSink) {
        sink->OnAudioDeviceStatus(false, false);
    }
    return 1;
}

void CAudioCapture::ReportStatus() {
    if (CAudioCaptureSink* sink = m_pSink) {
        sink->OnAudioDeviceStatus(m_bMicOK != 0, m_bSpeakerOK != 0);
    }
}

int CAudioCapture::OpenDevices() {
    const int blockBytes = m_nChannels * 2 * m_nSampleRate * 20 / 1000;
    char capName[kTextBytes] = {};
    char capId[kTextBytes] = {};
    char renderName[kTextBytes] = {};
    char renderId[kTextBytes] = {};
    FindDefaultCapDevice(capName, capId);
    FindDefaultRenderDevice(renderName, renderId);

    m_pAudio->SetDevices(renderId, capId);
    m_pAudio->SetFormat(m_nSampleRate, m_nChannels, blockBytes, 1);
    m_pAudio->Start();
    m_pAudio->EnableEchoCancel(0);
    // Local play-back runs only for the sound test: otherwise its stream
    // stays paused and costs nothing.
    m_pAudio->EnableLocalPlay(m_bLocalMix);
    bool renderOK = false;
    bool captureOK = false;
    m_pAudio->GetDeviceStatus(&renderOK, &captureOK);

    m_bSpeakerOK = renderOK ? 1 : 0;
    m_bMicOK = captureOK ? 1 : 0;
    std::lock_guard<std::mutex> lock(m_textLock);
    CopyText(m_szCapName, capName);
    CopyText(m_szRenderName, renderName);
    CopyText(m_szCapIdText, capId);
    CopyText(m_szRenderIdText, renderId);
    return (m_bMicOK || m_bSpeakerOK) ? 1 : 0;
}

void CAudioCapture::WatchDevices(uint32_t now, uint32_t* lastReopen) {
    // Read afresh under the lock: an open by the owner may have ended just now.
    bool renderOK = false;
    bool capOK = false;
    m_pAudio->GetDeviceStatus(&renderOK, &capOK);
    if ((capOK ? 1 : 0) != m_bMicOK || (renderOK ? 1 : 0) != m_bSpeakerOK) {
        LogWarn("lumo - %s() devices changed micOK=%d speakerOK=%d", LOG_FN, capOK, renderOK);
        m_bMicOK = capOK ? 1 : 0;
        m_bSpeakerOK = renderOK ? 1 : 0;
        ReportStatus();
    }
    if ((capOK && renderOK) || now - *lastReopen < kReopenMs) {
        return;
    }
    *lastReopen = now;
    char capName[kTextBytes] = {};
    char capId[kTextBytes] = {};
    char renderName[kTextBytes] = {};
    char renderId[kTextBytes] = {};
    const bool haveCap = !capOK && FindDefaultCapDevice(capName, capId);
    const bool haveRender = !renderOK && FindDefaultRenderDevice(renderName, renderId);
    if (!haveCap && !haveRender) {
        return;
    }
    {
        // A working device stays as it is; a lost one follows the default.
        std::lock_guard<std::mutex> lock(m_textLock);
        if (!haveCap) {
            CopyText(capName, m_szCapName);
            CopyText(capId, m_szCapIdText);
        }
        if (!haveRender) {
            CopyText(renderName, m_szRenderName);
            CopyText(renderId, m_szRenderIdText);
        }
    }
    m_pAudio->SetDevices(renderId, capId);
    m_pAudio->ReopenLost();
    bool renderNow = false;
    bool capNow = false;
    m_pAudio->GetDeviceStatus(&renderNow, &capNow);
    {
        std::lock_guard<std::mutex> lock(m_textLock);
        CopyText(m_szCapName, capName);
        CopyText(m_szCapIdText, capId);
        CopyText(m_szRenderName, renderName);
        CopyText(m_szRenderIdText, renderId);
    }
    if ((capNow ? 1 : 0) != m_bMicOK || (renderNow ? 1 : 0) != m_bSpeakerOK) {
        m_bMicOK = capNow ? 1 : 0;
        m_bSpeakerOK = renderNow ? 1 : 0;
        m_bStarted = (m_bMicOK || m_bSpeakerOK) ? 1 : 0;
        LogInfo("lumo - %s() opened again micOK=%d speakerOK=%d mic=%s", LOG_FN, capNow, renderNow,
                capId);
        ReportStatus();
    }
}

int CAudioCapture::GetCapDevice(char* name, char* idText) const {
    std::lock_guard<std::mutex> lock(m_textLock);
    CopyText(name, m_szCapName);
    CopyText(idText, m_szCapIdText);
    return m_bMicOK;
}

int CAudioCapture::GetRenderDevice(char* name, char* idText) const {
    std::lock_guard<std::mutex> lock(m_textLock);
    CopyText(name, m_szRenderName);
    CopyText(idText, m_szRenderIdText);
    return m_bSpeakerOK;
}

int CAudioCapture::GetDefaultCapDevice(char* name, char* idText) const {
    char n[kTextBytes] = {};
    char id[kTextBytes] = {};
    if (!FindDefaultCapDevice(n, id)) {
        return 0;
    }
    CopyText(name, n);
    CopyText(idText, id);
    return 1;
}

int CAudioCapture::GetDefaultRenderDevice(char* name, char* idText) const {
    char n[kTextBytes] = {};
    char id[kTextBytes] = {};
    if (!FindDefaultRenderDevice(n, id)) {
        return 0;
    }
    CopyText(name, n);
    CopyText(idText, id);
    return 1;
}

void CAudioCapture::SetLocalMix(bool bEnable) {
    m_bLocalMix = bEnable ? 1 : 0;
    if (m_pAudio) {
        m_pAudio->EnableLocalPlay(m_bLocalMix);
    }
    ClearLocalAudioData();
}

int CAudioCapture::OnCaptureAudioData(uint8_t* pData, int iLen, bool bFlag, bool bHasVoice) {
    DeliverRealBlock(pData, iLen, bFlag, bHasVoice);
    return 0;
}

void CAudioCapture::DeliverRealBlock(uint8_t* pData, int iLen, bool bFlag, bool bHasVoice) {
    {
        std::lock_guard<std::mutex> lock(m_deliverLock);
        const uint32_t now = plat::TickCount();
        m_dwLastRealBlock = now;
        m_bRealSeen = true;
        ++m_qwRealBlocks;
        if (m_bStandIn) {
            // The microphone is back (or a lost one still had a block): it
            // takes over from the silence here. A device that came back
            // delivers its first block some time after it opened: silence
            // up to this block, so no time is lost. The silence made so far
            // ends at m_dwSilenceDue - 20 and this block starts at now - 20:
            // the gap is rounded to the nearest block, since both ends are
            // read late by however long their threads waited, and cutting
            // it short would lose a block against wall time on every return.
            m_bStandIn = false;
            std::vector<uint8_t> silence(static_cast<size_t>(iLen > 0 ? iLen : 0), 0);
            uint32_t due = m_dwSilenceDue;
            for (int made = 0; static_cast<int32_t>(now - 10 - due) >= 0 && made < kMaxCatchUpBlocks; ++made) {
                if (CAudioCaptureSink* sink = m_pSink) sink->OnAudioData(silence.data(), iLen, false, false);
                due += 20;
            }
        }
        if (CAudioCaptureSink* sink = m_pSink) {
            sink->OnAudioData(pData, iLen, bFlag, bHasVoice);
        }
    }
    if (m_bMicOK && m_bSpeakerOK && m_bLocalMix) {
        PushLocalAudioData(pData, iLen);
    }
}

int CAudioCapture::OnLocalAudioData(short* pPcm, int iLen) {
    if (m_bMicOK && m_bSpeakerOK && m_bLocalMix) {
        MixLocalAudioData(pPcm, iLen);
    }
    return 0;
}

int CAudioCapture::LocalCopyCount() {
    AutoSyncLock lock(&m_lock);
    return static_cast<int>(m_localQueue.size());
}

void CAudioCapture::PushLocalAudioData(const uint8_t* pData, int iLen) {
    if (!pData || iLen <= 0) {
        return;
    }
    auto* block = new AudioBlock;
    block->pData = new uint8_t[iLen];
    block->iLen = iLen;
    std::memcpy(block->pData, pData, iLen);
    AudioBlock* dropped = nullptr;
    {
        AutoSyncLock lock(&m_lock);
        m_localQueue.push_back(block);
        if (static_cast<int>(m_localQueue.size()) > kLocalCopyMax) {
            dropped = m_localQueue.front();
            m_localQueue.pop_front();
        }
    }
    if (dropped) {
        delete[] dropped->pData;
        delete dropped;
    }
}

void CAudioCapture::MixLocalAudioData(short* pPcm, int iLen) {
    AudioBlock* block = nullptr;
    int count = 0;
    {
        AutoSyncLock lock(&m_lock);
        count = static_cast<int>(m_localQueue.size());
        if (count > 0) {
            block = m_localQueue.front();
            m_localQueue.pop_front();
        }
    }
    if (count > kLocalCopyWarn) {
        LogWarn("lumo - CAudioCapture::MixLocalAudioData() iLocalAudioDataCount=%d", count);
    }
    if (!block) {
        return;
    }
    const int samples = iLen / 2;
    // A shorter copy is mixed as far as it goes; the rest of the block keeps
    // its play-back samples.
    const int copied = block->iLen / 2 < samples ? block->iLen / 2 : samples;
    m_mixSums.resize(samples > 0 ? samples : 0);
    int largest = 0;
    for (int i = 0; i < samples; ++i) {
        int copy = 0;
        if (i < copied) {
            int16_t s;
            std::memcpy(&s, block->pData + 2 * i, 2);
            copy = s;
        }
        int sum = static_cast<int>(pPcm[i]) + copy;
        m_mixSums[i] = sum;
        pPcm[i] = static_cast<short>(static_cast<uint16_t>(sum & 0xFFFF));
        int mag = std::abs(sum);
        if (mag > largest) {
            largest = mag;
        }
    }
    if (largest > 32767) {
        const float scale = 32767.0f / static_cast<float>(largest);
        for (int i = 0; i < samples; ++i) {
            pPcm[i] = static_cast<short>(static_cast<int>(static_cast<float>(m_mixSums[i]) * scale));
        }
    }
    delete[] block->pData;
    delete block;
}

void CAudioCapture::ClearLocalAudioData() {
    std::list<AudioBlock*> blocks;
    {
        AutoSyncLock lock(&m_lock);
        blocks.swap(m_localQueue);
    }
    for (AudioBlock* b : blocks) {
        delete[] b->pData;
        delete b;
    }
}

void CAudioCapture::DummyStart() {
    LogInfo("lumo > CAecCapture::DummyStart()");
    if (m_hDummyThread) {
        LogInfo("lumo < CAecCapture::DummyStart() m_hDummyThread");
        return;
    }
    m_bDummyRunning = 1;
    m_hDummyThread = new CDummyTickThread(this);
    if (!m_hDummyThread->Start()) {
        delete m_hDummyThread;
        m_hDummyThread = nullptr;
        m_bDummyRunning = 0;
        LogWarn("lumo < %s() failed", LOG_FN);
        return;
    }
    LogInfo("lumo < CAecCapture::DummyStart() OK");
}

void CAudioCapture::DummyExec(CDummyTickThread* thread) {
    LogInfo("lumo > CAecCapture::DummyExec()");
    m_bDummyRunning = 1;
    uint32_t last = plat::TickCount();
    int64_t credit = 0;
    uint32_t lastReopen = last;
    bool standing = false;  // silence stood in at the last look
    {
        std::lock_guard<std::mutex> lock(m_deliverLock);
        standing = m_bStandIn;
    }
    while (m_bDummyRunning && thread->RunningFlag()) {
        credit += standing ? 20 : kWatchMs;
        uint32_t now = plat::TickCount();
        credit -= static_cast<int64_t>(static_cast<uint32_t>(now - last));
        last = now;
        if (credit > 0) {
            thread->WaitEvent(static_cast<uint32_t>(credit));
            if (!m_bDummyRunning || !thread->RunningFlag()) {
                break;
            }
        } else if (credit < -1000) {
            credit = 0;  // held up for long: pace afresh
        }
        // The device's status is read after the count of real blocks and the
        // time: a real block that comes after them makes the status stale,
        // and silence is only made for times the status speaks for.
        uint64_t realBefore;
        {
            std::lock_guard<std::mutex> lock(m_deliverLock);
            realBefore = m_qwRealBlocks;
        }
        now = plat::TickCount();
        bool renderOK = false;
        bool capOK = false;
        m_pAudio->GetDeviceStatus(&renderOK, &capOK);
        {
            std::lock_guard<std::mutex> lock(m_deliverLock);
            if (!capOK && !m_bStandIn && m_qwRealBlocks == realBefore) {
                // Lost: the gap since its last block is filled too.
                m_bStandIn = true;
                m_dwSilenceDue =
                    m_bRealSeen && now - m_dwLastRealBlock < 1000 ? m_dwLastRealBlock + 20 : now;
            }
            // A device that works again brings the silence still due with its
            // first block; none is made here meanwhile.
            if (m_bStandIn && !capOK) {
                DeliverSilenceLocked(now);
            }
            standing = m_bStandIn;
        }
        // Never while the owner's thread opens the devices.
        std::unique_lock<std::mutex> open(m_openLock, std::try_to_lock);
        if (open.owns_lock()) {
            WatchDevices(now, &lastReopen);
        }
    }
    LogInfo("lumo < CAecCapture::DummyExec()");
}

void CAudioCapture::DeliverSilenceLocked(uint32_t now) {
    // The n-th silent block at about the stand-in's start + 20 x n ms however
    // long single ticks take.
    int made = 0;
    while (static_cast<int32_t>(now - m_dwSilenceDue) >= 0 && made < kMaxCatchUpBlocks) {
        const uint32_t t0 = plat::TickCount();
        DummyTickLocked();
        const uint32_t took = plat::TickCount() - t0;
        if (took > 18) {
            LogWarn("lumo - CAecCapture::DummyExec() audioDealTime=%u ms", took);
        }
        m_dwSilenceDue += 20;
        ++made;
    }
    if (static_cast<int32_t>(now - m_dwSilenceDue) >= 0) {
        m_dwSilenceDue = now + 20;  // more than that is not made up
    }
}

void CAudioCapture::DummyTickLocked() {
    const int len = m_nDummyBlockLen;
    if (!m_pSilentBuf) {
        m_pSilentBuf = new uint8_t[len];
    }
    std::memset(m_pSilentBuf, 0, len);
    if (CAudioCaptureSink* sink = m_pSink) {
        sink->OnAudioData(m_pSilentBuf, len, false, false);
    }
}

void CAudioCapture::DummyStop() {
    LogInfo("lumo > CAecCapture::DummyStop()");
    if (!m_hDummyThread) {
        LogInfo("lumo < CAecCapture::DummyStop() !m_hDummyThread");
        return;
    }
    m_bDummyRunning = 0;
    if (m_hDummyThread->Stop(true, 3000) != zn::kWaitObject0) {
        // A thread cannot be killed here: it keeps its object and the silent
        // buffer, which are left allocated.
        LogWarn("lumo - %s() thread did not end, left running", LOG_FN);
        m_hDummyThread = nullptr;
        m_pSilentBuf = nullptr;
        return;
    }
    delete m_hDummyThread;
    m_hDummyThread = nullptr;
    delete[] m_pSilentBuf;
    m_pSilentBuf = nullptr;
    LogInfo("lumo < CAecCapture::DummyStop() OK");
}
