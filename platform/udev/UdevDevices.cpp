/*
 * Lists the devices of a udev subsystem and watches one subsystem for events. ListUdevDevices is a
 * one-time scan with a udev context of its own. UdevMonitor is a thin shell around Impl, whose
 * Start opens the netlink monitor and a stop pipe and then starts the thread. That thread polls
 * both descriptors in Run and hands each received device to the event callback. Destruction wakes
 * the thread through the pipe and joins it before it releases anything Run uses.
 */
#include "platform/udev/UdevDevices.h"

#include <errno.h>
#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include "common/Worker.h"

namespace plat {

bool ListUdevDevices(const char* subsystem, std::vector<std::string>* sysPaths) {
    udev* u = udev_new();
    if (!u) return false;
    udev_enumerate* e = udev_enumerate_new(u);
    // The short circuit keeps a null enumerator out of the later calls. Paths are appended only
    // after the scan succeeds, so a failure leaves *sysPaths as it was.
    const bool ok =
        e && udev_enumerate_add_match_subsystem(e, subsystem) >= 0 && udev_enumerate_scan_devices(e) >= 0;
    if (ok) {
        udev_list_entry* entry;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
            sysPaths->push_back(udev_list_entry_get_name(entry));
        }
    }
    if (e) udev_enumerate_unref(e);
    udev_unref(u);
    return ok;
}

struct UdevMonitor::Impl {
    Impl(EventFn onEvent, FailFn onFail) : m_onEvent(std::move(onEvent)), m_onFail(std::move(onFail)) {}

    // A failure at any step just returns false. Cleanup is left to the destructor, which releases
    // whatever is no longer null or -1.
    bool Start(const char* subsystem, const char* property, const char* threadName) {
        m_property = property ? property : "";
        m_threadName = threadName ? threadName : "";
        m_udev = udev_new();
        if (!m_udev) return false;
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
        if (!m_monitor) return false;
        // The filter is set before receiving is enabled, so the socket does not queue events of
        // other subsystems.
        if (udev_monitor_filter_add_match_subsystem_devtype(m_monitor, subsystem, nullptr) < 0 ||
            udev_monitor_enable_receiving(m_monitor) < 0) {
            return false;
        }
        if (::pipe2(m_stop, O_CLOEXEC) != 0) {
            m_stop[0] = m_stop[1] = -1;
            return false;
        }
        // The thread comes last because Run reads m_monitor and m_stop without a lock.
        return m_thread.Start(m_threadName, [this] { Run(); });
    }

    ~Impl() {
        if (m_thread.HasThread()) {
            // Run waits in poll without a timeout, so without this byte Join could wait forever.
            char c = 0;
            while (::write(m_stop[1], &c, 1) < 0 && errno == EINTR) {
            }
            m_thread.RequestStop();
            m_thread.Join();
        }
        for (int fd : m_stop) {
            if (fd >= 0) ::close(fd);
        }
        if (m_monitor) udev_monitor_unref(m_monitor);
        if (m_udev) udev_unref(m_udev);
    }

    // The wait is poll on the monitor's socket, so the stop comes through a pipe.
    void Run() {
        pollfd fds[2] = {{udev_monitor_get_fd(m_monitor), POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        for (;;) {
            int n = ::poll(fds, 2, -1);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (m_onFail) m_onFail(errno);
                return;
            }
            // The pipe is checked first, so a stop wins over an event that arrived in the same
            // wait.
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            udev_device* device = udev_monitor_receive_device(m_monitor);
            if (!device) continue;
            // The texts belong to device, so it is released only after the callback returns.
            const UdevEvent event = {
                udev_device_get_action(device), udev_device_get_devnode(device), udev_device_get_syspath(device),
                m_property.empty() ? nullptr : udev_device_get_property_value(device, m_property.c_str())};
            if (m_onEvent) m_onEvent(event);
            udev_device_unref(device);
        }
    }

    EventFn m_onEvent;
    FailFn m_onFail;
    std::string m_property;
    std::string m_threadName;
    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    int m_stop[2] = {-1, -1};
    Worker m_thread;
};

std::unique_ptr<UdevMonitor> UdevMonitor::Start(const char* subsystem, const char* property,
                                                const char* threadName, EventFn onEvent, FailFn onFail) {
    auto impl = std::make_unique<Impl>(std::move(onEvent), std::move(onFail));
    if (!impl->Start(subsystem, property, threadName)) return nullptr;
    return std::unique_ptr<UdevMonitor>(new UdevMonitor(std::move(impl)));
}

UdevMonitor::UdevMonitor(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

UdevMonitor::~UdevMonitor() = default;

}  // namespace plat
