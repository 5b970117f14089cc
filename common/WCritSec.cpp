/*
 * Implements the ISyncObject lock on a recursive pthread mutex: a thread that locks twice must
 * unlock twice before another gets in.
 */
#include "common/WCritSec.h"

WCritSec::WCritSec() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

WCritSec::~WCritSec() {
    pthread_mutex_destroy(&m_mutex);
}

int32_t WCritSec::Lock(uint32_t /*timeoutMs*/) {
    pthread_mutex_lock(&m_mutex);
    return 1;
}

int32_t WCritSec::Unlock() {
    pthread_mutex_unlock(&m_mutex);
    return 1;
}
