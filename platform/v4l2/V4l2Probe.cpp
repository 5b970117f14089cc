/*
 * Finds video nodes by name under /dev and reads an open node's driver, card name and capture
 * ability. Listing and querying are separate: the query takes a descriptor that is already open.
 */
#include "platform/v4l2/V4l2Probe.h"

#include <dirent.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace plat {

namespace {

std::string Text(const uint8_t* bytes, size_t size) {
    const char* text = reinterpret_cast<const char*>(bytes);
    // Stops at the first NUL or after size bytes, so a field filled to its last byte is still read
    // within its bounds.
    return std::string(text, strnlen(text, size));
}

}  // namespace

bool V4l2QueryNodeCaps(V4l2IoctlFn ioctlFn, int fd, V4l2NodeCaps* caps) {
    v4l2_capability cap;
    std::memset(&cap, 0, sizeof cap);
    if (ioctlFn(fd, VIDIOC_QUERYCAP, &cap) != 0) return false;
    // device_caps holds a meaningful value only when the driver sets V4L2_CAP_DEVICE_CAPS.
    const uint32_t bits = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    caps->capture = (bits & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) != 0;
    caps->driver = Text(cap.driver, sizeof cap.driver);
    caps->card = Text(cap.card, sizeof cap.card);
    return true;
}

int V4l2PlainIoctl(int fd, unsigned long request, void* arg) {
    int r;
    do {
        r = ::ioctl(fd, request, arg);
    } while (r < 0 && errno == EINTR);
    return r;
}

std::vector<std::string> ListVideoNodes() {
    std::vector<std::string> nodes;
    DIR* dir = ::opendir("/dev");
    if (!dir) return nodes;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, "video", 5) != 0 || !name[5]) continue;
        // Digits must run to the end of the name: video10 passes, video1a does not.
        if (std::strspn(name + 5, "0123456789") != std::strlen(name + 5)) continue;
        nodes.push_back(std::string("/dev/") + name);
    }
    ::closedir(dir);
    // video2 before video10.
    std::sort(nodes.begin(), nodes.end(), [](const std::string& a, const std::string& b) {
        // Without leading zeros a shorter path has the smaller number; equal lengths compare digit
        // by digit.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return nodes;
}

}  // namespace plat
