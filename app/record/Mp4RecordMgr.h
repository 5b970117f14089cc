#pragma once

// Recording manager: the one object through which the program records. It
// owns the microphone capture, the system-sound loopback, the screen-frame
// timer of the current recording, the encoder threads and the MP4 writer (its
// recorder half, CMp4Recorder) and the live-stream packetiser, and it is the
// sink of all of them. It starts, pauses, resumes and stops recordings with
// time accounting across pauses, saves screenshots of the recorded area,
// optimises finished files on its own thread and controls the live stream.
//
// Threads: the public operations run on the GUI thread; the object's Qt thread
// is "Mp4RecordMgr thread", where only OnAsyncMP4Optimize runs. OnVideoFrame
// runs on the frame timer's thread, OnAudioData on the sound thread, the
// encoder sinks on the encoder threads, onRtmpSrartRet and onRtmpStopRet on
// the live-stream worker thread. Signals reach the GUI by queued delivery.

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "app/record/AudioCapture.h"
#include "app/record/AudioDevHelper.h"
#include "app/record/Framefeed.h"
#include "app/record/Mp4Recorder.h"
#include "app/record/RtmpConnection.h"
#include "common/Guarded.h"
#include "common/WCritSec.h"

class CAudioManager;
class CSoundMixer;
class INetCameraSoundSource;
class CHlsRecord;
class IPixforgeCodec;
class QThread;

enum RecordState { RECORD_STATE_STOPED = 0, RECORD_STATE_STARTED = 1, RECORD_STATE_PAUSED = 2 };

// Why a running recording had to end by itself (signal RecordFailed).
enum RecordFailReason {
    RECORD_FAIL_WRITE = 1,      // the file could not be written (disk full, I/O error)
    RECORD_FAIL_NEXT_FILE = 2,  // a follow-up file could not be made
};

enum RtmpState {
    RTMP_STATE_IDLE = 10,
    RTMP_STATE_STREAMING = 11,
    RTMP_STATE_RETRYING = 12,
    RTMP_STATE_TESTING = 13,
};

