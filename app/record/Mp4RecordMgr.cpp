#include "app/record/Mp4RecordMgr.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "app/core/DebugOutput.h"
#include "app/core/Log.h"
#include "app/core/RecordingNotes.h"
#include "app/core/StringHelpers.h"
#include "app/record/NetCameraSoundSource.h"
#include "app/record/PlaybackCaptureMgr.h"
#include "app/record/RecordClock.h"
#include "app/record/RecordUiLinks.h"
#include "app/record/SoundMixer.h"
#include "app/record/HlsRecord.h"
#include "app/record/RtmpWorkThread.h"
#include "app/core/SoundModeLink.h"
#include "common/ZnSignalStack.h"
#include "platform/mediainfo/ZentroMediaInfo.h"
#include "platform/muxwell/Muxwell.h"
#include "platform/pixforge/Pixforge.h"

static_assert(RECORD_FAIL_WRITE == CMp4Recorder::kFailWrite && RECORD_FAIL_NEXT_FILE == CMp4Recorder::kFailNextFile,
              "the recorder's failure codes are the manager's");

#define MGR_ASSERT_FAILED(expr) LogError("Assert failed: file=%s line=%d expr=%s", "Mp4RecMgr", __LINE__, expr)

namespace {

constexpr int kNameBytes = 256;
// Taken screenshot names passed over before a screenshot gives up.
constexpr int kMaxTakenShotNames = 1000;

// The codec probes: a QCIF picture at 15 frames per second, 10 kbit/s.
constexpr int kProbeWidth = 176;
constexpr int kProbeHeight = 144;
constexpr int kProbeBytes = kProbeWidth * kProbeHeight * 12 / 8;
constexpr int kCodecHwEncoder = 11;
constexpr int kCodecHwDecoder = 111;
constexpr int kCodecSwEncoder = 0;

// The decoder probe's test bitstream, made once per process.
struct DecoderProbeCache {
    WCritSec lock;
    uint8_t data[kProbeBytes] = {};
    int length = 0;
};

DecoderProbeCache& ProbeCache() {
    static DecoderProbeCache* const cache = new DecoderProbeCache();
    return *cache;
}

bool EncodeProbeFrame(IPixforgeCodec* pCodec, uint8_t* pOut, int* pOutLen) {
    std::vector<uint8_t> picture(kProbeBytes, 0x80);
    int frameType = 0;
    return pCodec->Encode(picture.data(), pOut, pOutLen, true, &frameType);
}

}  // namespace

CMp4RecordMgr* CMp4RecordMgr::Instance() {
    // The live-stream worker is built first, so it outlives the manager that
    // is its sink.
    CRtmpWorkThread::Instance();
    static CMp4RecordMgr* const instance = [] {
        static CMp4RecordMgr mgr;
        mgr.m_bProcessInstance = true;
        return &mgr;
    }();
    return instance;
}

CMp4RecordMgr::CMp4RecordMgr() : m_pMixer(std::make_unique<CSoundMixer>()), m_rtmpSink(this) {
    // Every file of a recording is noted as unfinished when it is made.
    m_writer.m_onFileMade = [this](const std::string& name, int index) {
        OnRecordingFileMade(name, index, m_iRecordSerial);
    };
}

CMp4RecordMgr::~CMp4RecordMgr() {
    if (m_bInited) CRtmpWorkThread::Instance().SetSink(nullptr);
    if (m_pThread) {
        m_pThread->quit();
        m_pThread->wait();
    }
    // A recording still running ends cleanly, its file closed.
    if (m_iRecordState != RECORD_STATE_STOPED) StopRecord();
    // The loopback's follow thread reports through the microphone capture:
    // it ends first (it still runs when the sound test was on).
    if (m_pAudioManager) m_pAudioManager->Stop();
    m_pAudioCapture.reset();
    // The frame timer, also a one-shot timer still running.
    ReleaseFramefeed();
    m_pAudioManager.reset();
    {
        AutoSyncLock guard(&m_hlsLock);
        m_pHlsRecord.reset();
    }
    m_pMixer.reset();
    // At process exit the helper is gone already (it was made after the
    // manager) and its window gets no more notices.
    if (m_bInited && !m_bProcessInstance) CAudioDevHelper::Instance()->SetSink(nullptr);
}

