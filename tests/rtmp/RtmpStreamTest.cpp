// Streaming real H.264/AAC to nginx's RTMP module and reading back what it
// recorded: codecs, duration, clean decoding, the sequence-header tags byte
// for byte, and what a closed port, a killed server and a stop do; the same
// over rtmps through a TLS server in front of nginx.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "RtmpTestUtil.h"
#include "TestMedia.h"
#include "tests/support/HeldPort.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/TlsPeer.h"

using namespace rtmptest;

namespace {

constexpr uint32_t kBase = 100000;  // tick of stream time 0

// A worker with its own connection, the interleaver it serves and the
// stream control answering its reports.
struct Session {
    CRtmpWorkThread worker;
    CHlsRecord hls{&worker.Connection(), &ScriptedClock};
    StreamControl control{&hls};
    Session() { worker.SetSink(&control); }
    ~Session() { worker.SetSink(nullptr); }

    bool Start(const std::string& url) {
        m_name = url.substr(url.rfind('/') + 1);
        control.Start(url);
        return WaitFor([&] { return control.startOk + control.startFailed > 0; }, 5000) && control.state == 11;
    }
    // Returns once a whole pass of the worker, begun after the call, has
    // ended: what was handed in by then is taken in, and every operation
    // queued by then has run.
    bool WaitPass() {
        const uint64_t seen = worker.Passes();
        worker.SignalEvent();
        return WaitFor([&] { return worker.Passes() >= seen + 2; }, 5000);
    }
    // Lets the worker take in what was fed, then moves the clock past the
    // hold-back of the first packet and lets it send what both media cover.
    void Flush(uint32_t untilMs) {
        g_clock = kBase + untilMs;
        WaitPass();
        g_clock = kBase + untilMs + CHlsRecord::kHoldBackMs + 100;
        WaitPass();
    }
    // With the access log of the server that records the stream: returns
    // once the server has logged the end of the publishing connection, by
    // which time its recording is complete.
    void Stop(const std::string& accessLog = "") {
        const int before = control.stopReports;
        const int closed = accessLog.empty() ? 0 : ClosedSessions(accessLog);
        control.Stop();
        WaitFor([&] { return control.stopReports > before; }, 5000);
        WaitPass();
        if (!accessLog.empty()) WaitFor([&] { return ClosedSessions(accessLog) > closed; }, 5000);
    }
    // Sessions of this stream the server has logged as ended.
    int ClosedSessions(const std::string& accessLog) const {
        std::ifstream in(accessLog);
        int n = 0;
        for (std::string line; std::getline(in, line);)
            if (line.find("\"" + m_name + "\"") != std::string::npos) ++n;
        return n;
    }

private:
    std::string m_name;
};

std::string StreamBase() {
    const char* url = std::getenv("LUMORA_TEST_RTMP_URL");
    return url ? url : "";
}

std::string RecPath(const std::string& dir, const std::string& name) { return dir + "/" + name + ".flv"; }
// The server's access log beside its recording folder.
std::string AccessLog(const std::string& recDir) { return recDir + "/../logs/rtmp_access.log"; }

std::string UniqueName(const char* what) { return std::string(what) + "_" + std::to_string(getpid()); }

struct Probe {
    std::string video, audio;
    int videoPackets = 0, audioPackets = 0;
    double duration = 0;
};

Probe ProbeRecording(const std::string& path) {
    Probe p;
    for (const muxtest::Fields& f : muxtest::ProbeStreams(path)) {
        const auto type = f.find("codec_type");
        const auto name = f.find("codec_name");
        const auto packets = f.find("nb_read_packets");
        if (type == f.end() || name == f.end()) continue;
        const int n = packets == f.end() ? 0 : std::atoi(packets->second.c_str());
        if (type->second == "video") p.video = name->second, p.videoPackets = n;
        if (type->second == "audio") p.audio = name->second, p.audioPackets = n;
    }
    p.duration = muxtest::ProbeFormatDuration(path);
    return p;
}

const FlvTag* FirstTag(const std::vector<FlvTag>& tags, int type, int avcPacketType) {
    for (const FlvTag& t : tags)
        if (t.type == type && t.body.size() > 1 && t.body[1] == avcPacketType) return &t;
    return nullptr;
}

}  // namespace

