#include "common/MyBufferMgr.h"

// The playback library's own buffer pool, alive for the library's lifetime.
CMyBufferMgr g_reelviewBufferMgr;