int CMp4RecordMgr::InitRecordMgr() {
    LogInfo("lumo > CMp4RecordMgr::InitRecordMgr() begin");
    m_pAudioCapture = std::make_unique<CAudioCapture>();
    m_pAudioCapture->Init(this, kCaptureSampleRate, kCaptureChannels);
    char name[kNameBytes] = {};
    m_bHasAudioDevice = GetCapDeviceName(name, kNameBytes) ? 1 : 0;
    m_pAudioCapture->SetHasCapDevice(m_bHasAudioDevice != 0);
    m_pAudioManager = std::make_unique<CAudioManager>();
    // The loopback's losses and returns reach the window like the microphone's.
    m_pAudioManager->SetStatusCallback([this](bool) {
        const bool mic = m_pAudioCapture && m_pAudioCapture->IsMicOK();
        const bool speaker = m_pAudioCapture && m_pAudioCapture->IsSpeakerOK();
        EmitAudioDeviceStatus(mic, speaker);
    });
    CAudioDevHelper::Instance()->SetSink(this);
    CRtmpWorkThread::Instance().SetSink(&m_rtmpSink);

    QThread* thread = new QThread();
    thread->setObjectName("Mp4RecordMgr thread");
    moveToThread(thread);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::started, [] { zn::EnsureSignalStack(); });  // runs on the thread
    connect(this, &CMp4RecordMgr::AsyncMP4Optimize, this, &CMp4RecordMgr::OnAsyncMP4Optimize,
            static_cast<Qt::ConnectionType>(Qt::AutoConnection | Qt::UniqueConnection));
    connect(this, &CMp4RecordMgr::AsyncRecoverMP4, this, &CMp4RecordMgr::OnAsyncRecoverMP4,
            static_cast<Qt::ConnectionType>(Qt::AutoConnection | Qt::UniqueConnection));
    m_pThread = thread;
    thread->start(QThread::InheritPriority);

    m_bInited = 1;
    LogInfo("lumo < CMp4RecordMgr::InitRecordMgr() end");
    return 1;
}

// ---- recording control ----

int CMp4RecordMgr::StartRecord(const char* pFileName, int iX, int iY, int iWidth, int iHeight, int iFps,
                               int iBitrate, bool bWantH264Hw) {
    // Handed to this start's grabber or dropped on the way out.
    std::unique_ptr<CScreenRepaintWait> repaintWait = std::move(m_pFirstPictureWait);
    if (!m_bInited) return 0;
    LogInfo("lumo > CMp4RecordMgr::StartRecord() iX=%d iY=%d iWidth=%d iHeight=%d iFps=%d bWantH264Hw=%d", iX,
            iY, iWidth, iHeight, iFps, bWantH264Hw);
    // A recording still running ends first: the recorder's own check would
    // run this stop after the new area and frame rate are stored.
    if (m_iRecordState != RECORD_STATE_STOPED) StopRecord();
    m_bLastRecordFailed = 0;
    ++m_iRecordSerial;

    m_iX = iX;
    m_iY = iY;
    m_iWidth = iWidth;
    m_iHeight = iHeight;
    m_iFps = iFps;
    m_bHasAudioDevice = 1;
    m_dwPauseStart = 0;
    m_dwTotalPauseTimeLen = 0;
    m_dwSegmentStart = 0;
    m_dwTotalRecTimeLen = 0;
    // The stream copy buffer is the recorder half's, sized by its start.

    char name[kNameBytes] = {};
    if (!GetCapDeviceName(name, kNameBytes)) m_bHasAudioDevice = 0;
    if (m_pAudioCapture) m_pAudioCapture->SetHasCapDevice(m_bHasAudioDevice != 0);

    if (!CMp4Recorder::StartRecord(pFileName, static_cast<uint32_t>(iWidth), static_cast<uint32_t>(iHeight),
                                   kCaptureSampleRate, kCaptureChannels, bWantH264Hw, false, iBitrate, true, true, true)) {
        LogInfo("lumo < CMp4RecordMgr::StartRecord() error");
        return 0;
    }
    auto fail = [this] {
        // Without pictures the file would stay empty: undo the start.
        m_iRecordState = RECORD_STATE_STOPED;
        DoStopAVCapture();
        CMp4Recorder::StopRecord();
        m_bHasAudioDevice = 0;
        LogError("lumo < %s() error: the screen capture did not start", LOG_FN);
        return 0;
    };
    std::unique_ptr<CFramefeed> feed = OpenFramefeed();
    if (!feed) return fail();
    if (repaintWait) feed->SetFirstPictureWait(std::move(repaintWait));
    // Time 0 of the file and of the clock: the encoders and the grabber are
    // ready, so the first picture is grabbed at once and the next ones on
    // time.
    const uint32_t start = RecordClockNow();
    OpenStreamClock(start);
    m_dwSegmentStart = start;
    m_iRecordState = RECORD_STATE_STARTED;
    if (!DoStartAVCapture(std::move(feed))) return fail();
    LogInfo("lumo < CMp4RecordMgr::StartRecord() success");
    return 1;
}

int CMp4RecordMgr::PauseRecord() {
    if (m_iRecordState != RECORD_STATE_STARTED) return 0;
    // The pause begins at its key; pictures and sound after it are not taken.
    m_dwPauseStart = RecordClockNow();
    LimitSpan(m_dwPauseStart - m_dwTotalPauseTimeLen);
    m_iRecordState = RECORD_STATE_PAUSED;
    DoStopAVCapture();
    m_dwTotalRecTimeLen += m_dwPauseStart - m_dwSegmentStart;
    // Everything up to the pause reaches the file, so nothing is lost if the
    // program ends while paused.
    EndSpan(m_dwPauseStart - m_dwTotalPauseTimeLen, false);
    LogInfo("lumo - CMp4RecordMgr::PauseRecord() m_dwTotalRecTimeLen=%u", m_dwTotalRecTimeLen.load());
    return 1;
}

