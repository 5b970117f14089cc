/*
 * Reads the capture or render devices from the PulseAudio server with a private main loop and
 * connection for each call. ReadAudioDevices holds g_listLock and hands a Query to QueryServer,
 * which connects, sends two requests and runs the loop until both have answered. The callbacks
 * gather raw names in the Query, and these become list entries only after the whole query has
 * succeeded. The microphone-only flag is kept apart and plays no part in the reading.
 */
#include "runtime/src/pnp/SysAudioDevices.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

#include "runtime/src/log/TrcLog.h"

namespace {

// A local server answers in a few ms; a hung one must not hold the caller.
constexpr auto kQueryTimeout = std::chrono::milliseconds(3000);

std::mutex g_listLock;
std::atomic<int> g_micOnly{0};

// name is the server's identifier, used for the GUID and the default check; description is the
// text shown to users.
struct RawDevice {
    std::string name;
    std::string description;
};

// Handed to every callback as userdata. The callbacks run inside pa_mainloop_dispatch on the
// calling thread, so the fields need no lock.
struct Query {
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    bool capture = false;
    // Requests still without their final callback.
    int pending = 0;
    bool failed = false;
    std::string defaultName;
    std::vector<RawDevice> devices;
};

void OnServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
    Query* q = static_cast<Query*>(userdata);
    if (info) {
        const char* name = q->capture ? info->default_source_name : info->default_sink_name;
        q->defaultName = name ? name : "";
    }
    // Counted as answered even without info, so a missing default does not fail the query.
    --q->pending;
}

void OnSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    Query* q = static_cast<Query*>(userdata);
    // The callback comes once per source with eol 0, then a last time with a positive value at the
    // end of the list or a negative one on error. Only that last call settles the request.
    if (eol) {
        if (eol < 0) q->failed = true;
        --q->pending;
        return;
    }
    // Monitors of sinks are no capture devices.
    if (info && info->monitor_of_sink == PA_INVALID_INDEX && info->name)
        q->devices.push_back({info->name, info->description ? info->description : info->name});
}

void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    Query* q = static_cast<Query*>(userdata);
    if (eol) {
        if (eol < 0) q->failed = true;
        --q->pending;
        return;
    }
    if (info && info->name)
        q->devices.push_back({info->name, info->description ? info->description : info->name});
}

// Runs the loop until done() or the deadline; false on a time-out or loop error.
template <typename Done>
bool RunUntil(Query& q, std::chrono::steady_clock::time_point deadline, Done done) {
    while (!done()) {
        // Connecting and listing share one deadline: if connecting takes 1000 ms, 2000 ms remain
        // for the lists.
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // The time-out is in microseconds; at most 3,000,000, it fits an int. Prepare, poll and
        // dispatch must follow in this order.
        if (pa_mainloop_prepare(q.loop, static_cast<int>(left.count())) < 0) return false;
        if (pa_mainloop_poll(q.loop) < 0) return false;
        if (pa_mainloop_dispatch(q.loop) < 0) return false;
    }
    return true;
}

bool QueryServer(Query& q) {
    const auto deadline = std::chrono::steady_clock::now() + kQueryTimeout;
    q.loop = pa_mainloop_new();
    if (!q.loop) return false;
    q.context = pa_context_new(pa_mainloop_get_api(q.loop), "Lumora device list");
    bool ok = q.context && pa_context_connect(q.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    if (ok) {
        ok = RunUntil(q, deadline, [&] {
            pa_context_state_t s = pa_context_get_state(q.context);
            // Also ends the wait when the connection fails; the state check after it tells the two
            // apart.
            return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        }) && pa_context_get_state(q.context) == PA_CONTEXT_READY;
    }
    if (ok) {
        pa_operation* ops[2] = {pa_context_get_server_info(q.context, &OnServerInfo, &q),
                                q.capture ? pa_context_get_source_info_list(q.context, &OnSourceInfo, &q)
                                          : pa_context_get_sink_info_list(q.context, &OnSinkInfo, &q)};
        for (pa_operation* op : ops) {
            if (op) {
                // Counting after the request was sent is early enough, since replies are delivered
                // only while the loop runs. The unref gives up just this reference; the context
                // keeps the operation going.
                ++q.pending;
                pa_operation_unref(op);
            } else {
                ok = false;
            }
        }
        if (ok) ok = RunUntil(q, deadline, [&] {
            return q.pending == 0 || !PA_CONTEXT_IS_GOOD(pa_context_get_state(q.context));
        }) && q.pending == 0 && !q.failed;
    }
    if (q.context) {
        // Ends requests still open after a time-out, whose callbacks would otherwise keep pointing
        // to q. The loop is freed last because the context uses it.
        pa_context_disconnect(q.context);
        pa_context_unref(q.context);
    }
    pa_mainloop_free(q.loop);
    return ok;
}

uint64_t Fnv1a(const std::string& text, uint64_t hash) {
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

}  // namespace

// The same name gives the same 16 bytes on every call, so a device can be recognised across reads.
// The second hash is seeded with the first, and the bytes are stored lowest first: a high of
// 0x1122334455667788 puts 0x88 in guid[0] and 0x11 in guid[7].
void DeviceGuidFromName(const std::string& name, uint8_t guid[16]) {
    const uint64_t high = Fnv1a(name, 0xcbf29ce484222325ull);
    const uint64_t low = Fnv1a(name, 0x84222325cbf29ce4ull ^ high);
    for (int i = 0; i < 8; ++i) {
        guid[i] = static_cast<uint8_t>(high >> (8 * i));
        guid[8 + i] = static_cast<uint8_t>(low >> (8 * i));
    }
}

// Returns the number of devices, or -1 for a null list or a failed query. The caller's list is
// cleared only after success, so a failure leaves it as it was.
int ReadAudioDevices(bool capture, SysAudioDeviceList* list) {
    if (!list) return -1;
    std::lock_guard<std::mutex> lock(g_listLock);
    Query q;
    q.capture = capture;
    if (!QueryServer(q)) {
        TrcLogError("tessel - ReadAudioDevices() %s list not read from the sound server",
                    capture ? "capture" : "render");
        return -1;
    }
    list->clear();
    for (const RawDevice& raw : q.devices) {
        SysAudioDevice device;
        device.name = raw.description;
        DeviceGuidFromName(raw.name, device.guid);
        device.isDefault = raw.name == q.defaultName ? 1 : 0;
        list->push_back(std::move(device));
    }
    return static_cast<int>(list->size());
}

// A failed read gives 0, the same as a server without devices.
int Sys_GetInputAudioDevices(SysAudioDeviceList* list) {
    int count = ReadAudioDevices(true, list);
    return count < 0 ? 0 : count;
}

int Sys_GetOutputAudioDevices(SysAudioDeviceList* list) {
    int count = ReadAudioDevices(false, list);
    return count < 0 ? 0 : count;
}

int Sys_IsMicOnly() { return g_micOnly.load(); }

// Any nonzero flag is stored as 1, so 5 reads back as 1.
void Sys_SetMicOnly(int flag) { g_micOnly.store(flag ? 1 : 0); }
