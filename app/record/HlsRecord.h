#pragma once

// Live-stream interleaver: takes every encoded AAC frame and H.264 access unit
// of a stream, sorts them on the live-stream worker into an audio and a video
// list, holds everything back for the first 2000 ms and then, on every pass,
// hands the part of both lists that both media cover to the RTMP connection
// in the order of the tags' timestamps: the stream timestamps, moved onto the
// multimedia timer at the first hand-in (so the pictures keep the frame grid
// of the recording).
//
// The newest instance is the process-wide current one (GetHlsRecord) that the
// worker serves. Destroying an instance waits for a worker pass over it to
// end, and the worker never touches it afterwards.
//
// Threads: PutAudioData and PutVideoData on any thread (the encoder threads);
// StartRtmp and StopRtmp on any thread; ProcessInput and
// CheckSendAudioVideoData on the worker thread only (or a test's single thread
// with no worker serving the instance).

#include <cstdint>
#include <deque>
#include <list>

#include "app/record/RtmpOperation.h"
#include "common/WCritSec.h"

class CRtmpConnection;
class CRtmpWorkThread;

class CHlsRecord {
public:
    static constexpr uint32_t kHoldBackMs = 2000;
    static constexpr uint32_t kStatsLogMs = 10000;
    // Bounds: input records waiting for the worker, and packets per list
    // (a list grows while the other medium delivers nothing). Past them the
    // oldest video is dropped up to the next key frame, the oldest audio one
    // by one; the input queue refuses new records (video then until the next
    // key frame).
    static constexpr size_t kMaxInputRecords = 1500;
    static constexpr size_t kMaxListPackets = 1500;

    using ClockFn = uint32_t (*)();

    // Serves through the process-wide worker's connection.
    CHlsRecord();
    // Hands packets to the given connection; clock gives the tick (ms) for
    // hand-in times and the hold-back (null: the monotonic tick).
    explicit CHlsRecord(CRtmpConnection* pConnection, ClockFn clock = nullptr);
    virtual ~CHlsRecord();
    CHlsRecord(const CHlsRecord&) = delete;
    CHlsRecord& operator=(const CHlsRecord&) = delete;

    // Copy and queue one AAC frame (with its ADTS header). Always 1.
    virtual int PutAudioData(uint32_t dwTimeStamp, uint8_t* pData, int iLen);
    // Copy and queue one access unit; the manager passes 0, dwTimeStamp,
    // iWidth, iHeight, 0, pData, iLen, 0, 1, 1, the key-frame flag, 10.
    // Always 1.
    virtual int PutVideoData(int iReserved1, uint32_t dwTimeStamp, int iWidth, int iHeight, int iReserved2,
                             uint8_t* pData, int iLen, int iReserved3, int iReserved4, int iReserved5,
                             int iReserved6, int iExtra);

    // Queue a start (publish) for url, or a stop, on the connection.
    void StartRtmp(const char* pUrl);
    void StopRtmp();

    void ProcessInput();
    void CheckSendAudioVideoData();

    static CHlsRecord* GetHlsRecord();
    // One worker pass over the current instance when it hands to pConnection:
    // ProcessInput, then CheckSendAudioVideoData, under the swap lock.
    static void ServeCurrent(CRtmpConnection* pConnection);

    size_t GetAudioListSize() const { return m_audioList.size(); }  // worker thread
    size_t GetVideoListSize() const { return m_videoList.size(); }  // worker thread

private:
    struct InputRecord {
        int iType = 0;
        uint32_t dwTimeStamp = 0;
        uint8_t* pData = nullptr;  // owned (new[])
        int iLen = 0;
        int iExtra = 0;
        uint16_t wWidth = 0;
        uint16_t wHeight = 0;
        uint32_t dwHandInTime = 0;
        bool bKey = false;  // found in the data
        ~InputRecord() { delete[] pData; }
    };

    void Queue(InputRecord* pRecord);
    uint32_t SendTime(const InputRecord& r);
    void TrimLists();
    uint32_t Now() const;

    CRtmpConnection* const m_pConnection;
    const ClockFn m_clock;

    WCritSec m_lock;
    std::deque<InputRecord*> m_input;  // under m_lock
    bool m_bDropVideoUntilKey = false; // under m_lock

    bool m_bStarted = false;
    uint32_t m_dwStartTick = 0;
    // Send timestamps: the stream timestamps moved onto the multimedia timer.
    bool m_bSendBased = false;
    uint32_t m_dwSendOffset = 0;
    bool m_bHasStamp[2] = {false, false};  // audio, video
    uint32_t m_dwLastStamp[2] = {0, 0};
    struct Packet {
        RtmpOperation* pOperation;
        bool bKey;
        uint32_t dwSendTime;
    };
    std::list<Packet> m_audioList;
    std::list<Packet> m_videoList;
};