int CMp4RecordMgr::ResumeRecord() {
    if (m_iRecordState != RECORD_STATE_PAUSED) return 0;
    // The clock runs on once the grabber is ready, so that its first picture,
    // grabbed at once, is recorded.
    std::unique_ptr<CFramefeed> feed = OpenFramefeed();
    if (!feed) {
        LogError("lumo - %s() the screen capture did not start", LOG_FN);
        return 0;
    }
    const uint32_t pauseTotal = m_dwTotalPauseTimeLen;
    m_dwSegmentStart = RecordClockNow();
    m_dwTotalPauseTimeLen += m_dwSegmentStart - m_dwPauseStart;
    m_iRecordState = RECORD_STATE_STARTED;
    if (!DoStartAVCapture(std::move(feed))) {
        // No pictures would come: stay paused, so the file is not left with a
        // span of sound only.
        m_iRecordState = RECORD_STATE_PAUSED;
        m_dwTotalPauseTimeLen = pauseTotal;
        DoStopAVCapture();
        LogError("lumo - %s() the screen capture did not start", LOG_FN);
        return 0;
    }
    LogInfo("lumo - CMp4RecordMgr::ResumeRecord() m_dwTotalPauseTimeLen=%u", m_dwTotalPauseTimeLen.load());
    return 1;
}

int CMp4RecordMgr::StopRecord() {
    const int state = m_iRecordState;
    if (state != RECORD_STATE_STOPED) {
        const uint32_t now = RecordClockNow();
        // The end on the recording clock: now, or where the pause began.
        const uint32_t end = (state == RECORD_STATE_STARTED ? now : m_dwPauseStart.load()) - m_dwTotalPauseTimeLen;
        if (state == RECORD_STATE_STARTED) m_dwTotalRecTimeLen += now - m_dwSegmentStart;
        LimitSpan(end);
        m_iRecordState = RECORD_STATE_STOPED;
        DoStopAVCapture();
        EndSpan(end, true);
        CMp4Recorder::StopRecord();
        if (GetFailReason() != 0) m_bLastRecordFailed = 1;
    }
    m_bHasAudioDevice = 0;
    LogInfo("lumo - CMp4RecordMgr::StopRecord() m_dwTotalRecTimeLen=%u", m_dwTotalRecTimeLen.load());
    if (m_bLastRecordFailed) LogError("lumo - %s() the recording could not be written whole", LOG_FN);
    return m_bLastRecordFailed ? 0 : 1;
}

void CMp4RecordMgr::OnRecorderFailed(int iReason) {
    // Any thread (mostly an encoder thread, which the stop waits for): the
    // recording is ended on the GUI thread.
    m_bLastRecordFailed = 1;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    const int serial = m_iRecordSerial;
    QPointer<CMp4RecordMgr> self(this);
    QMetaObject::invokeMethod(
        app, [self, serial, iReason] {
            if (self) self->EndFailedRecording(serial, iReason);
        },
        Qt::QueuedConnection);
}

void CMp4RecordMgr::EndFailedRecording(int iSerial, int iReason) {
    // A later recording is not touched; the window still hears of the failure.
    if (iSerial == m_iRecordSerial && m_iRecordState != RECORD_STATE_STOPED) StopRecord();
    LogError("lumo - %s() iReason=%d", LOG_FN, iReason);
    emit RecordFailed(iReason);
}

uint32_t CMp4RecordMgr::GetTotalRecTimeLen() const {
    uint32_t total = m_dwTotalRecTimeLen;
    if (m_iRecordState == RECORD_STATE_STARTED) total += RecordClockNow() - m_dwSegmentStart;
    return total;
}

// ---- capture start and stop ----

std::unique_ptr<CFramefeed> CMp4RecordMgr::OpenFramefeed() {
    ReleaseFramefeed();
    auto feed = std::make_unique<CFramefeed>();
    feed->SetSink(this);
    const CursorHighlightSettings light = ReadCursorHighlight();
    if (!feed->Open(m_iX, m_iY, m_iWidth, m_iHeight, light.bUse, light.iTransparency, light.color)) {
        LogError("lumo - %s() the grabber did not open x=%d y=%d w=%d h=%d", LOG_FN, m_iX, m_iY,
                 m_iWidth, m_iHeight);
        return nullptr;
    }
    return feed;
}

void CMp4RecordMgr::ReleaseFramefeed() {
    std::unique_ptr<CFramefeed> feed;
    bool shot;
    {
        auto feeds = m_framefeeds.Lock();
        feed = std::move(feeds->feed);
        shot = std::exchange(feeds->bShot, false);
    }
    if (!feed) return;
    if (shot) {
        // The screenshot is still owed: the next frame of any timer saves it.
        int pending = kShotOneShot;
        m_iScreenShotState.compare_exchange_strong(pending, kShotNext);
    }
    feed->Stop();
}

