#pragma once

// Test material for the live stream: a clip of real H.264 access units and
// AAC frames as the recorder hands them to the stream, a scripted clock, an
// FLV file reader, a private nginx-rtmp started and stopped by pid, a
// counting TCP listener, and a stream control that answers the connection's
// reports the way the recording manager does.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/record/HlsRecord.h"
#include "app/record/RtmpConnection.h"
#include "app/record/RtmpWorkThread.h"

namespace rtmptest {

using Bytes = std::vector<uint8_t>;

struct Clip {
    struct Video {
        uint32_t streamTime;
        bool key;
        Bytes au;  // Annex B with the recorder's delimiter in front
    };
    struct Audio {
        uint32_t streamTime;
        Bytes adts;  // one AAC-LC frame, 48 kHz mono, with its ADTS header
    };
    std::vector<Video> video;
    std::vector<Audio> audio;
    Bytes sps, pps;  // of the first key frame
};
// 11 s of 320x240 at 15 fps and a 440 Hz tone, encoded once per process by
// the recorder's own encoder threads.
const Clip& TestClip();

// The scripted tick the interleaver is built with in these tests.
extern std::atomic<uint32_t> g_clock;
uint32_t ScriptedClock();

// Hands the clip's packets with stream time in [fromMs, toMs) to hls in
// stream-time order, the clock set to base + stream time for each.
void Feed(CHlsRecord& hls, uint32_t base, uint32_t fromMs, uint32_t toMs);

struct FlvTag {
    int type;  // 8 audio, 9 video, 18 script data
    uint32_t timestamp;
    Bytes body;
};
std::vector<FlvTag> ReadFlv(const std::string& path);

std::string ScratchDir();
// Polls cond every 5 ms; false when it did not hold within ms.
bool WaitFor(const std::function<bool()>& cond, int ms);

// nginx with the RTMP module on its own port and folder, recording every
// stream into <dir>/rec.
class PrivateNginx {
public:
    PrivateNginx(const std::string& dir, int port);
    ~PrivateNginx() { Stop(); }
    bool Start();
    void Stop();  // by the pid nginx wrote, waiting until it has gone
    std::string Url() const;
    std::string RecDir() const { return m_dir + "/rec"; }

private:
    std::string m_dir;
    int m_port;
    int m_pid = 0;
};

// Accepts and at once closes every connection on a port; counts them.
// Count takes in what waits in the backlog first, so a connect that has
// returned is always counted.
class CountingListener {
public:
    explicit CountingListener(int port);
    ~CountingListener();
    bool ok() const { return m_fd >= 0; }
    int Count();

private:
    void Accept();

    int m_fd = -1;
    std::mutex m_acceptLock;
    std::atomic<int> m_count{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The live-stream control as the recording manager runs it (states 10 idle,
// 11 streaming, 12 retrying): one immediate reconnect after a break.
class StreamControl : public CRtmpConnectionSink {
public:
    explicit StreamControl(CHlsRecord* hls) : m_hls(hls) {}
    void Start(const std::string& url);
    void Stop();

    void onRtmpSrartRet(bool bSuccess) override;
    void onRtmpStopRet() override;

    std::atomic<int> state{10};
    std::atomic<int> startOk{0}, startFailed{0}, stopReports{0}, breaks{0}, retries{0};

private:
    CHlsRecord* m_hls;
    std::string m_url;
};

}  // namespace rtmptest
