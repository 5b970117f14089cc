/*
 * Provides the system version of the V4L2 function table and the switch that selects the table for
 * new devices. Device calls go through libv4l2, while waiting uses plain poll. Enumeration walks
 * udev's video4linux devices, opens each node briefly to see whether it captures, and pairs its
 * path with a persistent name. The selected table is one atomic pointer, where null stands for the
 * system table.
 */
#include "platform/v4l2/V4l2Ops.h"

#include <fcntl.h>
#include <libudev.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace plat {
namespace {

int SysOpen(const char* path, int flags) { return v4l2_open(path, flags); }
int SysClose(int fd) { return v4l2_close(fd); }

// A signal can interrupt a request, so it is repeated until it succeeds or fails for another
// reason; callers never see EINTR.
int SysIoctl(int fd, unsigned long request, void* arg) {
    int r;
    do {
        r = v4l2_ioctl(fd, request, arg);
    } while (r == -1 && errno == EINTR);
    return r;
}

void* SysMmap(std::size_t length, int fd, int64_t offset) {
    void* p = v4l2_mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
    // MAP_FAILED is not null, so it is translated to the null that the table promises and
    // StartStreaming tests for.
    return p == MAP_FAILED ? nullptr : p;
}

int SysMunmap(void* addr, std::size_t length) { return v4l2_munmap(addr, length); }

int SysPoll(int fd, int events, int timeoutMs) {
    pollfd p{fd, static_cast<short>(events), 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r == -1 && errno == EINTR);
    if (r < 0) {
        return -1;
    }
    // revents can hold error, hang-up or invalid-descriptor bits that were not in events;
    // WaitFrame relies on getting them.
    return r == 0 ? 0 : p.revents;
}

long SysRead(int fd, void* buf, std::size_t len) { return v4l2_read(fd, buf, len); }

// Name of the device the way /dev/v4l/by-id and by-path name it: the serial
// when the device has one (stable across ports), else the port path.
std::string PersistentId(udev_device* dev) {
    const char* index = udev_device_get_sysattr_value(dev, "index");
    std::string suffix = std::string("-video-index") + (index ? index : "0");
    udev_device* parent = dev;
    const char* serial = udev_device_get_property_value(dev, "ID_SERIAL");
    const char* bus = udev_device_get_property_value(dev, "ID_BUS");
    // For example bus "usb", serial "046d_0825" and index "0" give "usb-046d_0825-video-index0".
    // The index keeps several nodes of one device apart.
    if (serial && *serial) {
        return std::string(bus && *bus ? bus : "usb") + "-" + serial + suffix;
    }
    const char* path = udev_device_get_property_value(parent, "ID_PATH");
    if (path && *path) {
        return path + suffix;
    }
    // With neither serial nor path, the kernel name such as "video0" is used without a suffix; it
    // can change when the device is plugged in again.
    const char* sysname = udev_device_get_sysname(dev);
    return sysname ? sysname : "";
}

// Capture nodes only: metadata and output nodes of the same device are left out.
bool IsCaptureNode(const char* devNode) {
    int fd = ::open(devNode, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // A node that cannot be opened, for instance for lack of permission, is left out of the list.
    if (fd < 0) {
        return false;
    }
    v4l2_capability cap{};
    bool capture = false;
    if (::ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
        // The node's own capabilities decide. The device-wide set would let a metadata node pass
        // because its sibling captures.
        uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        capture = (caps & V4L2_CAP_VIDEO_CAPTURE) != 0;
    }
    ::close(fd);
    return capture;
}

int SysEnumerate(std::vector<V4l2Node>* nodes) {
    nodes->clear();
    udev* u = udev_new();
    if (!u) {
        // Set by hand, since callers of the table read the reason from errno.
        errno = ENOMEM;
        return -1;
    }
    udev_enumerate* e = udev_enumerate_new(u);
    udev_enumerate_add_match_subsystem(e, "video4linux");
    udev_enumerate_scan_devices(e);
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
        udev_device* dev = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
        if (!dev) {
            continue;
        }
        const char* devNode = udev_device_get_devnode(dev);
        if (devNode && IsCaptureNode(devNode)) {
            // V4l2Node holds strings, so the path is copied before the unref below releases the
            // device that owns it.
            nodes->push_back(V4l2Node{devNode, PersistentId(dev)});
        }
        udev_device_unref(dev);
    }
    udev_enumerate_unref(e);
    udev_unref(u);
    // /dev/video2 before /dev/video10.
    std::sort(nodes->begin(), nodes->end(), [](const V4l2Node& a, const V4l2Node& b) {
        // The shorter path sorts first and equal lengths compare as text: "/dev/video2" has 11
        // characters and "/dev/video10" has 12.
        return a.devNode.size() != b.devNode.size() ? a.devNode.size() < b.devNode.size()
                                                    : a.devNode < b.devNode;
    });
    return 0;
}

const V4l2Ops kSystemOps = {SysOpen, SysClose, SysIoctl, SysMmap, SysMunmap, SysPoll, SysRead, SysEnumerate};

std::atomic<const V4l2Ops*> g_current{nullptr};

}  // namespace

const V4l2Ops& SystemV4l2Ops() { return kSystemOps; }

// Devices keep the returned reference, so a replacement table must outlive every device made with
// it.
const V4l2Ops& CurrentV4l2Ops() {
    const V4l2Ops* ops = g_current.load(std::memory_order_acquire);
    return ops ? *ops : kSystemOps;
}

// The release store pairs with the acquire load in CurrentV4l2Ops, so a thread that sees the
// pointer also sees the table's entries filled in.
void SetCurrentV4l2Ops(const V4l2Ops* ops) { g_current.store(ops, std::memory_order_release); }

}  // namespace plat