void CMp4RecordMgr::StartMicrophone() {
    if (!m_pAudioCapture) return;
    m_pAudioCapture->Start();
    if (!m_pAudioCapture->IsMicOK() && m_bHasAudioDevice) {
        // The capture's tick thread records silence meanwhile and keeps
        // trying; the status report tells the window.
        LogWarn("lumo - %s() the microphone did not open, recording silence", LOG_FN);
        m_bHasAudioDevice = 0;
    }
}

int CMp4RecordMgr::DoStartAVCapture(std::unique_ptr<CFramefeed> pFramefeed) {
    if (!pFramefeed->Run(m_iFps)) {
        LogError("lumo - %s() the frame timer did not start fps=%d", LOG_FN, m_iFps);
        return 0;
    }
    {
        auto feeds = m_framefeeds.Lock();
        feeds->feed = std::move(pFramefeed);
        feeds->bShot = false;
    }
    StartMicrophone();
    if (m_pAudioManager) {
        // A microphone-only recording opens no system-sound stream; a change
        // of the mode while recording starts it (OnAudioData).
        if (ReadSoundMode() != kSoundModeMic) StartSystemSound(false);
        // Now with the loopback's state.
        if (m_pAudioCapture) EmitAudioDeviceStatus(m_pAudioCapture->IsMicOK(), m_pAudioCapture->IsSpeakerOK());
    }
    return 1;
}

void CMp4RecordMgr::StartSystemSound(bool bOnlyRecording) {
    std::lock_guard<std::mutex> lock(m_systemSoundMutex);
    if (!m_pAudioManager || m_pAudioManager->IsStarted()) return;
    if (bOnlyRecording && m_iRecordState != RECORD_STATE_STARTED) return;
    if (!m_pAudioManager->Start()) LogWarn("lumo - %s() no system sound", LOG_FN);
}

void CMp4RecordMgr::SetNetCameraSoundSource(std::shared_ptr<INetCameraSoundSource> source) {
    std::shared_ptr<INetCameraSoundSource> old;  // released after the lock
    std::lock_guard<std::mutex> lock(m_netCameraSoundMutex);
    old = std::exchange(m_pNetCameraSound, std::move(source));
}

void CMp4RecordMgr::RemoveNetCameraSoundSource(const INetCameraSoundSource* source) {
    std::shared_ptr<INetCameraSoundSource> old;  // released after the lock
    std::lock_guard<std::mutex> lock(m_netCameraSoundMutex);
    if (source && m_pNetCameraSound.get() == source) old = std::move(m_pNetCameraSound);
}

std::shared_ptr<INetCameraSoundSource> CMp4RecordMgr::NetCameraSoundSource() const {
    std::lock_guard<std::mutex> lock(m_netCameraSoundMutex);
    return m_pNetCameraSound;
}

int CMp4RecordMgr::DoStopAVCapture() {
    ReleaseFramefeed();
    if (m_pAudioCapture && !m_pAudioCapture->IsLocalMix()) m_pAudioCapture->Stop();
    if (const std::shared_ptr<INetCameraSoundSource> cameras = NetCameraSoundSource()) cameras->ClearSound();
    if (m_pAudioManager) {
        std::lock_guard<std::mutex> lock(m_systemSoundMutex);
        m_pAudioManager->Stop();
    }
    return 1;
}

// ---- devices and the sound test ----

bool CMp4RecordMgr::GetCapDeviceName(char* pName, int iSize) {
    if (!m_pAudioCapture) return false;
    char name[CAudioCapture::kTextBytes] = {};
    char id[CAudioCapture::kTextBytes] = {};
    if (!m_pAudioCapture->GetDefaultCapDevice(name, id)) return false;
    if (pName && iSize > 0) {
        std::strncpy(pName, name, static_cast<size_t>(iSize) - 1);
        pName[iSize - 1] = '\0';
    }
    return true;
}

bool CMp4RecordMgr::GetMicrName(char* pName, int iSize) {
    if (!m_pAudioCapture) return false;
    char name[CAudioCapture::kTextBytes] = {};
    const bool ok = m_pAudioCapture->GetCapDevice(name, nullptr) != 0;
    if (pName && iSize > 0) {
        std::strncpy(pName, name, static_cast<size_t>(iSize) - 1);
        pName[iSize - 1] = '\0';
    }
    return ok;
}

void CMp4RecordMgr::EnableTestTone(bool bEnable) {
    if (!m_pAudioCapture) return;
    m_pAudioCapture->SetLocalMix(bEnable);
    if (bEnable) {
        if (!m_pAudioCapture->IsMicOK()) m_pAudioCapture->Start();
        StartSystemSound(false);
    } else {
        const bool started = m_iRecordState == RECORD_STATE_STARTED;
        if (m_pAudioCapture->IsMicOK() && (!m_bHasAudioDevice || !started)) m_pAudioCapture->Stop();
        if (!started && m_pAudioManager) {
            std::lock_guard<std::mutex> lock(m_systemSoundMutex);
            m_pAudioManager->Stop();
        }
    }
}

