/*
 * Lists the sound server's devices and runs record and playback streams over PulseAudio's threaded
 * main loop. Each query or stream has a Loop of its own, whose timer sets one deadline for
 * connecting and for the requests that follow. An open stream uses two threads: the loop's thread
 * talks to the server, and the delivery thread calls the owner's block function. Captured bytes
 * pass between them through a buffer with its own lock, while playback waits and writes under the
 * loop's lock. Close ends the delivery thread first, then releases the stream, the context and the
 * loop.
 */
#include "platform/pulse/PulseAudio.h"

#include <pulse/pulseaudio.h>

#include <pulse/rtclock.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "common/Guarded.h"
#include "common/Worker.h"
#include "common/ZnSignalStack.h"

namespace pulse {

namespace {

const char kAppName[] = "Lumora";
const char kNotResponding[] = "the sound server does not respond";

std::atomic<int> g_timeoutMs{kDefaultServerTimeoutMs};
// Steady-clock milliseconds until which connections fail at once.
std::atomic<int64_t> g_unresponsiveUntil{0};

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string ContextError(pa_context* ctx, const char* what) {
    return std::string(what) + ": " + pa_strerror(ctx ? pa_context_errno(ctx) : PA_ERR_UNKNOWN);
}

void SignalLoop(pa_context*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

// A threaded main loop with one connected context. From Connect on, a timer
// bounds every wait on the server until Disarm: when it fires, timedOut is
// set and the waiters are woken.
struct Loop {
    pa_threaded_mainloop* ml = nullptr;
    pa_context* ctx = nullptr;
    bool started = false;
    pa_time_event* timer = nullptr;  // under the loop's lock
    bool timedOut = false;           // under the loop's lock

    ~Loop() { Free(); }

    // Runs on the loop's thread with its lock held, so timedOut needs no atomic.
    static void OnTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) {
        auto* self = static_cast<Loop*>(user);
        self->timedOut = true;
        pa_threaded_mainloop_signal(self->ml, 0);
    }

    // Under the loop's lock (or before the loop runs).
    void Disarm() {
        if (timer) {
            pa_threaded_mainloop_get_api(ml)->time_free(timer);
            timer = nullptr;
        }
    }

    // Under the loop's lock: a time-out ends the wait with *error set, and
    // holds off further connections for a while.
    bool TimedOut(std::string* error) {
        if (!timedOut) {
            return false;
        }
        *error = kNotResponding;
        // The hold is shared by the whole process: until it has passed, Connect of any Loop fails
        // at once instead of waiting out the timeout again.
        g_unresponsiveUntil = SteadyMs() + kUnresponsiveHoldMs;
        return true;
    }

    // threadName: the loop thread's (at most 15 characters).
    bool Connect(const char* threadName, std::string* error) {
        if (SteadyMs() < g_unresponsiveUntil.load()) {
            *error = kNotResponding;
            return false;
        }
        // From here on a failure just returns: Free, run by the destructor or by Close, releases
        // what has been made so far.
        ml = pa_threaded_mainloop_new();
        if (!ml) {
            *error = "pa_threaded_mainloop_new failed";
            return false;
        }
        pa_threaded_mainloop_set_name(ml, threadName);
        ctx = pa_context_new(pa_threaded_mainloop_get_api(ml), kAppName);
        if (!ctx) {
            *error = "pa_context_new failed";
            return false;
        }
        pa_context_set_state_callback(ctx, &SignalLoop, ml);
        // The deadline is set once, so connecting and what follows share it: with a timeout of
        // 3000 ms and 1000 ms spent on connecting, 2000 ms are left for opening the stream.
        timer = pa_context_rttime_new(ctx, pa_rtclock_now() + static_cast<pa_usec_t>(g_timeoutMs.load()) * PA_USEC_PER_MSEC,
                                      &Loop::OnTimer, this);
        if (pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            *error = ContextError(ctx, "connect");
            return false;
        }
        // Locked before the start, so the loop's thread cannot change the context's state between
        // the checks below and the wait, which gives up the lock while it sleeps.
        pa_threaded_mainloop_lock(ml);
        if (pa_threaded_mainloop_start(ml) < 0) {
            pa_threaded_mainloop_unlock(ml);
            *error = "pa_threaded_mainloop_start failed";
            return false;
        }
        // Runs on the loop's own thread.
        pa_threaded_mainloop_once_unlocked(ml, [](pa_threaded_mainloop*, void*) { zn::EnsureSignalStack(); },
                                           nullptr);
        started = true;
        for (;;) {
            pa_context_state_t st = pa_context_get_state(ctx);
            if (st == PA_CONTEXT_READY) {
                break;
            }
            if (!PA_CONTEXT_IS_GOOD(st)) {
                *error = ContextError(ctx, "connect");
                pa_threaded_mainloop_unlock(ml);
                return false;
            }
            if (TimedOut(error)) {
                pa_threaded_mainloop_unlock(ml);
                return false;
            }
            pa_threaded_mainloop_wait(ml);
        }
        pa_threaded_mainloop_unlock(ml);
        return true;
    }

    // Caller must not hold the loop's lock.
    void Free() {
        // Before the loop has started there is no second thread, so no lock is needed. The state
        // callback is removed before the disconnect, which would otherwise call it for the change
        // of state.
        if (ctx) {
            if (started) {
                pa_threaded_mainloop_lock(ml);
            }
            Disarm();
            pa_context_set_state_callback(ctx, nullptr, nullptr);
            pa_context_disconnect(ctx);
            pa_context_unref(ctx);
            ctx = nullptr;
            if (started) {
                pa_threaded_mainloop_unlock(ml);
            }
        }
        if (ml) {
            if (started) {
                pa_threaded_mainloop_stop(ml);
            }
            pa_threaded_mainloop_free(ml);
            ml = nullptr;
        }
        started = false;
    }
};

// What the three info callbacks of one query share. It is used under the loop's lock and must
// outlive each operation that can still call back.
struct Query {
    ServerDevices* out = nullptr;
    pa_threaded_mainloop* ml = nullptr;
    bool failed = false;
};

void OnServerInfo(pa_context*, const pa_server_info* info, void* user) {
    auto* q = static_cast<Query*>(user);
    if (info) {
        q->out->defaultSource = info->default_source_name ? info->default_source_name : "";
        q->out->defaultSink = info->default_sink_name ? info->default_sink_name : "";
    } else {
        q->failed = true;
    }
    pa_threaded_mainloop_signal(q->ml, 0);
}

// Called with eol 0 for each source, then once more with eol above 0 at the end of the list or
// below 0 for an error. Only that last call wakes the waiter.
void OnSourceInfo(pa_context*, const pa_source_info* info, int eol, void* user) {
    auto* q = static_cast<Query*>(user);
    if (eol < 0) {
        q->failed = true;
    }
    if (eol != 0 || !info) {
        pa_threaded_mainloop_signal(q->ml, 0);
        return;
    }
    DeviceInfo d;
    d.name = info->name ? info->name : "";
    d.description = info->description ? info->description : d.name;
    // A monitor source carries the index of the sink it listens to; other sources have
    // PA_INVALID_INDEX here.
    d.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
    q->out->sources.push_back(std::move(d));
}

void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* user) {
    auto* q = static_cast<Query*>(user);
    if (eol < 0) {
        q->failed = true;
    }
    if (eol != 0 || !info) {
        pa_threaded_mainloop_signal(q->ml, 0);
        return;
    }
    DeviceInfo d;
    d.name = info->name ? info->name : "";
    d.description = info->description ? info->description : d.name;
    d.monitorName = info->monitor_source_name ? info->monitor_source_name : "";
    q->out->sinks.push_back(std::move(d));
}

}  // namespace

