/*
 * Turns callbacks of the PulseAudio watch into notices for the target. Each notice is a
 * kDbtDevNodesChanged without data, so the target has to work out for itself which device changed.
 */
#include "platform/pulse/PulseDevices.h"
#include "runtime/src/log/TrcLog.h"
#include "runtime/src/pnp/DeviceWatches.h"

namespace {

class PulseWatch final : public DeviceWatch {
public:
    explicit PulseWatch(std::unique_ptr<pulse::DeviceWatch> watch) : m_watch(std::move(watch)) {}

private:
    // Owning the watch ties its life to this object.
    std::unique_ptr<pulse::DeviceWatch> m_watch;
};

}  // namespace

std::unique_ptr<DeviceWatch> StartPulseWatch(DeviceChangeTarget* target) {
    pulse::DeviceWatch::Callbacks callbacks;
    // Both callbacks keep target as a bare pointer, so it must outlive the returned watch;
    // CAVDevPnP ensures this by clearing its watches first in its destructor.
    callbacks.connected = [target](bool reconnected) {
        if (reconnected) {
            // Devices may have changed while the server was away.
            target->DeviceChanged(kDbtDevNodesChanged, nullptr);
        } else {
            TrcLogInfo("tessel - PulseWatch connected to the sound server");
        }
    };
    callbacks.devicesChanged = [target] { target->DeviceChanged(kDbtDevNodesChanged, nullptr); };
    std::unique_ptr<pulse::DeviceWatch> watch = pulse::DeviceWatch::Start("pnp-pulse", std::move(callbacks));
    if (!watch) {
        TrcLogError("tessel - StartPulseWatch no main loop, sound devices are not watched");
        return nullptr;
    }
    return std::make_unique<PulseWatch>(std::move(watch));
}