TEST(RtmpStream, TenSecondsRecordAsH264AndAacThatDecodeCleanly) {
    const Clip& clip = TestClip();
    ASSERT_GT(clip.video.size(), 140u);
    ASSERT_GT(clip.audio.size(), 450u);
    ASSERT_FALSE(clip.sps.empty());
    const char* rec = std::getenv("LUMORA_TEST_RTMP_REC");
    ASSERT_TRUE(rec);
    const std::string name = UniqueName("ten_seconds");

    Session s;
    ASSERT_TRUE(s.Start(StreamBase() + "/" + name));
    Feed(s.hls, kBase, 0, 10000);
    s.Flush(10000);
    s.Stop(AccessLog(rec));
    EXPECT_EQ(s.control.retries, 0);

    const std::string path = RecPath(rec, name);
    const Probe p = ProbeRecording(path);
    EXPECT_EQ(p.video, "h264");
    EXPECT_EQ(p.audio, "aac");
    EXPECT_NEAR(p.duration, 10.0, 0.3);
    EXPECT_GE(p.videoPackets, 145);
    EXPECT_GE(p.audioPackets, 460);
    EXPECT_EQ(testsupport::VideoFileFaults(path, 15), "");

    // The sequence headers as nginx received them.
    const std::vector<FlvTag> tags = ReadFlv(path);
    const FlvTag* avc = FirstTag(tags, 9, 0);
    ASSERT_TRUE(avc);
    Bytes expected = {0x17, 0x00, 0x00, 0x00, 0x00, 0x01, clip.sps[1], clip.sps[2], clip.sps[3], 0xFF, 0xE1,
                      static_cast<uint8_t>(clip.sps.size() >> 8), static_cast<uint8_t>(clip.sps.size())};
    expected.insert(expected.end(), clip.sps.begin(), clip.sps.end());
    expected.insert(expected.end(), {0x01, static_cast<uint8_t>(clip.pps.size() >> 8),
                                     static_cast<uint8_t>(clip.pps.size())});
    expected.insert(expected.end(), clip.pps.begin(), clip.pps.end());
    EXPECT_EQ(avc->body, expected);
    const FlvTag* aac = FirstTag(tags, 8, 0);
    ASSERT_TRUE(aac);
    EXPECT_EQ(aac->body, (Bytes{0xAF, 0x00, 0x11, 0x88}));  // AAC-LC, 48 kHz, mono

    // The first picture is the clip's first key frame: everything after its
    // first start code behind one length.
    const FlvTag* first = FirstTag(tags, 9, 1);
    ASSERT_TRUE(first);
    const Bytes& au = clip.video.front().au;
    ASSERT_TRUE(clip.video.front().key);
    const size_t sc = au[2] == 1 ? 3 : 4;
    const uint32_t len = static_cast<uint32_t>(au.size() - sc);
    Bytes picture = {0x17, 0x01, 0x00, 0x00, 0x00, static_cast<uint8_t>(len >> 24), static_cast<uint8_t>(len >> 16),
                     static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)};
    picture.insert(picture.end(), au.begin() + static_cast<long>(sc), au.end());
    EXPECT_EQ(first->body, picture);
    EXPECT_EQ(first->timestamp, 0u);
}