void SetServerTimeoutMs(int ms) { g_timeoutMs = ms < 1 ? 1 : ms; }

int ServerTimeoutMs() { return g_timeoutMs.load(); }

// *out is emptied first, and after a failure it may hold part of the answer, so it counts only
// when true is returned.
bool QueryDevices(ServerDevices* out, std::string* error) {
    std::string localError;
    std::string* err = error ? error : &localError;
    *out = ServerDevices();
    Loop loop;
    if (!loop.Connect("pulse-query", err)) {
        return false;
    }
    Query q;
    q.out = out;
    q.ml = loop.ml;
    pa_threaded_mainloop_lock(loop.ml);
    // All three requests are sent before the first wait, so their round trips overlap instead of
    // adding up.
    pa_operation* ops[3] = {
        pa_context_get_server_info(loop.ctx, &OnServerInfo, &q),
        pa_context_get_source_info_list(loop.ctx, &OnSourceInfo, &q),
        pa_context_get_sink_info_list(loop.ctx, &OnSinkInfo, &q),
    };
    for (pa_operation* op : ops) {
        if (!op) {
            q.failed = true;
            continue;
        }
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING &&
               PA_CONTEXT_IS_GOOD(pa_context_get_state(loop.ctx)) && !loop.timedOut) {
            pa_threaded_mainloop_wait(loop.ml);
        }
        // A request left running could still call back into q, which is destroyed before loop
        // stops its thread.
        if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
            pa_operation_cancel(op);
        }
        if (pa_operation_get_state(op) != PA_OPERATION_DONE) {
            q.failed = true;
        }
        pa_operation_unref(op);
    }
    std::string timeoutError;
    if (loop.TimedOut(&timeoutError)) {
        *err = timeoutError;
    } else if (q.failed) {
        *err = ContextError(loop.ctx, "device query");
    }
    pa_threaded_mainloop_unlock(loop.ml);
    return !q.failed;
}

