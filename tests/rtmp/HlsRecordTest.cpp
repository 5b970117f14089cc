// The interleaver on a scripted clock, handing to a connection that no worker
// runs, so every pass is the test's own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/record/HlsRecord.h"
#include "app/record/RtmpConnection.h"
#include "app/record/RtmpWorkThread.h"

namespace {

std::atomic<uint32_t> g_now{0};
uint32_t Clock() { return g_now.load(); }

uint8_t kAdts[] = {0xFF, 0xF1, 0x4C, 0x40, 0x01, 0x7F, 0xFC, 0x21, 0x10};
uint8_t kKeyAu[] = {0, 0, 0, 1, 0x09, 0x10, 0, 0, 0, 1, 0x67, 0x64, 0x00, 0x1E, 0xAC,
                    0, 0, 0, 1, 0x68, 0xEB, 0xE3, 0, 0, 0, 1, 0x65, 0x88, 0x84};
uint8_t kInterAu[] = {0, 0, 0, 1, 0x09, 0x30, 0, 0, 0, 1, 0x41, 0x9A, 0x02};

void PutAudio(CHlsRecord& h, uint32_t ts) { h.PutAudioData(ts, kAdts, sizeof kAdts); }
void PutVideo(CHlsRecord& h, uint32_t ts, bool key = false) {
    uint8_t* au = key ? kKeyAu : kInterAu;
    const int len = key ? static_cast<int>(sizeof kKeyAu) : static_cast<int>(sizeof kInterAu);
    h.PutVideoData(0, ts, 320, 240, 0, au, len, 0, 1, 1, key ? 1 : 0, 10);
}

struct Sent {
    int type;
    uint32_t ts;       // send timestamp
    uint32_t created;  // hand-in time
    int len;
};

std::vector<Sent> Drain(CRtmpConnection& conn) {
    std::vector<Sent> out;
    while (RtmpOperation* op = conn.TakeOperation()) {
        out.push_back({op->iType, op->dwTimeStamp, op->dwCreateTime, op->iLen});
        delete op;
    }
    return out;
}

int Count(const std::vector<Sent>& sent, int type) {
    int n = 0;
    for (const Sent& s : sent) n += s.type == type;
    return n;
}

// Past the hold-back of the first packet.
void PassHoldBack(CHlsRecord& h) {
    h.ProcessInput();
    g_now += CHlsRecord::kHoldBackMs;
}

}  // namespace

TEST(HlsRecordTest, BothListsAreCutWhereTheMediaOverlap) {
    struct Case {
        const char* name;
        uint32_t a0, a1, v0, v1;
        int audioSent, videoSent;
    } cases[] = {
        {"audio wholly first", 0, 900, 1000, 3000, 10, 0},
        {"audio ends inside video", 0, 2000, 1000, 3000, 21, 11},
        {"audio covers video", 0, 5000, 1000, 4000, 41, 31},
        {"video wholly first", 1000, 3000, 0, 900, 0, 10},
        {"video ends inside audio", 1000, 3000, 0, 2000, 11, 21},
        {"video covers audio", 1000, 3000, 0, 4000, 21, 31},
        {"same range", 0, 1000, 0, 1000, 11, 11},
    };
    for (const Case& c : cases) {
        CRtmpConnection conn;
        CHlsRecord hls(&conn, &Clock);
        g_now = 10000;
        for (uint32_t t = c.a0; t <= c.a1; t += 100) PutAudio(hls, t);
        for (uint32_t t = c.v0; t <= c.v1; t += 100) PutVideo(hls, t, t == c.v0);
        PassHoldBack(hls);
        hls.CheckSendAudioVideoData();
        const std::vector<Sent> sent = Drain(conn);
        EXPECT_EQ(Count(sent, OPTYPE_SEND_AUDIO), c.audioSent) << c.name;
        EXPECT_EQ(Count(sent, OPTYPE_SEND_VIDEO), c.videoSent) << c.name;
        EXPECT_EQ(hls.GetAudioListSize(), static_cast<size_t>((c.a1 - c.a0) / 100 + 1 - c.audioSent)) << c.name;
        EXPECT_EQ(hls.GetVideoListSize(), static_cast<size_t>((c.v1 - c.v0) / 100 + 1 - c.videoSent)) << c.name;
    }
}