bool CMp4RecordMgr::IsTestToneEnabled() const { return m_pAudioCapture && m_pAudioCapture->IsLocalMix(); }

int CMp4RecordMgr::OnAVDeviceChanged(bool bAdded) {
    (void)bAdded;
    emit AVDeviceChanged();
    return 0;
}

void CMp4RecordMgr::OnAVDeviceChanged() {
    if (!m_pAudioCapture) return;
    char name[kNameBytes] = {};
    const int has = GetCapDeviceName(name, kNameBytes) ? 1 : 0;
    if (has != m_bHasAudioDevice) m_bHasAudioDevice = has;
    if (!m_pAudioCapture->IsMicOK() && !m_pAudioCapture->IsLocalMix() && m_iRecordState != RECORD_STATE_STARTED)
        return;

    char used[kNameBytes] = {};
    char current[kNameBytes] = {};
    m_pAudioCapture->GetCapDevice(nullptr, used);
    m_pAudioCapture->GetDefaultCapDevice(nullptr, current);
    bool changed = std::strcmp(used, current) != 0;
    if (!changed) {
        std::memset(used, 0, sizeof used);
        std::memset(current, 0, sizeof current);
        m_pAudioCapture->GetRenderDevice(nullptr, used);
        m_pAudioCapture->GetDefaultRenderDevice(nullptr, current);
        changed = std::strcmp(used, current) != 0;
    }
    if (changed) {
        // Without a gap: the capture's block stream goes on (silence) while it
        // changes devices.
        m_pAudioCapture->SetHasCapDevice(m_bHasAudioDevice != 0);
        m_pAudioCapture->Restart();
    }
}

int CMp4RecordMgr::OnAudioDeviceStatus(bool bMicOK, bool bSpeakerOK) {
    EmitAudioDeviceStatus(bMicOK, bSpeakerOK);
    return 0;
}

bool CMp4RecordMgr::SpeakerStatus(bool bSpeakerOK) const {
    if (m_pAudioManager && m_pAudioManager->IsStarted()) return m_pAudioManager->IsRunning();
    return bSpeakerOK;
}

void CMp4RecordMgr::EmitAudioDeviceStatus(bool bMicOK, bool bSpeakerOK) {
    emit AudioDeviceStatusChanged(bMicOK, SpeakerStatus(bSpeakerOK));
}

void CMp4RecordMgr::GetAudioDeviceStatus(bool* pbMicOK, bool* pbSpeakerOK) const {
    const bool mic = m_pAudioCapture && m_pAudioCapture->IsMicOK();
    const bool speaker = SpeakerStatus(m_pAudioCapture && m_pAudioCapture->IsSpeakerOK());
    if (pbMicOK) *pbMicOK = mic;
    if (pbSpeakerOK) *pbSpeakerOK = speaker;
}

// ---- frames and sound ----

int CMp4RecordMgr::OnVideoFrame(uint8_t* pData, int iLen, int iWidth, int iHeight) {
    int shotState = m_iScreenShotState;
    // A plain request is taken before the picture is saved, so that one made
    // during the save waits for the next frame instead of being lost.
    if (shotState == kShotNext && m_iScreenShotState.compare_exchange_strong(shotState, kShotNone)) {
        saveRGBData(pData, iWidth, iHeight);
    } else if (shotState == kShotOneShot) {
        saveRGBData(pData, iWidth, iHeight);
        std::unique_ptr<CFramefeed> shot;
        {
            auto feeds = m_framefeeds.Lock();
            if (feeds->bShot && feeds->feed && QThread::currentThread() == feeds->feed->thread()) {
                shot = std::move(feeds->feed);
                feeds->bShot = false;
            }
        }
        if (shot) {
            // This thread owns its timer now: stop it here and let the thread
            // delete it once this call has returned and the thread has ended.
            shot->Stop();
            shot.release()->deleteLater();
        }
        int saved = kShotOneShot;
        m_iScreenShotState.compare_exchange_strong(saved, kShotNone);
    }
    if (m_iRecordState == RECORD_STATE_STARTED) {
        const uint32_t stamp = RecordClockNow() - m_dwTotalPauseTimeLen;
        RecordVideoData(stamp, pData, iLen, static_cast<uint32_t>(iWidth), static_cast<uint32_t>(iHeight));
    }
    return 0;
}

bool CMp4RecordMgr::LendI420Picture(int iWidth, int iHeight, I420Picture* pPicture) {
    if (m_iScreenShotState != kShotNone || m_iRecordState != RECORD_STATE_STARTED) return false;
    *pPicture = I420Picture();
    LendVideoPicture(static_cast<uint32_t>(iWidth), static_cast<uint32_t>(iHeight), pPicture);
    return true;
}