// One stream, recording or playing. A recording keeps its running and failed flags in rec under a
// lock of its own; playback uses the plain ones under the loop's lock. Neither lock guards closed,
// so Close and SetPaused must not run at the same time.
struct Stream::Impl {
    Loop loop;
    pa_stream* stream = nullptr;
    bool record = true;
    StreamParams params;
    BlockFn onBlock;
    EndFn onEnd;
    bool closed = false;

    // Playback, under the loop's lock.
    bool running = false;
    bool failed = false;
    bool paused = false;  // corked, and nothing is written

    // Record: the hand-off between the loop's thread and the delivery thread
    // has a lock of its own, so the delivery thread never contends for the
    // loop's (a priority-inheriting one that the loop holds while it calls
    // OnReadable): one wake-up a fragment on either side.
    struct Record {
        std::vector<uint8_t> pending;  // captured bytes not yet handed out
        bool running = false;
        bool failed = false;
    };
    Guarded<Record> rec;

    std::atomic<bool> ended{false};
    std::atomic<uint64_t> dropped{0};
    std::string deviceName;
    // The delivery thread. Playback waits in the loop's own condition
    // (pa_threaded_mainloop_wait), which only the loop's signal ends.
    Worker delivery;

    static void OnState(pa_stream* s, void* user) {
        auto* im = static_cast<Impl*>(user);
        pa_stream_state_t st = pa_stream_get_state(s);
        if (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED) {
            // Two waiters may need to know: the delivery thread, which has to end, and Open, which
            // waits in the main loop for the stream to become ready.
            if (im->record) {
                im->rec.Lock()->failed = true;
                im->delivery.Wake();
            } else {
                im->failed = true;
            }
        }
        pa_threaded_mainloop_signal(im->loop.ml, 0);
    }

    static void OnReadable(pa_stream* s, size_t, void* user) {
        auto* im = static_cast<Impl*>(user);
        if (im->TakeReadable(s)) {
            im->delivery.Wake();
        }
    }

    // The loop's thread: moves what the stream has into the hand-off; true
    // when a whole block waits.
    bool TakeReadable(pa_stream* s) {
        auto r = rec.Lock();
        std::vector<uint8_t>& pending = r->pending;
        for (;;) {
            const void* data = nullptr;
            size_t n = 0;
            // With n at 0 nothing is left, and pa_stream_drop must not be called. Null data with n
            // above 0 is a hole, which has to be dropped like any fragment.
            if (pa_stream_peek(s, &data, &n) < 0 || n == 0) {
                break;
            }
            if (data) {
                const auto* bytes = static_cast<const uint8_t*>(data);
                pending.insert(pending.end(), bytes, bytes + n);
            } else {
                pending.insert(pending.end(), n, 0);  // a hole: keep the timing
            }
            pa_stream_drop(s);
        }
        const size_t block = params.blockBytes;
        const size_t bytesPerSec =
            static_cast<size_t>(params.sampleRate) * static_cast<size_t>(params.channels) * 2;
        const int pendingMs = params.maxPendingMs > 0 ? params.maxPendingMs : 0;
        // The cap on waiting audio, rounded down to whole blocks but at least one. At 16000 Hz
        // mono, 300 ms are 9600 bytes; with blocks of 1024 the cap is 9216.
        size_t cap = bytesPerSec * static_cast<size_t>(pendingMs) / 1000;
        cap = cap < block ? block : cap / block * block;
        if (pending.size() > cap) {
            // The oldest audio goes, in whole blocks, so that frames stay aligned. With 10000
            // bytes waiting and a cap of 9216, the 784 too many are rounded up to 1024, and 8976
            // stay.
            size_t excess = (pending.size() - cap + block - 1) / block * block;
            pending.erase(pending.begin(), pending.begin() + excess);
            dropped += excess;
        }
        return pending.size() >= block;
    }

