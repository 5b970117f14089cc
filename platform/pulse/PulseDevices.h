#pragma once

// The sound server's devices as the device notifier and the system checker
// see them, over libpulse: a listing of one kind of device, and a watch of
// devices coming and going. No libpulse type leaves this layer. (The streams'
// layer, PulseAudio.h, reads the lists too, on a threaded loop with its own
// time-out and hold-off; these keep the notifier's and the checker's terms.)
// The server is the one libpulse finds itself; it is never spawned.
//
// Threads: ListDevicesOnce on any thread, several at once. A DeviceWatch is
// started and destroyed on one thread; its callbacks run on its own thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pulse {

enum class DeviceKind {
    kCapture,  // the server's sources, without the monitors of its sinks
    kRender,   // the server's sinks
};

struct ListedDevice {
    std::string serverName;   // the server's name of the device
    std::string description;  // text for people; the server name when it has none
};

struct DeviceListing {
    std::vector<ListedDevice> devices;  // in the server's order
    std::string defaultName;            // server name of the default device of the kind; empty when none
};

// Connects on a main loop of the caller's thread, asks for the server's
// defaults and the devices of that kind, and waits at most timeoutMs for all
// of it. False when the server cannot be reached, refuses or breaks off a
// request, or does not answer in time; *listing may then hold part of an
// answer and is not to be used.
bool ListDevicesOnce(DeviceKind kind, int timeoutMs, DeviceListing* listing);

// Watches the server's sinks and sources on a threaded main loop of its own.
// A server that is not there yet, refuses or goes away is tried again every
// second for as long as the watch lives.
class DeviceWatch {
public:
    struct Callbacks {
        // The connection is ready and subscribed: reconnected is false the
        // first time, true after each loss (devices may have changed then).
        std::function<void(bool reconnected)> connected;
        // A sink or a source appeared or went away.
        std::function<void()> devicesChanged;
    };

    // The loop's thread is named threadName (at most 15 characters). Null when
    // libpulse cannot set up or start the main loop; the server need not be
    // there.
    static std::unique_ptr<DeviceWatch> Start(const std::string& threadName, Callbacks callbacks);

    // Stops the loop; no callback runs once it returns. Not from a callback.
    ~DeviceWatch();
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

    struct Impl;

private:
    explicit DeviceWatch(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace pulse