TEST(RtmpStream, AClosedPortFailsOnceAndIsNotTriedAgain) {
    testsupport::HeldPort closed;
    const int port = closed.port();
    ASSERT_NE(port, 0);
    Session s;
    EXPECT_FALSE(s.Start("rtmp://127.0.0.1:" + std::to_string(port) + "/live/x"));
    EXPECT_EQ(s.control.startFailed, 1);
    EXPECT_EQ(s.control.state, 12);
    // A listener there now sees nothing once the stop has run.
    ASSERT_TRUE(s.WaitPass());
    CountingListener listener(port);
    ASSERT_TRUE(listener.ok());
    Feed(s.hls, kBase, 0, 3000);
    s.Flush(3000);
    EXPECT_EQ(listener.Count(), 0);
    EXPECT_EQ(s.control.startFailed + s.control.startOk, 1);
}

TEST(RtmpStream, AServerBackBeforeTheReconnectLetsTheStreamContinue) {
    testsupport::HeldPort port;  // nginx binds it too; no one else gets it
    PrivateNginx nginx(ScratchDir() + "/nginx_restart", port.port());
    ASSERT_TRUE(nginx.Start());
    Session s;
    ASSERT_TRUE(s.Start(nginx.Url() + "/again"));
    Feed(s.hls, kBase, 0, 3000);
    s.Flush(3000);

    nginx.Stop();
    ASSERT_TRUE(nginx.Start());
    // The next sends find the socket gone: one break, one reconnect, streaming.
    Feed(s.hls, kBase, 3000, 5000);
    s.Flush(5000);
    ASSERT_TRUE(WaitFor([&] { return s.control.startOk == 2; }, 5000));
    EXPECT_EQ(s.control.retries, 1);
    EXPECT_EQ(s.control.breaks, 0);
    EXPECT_EQ(s.control.state, 11);
    Feed(s.hls, kBase, 5000, 10600);  // with the key frame at 5800
    s.Flush(10600);
    EXPECT_EQ(s.control.retries, 1);
    EXPECT_EQ(s.control.startOk, 2);
    s.Stop(AccessLog(nginx.RecDir()));

    // The restarted server recorded the rest, starting at a key frame with
    // both sequence headers again.
    const std::string path = RecPath(nginx.RecDir(), "again");
    const Probe p = ProbeRecording(path);
    EXPECT_EQ(p.video, "h264");
    EXPECT_EQ(p.audio, "aac");
    EXPECT_GT(p.videoPackets, 60);
    EXPECT_GT(p.audioPackets, 200);
    // Sends of the middle second go out while the old socket is still being
    // found dead, so the new server's share starts between 3000 and 5000 ms
    // (audio at once, video at the next key frame) and runs to the end.
    EXPECT_GE(p.duration, 5.6 - 0.5);
    EXPECT_LE(p.duration, 7.6 + 0.3);
    EXPECT_EQ(testsupport::VideoFileFaults(path, 15), "");
    const std::vector<FlvTag> tags = ReadFlv(path);
    ASSERT_TRUE(FirstTag(tags, 9, 0));
    ASSERT_TRUE(FirstTag(tags, 8, 0));
    ASSERT_TRUE(FirstTag(tags, 9, 1));
    EXPECT_EQ(FirstTag(tags, 9, 1)->body[0], 0x17);
}

TEST(RtmpStream, AServerThatStaysAwayGetsOneReconnectThenTheStreamBreaks) {
    testsupport::HeldPort held;  // nginx and the listener bind it too
    const int port = held.port();
    PrivateNginx nginx(ScratchDir() + "/nginx_gone", port);
    ASSERT_TRUE(nginx.Start());
    Session s;
    ASSERT_TRUE(s.Start(nginx.Url() + "/gone"));
    Feed(s.hls, kBase, 0, 3000);
    s.Flush(3000);

    nginx.Stop();
    // Whatever answers on the port now refuses RTMP; count who knocks.
    CountingListener listener(port);
    ASSERT_TRUE(listener.ok());
    Feed(s.hls, kBase, 3000, 6000);
    s.Flush(6000);
    ASSERT_TRUE(WaitFor([&] { return s.control.breaks > 0; }, 5000));
    EXPECT_EQ(s.control.retries, 1);
    EXPECT_EQ(s.control.state, 10);
    EXPECT_EQ(s.control.startFailed, 1);

    // After the break nobody knocks again, though media keeps coming.
    const int knocks = listener.Count();
    EXPECT_GE(knocks, 1);
    Feed(s.hls, kBase, 6000, 9000);
    s.Flush(9000);
    EXPECT_EQ(listener.Count(), knocks);
    EXPECT_EQ(s.control.startFailed + s.control.startOk, 2);
}

