// The network-camera layer against real peers on 127.0.0.1: ffmpeg serving
// MPEG-TS over HTTP, nginx's RTMP module fed by ffmpeg, a listener that never
// answers, and addresses that must not be opened.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/streamcam/LmStreamcam.h"
#include "tests/ipcamera/StreamPeers.h"
#include "tests/support/HeldPort.h"
#include "tests/support/TlsPeer.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace ipcamtest;
using Clock = std::chrono::steady_clock;

// Every callback as it came, on the camera's thread.
class Recorder : public LmIPCameraPropSink {
public:
    struct Frame {
        int length, width, height;
        unsigned stamp;
        std::vector<unsigned char> firstRow, lastRow;
    };

    void OnSearchResult(int) override { Note("search"); }
    void OnGetCameraUrl(int, int, const char*) override { Note("url"); }
    void OnStartCamera(int code) override {
        std::lock_guard<std::mutex> lock(m);
        events.push_back("start:" + std::to_string(code));
        cv.notify_all();
    }
    void OnStopCamera(int code) override {
        std::lock_guard<std::mutex> lock(m);
        events.push_back("stop:" + std::to_string(code));
        stopCode = code;
        stopped = true;
        cv.notify_all();
    }
    void OnOriginalWH(int w, int h) override {
        std::lock_guard<std::mutex> lock(m);
        events.push_back("wh");
        originalW = w;
        originalH = h;
        cv.notify_all();
    }
    void OnVideoFrameData(unsigned char* data, int length, int w, int h, unsigned stamp) override {
        std::lock_guard<std::mutex> lock(m);
        if (events.empty() || events.back() != "video") events.push_back("video");
        Frame f{length, w, h, stamp, {}, {}};
        if (data && length >= w * h * 3) {
            f.firstRow.assign(data, data + w * 3);
            f.lastRow.assign(data + (h - 1) * w * 3, data + h * w * 3);
        }
        frames.push_back(std::move(f));
        cv.notify_all();
    }
    void OnAudioFrameData(unsigned char*, int length, int channels, int rate, unsigned stamp) override {
        std::lock_guard<std::mutex> lock(m);
        if (events.empty() || events.back() != "audio") events.push_back("audio");
        audioLengths.push_back(length);
        audioStamps.push_back(stamp);
        audioChannels = channels;
        audioRate = rate;
        cv.notify_all();
    }

    template <typename Pred>
    bool WaitUntil(Pred pred, int ms) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), pred);
    }
    void Reset() {
        std::lock_guard<std::mutex> lock(m);
        events.clear();
        frames.clear();
        audioLengths.clear();
        audioStamps.clear();
        stopped = false;
    }

    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> events;
    std::vector<Frame> frames;
    std::vector<int> audioLengths;
    std::vector<unsigned> audioStamps;
    int audioChannels = 0, audioRate = 0;
    int originalW = 0, originalH = 0;
    bool stopped = false;
    int stopCode = 0;

private:
    void Note(const char* what) {
        std::lock_guard<std::mutex> lock(m);
        events.push_back(what);
    }
};

int Status(CLmStreamcam& cam) {
    int status = -1;
    cam.GetStatus(&status);
    return status;
}

bool WaitStatusZero(CLmStreamcam& cam, int ms) {
    return testsupport::WaitUntil([&] { return Status(cam) == 0; }, ms, 10);
}

