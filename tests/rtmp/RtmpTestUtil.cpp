/*
 * Supplies the material and the peers for the live-stream tests. The recorder encodes one clip per
 * process; Feed replays a time window of it into a CHlsRecord and moves g_clock, which
 * ScriptedClock reads, before each packet. PrivateNginx and CountingListener are the loopback
 * servers to stream to, and ReadFlv takes a recorded file apart again. StreamControl answers start
 * and stop reports with a small state machine, in which the state is set before a call that may
 * report back.
 */
#include "RtmpTestUtil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "RecTestUtil.h"
#include "TestMedia.h"
#include "tests/support/WaitUntil.h"

namespace rtmptest {

namespace {

// The recorder with the live-stream copies kept.
class ClipRecorder : public rectest::TestRecorder {
public:
    Clip clip;
    // Guards clip, which the video and audio callbacks fill and MakeClip copies.
    std::mutex mutex;

protected:
    void OnStreamVideoData(uint32_t dwStreamTime, int, int, const uint8_t* pData, int iLen,
                           bool bKeyFrame) override {
        std::lock_guard<std::mutex> lock(mutex);
        clip.video.push_back({dwStreamTime, bKeyFrame, Bytes(pData, pData + iLen)});
    }
    void OnStreamAudioData(uint32_t dwStreamTime, const uint8_t* pData, int iLen) override {
        std::lock_guard<std::mutex> lock(mutex);
        clip.audio.push_back({dwStreamTime, Bytes(pData, pData + iLen)});
    }
};

Clip MakeClip() {
    ClipRecorder rec;
    const std::string file = ScratchDir() + "/clip.mp4";
    // An empty clip is the sign of failure. TestClip keeps it for the rest of the process, and
    // Feed then hands over nothing.
    if (!rec.Start(file, 320, 240, 15)) return {};
    rectest::FeedAv(rec, 320, 240, 15, 1000, 11000);
    rec.Drain();
    // The qualified name calls CMp4Recorder's own version, bypassing virtual dispatch.
    rec.CMp4Recorder::StopRecord();
    std::lock_guard<std::mutex> lock(rec.mutex);
    Clip clip = rec.clip;
    // Stream times from 0 at the first picture.
    const uint32_t origin = clip.video.empty() ? 0 : clip.video.front().streamTime;
    for (Clip::Video& v : clip.video) v.streamTime -= origin;
    // Sound from before the first picture must go before the subtraction, which is unsigned: with
    // origin 40, a frame at 20 would land at 4294967276.
    clip.audio.erase(std::remove_if(clip.audio.begin(), clip.audio.end(),
                                    [&](const Clip::Audio& a) { return a.streamTime < origin; }),
                     clip.audio.end());
    for (Clip::Audio& a : clip.audio) a.streamTime -= origin;
    for (const Clip::Video& v : clip.video) {
        if (!v.key) continue;
        // A throwaway connection serves as the parser for the parameter sets. Without a key frame
        // both stay empty.
        CRtmpConnection params;
        params.ExtractSpsPps(v.au.data(), static_cast<int>(v.au.size()));
        clip.sps = params.GetSps();
        clip.pps = params.GetPps();
        break;
    }
    return clip;
}

// Reads n bytes, highest first: 00 01 2C with n = 3 gives 300. Above n = 4 the leading bytes would
// be shifted out.
uint32_t Be(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

const Clip& TestClip() {
    static const Clip clip = MakeClip();
    return clip;
}

std::atomic<uint32_t> g_clock{0};
uint32_t ScriptedClock() { return g_clock.load(); }

void Feed(CHlsRecord& hls, uint32_t base, uint32_t fromMs, uint32_t toMs) {
    const Clip& clip = TestClip();
    size_t a = 0, v = 0;
    while (a < clip.audio.size() || v < clip.video.size()) {
        // Merges two lists sorted by time. Audio goes first on a tie, and whichever list is left
        // over runs to its end.
        const bool takeAudio =
            v >= clip.video.size() || (a < clip.audio.size() && clip.audio[a].streamTime <= clip.video[v].streamTime);
        const uint32_t st = takeAudio ? clip.audio[a].streamTime : clip.video[v].streamTime;
        // The window is half open, so feeding 0 to 1000 and then 1000 to 2000 hands over no packet
        // twice.
        if (st >= fromMs && st < toMs) {
            g_clock = base + st;
            if (takeAudio) {
                // Works on a copy, so the callee cannot alter the clip that all tests share.
                Bytes data = clip.audio[a].adts;
                hls.PutAudioData(st, data.data(), static_cast<int>(data.size()));
            } else {
                Bytes data = clip.video[v].au;
                hls.PutVideoData(0, st, 320, 240, 0, data.data(), static_cast<int>(data.size()), 0, 1, 1,
                                 clip.video[v].key ? 1 : 0, 10);
            }
        }
        (takeAudio ? a : v)++;
    }
}

std::vector<FlvTag> ReadFlv(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<FlvTag> tags;
    if (data.size() < 13 || data[0] != 'F' || data[1] != 'L' || data[2] != 'V') return tags;
    size_t pos = Be(&data[5], 4) + 4;  // header, then the first previous-tag size
    while (pos + 11 <= data.size()) {
        const uint8_t* h = &data[pos];
        const uint32_t size = Be(h + 1, 3);
        // A tag cut off at the end of the file ends the reading; the whole tags before it are
        // kept.
        if (pos + 11 + size > data.size()) break;
        FlvTag tag;
        tag.type = h[0] & 0x1F;
        // The fourth timestamp byte holds the top eight bits: 00 00 10 followed by 01 is
        // 0x01000010.
        tag.timestamp = Be(h + 4, 3) | (static_cast<uint32_t>(h[7]) << 24);
        tag.body.assign(h + 11, h + 11 + size);
        tags.push_back(std::move(tag));
        // Steps over the 11-byte tag header, the body and the 4-byte size behind it: 115 bytes for
        // a body of 100.
        pos += 11 + size + 4;
    }
    return tags;
}

std::string ScratchDir() {
    return muxtest::TestDir();
}

// The extra check catches a condition that came true just as the wait ran out, so cond must bear
// being called again.
bool WaitFor(const std::function<bool()>& cond, int ms) { return testsupport::WaitUntil(cond, ms) || cond(); }

PrivateNginx::PrivateNginx(const std::string& dir, int port) : m_dir(dir), m_port(port) {}

std::string PrivateNginx::Url() const { return "rtmp://127.0.0.1:" + std::to_string(m_port) + "/live"; }

bool PrivateNginx::Start() {
    muxtest::Shell("mkdir -p '" + m_dir + "/logs' '" + m_dir + "/rec' '" + m_dir + "/temp'");
    {
        // The inner scope closes the stream, so the configuration is on disk before nginx reads
        // it.
        std::ofstream conf(m_dir + "/nginx.conf");
        conf << "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
                "daemon on;\nmaster_process on;\nworker_processes 1;\nuser root;\n"
             << "pid " << m_dir << "/nginx.pid;\n"
             << "error_log " << m_dir << "/logs/error.log info;\n"
             << "events { worker_connections 64; }\n"
             << "rtmp {\n  access_log " << m_dir << "/logs/rtmp_access.log;\n"
             << "  server {\n    listen 127.0.0.1:" << m_port << ";\n    chunk_size 4096;\n"
             << "    application live { live on; record all; record_path " << m_dir
             << "/rec; record_unique off; }\n  }\n}\n";
    }
    int rc = 0;
    muxtest::Shell("nginx -e '" + m_dir + "/logs/error.log' -p '" + m_dir + "' -c '" + m_dir + "/nginx.conf'", &rc);
    if (rc != 0) return false;
    // With daemon on the command returns by itself, so a successful connect is what shows that the
    // port is served.
    const bool up = WaitFor(
        [&] {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(m_port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            close(fd);
            return ok;
        },
        5000);
    // Without a pid file m_pid stays 0 and Start fails. If just the port is missing, the pid is
    // kept so that Stop can still end the process.
    std::ifstream pid(m_dir + "/nginx.pid");
    pid >> m_pid;
    return up && m_pid > 0;
}

void PrivateNginx::Stop() {
    if (m_pid <= 0) return;
    const int pid = m_pid;
    // Cleared first, so the destructor's Stop does nothing after an explicit one.
    m_pid = 0;
    kill(pid, SIGTERM);
    // Signal 0 delivers nothing and merely tests whether the process exists.
    WaitFor([&] { return kill(pid, 0) != 0; }, 5000);
    // The worker process may linger a moment after the master.
    WaitFor([&] { return muxtest::Shell("ss -Hltn 'sport = :" + std::to_string(m_port) + "'").empty(); }, 3000);
}

CountingListener::CountingListener(int port) {
    // Non-blocking, so the loop in Accept ends once the backlog is empty instead of hanging with
    // the lock held.
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    const int one = 1;
    setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_fd, 16) != 0) {
        close(m_fd);
        m_fd = -1;
        return;
    }
    m_thread = std::thread([this] {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            // The 20 ms limit bounds how long the destructor waits for the thread to see m_stop.
            if (poll(&p, 1, 20) > 0) Accept();
        }
    });
}

CountingListener::~CountingListener() {
    m_stop = true;
    // Joined before the close, so the thread cannot poll a closed descriptor.
    if (m_thread.joinable()) m_thread.join();
    if (m_fd >= 0) close(m_fd);
}

int CountingListener::Count() {
    Accept();
    return m_count.load();
}

void CountingListener::Accept() {
    // Count waits here while the thread is between accepting and counting, so that connection is
    // included in its result.
    std::lock_guard<std::mutex> lock(m_acceptLock);
    for (int c; (c = accept(m_fd, nullptr, nullptr)) >= 0;) {
        ++m_count;
        close(c);
    }
}

void StreamControl::Start(const std::string& url) {
    state = 10;
    m_url = url;
    m_hls->StartRtmp(url.c_str());
}

void StreamControl::Stop() {
    // Idle first: the close the stop causes may be reported at once.
    state = 10;
    m_hls->StopRtmp();
}

void StreamControl::onRtmpSrartRet(bool bSuccess) {
    bSuccess ? ++startOk : ++startFailed;
    switch (state.load()) {
    case 10:
        if (bSuccess) {
            state = 11;
        } else {
            // Stop sets the state to 10, so 12 has to be set after it.
            Stop();
            state = 12;
        }
        break;
    case 12:
        if (bSuccess) {
            state = 11;
        } else {
            // A failed retry stays at 10, where Stop put it: no second retry follows.
            Stop();
            ++breaks;
        }
        break;
    default:
        break;
    }
}

void StreamControl::onRtmpStopRet() {
    ++stopReports;
    // A close caused by Stop arrives in state 10 and is counted but not answered.
    if (state != 11) return;
    Stop();
    // Set before StartRtmp, so that its result is handled as that of a retry.
    state = 12;
    if (!m_url.empty()) {
        ++retries;
        m_hls->StartRtmp(m_url.c_str());
    }
}

}  // namespace rtmptest