    static void OnWritable(pa_stream*, size_t, void* user) {
        auto* im = static_cast<Impl*>(user);
        pa_threaded_mainloop_signal(im->loop.ml, 0);
    }

    // Hands out captured audio in pieces of exactly blockBytes until Close or a failure. The lock
    // is released before onBlock, so a slow owner does not hold up the loop's thread; the audio
    // gathers in pending meanwhile.
    void RecordLoop() {
        std::vector<uint8_t> block(params.blockBytes);
        bool byItself = false;
        for (;;) {
            bool take = false;
            {
                auto r = rec.Lock();
                byItself = r->running;
                if (!r->running) break;
                // Whole blocks come before the check of failed, so audio captured before a failure
                // is still delivered; a rest shorter than a block is not.
                if (r->pending.size() >= block.size()) {
                    std::memcpy(block.data(), r->pending.data(), block.size());
                    r->pending.erase(r->pending.begin(), r->pending.begin() + block.size());
                    take = true;
                } else if (r->failed) {
                    break;
                }
            }
            if (take) {
                onBlock(block.data(), block.size());
            } else {
                delivery.WaitForWake();
            }
        }
        Finish(byItself);
    }

    // Playback buffering: three blocks queued at the server while playing (low
    // latency, still safe against a late wake-up of the delivery thread); a
    // long target while paused, so the stream does not hold its device at a
    // low latency (a corked stream's request still counts at the sink).
    static constexpr int kPausedTargetMs = 2000;

    pa_buffer_attr PlaybackAttr(bool forPause) const {
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(-1);
        if (forPause) {
            const size_t bytesPerSec =
                static_cast<size_t>(params.sampleRate) * static_cast<size_t>(params.channels) * 2;
            // Rounded down to whole blocks: at 44100 Hz stereo two seconds are 352800 bytes, which
            // with blocks of 4096 become 86 blocks or 352256 bytes.
            attr.tlength = static_cast<uint32_t>(bytesPerSec * kPausedTargetMs / 1000 / params.blockBytes *
                                                 params.blockBytes);
            attr.minreq = static_cast<uint32_t>(-1);
        } else {
            // Blocks of 3840 bytes give a target of 11520, and minreq keeps the server from asking
            // for less than one block.
            attr.tlength = static_cast<uint32_t>(params.blockBytes * 3);
            attr.minreq = static_cast<uint32_t>(params.blockBytes);
        }
        return attr;
    }

    // Fills and writes one block at a time. The lock covers the wait and the write but is released
    // around onBlock, so the owner may take its time or call SetPaused there.
    void PlaybackLoop() {
        std::vector<uint8_t> block(params.blockBytes);
        pa_threaded_mainloop_lock(loop.ml);
        for (;;) {
            size_t writable = 0;
            while (running && !failed) {
                writable = pa_stream_writable_size(stream);
                // This is the library's error value; taken as a size it would look like plenty of
                // room, so it is checked first.
                if (writable == static_cast<size_t>(-1)) {
                    failed = true;
                    break;
                }
                if (!paused && writable >= block.size()) {
                    break;
                }
                pa_threaded_mainloop_wait(loop.ml);
            }
            if (!running || failed) {
                break;
            }
            pa_threaded_mainloop_unlock(loop.ml);
            onBlock(block.data(), block.size());
            pa_threaded_mainloop_lock(loop.ml);
            // Close may have come while the lock was free; the block is then discarded.
            if (!running) {
                break;
            }
            // Without a free function the library copies the data, so block can be filled again at
            // once.
            if (pa_stream_write(stream, block.data(), block.size(), nullptr, 0,
                                PA_SEEK_RELATIVE) < 0) {
                failed = true;
                break;
            }
        }
        // Read under the lock: still true means that a failure ended the loop, false that Close
        // did.
        bool byItself = running;
        pa_threaded_mainloop_unlock(loop.ml);
        Finish(byItself);
    }

    // ended is set before the call, so onEnd already finds Ended() true. When Close ended the
    // loop, neither happens.
    void Finish(bool byItself) {
        if (byItself) {
            ended = true;
            if (onEnd) {
                onEnd();
            }
        }
    }

