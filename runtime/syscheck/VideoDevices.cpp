#include "runtime/syscheck/VideoDevices.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

int SysOpen(const char* path, int flags) { return ::open(path, flags); }

int SysIoctl(int fd, unsigned long request, void* arg) {
    int r;
    do {
        r = ::ioctl(fd, request, arg);
    } while (r < 0 && errno == EINTR);
    return r;
}

int SysClose(int fd) { return ::close(fd); }

std::vector<std::string> SysListNodes() {
    std::vector<std::string> nodes;
    DIR* dir = ::opendir("/dev");
    if (!dir) return nodes;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, "video", 5) != 0 || !name[5]) continue;
        if (std::strspn(name + 5, "0123456789") != std::strlen(name + 5)) continue;
        nodes.push_back(std::string("/dev/") + name);
    }
    ::closedir(dir);
    // video2 before video10.
    std::sort(nodes.begin(), nodes.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return nodes;
}

const VideoCapOps kSystemOps = {&SysOpen, &SysIoctl, &SysClose, &SysListNodes};
std::atomic<const VideoCapOps*> g_ops{nullptr};

std::string Text(const uint8_t* bytes, size_t size) {
    const char* text = reinterpret_cast<const char*>(bytes);
    return std::string(text, strnlen(text, size));
}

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
        v4l2_capability cap;
        std::memset(&cap, 0, sizeof cap);
        const bool asked = ops.ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
        ops.close(fd);
        if (asked) {
            const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
            if (!(caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE))) continue;
            const std::string card = Text(cap.card, sizeof cap.card);
            if (!card.empty()) device.name = card;
            device.isVirtual = Text(cap.driver, sizeof cap.driver) == "v4l2loopback";
            device.works = true;
        }
        devices.push_back(device);
    }
    return devices;
}