int CMp4RecordMgr::OnVideoFrameI420(const I420Picture& picture, bool bFilled) {
    const uint32_t stamp = RecordClockNow() - m_dwTotalPauseTimeLen;
    RecordVideoPicture(stamp, picture, bFilled && m_iRecordState == RECORD_STATE_STARTED);
    return 0;
}

int CMp4RecordMgr::OnAudioData(uint8_t* pData, int iLen, bool bFlag, bool bHasVoice) {
    (void)bFlag;
    if (m_iScreenShotState == kShotOneShot) return -1;
    const int mode = ReadSoundMode();
    const bool started = m_iRecordState == RECORD_STATE_STARTED;
    if (started && mode != kSoundModeMic && m_pAudioManager && !m_pAudioManager->IsStarted() &&
        !m_bSystemSoundPosted.exchange(true)) {
        // The mode now takes system sound in: opened on the manager's thread,
        // not on this delivery thread.
        QMetaObject::invokeMethod(
            this, [this] {
                m_bSystemSoundPosted = false;
                StartSystemSound(true);
            },
            Qt::QueuedConnection);
    }
    NetCameraSoundBlock camera;
    bool haveCamera = false;
    if (const std::shared_ptr<INetCameraSoundSource> cameras = NetCameraSoundSource())
        haveCamera = cameras->TakeSoundBlock(&camera);
    int iLevel2 = 0;
    short* mix = m_pMixer->MixBlock(pData, iLen, mode, started, m_pAudioManager.get(), haveCamera ? camera.data() : nullptr,
                                    &iLevel2);
    if (!mix) return 0;
    if (started) {
        const uint32_t stamp = RecordClockNow() - m_dwTotalPauseTimeLen;
        RecordAudioData(stamp, reinterpret_cast<const uint8_t*>(mix), iLen);
    }
    const int iLevel = GetAudioLevel(reinterpret_cast<const short*>(pData), iLen);
    const bool micOK = m_pAudioCapture && m_pAudioCapture->IsMicOK();
    const AudioLevelSignal level = SelectAudioLevelSignal(mode, micOK, iLevel, iLevel2, bHasVoice);
    if (level.bEmit) emit AudioVolumeLevelChanged(level.iLevel, level.iLevel2, level.bHasVoice);
    return 0;
}

// ---- screenshots ----

void CMp4RecordMgr::ScreenShot() {
    if (m_iRecordState != RECORD_STATE_PAUSED) {
        m_iScreenShotState = kShotNext;
        return;
    }
    // A one-shot timer still on its way saves this screenshot too.
    if (m_framefeeds.With([](Framefeeds& f) { return f.bShot && f.feed; })) return;
    ReleaseFramefeed();
    auto made = std::make_unique<CFramefeed>();
    CFramefeed* feed = made.get();
    feed->SetSink(this);
    m_iScreenShotState = kShotOneShot;
    {
        auto feeds = m_framefeeds.Lock();
        feeds->feed = std::move(made);
        feeds->bShot = true;
    }
    const CursorHighlightSettings light = ReadCursorHighlight();
    if (!feed->Start(m_iX, m_iY, m_iWidth, m_iHeight, m_iFps, light.bUse, light.iTransparency, light.color)) {
        LogError("lumo - %s() the frame timer did not start", LOG_FN);
        // Deleted here unless its thread took it over meanwhile.
        std::unique_ptr<CFramefeed> mine;
        {
            auto feeds = m_framefeeds.Lock();
            if (feeds->feed.get() == feed) {
                mine = std::move(feeds->feed);
                feeds->bShot = false;
            }
        }
        m_iScreenShotState = kShotNone;
    }
}

void CMp4RecordMgr::saveRGBData(const uint8_t* pData, int iWidth, int iHeight) {
    if (!pData || iWidth <= 0 || iHeight <= 0) return;
    const QString folder = m_strVideoPath + "/picture";
    QDir dir(folder);
    if (!dir.exists()) dir.mkpath(".");

    const size_t inStride = (static_cast<size_t>(iWidth) * 3 + 3) & ~static_cast<size_t>(3);
    const size_t outStride = static_cast<size_t>(iWidth) * 4;
    std::unique_ptr<uint8_t[]> picture(new (std::nothrow) uint8_t[outStride * static_cast<size_t>(iHeight)]);
    if (!picture) {
        LogError("lumo - CMp4RecordMgr::saveRGBData save JPG error");
        return;
    }
    for (int r = 0; r < iHeight; ++r) {
        const uint8_t* src = pData + static_cast<size_t>(iHeight - 1 - r) * inStride;
        uint8_t* dst = picture.get() + static_cast<size_t>(r) * outStride;
        for (int x = 0; x < iWidth; ++x) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = 0;
            src += 3;
            dst += 4;
        }
    }
    QImage image(picture.get(), iWidth, iHeight, static_cast<int>(outStride), QImage::Format_RGB32);
    // A new file under the next free number: a name that is taken, also by
    // a link another user of a shared folder put there, is passed over.
    for (int tries = 0; tries < kMaxTakenShotNames; ++tries) {
        const int n = m_iScreenShotIndex.fetch_add(1);
        const QString file = folder + "/" + m_strRecordFileName + "_" + QString::number(n) + ".jpg";
        const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              0666);
        if (fd < 0 && errno == EEXIST) continue;
        QFile out;
        if (fd < 0 || !out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) ||
            !image.save(&out, "JPG", 100)) {
            if (fd >= 0 && !out.isOpen()) ::close(fd);
            LogInfo("lumo - CMp4RecordMgr::saveRGBData save JPG error");
        }
        return;
    }
    LogInfo("lumo - CMp4RecordMgr::saveRGBData save JPG error");
}