    // Connects, opens the stream and starts the delivery thread, in that order. After false the
    // caller has to call Close, which releases whatever was made by then.
    bool Open(std::string* error) {
        if (params.blockBytes == 0 || !onBlock) {
            *error = "invalid stream parameters";
            return false;
        }
        pa_sample_spec spec;
        spec.format = PA_SAMPLE_S16LE;
        spec.rate = static_cast<uint32_t>(params.sampleRate);
        spec.channels = static_cast<uint8_t>(params.channels);
        // The int values are tested because the casts above can wrap: 258 channels would turn into
        // 2. A block must also hold whole frames: in stereo a frame is 4 bytes, so 640 passes and
        // 642 does not.
        if (params.sampleRate <= 0 || params.channels <= 0 || params.channels > static_cast<int>(PA_CHANNELS_MAX) ||
            !pa_sample_spec_valid(&spec) || params.blockBytes % pa_frame_size(&spec) != 0) {
            *error = "invalid sample format";
            return false;
        }
        // The server's side of the stream: the delivery thread's name with "-ml".
        const std::string loopName = (params.threadName.empty() ? std::string("pulse") : params.threadName.substr(0, 12)) + "-ml";
        if (!loop.Connect(loopName.c_str(), error)) {
            return false;
        }
        pa_threaded_mainloop_lock(loop.ml);
        const char* name = params.streamName.empty() ? kAppName : params.streamName.c_str();
        stream = pa_stream_new(loop.ctx, name, &spec, nullptr);
        if (!stream) {
            *error = ContextError(loop.ctx, "pa_stream_new");
            pa_threaded_mainloop_unlock(loop.ml);
            return false;
        }
        pa_stream_set_state_callback(stream, &Impl::OnState, this);
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(-1);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(-1);
        // A named device is kept: when it goes away the stream ends instead of
        // moving to another device (a monitor could stand in for a microphone).
        int flags = PA_STREAM_ADJUST_LATENCY;
        if (!params.device.empty()) {
            flags |= PA_STREAM_DONT_MOVE;
        }
        if (!record && params.startPaused) {
            flags |= PA_STREAM_START_CORKED;
        }
        const char* dev = params.device.empty() ? nullptr : params.device.c_str();
        int rc;
        if (record) {
            const size_t blocks = params.fragmentBlocks > 1 ? static_cast<size_t>(params.fragmentBlocks) : 1;
            // A fragment of several blocks means fewer wake-ups but more latency: blocks of 640
            // with fragmentBlocks 4 ask for 2560 bytes at a time. Values below 2 mean one block.
            attr.fragsize = static_cast<uint32_t>(params.blockBytes * blocks);
            pa_stream_set_read_callback(stream, &Impl::OnReadable, this);
            rc = pa_stream_connect_record(stream, dev, &attr, static_cast<pa_stream_flags_t>(flags));
        } else {
            paused = params.startPaused;
            attr = PlaybackAttr(paused);
            pa_stream_set_write_callback(stream, &Impl::OnWritable, this);
            rc = pa_stream_connect_playback(stream, dev, &attr,
                                            static_cast<pa_stream_flags_t>(flags), nullptr,
                                            nullptr);
        }
        if (rc < 0) {
            *error = ContextError(loop.ctx, record ? "connect record" : "connect playback");
            pa_threaded_mainloop_unlock(loop.ml);
            return false;
        }
        for (;;) {
            pa_stream_state_t st = pa_stream_get_state(stream);
            if (st == PA_STREAM_READY) {
                break;
            }
            if (!PA_STREAM_IS_GOOD(st)) {
                *error = ContextError(loop.ctx, record ? "open record" : "open playback");
                pa_threaded_mainloop_unlock(loop.ml);
                return false;
            }
            if (loop.TimedOut(error)) {
                pa_threaded_mainloop_unlock(loop.ml);
                return false;
            }
            pa_threaded_mainloop_wait(loop.ml);
        }
        // The stream runs for as long as its owner wants.
        loop.Disarm();
        // The server's own name for the device, which tells what the default turned out to be. It
        // is set before the delivery thread starts and not changed afterwards, so DeviceName takes
        // no lock.
        const char* opened = pa_stream_get_device_name(stream);
        deviceName = opened ? opened : params.device;
        // running has to be true before the thread starts, or its loop would find it false and
        // return at once.
        if (record) {
            auto r = rec.Lock();
            r->failed = false;
            r->running = true;
        } else {
            failed = false;
            running = true;
        }
        pa_threaded_mainloop_unlock(loop.ml);
        // The block function may be called before Open returns, and so before the owner has the
        // Stream.
        if (!delivery.Start(params.threadName, [this] {
                if (record) {
                    RecordLoop();
                } else {
                    PlaybackLoop();
                }
            })) {
            *error = "no delivery thread";
            return false;
        }
        return true;
    }

