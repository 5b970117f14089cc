#pragma once

// Live-stream worker: one thread that, on every pass, lets the current
// live-stream interleaver (CHlsRecord) take in and interleave what the
// encoders delivered and then runs the queued operations of its RTMP
// connection. It wakes on every hand-in and, while there is a stream, at
// least every 5 ms; without a stream it sleeps until it is woken.
//
// CRtmpWorkThread::Instance() is the process-wide worker; it is built on
// first use (the recording manager's start-up) and stopped at process exit.
// Further instances exist only in tests.
//
// Threads: the Post operations, SetSink, Connection() and Passes() on any
// thread; the connection's own rules apply to what is done with it.

#include <atomic>
#include <cstdint>

#include "app/record/RtmpConnection.h"
#include "common/ZnThread.h"

class CRtmpWorkThread : public zn::CThread {
public:
    static constexpr uint32_t kPassWaitMs = 5;
    static constexpr uint32_t kIdleWait = 0xFFFFFFFFu;  // no time limit
    static constexpr uint32_t kStopWaitMs = 5000;

    // Builds the connection and starts the thread.
    CRtmpWorkThread();
    // Stops the thread before the connection goes. The sink must have been
    // reset (or still be alive) by then.
    ~CRtmpWorkThread();

    static CRtmpWorkThread& Instance();

    CRtmpConnection& Connection() { return *m_pConnection; }
    // The receiver of onRtmpSrartRet / onRtmpStopRet (the recording manager);
    // null for none.
    void SetSink(CRtmpConnectionSink* pSink) { m_pConnection->SetSink(pSink); }

    int PostStartOperation(uint32_t dwTime, const char* pUrl, bool bPublish) {
        return m_pConnection->PostStartOperation(dwTime, pUrl, bPublish);
    }
    int PostStopOperation() { return m_pConnection->PostStopOperation(); }
    int PostOperation(RtmpOperation* pOperation) { return m_pConnection->PostOperation(pOperation); }
    // Passes completed so far: once it has grown by two since a look, a whole
    // pass begun after that look has ended.
    uint64_t Passes() const { return m_passes.load(); }

protected:
    void Execute() override;

private:
    // Left allocated when the thread does not end within kStopWaitMs, since
    // it may still be inside the connection.
    CRtmpConnection* m_pConnection;
    std::atomic<uint64_t> m_passes{0};
};