class CMp4RecordMgr : public QObject,
                      public CAudioCaptureSink,
                      public CFramefeedSink,
                      public CAudioDevHelperSink,
                      public CMp4Recorder {
    Q_OBJECT
public:
    // Screenshot states.
    static constexpr int kShotNone = 3;
    static constexpr int kShotNext = 4;     // the next delivered frame is saved
    static constexpr int kShotOneShot = 5;  // ... by a timer made only for it (paused)
    // The microphone's format, which every recording takes (the recorder
    // half's m_iSampleRate and m_iChannels hold the running recording's).
    static constexpr int kCaptureSampleRate = 48000;
    static constexpr int kCaptureChannels = 1;

    static CMp4RecordMgr* Instance();
    ~CMp4RecordMgr() override;

    // Builds the sound sources, binds the device-change sink and moves the
    // object to its own thread. Once, on the GUI thread; 1.
    int InitRecordMgr();

    // Whether a hardware H.264 encoder (or decoder) works here.
    int IsSupportH264hw(bool bIsDecoder);

    // 1 when recording started. Any failure on the way is undone: the state
    // stays STOPED, nothing runs and the file is closed.
    int StartRecord(const char* pFileName, int iX, int iY, int iWidth, int iHeight, int iFps, int iBitrate,
                    bool bWantH264Hw);
    // For the next StartRecord only (dropped by it in any case): its first
    // picture waits for the screen to be seen clear where windows were
    // hidden for it. The thread StartRecord runs on.
    void SetFirstPictureWait(std::unique_ptr<CScreenRepaintWait> wait) { m_pFirstPictureWait = std::move(wait); }
    int PauseRecord();   // 1 in STARTED, else 0
    int ResumeRecord();  // 1 in PAUSED, else 0
    // 1, or 0 when the recording that ends (or that already ended by itself,
    // see RecordFailed) could not be written whole; what was written stays
    // playable. Harmless when stopped: it answers for the last recording.
    int StopRecord() override;
    int GetRecordState() const { return m_iRecordState; }
    // Recorded milliseconds so far, pauses excluded.
    uint32_t GetTotalRecTimeLen() const;
    uint32_t GetTotalPauseTimeLen() const { return m_dwTotalPauseTimeLen; }

    // Name of the system's default capture device, enumerated now; pName (may
    // be null) holds iSize bytes.
    bool GetCapDeviceName(char* pName, int iSize);
    // Name of the capture device opened last; the microphone status.
    bool GetMicrName(char* pName, int iSize);
    bool HasAudioDevice() const { return m_bHasAudioDevice != 0; }
    // What AudioDeviceStatusChanged last told, as it stands now: whether the
    // microphone captures (not the silence that stands in for it) and whether
    // system sound is captured (while the loopback runs for a recording or
    // the sound test; otherwise whether the speaker device opened). Any thread.
    void GetAudioDeviceStatus(bool* pbMicOK, bool* pbSpeakerOK) const;

    // The network cameras' sound, mixed into every block of a recording and
    // of the sound test and cleared when the capture pauses or stops; none
    // until set. Any thread. The manager shares the ownership: a block that
    // is being taken when the source is replaced or removed is finished on
    // it, and the source lives until then (its last owner may then be the
    // sound thread).
    void SetNetCameraSoundSource(std::shared_ptr<INetCameraSoundSource> source);
    // Removes source when it is the one set; a later one stays. Any thread.
    void RemoveNetCameraSoundSource(const INetCameraSoundSource* source);

    void EnableTestTone(bool bEnable);
    bool IsTestToneEnabled() const;

    // Hands the optimise step to the manager's thread.
    void OptimizeMP4FileAsync(QString srcFileName, QString destFileName);

    // Re-checks the default audio devices after a device change.
    void OnAVDeviceChanged();

    // The output folder; a folder new to the manager has what a killed run
    // left in it put right (RecoverLeftRecordings).
    void SetVideoPath(QString path);
    // Puts right what a run ended by a kill left in the folder, for the
    // program's own unfinished recordings alone (RecordingNotes): only the
    // noted files themselves, regular files of this user, never a link or a
    // file put at a noted name since. An optimised copy that was not yet
    // moved into place replaces its recording; the optimise step's
    // temporary files and un-noted copy beside a noted recording go (only
    // regular files of this user); each noted recording still in
    // the recorder's fragmented layout is optimised on the manager's thread
    // (LeftRecordingRecovered when done). Every other file of the folder is
    // left as it is; so is the file being recorded.
    void RecoverLeftRecordings(const QString& folder);
    // Whether a file is in the fragmented layout (not optimised).
    static bool IsFragmentedMp4(const QString& path);
    // The first file the latest StartRecord made (under a free name when the
    // name asked for was taken); empty when that start made none.
    QString GetRecordFileName();
    void SetRecordFileName(QString name) { m_strRecordFileName = name; }
    void ResetScreenShotIndex() { m_iScreenShotIndex = 1; }
    void ScreenShot();

    // Live stream; the URL is 8-bit text.
    void StartRtmpStream(const std::string& url);
    void StopRtmpStream();
    void TestRtmpUrl(const std::string& url);
    int GetRtmpState() const { return m_iRtmpState; }
    // Whether the last live-stream connection failed because the server did
    // not pass the certificate check.
    bool RtmpPeerUntrusted() const;
    // Callbacks of the RTMP connection (live-stream worker thread).
    void onRtmpSrartRet(bool bSuccess);
    void onRtmpStopRet();

    // GetMediaInfo of the media-information library.
    int GetMediaInfoOfFile(const char* pFileName, void* pInfo);

    // CAudioCaptureSink
    int OnAudioData(uint8_t* pData, int iLen, bool bFlag, bool bHasVoice) override;
    int OnAudioDeviceStatus(bool bMicOK, bool bSpeakerOK) override;
    // CFramefeedSink
    int OnVideoFrame(uint8_t* pData, int iLen, int iWidth, int iHeight) override;
    // While recording with no screenshot owed, pictures go straight into the
    // encoder's I420 pictures; a screenshot takes the 24-bit picture.
    bool LendI420Picture(int iWidth, int iHeight, I420Picture* pPicture) override;
    int OnVideoFrameI420(const I420Picture& picture, bool bFilled) override;

private:
    // Starts system sound unless it runs; with bOnlyRecording only while a
    // recording runs.
    void StartSystemSound(bool bOnlyRecording);

public:
    // CAudioDevHelperSink
    int OnAVDeviceChanged(bool bAdded) override;

signals:
    void AVDeviceChanged();
    void AudioVolumeLevelChanged(int iLevel, int iLevel2, bool bHasVoice);
    // At every start and stop of the microphone capture, and whenever the
    // microphone or the system sound is lost or comes back (from the sound
    // threads then); the values as GetAudioDeviceStatus gives them.
    void AudioDeviceStatusChanged(bool bMicOK, bool bSpeakerOK);
    void AsyncMP4Optimize(QString srcFileName, QString destFileName);
    void MP4FileOptimizeStarted();
    void MP4FileOptimizeStoped(bool bSuccess);
    void RtmpTestRet(bool bSuccess);
    void RtmpStartRet(bool bSuccess);
    void RtmpBreak();
    // A live stream (connected, or reconnecting) ended because an address
    // test took over its connection. Emitted on the GUI thread.
    void RtmpStreamEnded();
    // The recording ended by itself after a failure (RecordFailReason); what was written stays
    // playable and the state is already RECORD_STATE_STOPED. Emitted from any thread.
    void RecordFailed(int iReason);
    // Internal: carries a left recording's optimise step to the manager's thread.
    void AsyncRecoverMP4(QString fileName);
    // A recording a kill left was optimised into place (its size changed).
    // Emitted on the manager's thread.
    void LeftRecordingRecovered(QString fileName);

public slots:
    void OnAsyncMP4Optimize(QString srcFileName, QString destFileName);
    void OnAsyncRecoverMP4(QString fileName);

protected:
    // Built by Instance (tests may make their own).
    CMp4RecordMgr();

    // The live-stream copies of the recorder half go to the packetiser.
    void OnStreamVideoData(uint32_t dwStreamTime, int iWidth, int iHeight, const uint8_t* pData, int iLen,
                           bool bKeyFrame) override;
    void OnStreamAudioData(uint32_t dwStreamTime, const uint8_t* pData, int iLen) override;
    // A write failure: the recording is ended on the GUI thread.
    void OnRecorderFailed(int iReason) override;

private:
    // Receives the RTMP connection's reports for the manager.
    class RtmpSink : public CRtmpConnectionSink {
    public:
        explicit RtmpSink(CMp4RecordMgr* pMgr) : m_pMgr(pMgr) {}
        void onRtmpSrartRet(bool bSuccess) override { m_pMgr->onRtmpSrartRet(bSuccess); }
        void onRtmpStopRet() override { m_pMgr->onRtmpStopRet(); }

    private:
        CMp4RecordMgr* const m_pMgr;
    };

    // Runs the frame timer made by OpenFramefeed, then the microphone and the
    // loopback. 0 (with the frame timer deleted) when it does not run.
    int DoStartAVCapture(std::unique_ptr<CFramefeed> pFramefeed);
    int DoStopAVCapture();
    // Releases the running frame timer and makes a new one bound to this
    // object, its grabber opened and warmed on the stored area but not yet
    // running (null when the grabber cannot be opened): a span's clock
    // starts between the two, so its first picture is grabbed at once.
    std::unique_ptr<CFramefeed> OpenFramefeed();
    // Takes the running frame timer out and stops and deletes it (outside the
    // lock: its thread may wait for the lock). A screenshot's one-shot timer
    // leaves its screenshot owed to the next frame of any timer.
    void ReleaseFramefeed();
    // The microphone capture of a recording; a microphone that cannot be
    // opened is replaced by the silent tick.
    void StartMicrophone();
    // The speaker half of the reported status (see GetAudioDeviceStatus).
    bool SpeakerStatus(bool bSpeakerOK) const;
    void EmitAudioDeviceStatus(bool bMicOK, bool bSpeakerOK);
    std::shared_ptr<INetCameraSoundSource> NetCameraSoundSource() const;
    void saveRGBData(const uint8_t* pData, int iWidth, int iHeight);
    // The recorder made a file of recording number iSerial: it is noted as
    // unfinished (under the file lock).
    void OnRecordingFileMade(const std::string& name, int iIndex, int iSerial);
    // On the GUI thread: ends recording number iSerial after a failure and
    // tells the window.
    void EndFailedRecording(int iSerial, int iReason);

    // Deletes the packetiser and makes a new one that connects to url.
    void ReplaceHlsRecord(const std::string& url);

    static IPixforgeCodec* CreateVideoCodec(int iType);
    static bool EncoderTest(IPixforgeCodec* pCodec);
    static bool DecoderTest(IPixforgeCodec* pCodec);

    std::atomic<int> m_bInited{0};
    bool m_bProcessInstance = false;  // the one of Instance
    int m_iX = 0;
    int m_iY = 0;
    int m_iWidth = 1920;
    int m_iHeight = 1080;
    // The frame rate is the recorder half's m_iFps.
    std::atomic<int> m_bHasAudioDevice{0};
    std::unique_ptr<CAudioCapture> m_pAudioCapture;
    // The running frame timer, or the one-shot timer of a screenshot while
    // paused: the manager's threads and the one-shot timer's own thread race
    // for it, and whichever takes it out stops and deletes it.
    struct Framefeeds {
        std::unique_ptr<CFramefeed> feed;
        bool bShot = false;  // feed is the one-shot timer
    };
    std::unique_ptr<CScreenRepaintWait> m_pFirstPictureWait;
    Guarded<Framefeeds> m_framefeeds;
    std::unique_ptr<CAudioManager> m_pAudioManager;
    // System sound runs only while the sound mode takes it in (or the sound
    // test plays it); starts and stops from the GUI and the manager's thread
    // go one at a time.
    std::mutex m_systemSoundMutex;
    std::atomic<bool> m_bSystemSoundPosted{false};
    std::atomic<int> m_iRecordState{RECORD_STATE_STOPED};
    std::atomic<uint32_t> m_dwPauseStart{0};
    std::atomic<uint32_t> m_dwTotalPauseTimeLen{0};
    std::atomic<uint32_t> m_dwSegmentStart{0};
    std::atomic<uint32_t> m_dwTotalRecTimeLen{0};
    std::atomic<int> m_iRecordSerial{0};   // counts the starts
    // Under the file lock: the first file made by start number m_iMadeSerial.
    QString m_strMadeFile;
    int m_iMadeSerial = 0;
    std::atomic<int> m_bLastRecordFailed{0};
    QPointer<QThread> m_pThread;
    std::atomic<int> m_iScreenShotState{kShotNone};
    QString m_strVideoPath;
    QString m_strRecordFileName;
    std::atomic<int> m_iScreenShotIndex{1};
    std::unique_ptr<CSoundMixer> m_pMixer;  // the mixing buffer; sound thread only
    // Held only to set or copy the pointer, never across a call into it.
    mutable std::mutex m_netCameraSoundMutex;
    std::shared_ptr<INetCameraSoundSource> m_pNetCameraSound;

    // The packetiser and the calls into it from the encoder threads.
    WCritSec m_hlsLock;
    std::unique_ptr<CHlsRecord> m_pHlsRecord;
    std::atomic<int> m_iRtmpState{RTMP_STATE_IDLE};
    std::string m_strRtmpUrl;  // under m_hlsLock: the worker's reconnect reads it
    // Under m_hlsLock: starts posted whose result has not come, and how many
    // of those were posted before the last stop (their results are stale:
    // the connection runs the stop after them).
    int m_iStartsPending = 0;
    int m_iStaleStarts = 0;
    RtmpSink m_rtmpSink;
};
