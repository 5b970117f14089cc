#pragma once

#include "common/ISyncObject.h"

#include <pthread.h>

// Re-entrant lock: the owning thread may take it again, as the log sinks and
// the pipeline's callbacks do. Lock waits as long as needed.
class WCritSec : public ISyncObject {
public:
    WCritSec();
    ~WCritSec() override;
    WCritSec(const WCritSec&) = delete;
    WCritSec& operator=(const WCritSec&) = delete;

    int32_t Lock(uint32_t timeoutMs) override;  // always 1
    int32_t Unlock() override;                   // always 1

private:
    pthread_mutex_t m_mutex;
};
