#pragma once

// A small layer over PulseAudio (libpulse): the server's device lists and
// fixed-block record and playback streams. No libpulse type leaves this layer.
//
// Every stream has a connection and a threaded main loop of its own, so
// streams open and close independently. The server is the one libpulse finds
// itself (PULSE_SERVER, the user's runtime folder); it is never spawned.
// Samples are always 16-bit signed little-endian.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pulse {

struct DeviceInfo {
    std::string name;         // the server's device name, used to open it
    std::string description;  // text for people
    bool isMonitor = false;   // sources only: the monitor of a sink
    std::string monitorName;  // sinks only: name of the sink's monitor source
};

struct ServerDevices {
    std::vector<DeviceInfo> sources;  // monitors included (isMonitor set)
    std::vector<DeviceInfo> sinks;
    std::string defaultSource;  // empty when the server names none
    std::string defaultSink;
};

// Every call that waits for the server (connecting, a device query, opening a
// stream) gives up after this many milliseconds with an error, so a hung
// server cannot hold the caller. After a call timed out, connections fail at
// once for kUnresponsiveHoldMs, so a run of calls costs one time-out, not one
// each. Any thread.
constexpr int kDefaultServerTimeoutMs = 2000;
constexpr int kUnresponsiveHoldMs = 3000;
void SetServerTimeoutMs(int ms);  // at least 1; for tests
int ServerTimeoutMs();

// Reads the device lists and default names from the server. Blocks for one
// round of requests (a few ms on a local server, at most the server time-out).
// False with *error set when the server cannot be reached or does not answer
// in time. Any thread.
bool QueryDevices(ServerDevices* out, std::string* error);

struct StreamParams {
    std::string device;       // source or sink name; empty: the server's default
    int sampleRate = 48000;
    int channels = 1;
    size_t blockBytes = 1920;  // every callback gets exactly this many bytes
    std::string streamName;    // shown by the server, e.g. "Lumora microphone"
    std::string threadName;    // name of the delivery thread (at most 15 characters)
    // Record only: how much sound may wait for a slow callback before the
    // oldest whole blocks are dropped (counted by DroppedBytes). Some sources
    // deliver in bursts of about two seconds, so this stays well above that.
    int maxPendingMs = 5000;
    // Record only: blocks the server hands over at once. More than one means
    // fewer wake-ups of the server and of the delivery thread, and as much
    // more latency; the blocks are still delivered one by one.
    int fragmentBlocks = 1;
    // Playback only: the stream opens paused (see Stream::SetPaused).
    bool startPaused = false;
};

// One open stream. Its callback runs on the stream's delivery thread, never
// with a lock of this layer held, one block at a time.
class Stream {
public:
    // Record: data holds one captured block. Playback: fill data with the next
    // block to play.
    using BlockFn = std::function<void(uint8_t* data, size_t bytes)>;
    // Called once on the delivery thread when the stream ends by itself (the
    // device went away, the server died); not called after Close.
    using EndFn = std::function<void()>;

    // Connects, opens the stream and waits until the server runs it (at most
    // the server time-out). Null with *error set when the server, the device
    // or the format is refused or the server does not answer in time. The
    // delivery thread runs from the moment the call returns.
    static std::unique_ptr<Stream> OpenRecord(const StreamParams& params, BlockFn onBlock,
                                              EndFn onEnd, std::string* error);
    static std::unique_ptr<Stream> OpenPlayback(const StreamParams& params, BlockFn fillBlock,
                                                EndFn onEnd, std::string* error);

    ~Stream();  // Close
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Stops the delivery thread (waiting for a callback in progress) and
    // disconnects. Must not be called from the stream's own callbacks.
    void Close();

    // True once the stream ended by itself (see EndFn).
    bool Ended() const;
    // The device the server actually opened.
    std::string DeviceName() const;
    // Record only: bytes dropped because the callback fell behind.
    uint64_t DroppedBytes() const;
    // Playback only: a paused stream stays open (its device is watched as
    // before) but the server plays nothing from it and asks for no blocks, so
    // the delivery thread sleeps. Does not wait for the server. Any thread but
    // the stream's own callbacks.
    void SetPaused(bool paused);

    struct Impl;

private:
    explicit Stream(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace pulse
