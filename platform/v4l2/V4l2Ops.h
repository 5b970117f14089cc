#pragma once

// The system calls of the V4L2 capture layer, as a table that tests replace
// with a simulated device. Every entry follows the system call it stands for:
// -1 (or null for mmap) with errno set on failure.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// One capture device node: its path and an identifier that stays the same
// when the device is plugged into the same port again or gets another node.
struct V4l2Node {
    std::string devNode;       // "/dev/video0"
    std::string persistentId;  // "usb-046d_0825_6B9A5A20-video-index0"
};

// poll event bits (the values of poll.h).
constexpr int kV4l2PollIn = 0x001;
constexpr int kV4l2PollErr = 0x008;
constexpr int kV4l2PollHup = 0x010;
constexpr int kV4l2PollNval = 0x020;

struct V4l2Ops {
    int (*open)(const char* path, int flags);
    int (*close)(int fd);
    int (*ioctl)(int fd, unsigned long request, void* arg);
    // Shared read-write mapping of a driver buffer.
    void* (*mmap)(std::size_t length, int fd, int64_t offset);
    int (*munmap)(void* addr, std::size_t length);
    // Waits for events on one descriptor: the returned events (0 on timeout).
    int (*poll)(int fd, int events, int timeoutMs);
    long (*read)(int fd, void* buf, std::size_t len);
    // Video capture nodes of the machine, in a stable order.
    int (*enumerate)(std::vector<V4l2Node>* nodes);
};

// libv4l2 calls (format conversion included) and udev enumeration.
const V4l2Ops& SystemV4l2Ops();

// The table every new V4l2Device uses: the system one unless replaced.
// Setting null restores the system table. Set it before devices are opened;
// devices keep the table they were made with.
const V4l2Ops& CurrentV4l2Ops();
void SetCurrentV4l2Ops(const V4l2Ops* ops);

}  // namespace plat