TEST(HlsRecordTest, PacketsGoOutStampedWithTheirStreamTimesOnTheTimer) {
    CRtmpConnection conn;
    CHlsRecord hls(&conn, &Clock);
    // The first hand-in places stream time 0 at 500 on the timer.
    g_now = 500;
    PutAudio(hls, 0);
    PutVideo(hls, 0, true);
    // A picture handed in early or late keeps its place on the frame grid,
    // and goes out after the sound that comes before it.
    g_now = 520;
    PutVideo(hls, 67);
    g_now = 523;
    PutAudio(hls, 21);
    g_now = 600;
    PutVideo(hls, 133);
    PutAudio(hls, 43);
    PutAudio(hls, 64);
    PutAudio(hls, 85);
    PutAudio(hls, 107);
    PutAudio(hls, 128);
    PutAudio(hls, 149);
    // At equal times the sound goes first, whatever came first.
    g_now = 610;
    PutVideo(hls, 200);
    PutAudio(hls, 200);
    PassHoldBack(hls);
    hls.CheckSendAudioVideoData();

    const std::vector<Sent> sent = Drain(conn);
    struct Want {
        int type;
        uint32_t ts;
        uint32_t created;
    } want[] = {{OPTYPE_SEND_AUDIO, 500, 500}, {OPTYPE_SEND_VIDEO, 500, 500}, {OPTYPE_SEND_AUDIO, 521, 523},
                {OPTYPE_SEND_AUDIO, 543, 600}, {OPTYPE_SEND_AUDIO, 564, 600}, {OPTYPE_SEND_VIDEO, 567, 520},
                {OPTYPE_SEND_AUDIO, 585, 600}, {OPTYPE_SEND_AUDIO, 607, 600}, {OPTYPE_SEND_AUDIO, 628, 600},
                {OPTYPE_SEND_VIDEO, 633, 600}, {OPTYPE_SEND_AUDIO, 649, 600}, {OPTYPE_SEND_AUDIO, 700, 610},
                {OPTYPE_SEND_VIDEO, 700, 610}};
    ASSERT_EQ(sent.size(), sizeof want / sizeof want[0]);
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].type, want[i].type) << i;
        EXPECT_EQ(sent[i].ts, want[i].ts) << i;
        EXPECT_EQ(sent[i].created, want[i].created) << i;
        EXPECT_EQ(sent[i].len, sent[i].type == OPTYPE_SEND_AUDIO ? static_cast<int>(sizeof kAdts)
                                                                   : sent[i].len) << i;
    }
}

TEST(HlsRecordTest, TimesThatStartAgainGoOnFromTheirHandIn) {
    CRtmpConnection conn;
    CHlsRecord hls(&conn, &Clock);
    g_now = 1000;
    PutAudio(hls, 0);
    PutVideo(hls, 0, true);
    PutAudio(hls, 100);
    PutVideo(hls, 100);
    // The next recording on the same stream, its times from 0 again.
    g_now = 9000;
    PutAudio(hls, 0);
    PutVideo(hls, 0, true);
    PutAudio(hls, 100);
    PutVideo(hls, 100);
    PassHoldBack(hls);
    hls.CheckSendAudioVideoData();
    std::vector<uint32_t> audio, video;
    for (const Sent& s : Drain(conn)) (s.type == OPTYPE_SEND_AUDIO ? audio : video).push_back(s.ts);
    // What the cut lets through of both recordings: the times keep rising.
    ASSERT_GE(audio.size(), 3u);
    ASSERT_GE(video.size(), 3u);
    EXPECT_EQ(audio[0], 1000u);
    EXPECT_EQ(audio[1], 1100u);
    EXPECT_EQ(audio[2], 9000u);
    EXPECT_EQ(video[2], 9000u);
}

TEST(HlsRecordTest, OnlyTheFirstTwoSecondsAreHeldBack) {
    CRtmpConnection conn;
    CHlsRecord hls(&conn, &Clock);
    g_now = 0xFFFFF000u;  // the tick wraps during the hold-back
    PutAudio(hls, 0);
    PutVideo(hls, 0, true);
    PutAudio(hls, 40);
    PutVideo(hls, 40);
    hls.ProcessInput();
    hls.CheckSendAudioVideoData();
    EXPECT_TRUE(Drain(conn).empty());

    g_now += CHlsRecord::kHoldBackMs - 1;
    hls.CheckSendAudioVideoData();
    EXPECT_TRUE(Drain(conn).empty());

    g_now += 1;
    hls.CheckSendAudioVideoData();
    EXPECT_EQ(Drain(conn).size(), 4u);

    // From now on every pass sends what both lists cover.
    g_now += 10;
    PutAudio(hls, 80);
    PutVideo(hls, 80);
    hls.ProcessInput();
    hls.CheckSendAudioVideoData();
    EXPECT_EQ(Drain(conn).size(), 2u);

    // One medium alone waits.
    PutVideo(hls, 120);
    hls.ProcessInput();
    hls.CheckSendAudioVideoData();
    EXPECT_TRUE(Drain(conn).empty());
    EXPECT_EQ(hls.GetVideoListSize(), 1u);
}

