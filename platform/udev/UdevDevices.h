#pragma once

// udev, over libudev: the devices of a subsystem, and a monitor of a
// subsystem's events. No libudev type leaves this layer.
//
// Threads: ListUdevDevices on any thread. A UdevMonitor is started and
// destroyed on one thread; its callbacks run on the monitor's own thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

// The sys paths ("/sys/devices/...") of every device of subsystem ("pci"),
// in udev's order. False when udev cannot be asked or cannot list them.
bool ListUdevDevices(const char* subsystem, std::vector<std::string>* sysPaths);

// One event of a monitored subsystem. A text is null when udev gives none;
// all are valid during the callback only.
struct UdevEvent {
    const char* action;    // "add", "remove", "change", ...
    const char* devNode;   // "/dev/video0"
    const char* sysPath;
    const char* property;  // value of the property the monitor was started for
};

// Receives the events of one subsystem from udev's netlink socket, each
// device as udev has set it up.
class UdevMonitor {
public:
    using EventFn = std::function<void(const UdevEvent& event)>;
    // Waiting for events failed with errnoValue; the monitor's thread ends
    // after this call and no event follows.
    using FailFn = std::function<void(int errnoValue)>;

    // Monitors subsystem ("video4linux") on a thread named threadName (at
    // most 15 characters), reading property ("ID_V4L_CAPABILITIES") of every
    // device. Null when udev, its monitor, the monitor's stop pipe or the
    // thread cannot be had.
    static std::unique_ptr<UdevMonitor> Start(const char* subsystem, const char* property, const char* threadName,
                                              EventFn onEvent, FailFn onFail);

    // Stops the thread and waits for it; no callback runs once it returns.
    // Not from a callback.
    ~UdevMonitor();
    UdevMonitor(const UdevMonitor&) = delete;
    UdevMonitor& operator=(const UdevMonitor&) = delete;

    struct Impl;

private:
    explicit UdevMonitor(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace plat
