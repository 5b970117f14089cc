// The tests' seam into the capture library; built into camgrab_internal
// only, never into libCamgrab.so.

#include "media/include/CamgrabTest.h"
#include "platform/v4l2/V4l2Ops.h"

CAMGRAB_API void CamgrabSetV4l2OpsForTest(const plat::V4l2Ops* ops) { plat::SetCurrentV4l2Ops(ops); }
