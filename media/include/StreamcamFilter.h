#pragma once

// The network-camera plug-in that libCamgrab.so loads on request: the file
// "Streamcam.ax" in the program's folder, a shared object exporting
// CreateFilter. Its capture output speaks the device calls of the V4L2 layer,
// so the library opens it like a local camera.

#include <cstdint>

#include "platform/guid/Guid.h"
#include "platform/v4l2/V4l2Ops.h"

struct StreamcamFilterDesc {
    uint32_t structSize;          // sizeof(StreamcamFilterDesc)
    plat::Guid classId;           // the class the filter reports
    const plat::V4l2Ops* ops;     // device calls of its capture output
    const char* devNode;          // the node to open with them
};

// Called with 0; null when the plug-in has no camera to give. The record
// stays valid while the plug-in is loaded.
using StreamcamCreateFilterFn = const StreamcamFilterDesc* (*)(int);