TEST(RtmpStream, AnOrderedStopIsNotFollowedByAReconnect) {
    const char* rec = std::getenv("LUMORA_TEST_RTMP_REC");
    ASSERT_TRUE(rec);
    const std::string name = UniqueName("stopped");
    Session s;
    ASSERT_TRUE(s.Start(StreamBase() + "/" + name));
    Feed(s.hls, kBase, 0, 4000);
    s.Flush(4000);
    s.Stop(AccessLog(rec));
    // Media after the stop goes nowhere and starts nothing.
    Feed(s.hls, kBase, 4000, 6000);
    s.Flush(6000);
    EXPECT_EQ(s.control.retries, 0);
    EXPECT_EQ(s.control.stopReports, 1);
    EXPECT_EQ(s.control.startOk + s.control.startFailed, 1);
    EXPECT_EQ(s.control.state, 10);

    const std::string path = RecPath(rec, name);
    const Probe p = ProbeRecording(path);
    EXPECT_EQ(p.video, "h264");
    EXPECT_NEAR(p.duration, 4.0, 0.3);
    EXPECT_EQ(testsupport::VideoFileFaults(path, 15), "");
}

// rtmps through a TLS server in front of nginx, its certificate checked
// against the file given: the stream arrives whole and decodes cleanly over
// the checked session, session tickets and all; also when the server takes
// the bytes slowly, so that the stream's end is still on its way at the stop.
TEST(RtmpStream, AnRtmpsStreamReachesTheServerBehindACheckedTlsSession) {
    const char* rec = std::getenv("LUMORA_TEST_RTMP_REC");
    ASSERT_TRUE(rec);
    const std::string base = StreamBase();  // rtmp://127.0.0.1:PORT/APP
    const size_t portAt = base.rfind(':') + 1;
    const std::string port = base.substr(portAt, base.find('/', portAt) - portAt);
    const std::string dir = ScratchDir() + "/rtmps";
    ASSERT_TRUE(tlspeer::MakeSelfSigned(dir, "server", "IP:127.0.0.1"));
    for (const char* mode : {"proxy", "slowproxy"}) {
        SCOPED_TRACE(mode);
        tlspeer::Peer front(dir + "/" + mode, dir + "/server.pem", dir + "/server.key", mode, port);
        ASSERT_GT(front.port(), 0);
        CRtmpConnection::SetCaFile(dir + "/server.pem");
        const std::string name = UniqueName(std::string("over_tls_").append(mode).c_str());
        Session s;
        ASSERT_TRUE(s.Start("rtmps://127.0.0.1:" + std::to_string(front.port()) +
                            base.substr(base.find('/', portAt)) + "/" + name));
        Feed(s.hls, kBase, 0, 4000);
        s.Flush(4000);
        s.Stop(AccessLog(rec));
        CRtmpConnection::SetCaFile(std::string());
        EXPECT_EQ(s.control.retries, 0);
        EXPECT_EQ(front.handshakes(), std::vector<std::string>{"ok"});

        const std::string path = RecPath(rec, name);
        const Probe p = ProbeRecording(path);
        EXPECT_EQ(p.video, "h264");
        EXPECT_EQ(p.audio, "aac");
        EXPECT_NEAR(p.duration, 4.0, 0.3);
        EXPECT_EQ(testsupport::VideoFileFaults(path, 15), "");
    }
}
