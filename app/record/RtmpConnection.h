#pragma once

// RTMP connection of the live stream, over librtmp: a queue of operations
// (start, stop, audio, video) that the live-stream worker runs in order, the
// librtmp object, the stream's current SPS and PPS, and the FLV tags built
// from AAC frames (ADTS) and H.264 access units (Annex B).
//
// A video tag carries one payload of an access unit (its NAL units from the
// first one on, inner start codes kept) behind one 4-byte length. Tag timestamps
// count from the first media tag of each connection (the sequence headers
// carry 0), not from the tick the data was handed in.
//
// An rtmps (or rtmpts) address is connected over TLS with the server's
// certificate checked, against the system's certificate authorities or those
// of the file given with SetCaFile, and its host name; a server that fails
// the check gets nothing of the stream (not its key) and the start fails,
// with LastStartUntrusted telling why.
//
// Threads: PostOperation (and the two Post helpers), SetSink, GetQueueSize,
// SetCaFile and LastStartUntrusted on any thread; everything else on the
// worker thread only. The
// sink is called on the worker thread, never under the operation lock, so it
// may post further operations from inside its calls.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/record/RtmpOperation.h"
#include "common/WCritSec.h"

struct RTMP;
class RtmpTlsRelay;

// What the connection reports to the live-stream control (the recording
// manager): the result of every start operation, and the beginning of every
// close, whatever caused it.
class CRtmpConnectionSink {
public:
    virtual void onRtmpSrartRet(bool bSuccess) = 0;
    virtual void onRtmpStopRet() = 0;

protected:
    virtual ~CRtmpConnectionSink() = default;
};

// The URL as it may stand in a log line: scheme, host, port and application
// are kept; user information is dropped and everything after the application
// (the stream key, a query) becomes "***".
std::string RtmpUrlForLog(const std::string& url);

class CRtmpConnection {
public:
    // Audio and video records queued at most; past it new ones are dropped
    // (video until the next key frame). Start and stop are always queued.
    static constexpr int kMaxQueuedMedia = 1500;
    static constexpr int kBufferMs = 3600000;
    static constexpr int kRtmpChannel = 4;

    // wake: called after each queued record (the worker's SignalEvent).
    explicit CRtmpConnection(std::function<void()> wake = nullptr);
    // Closes a live connection without reporting it; frees queued records.
    ~CRtmpConnection();
    CRtmpConnection(const CRtmpConnection&) = delete;
    CRtmpConnection& operator=(const CRtmpConnection&) = delete;

    // Null for none. Waits for a sink call in progress to return.
    void SetSink(CRtmpConnectionSink* pSink);

    // PEM file of the certificate authorities TLS servers are checked
    // against, for every connection of the process; empty: the system's.
    static void SetCaFile(const std::string& path);
    // Whether the last connection failed because the server did not pass
    // the certificate check.
    bool LastStartUntrusted() const { return m_bUntrusted; }

    // A start record (NUL-terminated copy of the URL; length = publish flag)
    // or a stop record, through PostOperation.
    int PostStartOperation(uint32_t dwTime, const char* pUrl, bool bPublish);
    int PostStopOperation();
    // Takes over the record. 0 for a null or dropped record, otherwise the
    // wake result (1).
    int PostOperation(RtmpOperation* pOperation);
    // The front record, or null when the queue is empty; the caller frees it.
    RtmpOperation* TakeOperation();
    int GetQueueSize();
    // Wakes the worker (the wake function given at construction).
    void Wake();

    // One pass: connect when a URL is set and not connected, then run and
    // free every queued record.
    void DoRtmpOperations();
    // Runs one record (does not free it). 0 for a null record.
    int DoRtmpOperation(RtmpOperation* pOperation);

    bool RTMPConnect();
    void RTMPClose();
    bool IsConnected() const { return m_bRtmpConnect; }
    const std::string& GetUrl() const { return m_strRtmpUrl; }

    // Stores the SPS and PPS of an access unit that begins with parameter
    // sets (NAL header byte kept, start code and trailing zeros dropped). An
    // access unit that begins with a slice is left alone. True when a stored
    // set changed.
    bool ExtractSpsPps(const uint8_t* pData, int iLen);
    const std::vector<uint8_t>& GetSps() const { return m_sps; }
    const std::vector<uint8_t>& GetPps() const { return m_pps; }

