/*
 * Lists video nodes by opening each one, asking for its capabilities and closing it again. The
 * calls go through a replaceable table held in one atomic pointer, which is read once per
 * enumeration, so a single run never mixes two tables.
 */
#include "runtime/syscheck/VideoDevices.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include "platform/v4l2/V4l2Probe.h"

namespace {

// open is variadic, so it needs this wrapper to fit the table's fixed two-argument pointer.
int SysOpen(const char* path, int flags) { return ::open(path, flags); }

int SysClose(int fd) { return ::close(fd); }

const VideoCapOps kSystemOps = {&SysOpen, &plat::V4l2PlainIoctl, &SysClose, &plat::ListVideoNodes};
// Not owned: a table set here must stay alive for as long as an enumeration may use it.
std::atomic<const VideoCapOps*> g_ops{nullptr};

}  // namespace

const VideoCapOps& SystemVideoCapOps() { return kSystemOps; }

void SetVideoCapOps(const VideoCapOps* ops) { g_ops.store(ops); }

std::vector<VideoCapDevice> EnumVideoCaptureDevices() {
    const VideoCapOps* set = g_ops.load();
    const VideoCapOps& ops = set ? *set : kSystemOps;
    std::vector<VideoCapDevice> devices;
    for (const std::string& node : ops.listNodes()) {
        VideoCapDevice device;
        device.node = node;
        device.name = node;
        const int fd = ops.open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            devices.push_back(device);
            continue;
        }
        plat::V4l2NodeCaps caps;
        const bool asked = plat::V4l2QueryNodeCaps(ops.ioctl, fd, &caps);
        // Closed before the answer is looked at, so the skip below cannot leak the descriptor.
        ops.close(fd);
        if (asked) {
            if (!caps.capture) continue;
            if (!caps.card.empty()) device.name = caps.card;
            device.isVirtual = caps.driver == "v4l2loopback";
            device.works = true;
        }
        devices.push_back(device);
    }
    return devices;
}