// ---- optimise step ----

void CMp4RecordMgr::SetVideoPath(QString path) {
    const bool changed = path != m_strVideoPath;
    m_strVideoPath = path;
    if (changed && !path.isEmpty()) RecoverLeftRecordings(path);
}

void CMp4RecordMgr::OptimizeMP4FileAsync(QString srcFileName, QString destFileName) {
    emit AsyncMP4Optimize(srcFileName, destFileName);
}

void CMp4RecordMgr::OnAsyncMP4Optimize(QString srcFileName, QString destFileName) {
    emit MP4FileOptimizeStarted();
    const std::string src = QStringToAnsi(srcFileName);
    const std::string dest = QStringToAnsi(destFileName);
    const uint32_t t0 = RecordClockNow();
    const bool ok = OptimizeMP4File(src.c_str(), dest.c_str()) != 0;
    LogInfo("lumo - CMp4RecordMgr::OnAsyncMP4Optimize() pSrcName=%s pDestName=%s bOK=%d dwUseTime=%u",
            src.c_str(), dest.c_str(), ok, RecordClockNow() - t0);
    // Until the window has moved it into place, a kill leaves a copy that
    // the next start knows as this recording's own.
    if (ok) RecordingNotes::Instance().Note(destFileName, srcFileName);
    emit MP4FileOptimizeStoped(ok);
}

int CMp4RecordMgr::GetMediaInfoOfFile(const char* pFileName, void* pInfo) { return GetMediaInfo(pFileName, pInfo); }

// ---- live stream ----

void CMp4RecordMgr::OnStreamVideoData(uint32_t dwStreamTime, int iWidth, int iHeight, const uint8_t* pData,
                                      int iLen, bool bKeyFrame) {
    AutoSyncLock guard(&m_hlsLock);
    if (m_pHlsRecord)
        m_pHlsRecord->PutVideoData(0, dwStreamTime, iWidth, iHeight, 0, const_cast<uint8_t*>(pData), iLen, 0, 1,
                                   1, bKeyFrame ? 1 : 0, 10);
}

void CMp4RecordMgr::OnStreamAudioData(uint32_t dwStreamTime, const uint8_t* pData, int iLen) {
    AutoSyncLock guard(&m_hlsLock);
    if (m_pHlsRecord) m_pHlsRecord->PutAudioData(dwStreamTime, const_cast<uint8_t*>(pData), iLen);
}

void CMp4RecordMgr::ReplaceHlsRecord(const std::string& url) {
    // The old one goes outside the lock: its destruction waits for a worker
    // pass, and the worker's reports take this lock.
    std::unique_ptr<CHlsRecord> old;
    {
        AutoSyncLock guard(&m_hlsLock);
        old = std::move(m_pHlsRecord);
    }
    old.reset();
    auto record = std::make_unique<CHlsRecord>();
    AutoSyncLock guard(&m_hlsLock);
    m_pHlsRecord = std::move(record);
    m_pHlsRecord->StartRtmp(url.c_str());
    ++m_iStartsPending;
}

void CMp4RecordMgr::StartRtmpStream(const std::string& url) {
    m_iRtmpState = RTMP_STATE_IDLE;
    {
        AutoSyncLock guard(&m_hlsLock);
        m_strRtmpUrl = url;
    }
    ReplaceHlsRecord(url);
}

void CMp4RecordMgr::StopRtmpStream() {
    // Idle before the stop is queued: the worker may run it and report the
    // close at once, and that close is no break.
    AutoSyncLock guard(&m_hlsLock);
    m_iRtmpState = RTMP_STATE_IDLE;
    if (m_pHlsRecord) m_pHlsRecord->StopRtmp();
    m_iStaleStarts = m_iStartsPending;
}

bool CMp4RecordMgr::RtmpPeerUntrusted() const { return CRtmpWorkThread::Instance().Connection().LastStartUntrusted(); }

void CMp4RecordMgr::TestRtmpUrl(const std::string& url) {
    const int before = m_iRtmpState.exchange(RTMP_STATE_TESTING);
    ReplaceHlsRecord(url);
    if (before == RTMP_STATE_STREAMING || before == RTMP_STATE_RETRYING) emit RtmpStreamEnded();
}

