#include "app/record/RtmpWorkThread.h"

#include <pthread.h>

#include <csignal>

#include "app/core/Log.h"
#include "app/record/HlsRecord.h"

CRtmpWorkThread::CRtmpWorkThread()
    : zn::CThread("rtmp-send"), m_pConnection(new CRtmpConnection([this] { SignalEvent(); })) {
    if (!Start()) LogError("lumo - %s() thread start failed", LOG_FN);
}

CRtmpWorkThread::~CRtmpWorkThread() {
    if (Stop(true, kStopWaitMs) == zn::kWaitTimeout) {
        LogWarn("lumo - %s() worker did not end, connection left", LOG_FN);
        return;
    }
    delete m_pConnection;
}

CRtmpWorkThread& CRtmpWorkThread::Instance() {
    static CRtmpWorkThread s_worker;
    return s_worker;
}

void CRtmpWorkThread::Execute() {
    // A peer that went away must show up as a failed send, not end the
    // process: keep SIGPIPE from this thread.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    while (RunningFlag()) {
        CHlsRecord::ServeCurrent(m_pConnection);
        m_pConnection->DoRtmpOperations();
        ++m_passes;
        // Passes run every few ms while there is a stream (an interleaver or
        // a URL to serve); without one the thread sleeps until it is woken
        // (an operation, an interleaver made, the stop).
        const bool stream = CHlsRecord::GetHlsRecord() != nullptr || !m_pConnection->GetUrl().empty();
        WaitEvent(stream ? kPassWaitMs : kIdleWait);
    }
}