    // ---- FLV tag bodies (pure functions) ----

    // The next payload of an access unit: from just after the first start
    // code of the remaining data up to the start code that follows its first
    // slice (or the end). *pKey tells whether that slice is an IDR slice.
    // Returns the bytes consumed (0 when nothing is left); *pPayloadLen is 0
    // when the data does not begin with a start code.
    static int NextNalu(const uint8_t* pData, int iLen, const uint8_t** ppPayload, int* pPayloadLen, bool* pKey);
    // True when the access unit holds an IDR slice.
    static bool IsKeyAccessUnit(const uint8_t* pData, int iLen);

    // AVC sequence header: 16 bytes plus SPS and PPS. False when SPS has
    // fewer than 4 bytes, PPS is empty or either exceeds 65535 bytes.
    static bool AvcSequenceHeaderBody(const std::vector<uint8_t>& sps, const std::vector<uint8_t>& pps,
                                      std::vector<uint8_t>* pBody);
    // Bytes of the video tag body of a payload: 9 + its length; 0 without
    // payload.
    static size_t VideoTagBodySize(const uint8_t* pPayload, int iLen);
    // Writes that body (0x17 key / 0x27 inter, 0x01, composition time 0,
    // the payload length big-endian, the payload) to pDst; returns its size.
    static size_t WriteVideoTagBody(const uint8_t* pPayload, int iLen, bool bKey, uint8_t* pDst);
    // The 2-byte AudioSpecificConfig from an ADTS header. False for fewer
    // than 7 bytes.
    static bool AacConfigFromAdts(const uint8_t* pAdts, int iLen, uint8_t pConfig[2]);

private:
    int SendH264AccessUnit(const RtmpOperation* pOperation);
    int SendH264Nalu(const uint8_t* pPayload, int iLen, bool bKey, uint32_t dwTimeStamp);
    int SendAvcSequenceHeader();
    int SendAacFrame(const uint8_t* pFrame, int iLen, uint32_t dwTimeStamp);
    int SendAacSequenceHeader(const uint8_t pConfig[2]);
    int SendAacRaw(const uint8_t* pRaw, int iLen, uint32_t dwTimeStamp);
    // Sends one tag of bodySize bytes; fill writes the body.
    int SendTag(int iPacketType, int iHeaderType, uint32_t dwTimeStamp, size_t bodySize,
                const std::function<void(uint8_t*)>& fill);
    // The tag timestamp of a send timestamp: ms since the first media tag of
    // this connection (0 for anything before it).
    uint32_t TagTime(uint32_t dwTimeStamp);
    void FreeRtmp();
    // RTMP_Connect for an address over TLS. librtmp's own TLS takes any
    // certificate (and fails on TLS 1.3 session tickets): the session is made
    // and checked here, and librtmp speaks plain RTMP through the relay.
    bool ConnectOverTls();
    void ReportStart(bool bSuccess);
    void ReportStop();

    std::string m_strRtmpUrl;
    bool m_bPublish = false;
    RTMP* m_pRtmp = nullptr;
    std::unique_ptr<RtmpTlsRelay> m_pTls;  // while m_pRtmp connects over TLS
    std::atomic<bool> m_bUntrusted{false};
    std::vector<char> m_urlBuf;  // librtmp keeps pointers into it while m_pRtmp lives
    bool m_bRtmpConnect = false;
    bool m_bSequenceSent = false;
    bool m_bAudioHeaderSent = false;
    bool m_bEpochSet = false;
    uint32_t m_dwEpoch = 0;

    WCritSec m_opLock;
    std::deque<RtmpOperation*> m_operations;
    int m_iQueuedMedia = 0;             // under m_opLock
    bool m_bDropVideoUntilKey = false;  // under m_opLock
    bool m_bDropping = false;           // under m_opLock: the queue was full
    std::function<void()> m_wake;

    WCritSec m_sinkLock;
    CRtmpConnectionSink* m_pSink = nullptr;

    std::vector<uint8_t> m_sps;
    std::vector<uint8_t> m_pps;
};
