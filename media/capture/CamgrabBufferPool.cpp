#include "common/MyBufferMgr.h"

// The capture library's own buffer pool, alive for the library's lifetime.
CMyBufferMgr g_camgrabBufferMgr;
