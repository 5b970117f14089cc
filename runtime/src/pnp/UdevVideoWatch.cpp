#include <errno.h>
#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cstring>
#include <system_error>
#include <thread>

#include "common/ZnSignalStack.h"
#include "runtime/src/log/TrcLog.h"
#include "runtime/src/pnp/DeviceWatches.h"

bool VideoEventToBroadcast(const char* action, const char* devnode, const char* syspath,
                           const char* capabilities, uint32_t* event, DevBroadcastInterface* out) {
    if (!action) return false;
    if (std::strcmp(action, "add") == 0) {
        *event = kDbtDeviceArrival;
    } else if (std::strcmp(action, "remove") == 0) {
        *event = kDbtDeviceRemoveComplete;
    } else {
        return false;
    }
    // Metadata and output nodes of a camera are no capture devices.
    if (capabilities && !std::strstr(capabilities, ":capture:")) return false;
    const char* name = devnode && *devnode ? devnode : syspath;
    if (!name || !*name) return false;
    *out = MakeInterfaceBroadcast(kClassCapture, name);
    return true;
}

namespace {

class UdevVideoWatch final : public DeviceWatch {
public:
    explicit UdevVideoWatch(DeviceChangeTarget* target) : m_target(target) {}

    bool Start() {
        m_udev = udev_new();
        if (!m_udev) return false;
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
        if (!m_monitor) return false;
        if (udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "video4linux", nullptr) < 0 ||
            udev_monitor_enable_receiving(m_monitor) < 0) {
            return false;
        }
        if (::pipe2(m_stop, O_CLOEXEC) != 0) {
            m_stop[0] = m_stop[1] = -1;
            return false;
        }
        try {
            m_thread = std::thread([this] {
                zn::EnsureSignalStack();
                Run();
            });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    ~UdevVideoWatch() override {
        if (m_thread.joinable()) {
            char c = 0;
            while (::write(m_stop[1], &c, 1) < 0 && errno == EINTR) {
            }
            m_thread.join();
        }
        for (int fd : m_stop) {
            if (fd >= 0) ::close(fd);
        }
        if (m_monitor) udev_monitor_unref(m_monitor);
        if (m_udev) udev_unref(m_udev);
    }

private:
    void Run() {
        pthread_setname_np(pthread_self(), "pnp udev");
        pollfd fds[2] = {{udev_monitor_get_fd(m_monitor), POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        for (;;) {
            int n = ::poll(fds, 2, -1);
            if (n < 0) {
                if (errno == EINTR) continue;
                TrcLogError("tessel - UdevVideoWatch poll failed, errno=%d", errno);
                return;
            }
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            udev_device* device = udev_monitor_receive_device(m_monitor);
            if (!device) continue;
            uint32_t event = 0;
            auto data = std::make_unique<DevBroadcastInterface>();
            if (VideoEventToBroadcast(udev_device_get_action(device), udev_device_get_devnode(device),
                                      udev_device_get_syspath(device),
                                      udev_device_get_property_value(device, "ID_V4L_CAPABILITIES"),
                                      &event, data.get())) {
                m_target->DeviceChanged(event, std::move(data));
            }
            udev_device_unref(device);
        }
    }

    DeviceChangeTarget* m_target;
    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};

}  // namespace

std::unique_ptr<DeviceWatch> StartUdevVideoWatch(DeviceChangeTarget* target) {
    auto watch = std::make_unique<UdevVideoWatch>(target);
    if (!watch->Start()) {
        TrcLogError("tessel - StartUdevVideoWatch udev not available, cameras are not watched");
        return nullptr;
    }
    return watch;
}