void CMp4RecordMgr::onRtmpSrartRet(bool bSuccess) {
    {
        // The result of a start posted before a stop: the stop closes what
        // it opened, and the state the stop set stays.
        AutoSyncLock guard(&m_hlsLock);
        if (m_iStartsPending > 0) --m_iStartsPending;
        if (m_iStaleStarts > 0) {
            --m_iStaleStarts;
            LogInfo("lumo - %s() bSuccess=%d after a stop, ignored", LOG_FN, bSuccess);
            return;
        }
    }
    switch (m_iRtmpState.load()) {
    case RTMP_STATE_TESTING:
        StopRtmpStream();
        if (IsSetDialogVisible()) emit RtmpTestRet(bSuccess);
        m_iRtmpState = RTMP_STATE_IDLE;
        break;
    case RTMP_STATE_IDLE:
        if (bSuccess) {
            m_iRtmpState = RTMP_STATE_STREAMING;
        } else {
            StopRtmpStream();
            m_iRtmpState = RTMP_STATE_RETRYING;
        }
        emit RtmpStartRet(bSuccess);
        break;
    case RTMP_STATE_RETRYING:
        if (bSuccess) {
            LogInfo("lumo - CMp4RecordMgr::onRtmpSrartRet() rtmp retry success");
            m_iRtmpState = RTMP_STATE_STREAMING;
        } else {
            LogError("lumo - CMp4RecordMgr::onRtmpSrartRet() rtmp retry failed");
            StopRtmpStream();
            emit RtmpBreak();
        }
        break;
    default:
        break;
    }
}

void CMp4RecordMgr::onRtmpStopRet() {
    if (m_iRtmpState != RTMP_STATE_STREAMING) return;
    StopRtmpStream();
    m_iRtmpState = RTMP_STATE_RETRYING;
    AutoSyncLock guard(&m_hlsLock);
    if (!m_strRtmpUrl.empty() && m_pHlsRecord) {
        m_pHlsRecord->StartRtmp(m_strRtmpUrl.c_str());
        ++m_iStartsPending;
        // The address may carry the stream key: only its public part is logged.
        LogInfo("lumo - CMp4RecordMgr::onRtmpStopRet() rtmp break, retry url=%s",
                RtmpUrlForLog(m_strRtmpUrl).c_str());
    }
    qCDebug(lcLumoraDebug, "trmp break");
}

// ---- hardware probe ----

IPixforgeCodec* CMp4RecordMgr::CreateVideoCodec(int iType) {
    // The codec library is linked with the program, so loading it cannot
    // fail; only a missing codec object remains.
    IPixforgeCodec* pVCodec = CreateVCodec(iType);
    if (!pVCodec) MGR_ASSERT_FAILED("pVCodec");
    return pVCodec;
}

bool CMp4RecordMgr::EncoderTest(IPixforgeCodec* pCodec) {
    if (!pCodec->InitEncoder(kProbeWidth, kProbeHeight, 15, 60, 10, 0)) return false;
    std::vector<uint8_t> out(kProbeBytes);
    int outLen = 0;
    return EncodeProbeFrame(pCodec, out.data(), &outLen);
}

bool CMp4RecordMgr::DecoderTest(IPixforgeCodec* pCodec) {
    DecoderProbeCache& cache = ProbeCache();
    AutoSyncLock guard(&cache.lock);
    if (cache.length <= 0) {
        if (IPixforgeCodec* encoder = CreateVideoCodec(kCodecSwEncoder)) {
            int outLen = 0;
            if (encoder->InitEncoder(kProbeWidth, kProbeHeight, 15, 60, 10, 0) &&
                EncodeProbeFrame(encoder, cache.data, &outLen) && outLen > 0) {
                cache.length = outLen;
            }
            encoder->Release();
        }
    }
    if (cache.length <= 0 || !pCodec->InitDecoder(kProbeWidth, kProbeHeight)) return false;
    std::vector<uint8_t> picture(kProbeBytes);
    int outLen = 0;
    return pCodec->Decode(cache.data, cache.length, picture.data(), &outLen);
}

int CMp4RecordMgr::IsSupportH264hw(bool bIsDecoder) {
    LogInfo("lumo > CMp4RecordMgr::IsSupportH264hw(bIsDecoder=%d).", bIsDecoder);
    // The operating-system version test has no counterpart here: every
    // supported system is recent enough to ask the codec library.
    bool ok = false;
    if (bIsDecoder) {
        if (IPixforgeCodec* codec = CreateVideoCodec(kCodecHwDecoder)) {
            ok = DecoderTest(codec);
            codec->Release();
        }
    } else {
        if (IPixforgeCodec* codec = CreateVideoCodec(kCodecHwEncoder)) {
            ok = EncoderTest(codec);
            codec->Release();
        }
    }
    LogInfo("lumo < CMp4RecordMgr::IsSupportH264hw(bIsDecoder=%d) bRet=%d", bIsDecoder, ok);
    return ok ? 1 : 0;
}