TEST(HlsRecordTest, ListsAndInputAreBounded) {
    CRtmpConnection conn;
    CHlsRecord hls(&conn, &Clock);
    g_now = 1;
    // Without sound the video list grows; past its bound whole pictures go,
    // up to the next key frame.
    const size_t secondKey = 1000;
    for (size_t i = 0; i <= CHlsRecord::kMaxListPackets; ++i) {
        PutVideo(hls, static_cast<uint32_t>(i * 66), i == 0 || i == secondKey);
        if (i % 100 == 0) hls.ProcessInput();
    }
    hls.ProcessInput();
    EXPECT_EQ(hls.GetVideoListSize(), CHlsRecord::kMaxListPackets + 1 - secondKey);

    // The input queue refuses past its bound when no pass takes it in.
    for (size_t i = 0; i < CHlsRecord::kMaxInputRecords + 20; ++i) PutAudio(hls, static_cast<uint32_t>(i * 21));
    hls.ProcessInput();
    EXPECT_EQ(hls.GetAudioListSize(), CHlsRecord::kMaxInputRecords);

    // A refused picture makes inter frames wait for a key frame.
    for (size_t i = 0; i < CHlsRecord::kMaxInputRecords; ++i) PutAudio(hls, 0);
    PutVideo(hls, 99000);  // refused: the queue is full
    hls.ProcessInput();
    const size_t videoBefore = hls.GetVideoListSize();
    PutVideo(hls, 99066);
    hls.ProcessInput();
    EXPECT_EQ(hls.GetVideoListSize(), videoBefore);
    PutVideo(hls, 99132, true);
    PutVideo(hls, 99198);
    hls.ProcessInput();
    EXPECT_EQ(hls.GetVideoListSize(), videoBefore + 2);
}

TEST(HlsRecordTest, TheNewestInstanceIsServedAndADestroyedOneNever) {
    CRtmpConnection conn;
    CRtmpConnection other;
    auto* first = new CHlsRecord(&conn, &Clock);
    EXPECT_EQ(CHlsRecord::GetHlsRecord(), first);
    auto* second = new CHlsRecord(&conn, &Clock);
    EXPECT_EQ(CHlsRecord::GetHlsRecord(), second);
    delete first;
    EXPECT_EQ(CHlsRecord::GetHlsRecord(), second);

    g_now = 100;
    PutAudio(*second, 0);
    CHlsRecord::ServeCurrent(&other);  // bound elsewhere: not touched
    EXPECT_EQ(second->GetAudioListSize(), 0u);
    CHlsRecord::ServeCurrent(&conn);
    EXPECT_EQ(second->GetAudioListSize(), 1u);

    second->StartRtmp("rtmp://127.0.0.1/live/k");
    second->StopRtmp();
    const std::vector<Sent> ops = Drain(conn);
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].type, OPTYPE_START_RTMP);
    EXPECT_EQ(ops[0].ts, 100u);
    EXPECT_EQ(ops[0].len, 1);  // publish
    EXPECT_EQ(ops[1].type, OPTYPE_STOP_RTMP);

    delete second;
    EXPECT_EQ(CHlsRecord::GetHlsRecord(), nullptr);
}

// Instances replaced while a worker serves them and encoders feed them: the
// worker must never touch one that is being destroyed (run under ASan/TSan).
TEST(HlsRecordTest, ReplacingTheInstanceWhileTheWorkerServesIt) {
    CRtmpWorkThread worker;
    std::atomic<CHlsRecord*> current{nullptr};
    std::atomic<bool> stop{false};
    std::mutex swap;
    std::thread feeder([&] {
        uint32_t ts = 0;
        while (!stop) {
            {
                std::lock_guard<std::mutex> lock(swap);  // the manager's own guard of its pointer
                if (CHlsRecord* h = current.load()) {
                    PutAudio(*h, ts);
                    PutVideo(*h, ts, ts % 660 == 0);
                }
            }
            ts += 22;
            std::this_thread::sleep_for(std::chrono::microseconds(50));  // the encoders' pace, sped up
        }
    });
    for (int i = 0; i < 200; ++i) {
        auto* h = new CHlsRecord(&worker.Connection());
        CHlsRecord* old;
        {
            std::lock_guard<std::mutex> lock(swap);
            old = current.exchange(h);
        }
        delete old;
        // The worker serves the new one at least once before it goes.
        const uint64_t seen = worker.Passes();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (worker.Passes() < seen + 2 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (worker.Passes() < seen + 2) {
            ADD_FAILURE() << "the worker made no pass in 10 s";
            break;
        }
    }
    stop = true;
    feeder.join();
    delete current.exchange(nullptr);
    EXPECT_EQ(CHlsRecord::GetHlsRecord(), nullptr);
}
