#include <pulse/pulseaudio.h>

#include "common/ZnSignalStack.h"
#include "runtime/src/log/TrcLog.h"
#include "runtime/src/pnp/DeviceWatches.h"

namespace {

// Wait before trying the server again after it went away or refused us.
constexpr pa_usec_t kRetryUs = 1000 * PA_USEC_PER_MSEC;

// A connection on a threaded main loop of its own, subscribed to sink and
// source changes. Every member but the loop is touched on the loop's thread
// or under its lock only.
class PulseWatch final : public DeviceWatch {
public:
    explicit PulseWatch(DeviceChangeTarget* target) : m_target(target) {}

    bool Start() {
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop) return false;
        pa_threaded_mainloop_set_name(m_loop, "pnp pulse");
        if (pa_threaded_mainloop_start(m_loop) < 0) return false;
        pa_threaded_mainloop_lock(m_loop);
        // Runs on the loop's own thread.
        pa_threaded_mainloop_once_unlocked(m_loop, [](pa_threaded_mainloop*, void*) { zn::EnsureSignalStack(); },
                                           nullptr);
        Connect();
        pa_threaded_mainloop_unlock(m_loop);
        return true;
    }

    ~PulseWatch() override {
        if (!m_loop) return;
        pa_threaded_mainloop_lock(m_loop);
        if (m_retry) pa_threaded_mainloop_get_api(m_loop)->time_free(m_retry);
        m_retry = nullptr;
        DropContext();
        pa_threaded_mainloop_unlock(m_loop);
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
    }

private:
    void Connect() {
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Lumora device watch");
        if (!m_context) {
            ScheduleRetry();
            return;
        }
        pa_context_set_state_callback(m_context, &PulseWatch::OnState, this);
        pa_context_set_subscribe_callback(m_context, &PulseWatch::OnEvent, this);
        // NOFAIL: wait for a server that is not there yet.
        if (pa_context_connect(m_context, nullptr,
                               static_cast<pa_context_flags_t>(PA_CONTEXT_NOAUTOSPAWN | PA_CONTEXT_NOFAIL),
                               nullptr) < 0) {
            ScheduleRetry();
        }
    }

    void DropContext() {
        if (!m_context) return;
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }

    void ScheduleRetry() {
        if (m_retry) return;
        struct timeval when;
        pa_timeval_add(pa_gettimeofday(&when), kRetryUs);
        m_retry = pa_threaded_mainloop_get_api(m_loop)->time_new(pa_threaded_mainloop_get_api(m_loop),
                                                                 &when, &PulseWatch::OnRetry, this);
    }

    static void OnRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* userdata) {
        PulseWatch* self = static_cast<PulseWatch*>(userdata);
        api->time_free(event);
        self->m_retry = nullptr;
        self->DropContext();
        self->Connect();
    }

    static void OnState(pa_context* context, void* userdata) {
        PulseWatch* self = static_cast<PulseWatch*>(userdata);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: {
            pa_operation* op = pa_context_subscribe(
                context,
                static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE),
                nullptr, nullptr);
            if (op) pa_operation_unref(op);
            if (self->m_connectedBefore) {
                // Devices may have changed while the server was away.
                self->m_target->DeviceChanged(kDbtDevNodesChanged, nullptr);
            } else {
                TrcLogInfo("tessel - PulseWatch connected to the sound server");
            }
            self->m_connectedBefore = true;
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            // Not here: the context is still in use by its own callback.
            self->ScheduleRetry();
            break;
        default:
            break;
        }
    }

    static void OnEvent(pa_context*, pa_subscription_event_type_t type, uint32_t, void* userdata) {
        PulseWatch* self = static_cast<PulseWatch*>(userdata);
        const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const unsigned kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if ((facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SOURCE) &&
            (kind == PA_SUBSCRIPTION_EVENT_NEW || kind == PA_SUBSCRIPTION_EVENT_REMOVE)) {
            self->m_target->DeviceChanged(kDbtDevNodesChanged, nullptr);
        }
    }

    DeviceChangeTarget* m_target;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_time_event* m_retry = nullptr;
    bool m_connectedBefore = false;
};

}  // namespace

std::unique_ptr<DeviceWatch> StartPulseWatch(DeviceChangeTarget* target) {
    auto watch = std::make_unique<PulseWatch>(target);
    if (!watch->Start()) {
        TrcLogError("tessel - StartPulseWatch no main loop, sound devices are not watched");
        return nullptr;
    }
    return watch;
}
