/*
 * Ties each worker's registration with the thread manager to the life of its loop, and ends that
 * loop in the destructor.
 */
#include "app/core/WorkerThreads.h"

#include "app/core/Log.h"
#include "platform/nbase/ThreadManager.h"

// Stop belongs here and not in a base destructor, by which time the Cleanup override could no
// longer be called.
CurlThread::~CurlThread() {
    Stop();
}

void CurlThread::Init() {
    if (!nbase::ThreadManager::RegisterThread(m_threadId)) {
        LogWarn("lumo - %s() RegisterThread failed threadId=%d", LOG_FN, m_threadId);
    }
}

void CurlThread::Cleanup() {
    nbase::ThreadManager::UnregisterThread();
    LogInfo("lumo > CurlThread::Cleanup() CurlThread Cleanup");
}

MiscThread::~MiscThread() {
    Stop();
}

void MiscThread::Init() {
    // Init has no result to return, so a failed registration shows up just in the log.
    if (!nbase::ThreadManager::RegisterThread(m_threadId)) {
        LogWarn("lumo - %s() RegisterThread failed threadId=%d", LOG_FN, m_threadId);
    }
}

void MiscThread::Cleanup() {
    nbase::ThreadManager::UnregisterThread();
    LogInfo("lumo > CurlThread::Cleanup() MiscThread Cleanup");
}
