#pragma once

// The capture library's seam for tests: the table of V4L2 system calls that
// devices opened from now on use, so that a simulated driver stands in for
// the cameras of the machine. Null restores the system's calls. Set it before
// the device object is initialised. Only in camgrab_internal, the tests'
// copy of the library, which a test links before the program code so that
// the program's camera calls go there; libCamgrab.so does not have it.

#include "media/include/IFramefeed.h"

namespace plat {
struct V4l2Ops;
}

CAMGRAB_API void CamgrabSetV4l2OpsForTest(const plat::V4l2Ops* ops);
