/*
 * Lists the sound server's sinks or sources once and, separately, keeps a connection that reports
 * when they come and go. ListDevicesOnce drives a private main loop on the caller's thread: it
 * connects, sends two requests, then runs the loop until their callbacks have brought the pending
 * count back to zero or one shared deadline passes. DeviceWatch uses a threaded main loop, where
 * state changes, subscription events and a retry timer arrive as callbacks. A lost connection
 * leads from OnState to ScheduleRetry, and OnRetry then drops the old context and connects anew.
 */
#include "platform/pulse/PulseDevices.h"

#include <pulse/pulseaudio.h>

#include <chrono>

#include "common/ZnSignalStack.h"

namespace pulse {

namespace {

// ---- listing

struct Query {
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    bool capture = false;
    // Requests sent but not fully answered. ListDevicesOnce raises it for each request and the
    // request's last callback lowers it.
    int pending = 0;
    bool failed = false;
    // Borrowed from the caller of ListDevicesOnce and written as answers arrive, so a failed call
    // can leave it partly filled.
    DeviceListing* answer = nullptr;
};

void OnServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
    Query* q = static_cast<Query*>(userdata);
    if (info) {
        const char* name = q->capture ? info->default_source_name : info->default_sink_name;
        q->answer->defaultName = name ? name : "";
    }
    --q->pending;
}

// Runs once per source with eol 0, then a last time with eol positive at the end of the list or
// negative on an error. Three sources make four calls, and only the fourth lowers pending.
void OnSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    Query* q = static_cast<Query*>(userdata);
    if (eol) {
        if (eol < 0) q->failed = true;
        --q->pending;
        return;
    }
    // Monitors of sinks are no capture devices.
    if (info && info->monitor_of_sink == PA_INVALID_INDEX && info->name)
        q->answer->devices.push_back({info->name, info->description ? info->description : info->name});
}

void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    Query* q = static_cast<Query*>(userdata);
    if (eol) {
        if (eol < 0) q->failed = true;
        --q->pending;
        return;
    }
    if (info && info->name)
        q->answer->devices.push_back({info->name, info->description ? info->description : info->name});
}

// Runs the loop until done() or the deadline; false on a time-out or loop error.
template <typename Done>
bool RunUntil(Query& q, std::chrono::steady_clock::time_point deadline, Done done) {
    // done() is checked before the clock, so a condition already met succeeds even at the
    // deadline. Each round polls for at most the time left: with 300 of 2000 ms used up, that is
    // 1,700,000 microseconds, the unit pa_mainloop_prepare takes.
    while (!done()) {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (pa_mainloop_prepare(q.loop, static_cast<int>(left.count())) < 0) return false;
        if (pa_mainloop_poll(q.loop) < 0) return false;
        if (pa_mainloop_dispatch(q.loop) < 0) return false;
    }
    return true;
}

// ---- watch

// Wait before trying the server again after it went away or refused us.
constexpr pa_usec_t kRetryUs = 1000 * PA_USEC_PER_MSEC;

}  // namespace

