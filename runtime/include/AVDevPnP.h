#pragma once

#include <cstdint>
#include <string>

#include "TesselApi.h"
#include "platform/msgwin/MsgWindow.h"

// Sound and video devices coming and going. A window registered with
// Sys_RegAVDevPnP gets, for every change, its message posted with wParam 0 and
// lParam an AVDevInfo allocated with new; from a successful post on the
// receiver owns the record and deletes it on its own thread.
//
// Changes come from PulseAudio (capture devices: sources other than sink
// monitors; render devices: sinks), named by their description, and from udev
// (video capture devices), named by their device node. Notices are handled on
// the thread that first registered (or the next registering thread once that
// one has ended), which must run a message loop.

constexpr int32_t kAVDevKindCapture = 1;
constexpr int32_t kAVDevKindRender = 2;

struct AVDevInfo {
    int32_t kind = 0;   // kAVDevKindCapture or kAVDevKindRender
    std::string name;   // description of a sound device, device node of a camera
    int32_t added = 0;  // 1 arrival, 0 removal
};

// Registers wnd, or changes its message when registered already. True on success.
TESSEL_CAPI bool Sys_RegAVDevPnP(plat::WindowHandle wnd, uint32_t message);
// Removes wnd; true when it was registered.
TESSEL_CAPI bool Sys_UnRegAVDevPnP(plat::WindowHandle wnd);
