#pragma once

// Asking video nodes what they are, as the system checker does: plain system
// calls, no libv4l2, no capture set up. The ioctl goes through a function the
// caller passes, so tests answer for a simulated node. Any thread.

#include <string>
#include <vector>

namespace plat {

struct V4l2NodeCaps {
    std::string driver;    // "uvcvideo", "v4l2loopback", ...
    std::string card;      // the device's name; may be empty
    bool capture = false;  // the node captures video (single- or multi-planar)
};

// ioctl(2)'s shape: -1 with errno set on failure.
using V4l2IoctlFn = int (*)(int fd, unsigned long request, void* arg);

// VIDIOC_QUERYCAP on the open node fd through ioctlFn. The capture flag comes
// from the node's own capabilities when the driver gives them, else from the
// whole device's. False, *caps untouched, when the node does not answer.
bool V4l2QueryNodeCaps(V4l2IoctlFn ioctlFn, int fd, V4l2NodeCaps* caps);

// ioctl(2), tried again while a signal interrupts it.
int V4l2PlainIoctl(int fd, unsigned long request, void* arg);

// The /dev/video<N> nodes in number order ("/dev/video2" before
// "/dev/video10"); none when /dev cannot be read.
std::vector<std::string> ListVideoNodes();

}  // namespace plat