// Callbacks compressed to their kinds, in order of first appearance.
std::vector<std::string> FirstOfEach(const std::vector<std::string>& events) {
    std::vector<std::string> out;
    for (const std::string& e : events)
        if (std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
    return out;
}

// The bottom-up BGR frame of testsrc2: its top picture row is the block's
// last row. The frame must carry a picture at the asked size.
void ExpectFrameAt(Recorder& rec, int w, int h) {
    ASSERT_TRUE(rec.WaitUntil([&] { return !rec.frames.empty() && rec.frames.back().width == w; }, 30000))
        << "no frame at " << w << "x" << h;
    std::lock_guard<std::mutex> lock(rec.m);
    const Recorder::Frame& f = rec.frames.back();
    EXPECT_EQ(f.width, w);
    EXPECT_EQ(f.height, h);
    EXPECT_EQ(f.length, w * h * 3);
}

TEST(Streamcam, HttpPeerGivesCallbacksInOrderFramesAndMonoSoundThenBreaksWhenKilled) {
    testsupport::HeldPort port;
    ASSERT_GT(port.port(), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(port.port()) + "/cam.ts";
    std::vector<std::string> args = SourceArgs(320, 240, 15, "mpegts", url);
    args.insert(args.end() - 1, {"-listen", "1"});
    Child ffmpeg;
    ASSERT_TRUE(ffmpeg.Start(args));
    ASSERT_TRUE(WaitListening(port.port(), 30000));

    Recorder rec;
    CLmStreamcam cam;
    cam.SetAudioInfo(1, 48000);
    cam.SetICameraSink(&rec);
    cam.SetNeedWH(640, 480);
    cam.EnableAudio(1);
    cam.StartCamera(url.c_str(), true);
    EXPECT_EQ(Status(cam), 1);

    ASSERT_TRUE(rec.WaitUntil([&] { return rec.frames.size() >= 10 && rec.audioLengths.size() >= 25; }, 60000));
    {
        std::lock_guard<std::mutex> lock(rec.m);
        const std::vector<std::string> order = FirstOfEach(rec.events);
        ASSERT_GE(order.size(), 4u);
        EXPECT_EQ(order[0], "start:0");
        EXPECT_EQ(order[1], "wh");
        EXPECT_EQ(rec.originalW, 320);
        EXPECT_EQ(rec.originalH, 240);
        for (const Recorder::Frame& f : rec.frames) {
            EXPECT_EQ(f.width, 640);
            EXPECT_EQ(f.height, 480);
            EXPECT_EQ(f.length, 640 * 480 * 3);
        }
        EXPECT_EQ(rec.audioChannels, 1);
        EXPECT_EQ(rec.audioRate, 48000);
        for (int length : rec.audioLengths) EXPECT_EQ(length, 1920);  // 20 ms of 16-bit mono at 48 kHz
        for (size_t i = 1; i < rec.audioStamps.size(); ++i) EXPECT_GE(rec.audioStamps[i], rec.audioStamps[i - 1]);
    }

    ffmpeg.Stop();
    ASSERT_TRUE(rec.WaitUntil([&] { return rec.stopped; }, 30000));
    EXPECT_NE(rec.stopCode, 0);
    EXPECT_TRUE(WaitStatusZero(cam, 5000));
}

TEST(Streamcam, RtmpPeerServesEverySizeAndRestartsWithTheLastAddress) {
    testsupport::HeldPort port;
    ASSERT_GT(port.port(), 0);
    PrivateNginx nginx(ScratchDir("nginx"), port.port());
    ASSERT_TRUE(nginx.Start());
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(port.port()) + "/live/cam";
    Child publisher;
    ASSERT_TRUE(publisher.Start(SourceArgs(640, 360, 15, "flv", url)));

    Recorder rec;
    CLmStreamcam cam;
    cam.SetAudioInfo(1, 48000);
    cam.SetICameraSink(&rec);
    const std::pair<int, int> sizes[] = {{192, 144}, {320, 240}, {480, 360}, {640, 480}, {1280, 720}, {1920, 1080}};
    bool first = true;
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
        rec.Reset();
        cam.SetNeedWH(size.first, size.second);
        // The publisher may not have reached nginx yet: a start that finds no
        // stream ends at once and is tried again.
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        for (;;) {
            if (first) cam.StartCamera(url.c_str(), true);
            else cam.StartCamera();
            if (rec.WaitUntil([&] { return !rec.frames.empty() || rec.stopped; }, 30000) && !rec.frames.empty())
                break;
            ASSERT_LT(Clock::now(), deadline) << "no picture from nginx";
            ASSERT_TRUE(WaitStatusZero(cam, 10000));
            rec.Reset();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a pause between tries
        }
        first = false;
        ExpectFrameAt(rec, size.first, size.second);
        cam.StopCamera();
        ASSERT_TRUE(WaitStatusZero(cam, 10000));
        ASSERT_TRUE(rec.WaitUntil([&] { return rec.stopped; }, 1000));
        EXPECT_EQ(rec.stopCode, 0);
    }
}

TEST(Streamcam, StopInterruptsAnOpenThatGetsNoAnswer) {
    SilentListener silent;
    ASSERT_GT(silent.port(), 0);
    Recorder rec;
    CLmStreamcam cam;
    cam.SetICameraSink(&rec);
    const std::string url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/cam.ts";
    cam.StartCamera(url.c_str(), true);
    ASSERT_EQ(Status(cam), 1);
    cam.StopCamera();
    ASSERT_TRUE(WaitStatusZero(cam, 5000));
    std::lock_guard<std::mutex> lock(rec.m);
    EXPECT_EQ(rec.events, std::vector<std::string>{"stop:0"});
}

TEST(Streamcam, SecretQueryValuesNeverReachTheLog) {
    SilentListener silent;
    ASSERT_GT(silent.port(), 0);
    Recorder rec;
    CLmStreamcam cam;
    cam.SetICameraSink(&rec);
    cam.SetMyUserName("viewer");
    cam.SetMyPassword("b4sic-pw");
    const std::string url = "http://127.0.0.1:" + std::to_string(silent.port()) +
                            "/cgi-bin/stream?user=admin&password=qu3ry-pw&token=t0ken-v&channel=1";
    cam.StartCamera(url.c_str(), true);
    cam.StopCamera();
    ASSERT_TRUE(WaitStatusZero(cam, 5000));
    const std::string log = ReadOwnLog();
    const std::string logged = "http://127.0.0.1:" + std::to_string(silent.port()) +
                               "/cgi-bin/stream?user=admin&password=***&token=***&channel=1";
    EXPECT_NE(log.find("open " + logged + " over"), std::string::npos);
    for (const char* secret : {"qu3ry-pw", "t0ken-v", "b4sic-pw"}) EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST(Streamcam, AddressesOutsideTheFourSchemesFailWithoutBeingRead) {
    const std::string dir = ScratchDir("schemes");
    const std::string file = dir + "/secret.ts";
    const char* addresses[] = {"file:/etc/passwd", "concat:/etc/passwd|/etc/hosts", "pipe:0", "subfile:/etc/hosts",
                               "gopher://127.0.0.1/x", "/etc/passwd", "", "ftp://127.0.0.1/cam.ts"};
    for (const char* address : addresses) {
        SCOPED_TRACE(address);
        Recorder rec;
        CLmStreamcam cam;
        cam.SetICameraSink(&rec);
        cam.StartCamera(address, true);
        ASSERT_TRUE(rec.WaitUntil([&] { return !rec.events.empty(); }, 10000));
        ASSERT_TRUE(WaitStatusZero(cam, 5000));
        std::lock_guard<std::mutex> lock(rec.m);
        EXPECT_EQ(rec.events, std::vector<std::string>{"start:" + std::to_string(CLmStreamcam::kRefused)});
    }
    const std::string log = ReadOwnLog();
    EXPECT_NE(log.find("refused address file:/etc/passwd: only rtsp, rtmp, http and https are opened"),
              std::string::npos);
    EXPECT_NE(log.find("refused address concat:/etc/passwd|/etc/hosts"), std::string::npos);
}

TEST(Streamcam, CredentialsGoIntoTheAddressEncodedAndNeverIntoTheSafeForm) {
    struct Case {
        const char *url, *user, *password, *built;
    } cases[] = {
        {"rtsp://10.0.0.5:554/live", "admin", "p@ss:w/rd", "rtsp://admin:p%40ss%3Aw%2Frd@10.0.0.5:554/live"},
        {"http://cam/x?a=1", "a b", "", "http://a%20b@cam/x?a=1"},
        {"rtmp://old:pw@cam/live", "new", "pw2", "rtmp://new:pw2@cam/live"},
        {"HTTPS://cam", "u", "p", "HTTPS://u:p@cam"},
        {"rtsp://cam/live", "", "", "rtsp://cam/live"},
        {"file:///etc/passwd", "u", "p", ""},
        {"concat:a|b", "", "", ""},
        // Every form of host the address may take.
        {"rtsp://user:pass@host:8554/path/x", "u", "pw9", "rtsp://u:pw9@host:8554/path/x"},
        {"rtsp://host/path", "u", "pw9", "rtsp://u:pw9@host/path"},
        {"rtsp://[::1]:554/live", "u", "pw9", "rtsp://u:pw9@[::1]:554/live"},
        {"rtsp://old@[fe80::1]/live", "u", "", "rtsp://u@[fe80::1]/live"},
        {"rtsp://a@b:c@cam/x", "u", "pw9", "rtsp://u:pw9@cam/x"},  // up to the last '@'
        {"http://cam:8080?x=1#f", "u", "pw9", "http://u:pw9@cam:8080?x=1#f"},
        // The port as typed.
        {"rtsp://cam:/live", "u", "", "rtsp://u@cam:/live"},
        {"rtsp://cam:0554/live", "u", "", "rtsp://u@cam:0554/live"},
        // Without "scheme://" nothing is opened, credentials or not.
        {"host:554/live", "u", "pw9", ""},
        {"rtsp:/host/live", "u", "pw9", ""},
        {"rtsp:host", "", "", ""},
        {"//host/live", "u", "pw9", ""},
        {"://host/live", "", "", ""},
        {"rtsp+x://host/live", "u", "pw9", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string built = CLmStreamcam::BuildAddress(c.url, c.user, c.password);
        EXPECT_EQ(built, c.built);
        if (!built.empty()) {
            const std::string safe = CLmStreamcam::SafeAddress(built);
            EXPECT_EQ(safe.find('@'), std::string::npos);
            if (*c.password) {
                EXPECT_EQ(safe.find(c.password), std::string::npos);
            }
        }
    }
    EXPECT_EQ(CLmStreamcam::SafeAddress("rtsp://u:p@cam:554/a@b"), "rtsp://cam:554/a@b");
}

}  // namespace

// Camera addresses over https: the server's certificate is checked, against
// the system's authorities or the file given, with the host name, before any
// request goes out; a server that fails the check never sees the camera's
// credentials, and the start fails as untrusted. A server that passes gets
// them when it asks. The segments of a playlist are checked the same way.
TEST(Streamcam, HttpsCamerasGetCredentialsOnlyWhenTheirCertificatePasses) {
    const std::string dir = ScratchDir("tls");
    ASSERT_TRUE(tlspeer::MakeSelfSigned(dir, "camera", "IP:127.0.0.1"));
    ASSERT_TRUE(tlspeer::MakeSelfSigned(dir, "other", "DNS:other.invalid"));
    const auto pem = [&](const std::string& name) { return dir + "/" + name + ".pem"; };
    const std::string basic = "Authorization: Basic dGVhY2hlcjpzM2NyZXQ=";  // teacher:s3cret
    struct Case {
        const char* name;
        const char* cert;    // the server's
        const char* caFile;  // given to the camera; empty: the system's authorities
        int code;
        bool credentialsSent;
    } cases[] = {
        {"self-signed", "camera", "", CLmStreamcam::kUntrusted, false},
        {"another host's", "other", "other", CLmStreamcam::kUntrusted, false},
        {"trusted", "camera", "camera", CLmStreamcam::kOpenFailed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tlspeer::Peer peer(dir + "/peer-" + c.cert, pem(c.cert), dir + "/" + c.cert + ".key", "http");
        ASSERT_GT(peer.port(), 0);
        Recorder rec;
        CLmStreamcam cam;
        cam.SetICameraSink(&rec);
        cam.SetMyUserName("teacher");
        cam.SetMyPassword("s3cret");
        if (*c.caFile) cam.SetCaFile(pem(c.caFile).c_str());
        cam.StartCamera(("https://127.0.0.1:" + std::to_string(peer.port()) + "/cam.ts").c_str(), true);
        ASSERT_TRUE(rec.WaitUntil([&] { return !rec.events.empty(); }, 30000));
        ASSERT_TRUE(WaitStatusZero(cam, 5000));
        {
            std::lock_guard<std::mutex> lock(rec.m);
            EXPECT_EQ(rec.events, std::vector<std::string>{"start:" + std::to_string(c.code)});
        }
        // Two requests (the second with the credentials) or a failed check,
        // then the probe that tells a failed check from an unreachable server:
        // a checked connection and, after a failure, an unchecked silent one.
        EXPECT_TRUE(peer.WaitConnections(3, 10000)) << "the server was reached";
        bool sent = false;
        for (const std::string& request : peer.received()) {
            sent |= request.find(basic) != std::string::npos;
            if (!c.credentialsSent) {
                EXPECT_EQ(request, "") << "no request to a server that fails the check";
            }
        }
        EXPECT_EQ(sent, c.credentialsSent);
    }

    // A playlist from a trusted server whose segment lies on an untrusted one.
    tlspeer::Peer segments(dir + "/segments", pem("other"), dir + "/other.key", "http");
    ASSERT_GT(segments.port(), 0);
    const std::string playlist = dir + "/cam.m3u8";
    std::ofstream(playlist) << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nhttps://127.0.0.1:"
                            << segments.port() << "/seg0.ts\n#EXT-X-ENDLIST\n";
    tlspeer::Peer lists(dir + "/lists", pem("camera"), dir + "/camera.key", "http", playlist);
    ASSERT_GT(lists.port(), 0);
    Recorder rec;
    CLmStreamcam cam;
    cam.SetICameraSink(&rec);
    cam.SetCaFile(pem("camera").c_str());
    cam.StartCamera(("https://127.0.0.1:" + std::to_string(lists.port()) + "/cam.m3u8").c_str(), true);
    ASSERT_TRUE(rec.WaitUntil([&] { return !rec.events.empty(); }, 30000));
    ASSERT_TRUE(WaitStatusZero(cam, 5000));
    {
        std::lock_guard<std::mutex> lock(rec.m);
        EXPECT_EQ(rec.events, std::vector<std::string>{"start:" + std::to_string(CLmStreamcam::kUntrusted)});
    }
    ASSERT_FALSE(lists.received().empty());
    EXPECT_NE(lists.received()[0].find("GET /cam.m3u8"), std::string::npos);
    EXPECT_TRUE(segments.WaitConnections(3, 10000)) << "the segment's server was reached";
    for (const std::string& request : segments.received()) EXPECT_EQ(request, "");

    const std::string log = ReadOwnLog();
    EXPECT_NE(log.find("refused https://127.0.0.1:"), std::string::npos);
    EXPECT_NE(log.find("its certificate cannot be verified"), std::string::npos);
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
}
