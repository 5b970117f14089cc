#pragma once

// The platform's device watchers behind the notifier.

#include <memory>

#include "runtime/src/pnp/DevBroadcast.h"

// PulseAudio: every source or sink that appears or goes away is reported as
// kDbtDevNodesChanged (the notifier compares the device lists itself). Keeps
// trying to reach the server while it is away. Null when libpulse fails to
// set up a main loop.
std::unique_ptr<DeviceWatch> StartPulseWatch(DeviceChangeTarget* target);

// udev: video4linux capture devices added or removed are reported as
// arrival / removal of a capture-class interface named by the device node.
// Null when udev cannot be monitored.
std::unique_ptr<DeviceWatch> StartUdevVideoWatch(DeviceChangeTarget* target);

// How a udev event of the video4linux subsystem becomes a notice. action,
// capabilities (the ID_V4L_CAPABILITIES property, ":capture:..." ) may be
// null. False when the event is no capture device coming or going.
bool VideoEventToBroadcast(const char* action, const char* devnode, const char* syspath,
                           const char* capabilities, uint32_t* event, DevBroadcastInterface* out);
