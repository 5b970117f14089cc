/*
 * Holds the one buffer pool of the process, built on first call.
 */
#include "app/record/ProcessBufferPool.h"

CMyBufferMgr& GetProcessBufferMgr() {
    static CMyBufferMgr* const pool = new CMyBufferMgr();
    return *pool;
}