bool ListDevicesOnce(DeviceKind kind, int timeoutMs, DeviceListing* listing) {
    Query q;
    q.capture = kind == DeviceKind::kCapture;
    q.answer = listing;
    // One deadline covers connecting and both requests, so a slow connection leaves less time for
    // the answers.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    q.loop = pa_mainloop_new();
    if (!q.loop) return false;
    q.context = pa_context_new(pa_mainloop_get_api(q.loop), "Lumora device list");
    bool ok = q.context && pa_context_connect(q.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    if (ok) {
        ok = RunUntil(q, deadline,
                      [&] {
                          pa_context_state_t s = pa_context_get_state(q.context);
                          return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
                      }) &&
             pa_context_get_state(q.context) == PA_CONTEXT_READY;
    }
    if (ok) {
        // Callbacks run only when RunUntil dispatches the loop, so no answer can lower pending
        // before the loop below has counted its request.
        pa_operation* ops[2] = {pa_context_get_server_info(q.context, &OnServerInfo, &q),
                                q.capture ? pa_context_get_source_info_list(q.context, &OnSourceInfo, &q)
                                          : pa_context_get_sink_info_list(q.context, &OnSinkInfo, &q)};
        for (pa_operation* op : ops) {
            if (op) {
                ++q.pending;
                // Gives up our reference only; the request itself goes on.
                pa_operation_unref(op);
            } else {
                ok = false;
            }
        }
        // A broken connection ends the wait too, as its answers may never come. Testing pending
        // again afterwards tells that case from success.
        if (ok)
            ok = RunUntil(q, deadline,
                          [&] { return q.pending == 0 || !PA_CONTEXT_IS_GOOD(pa_context_get_state(q.context)); }) &&
                 q.pending == 0 && !q.failed;
    }
    // After a time-out, requests may still hold the address of q, so the context is disconnected
    // before q goes out of scope. It also uses the loop's API and must go before the loop.
    if (q.context) {
        pa_context_disconnect(q.context);
        pa_context_unref(q.context);
    }
    pa_mainloop_free(q.loop);
    return ok;
}

// A connection on a threaded main loop of its own, subscribed to sink and
// source changes. Every member but the loop is touched on the loop's thread
// or under its lock only.
struct DeviceWatch::Impl {
    explicit Impl(Callbacks callbacks) : m_callbacks(std::move(callbacks)) {}

    bool Start(const std::string& threadName) {
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop) return false;
        pa_threaded_mainloop_set_name(m_loop, threadName.c_str());
        if (pa_threaded_mainloop_start(m_loop) < 0) return false;
        // The loop's thread is already running, so the context may be set up only under the lock.
        pa_threaded_mainloop_lock(m_loop);
        // Runs on the loop's own thread.
        pa_threaded_mainloop_once_unlocked(m_loop, [](pa_threaded_mainloop*, void*) { zn::EnsureSignalStack(); },
                                           nullptr);
        // A failed first attempt does not fail Start: Connect has then armed the retry timer.
        Connect();
        pa_threaded_mainloop_unlock(m_loop);
        return true;
    }

    // Also cleans up after a Start that failed half-way, where the loop may exist without a
    // context or a timer.
    ~Impl() {
        if (!m_loop) return;
        pa_threaded_mainloop_lock(m_loop);
        if (m_retry) pa_threaded_mainloop_get_api(m_loop)->time_free(m_retry);
        m_retry = nullptr;
        DropContext();
        pa_threaded_mainloop_unlock(m_loop);
        // Stopping waits for the loop's thread to finish, and that thread needs the lock to do so;
        // called with the lock held, this would deadlock.
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
    }

    void Connect() {
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Lumora device watch");
        if (!m_context) {
            ScheduleRetry();
            return;
        }
        pa_context_set_state_callback(m_context, &Impl::OnState, this);
        pa_context_set_subscribe_callback(m_context, &Impl::OnEvent, this);
        // NOFAIL: wait for a server that is not there yet.
        if (pa_context_connect(m_context, nullptr,
                               static_cast<pa_context_flags_t>(PA_CONTEXT_NOAUTOSPAWN | PA_CONTEXT_NOFAIL),
                               nullptr) < 0) {
            ScheduleRetry();
        }
    }

    void DropContext() {
        if (!m_context) return;
        // Callbacks are cleared first because disconnecting moves the context to TERMINATED.
        // OnState would otherwise arm a new retry timer, even during destruction.
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }

    void ScheduleRetry() {
        // One failure can be reported twice, by pa_context_connect's result and by OnState, but a
        // single timer is enough.
        if (m_retry) return;
        struct timeval when;
        pa_timeval_add(pa_gettimeofday(&when), kRetryUs);
        m_retry = pa_threaded_mainloop_get_api(m_loop)->time_new(pa_threaded_mainloop_get_api(m_loop), &when,
                                                                 &Impl::OnRetry, this);
    }

    static void OnRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* userdata) {
        Impl* self = static_cast<Impl*>(userdata);
        api->time_free(event);
        // Must be cleared before Connect: ScheduleRetry does nothing while m_retry is set, so
        // another failed attempt would never be retried.
        self->m_retry = nullptr;
        self->DropContext();
        self->Connect();
    }

    static void OnState(pa_context* context, void* userdata) {
        Impl* self = static_cast<Impl*>(userdata);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: {
            pa_operation* op = pa_context_subscribe(
                context,
                static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE),
                nullptr, nullptr);
            if (op) pa_operation_unref(op);
            // Passes false on the first connection and true on later ones, because the flag is set
            // only after the call. The callback runs on the loop's thread.
            if (self->m_callbacks.connected) self->m_callbacks.connected(self->m_connectedBefore);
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
        Impl* self = static_cast<Impl*>(userdata);
        // The type packs two values. 0x21 is a removed source (facility 1, kind 0x20) and is
        // reported; 0x10 is a changed sink, such as a new volume, and is ignored.
        const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const unsigned kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if ((facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SOURCE) &&
            (kind == PA_SUBSCRIPTION_EVENT_NEW || kind == PA_SUBSCRIPTION_EVENT_REMOVE)) {
            if (self->m_callbacks.devicesChanged) self->m_callbacks.devicesChanged();
        }
    }

    Callbacks m_callbacks;
    pa_threaded_mainloop* m_loop = nullptr;
    // A failed context stays here until OnRetry replaces it.
    pa_context* m_context = nullptr;
    pa_time_event* m_retry = nullptr;
    bool m_connectedBefore = false;
};

std::unique_ptr<DeviceWatch> DeviceWatch::Start(const std::string& threadName, Callbacks callbacks) {
    auto impl = std::make_unique<Impl>(std::move(callbacks));
    if (!impl->Start(threadName)) return nullptr;
    return std::unique_ptr<DeviceWatch>(new DeviceWatch(std::move(impl)));
}

DeviceWatch::DeviceWatch(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

// Defined here, where Impl is complete, since unique_ptr must be able to delete it.
DeviceWatch::~DeviceWatch() = default;

}  // namespace pulse
