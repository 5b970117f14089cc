#pragma once

// The recording program's process-wide pool of aligned byte buffers; the video
// codec wrapper takes its picture buffers from it.

#include "common/MyBufferMgr.h"

// Any thread (the pool locks itself). Made on first use and never destroyed, so
// objects that give buffers back while the process exits still find it.
CMyBufferMgr& GetProcessBufferMgr();
