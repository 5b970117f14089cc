#pragma once

// Test hook of libCamgrab.so: devices opened after the call use ops (null:
// the system's libv4l2 calls again). Not for the program.

#include "media/include/IFramefeed.h"
#include "platform/v4l2/V4l2Ops.h"

CAMGRAB_API void CamgrabSetV4l2OpsForTest(const plat::V4l2Ops* ops);