    // The requests are sent without waiting for the server's answers, so their order here matters.
    // Repeating the present state only sends the cork again.
    void SetPaused(bool paused) {
        if (closed || record || !stream) {
            return;
        }
        pa_threaded_mainloop_lock(loop.ml);
        const bool change = paused != this->paused;
        this->paused = paused;
        // Played again: the short target first, and nothing old queued ahead.
        if (change && !paused) {
            const pa_buffer_attr attr = PlaybackAttr(false);
            if (pa_operation* op = pa_stream_set_buffer_attr(stream, &attr, nullptr, nullptr)) {
                pa_operation_unref(op);
            }
            if (pa_operation* op = pa_stream_flush(stream, nullptr, nullptr)) {
                pa_operation_unref(op);
            }
        }
        if (pa_operation* op = pa_stream_cork(stream, paused ? 1 : 0, nullptr, nullptr)) {
            pa_operation_unref(op);
        }
        // The long target comes after the cork, so it is not asked for while the stream still
        // plays.
        if (change && paused) {
            const pa_buffer_attr attr = PlaybackAttr(true);
            if (pa_operation* op = pa_stream_set_buffer_attr(stream, &attr, nullptr, nullptr)) {
                pa_operation_unref(op);
            }
        }
        pa_threaded_mainloop_signal(loop.ml, 0);
        pa_threaded_mainloop_unlock(loop.ml);
    }

    // Works once; later calls return at once. It waits for a block function that is still running
    // to return.
    void Close() {
        if (closed) {
            return;
        }
        closed = true;
        if (record) {
            rec.Lock()->running = false;
            delivery.RequestStop();
        } else if (loop.ml && loop.started) {
            // Playback waits in the main loop's condition, so only a signal there gets it to see
            // the change.
            pa_threaded_mainloop_lock(loop.ml);
            running = false;
            pa_threaded_mainloop_signal(loop.ml, 0);
            pa_threaded_mainloop_unlock(loop.ml);
        }
        // The delivery thread uses the stream, so it has to be gone before the stream is released.
        delivery.Join();
        if (stream) {
            pa_threaded_mainloop_lock(loop.ml);
            // With the callbacks left in place, the disconnect would report the terminated state
            // to OnState.
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_set_write_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
            stream = nullptr;
            pa_threaded_mainloop_unlock(loop.ml);
        }
        loop.Free();
    }
};

Stream::Stream(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

Stream::~Stream() { Close(); }

std::unique_ptr<Stream> Stream::OpenRecord(const StreamParams& params, BlockFn onBlock,
                                           EndFn onEnd, std::string* error) {
    std::string localError;
    auto impl = std::make_unique<Impl>();
    impl->record = true;
    impl->params = params;
    impl->onBlock = std::move(onBlock);
    impl->onEnd = std::move(onEnd);
    if (!impl->Open(error ? error : &localError)) {
        // Impl has no destructor that releases the pa_stream, so a failed open is closed here
        // while the main loop still exists.
        impl->Close();
        return nullptr;
    }
    return std::unique_ptr<Stream>(new Stream(std::move(impl)));
}

// Differs from OpenRecord in the direction of the data: fillBlock has to write the next audio into
// the block it is given, where OpenRecord's function reads it.
std::unique_ptr<Stream> Stream::OpenPlayback(const StreamParams& params, BlockFn fillBlock,
                                             EndFn onEnd, std::string* error) {
    std::string localError;
    auto impl = std::make_unique<Impl>();
    impl->record = false;
    impl->params = params;
    impl->onBlock = std::move(fillBlock);
    impl->onEnd = std::move(onEnd);
    if (!impl->Open(error ? error : &localError)) {
        impl->Close();
        return nullptr;
    }
    return std::unique_ptr<Stream>(new Stream(std::move(impl)));
}

// The Impl is kept, so Ended, DeviceName and DroppedBytes still answer afterwards.
void Stream::Close() {
    if (m_impl) {
        m_impl->Close();
    }
}

bool Stream::Ended() const { return m_impl && m_impl->ended; }

std::string Stream::DeviceName() const { return m_impl ? m_impl->deviceName : std::string(); }

// Counts captured bytes that TakeReadable threw away because the owner was too slow; it stays 0
// for playback.
uint64_t Stream::DroppedBytes() const { return m_impl ? m_impl->dropped.load() : 0; }

void Stream::SetPaused(bool paused) {
    if (m_impl) {
        m_impl->SetPaused(paused);
    }
}

}  // namespace pulse
