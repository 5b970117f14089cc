// The two encoder threads on their own: picture durations, the first-frame
// rule, the backlog drops and hard queue bounds, the bit-rate floor, the AAC
// frames and decoder information, and stopping with queued work.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "RecTestUtil.h"
#include "app/record/AacEncThread.h"
#include "app/record/H264EncThread.h"
#include "platform/aacenc/FaacEnc.h"
#include "tests/support/WaitUntil.h"

using namespace rectest;

namespace {

struct VideoCall {
    uint32_t duration, streamTime, timeStamp;
    bool key, newFile;
};

class VideoSink : public CH264EncThreadSink {
public:
    void OnH264EncDataOK(uint8_t*, int, int, int, bool bKeyFrame, uint32_t dwDuration, uint32_t dwStreamTime,
                         uint32_t dwTimeStamp, bool bNewFile) override {
        std::unique_lock<std::mutex> lock(mutex);
        calls.push_back({dwDuration, dwStreamTime, dwTimeStamp, bKeyFrame, bNewFile});
        cond.notify_all();
        cond.wait(lock, [this] { return !hold; });
    }
    bool WaitCalls(size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, std::chrono::seconds(5), [&] { return calls.size() >= n; });
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            hold = false;
        }
        cond.notify_all();
    }
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<VideoCall> calls;
    bool hold = false;
};

// Lets a held sink go before the thread is stopped, also when a check failed.
template <typename Sink>
struct ReleaseOnExit {
    Sink& sink;
    ~ReleaseOnExit() { sink.Release(); }
};

VideoFrameRecord* Picture(CH264EncThread& thread, int w, int h, uint32_t streamTime, bool first = false) {
    VideoFrameRecord* p = thread.GetFreeFrame(w * h * 3);
    p->iLen = w * h * 3;
    p->iWidth = w;
    p->iHeight = h;
    p->dwTimeStamp = 5000 + streamTime;
    p->dwStreamTime = streamTime;
    p->bFirstFrame = first;
    return p;
}

}  // namespace

TEST(H264EncThreadTest, DurationsComeFromTheSuccessorAndFirstFramesRestartTheClock) {
    FakeCodecScope fake;
    VideoSink sink;
    CH264EncThread thread(&sink);
    ASSERT_TRUE(thread.Start(64, 48, 15, false, 0, true));

    for (uint32_t st : {0u, 20u, 100u, 160u}) ASSERT_TRUE(thread.PutVideoData(Picture(thread, 64, 48, st, st == 0)));
    // Everything queued is through but the newest picture, held for its
    // successor.
    ASSERT_TRUE(thread.WaitEncoded(5000));
    {
        std::lock_guard<std::mutex> lock(sink.mutex);
        ASSERT_EQ(sink.calls.size(), 3u);  // the newest picture waits for its successor
        EXPECT_EQ(sink.calls[0].duration, 20u);
        EXPECT_EQ(sink.calls[1].duration, 80u);
        EXPECT_EQ(sink.calls[2].duration, 60u);
        EXPECT_TRUE(sink.calls[0].newFile);
        EXPECT_TRUE(sink.calls[0].key);
        EXPECT_FALSE(sink.calls[1].newFile);
        EXPECT_EQ(sink.calls[1].timeStamp, 5020u);
    }

    // A reopened clock: the picture before it lasts one frame interval, the
    // first-frame picture is forced to a key frame and opens a new file.
    ASSERT_TRUE(thread.PutVideoData(Picture(thread, 64, 48, 90, true)));
    ASSERT_TRUE(thread.PutVideoData(Picture(thread, 64, 48, 110)));
    ASSERT_TRUE(sink.WaitCalls(5));
    thread.Stop();
    std::lock_guard<std::mutex> lock(sink.mutex);
    EXPECT_EQ(sink.calls[3].duration, 1000u / 15);
    EXPECT_EQ(sink.calls[3].streamTime, 160u);
    EXPECT_EQ(sink.calls[4].streamTime, 90u);
    EXPECT_EQ(sink.calls[4].duration, 20u);
    EXPECT_TRUE(sink.calls[4].newFile);
    EXPECT_TRUE(sink.calls[4].key);
    FakeCodecState& s = FakeCodec();
    std::lock_guard<std::mutex> codecLock(s.mutex);
    ASSERT_EQ(s.forcedKeys.size(), 5u);
    EXPECT_TRUE(s.forcedKeys[0]);
    EXPECT_FALSE(s.forcedKeys[1]);
    EXPECT_TRUE(s.forcedKeys[4]);
}

TEST(H264EncThreadTest, BusyEncoderDropsPicturesBeyondHalfASecondButNeverAFirstFrame) {
    // Declared after the thread: the gate opens before the thread stops.
    VideoSink sink;
    CH264EncThread thread(&sink);
    FakeCodecScope fake;
    ASSERT_TRUE(thread.Start(64, 48, 15, false, 0, true));
    {
        std::lock_guard<std::mutex> lock(FakeCodec().mutex);
        FakeCodec().gateClosed = true;
    }
    // Two pictures: the first is encoded (and held up in the codec), the
    // second is held back for its duration.
    ASSERT_TRUE(thread.PutVideoData(Picture(thread, 64, 48, 0, true)));
    ASSERT_TRUE(thread.PutVideoData(Picture(thread, 64, 48, 66)));
    // The first is encoded only once the second has left the queue.
    ASSERT_TRUE(fake.WaitEncodes(1));
    ASSERT_EQ(thread.GetQueueSize(), 0);

    // Half a second at 15 pictures a second: 7 wait, and the one that finds
    // 7 waiting is still taken.
    const int limit = CH264EncThread::DelayLimit(64 * 48 * 3, 15);
    ASSERT_EQ(limit, 7);
    int accepted = 0;
    int dropped = 0;
    for (int i = 0; i < 12; ++i) {
        if (thread.PutVideoData(Picture(thread, 64, 48, 133 + 66 * i)))
            ++accepted;
        else
            ++dropped;
    }
    EXPECT_EQ(accepted, limit + 1);
    EXPECT_EQ(dropped, 12 - (limit + 1));
    EXPECT_EQ(thread.GetQueueSize(), limit + 1);
    EXPECT_TRUE(thread.PutVideoData(Picture(thread, 64, 48, 1000, true)));
    EXPECT_EQ(thread.GetQueueSize(), limit + 2);

    fake.OpenGate();
    // Once the queue shrinks, pictures are taken again.
    testsupport::WaitUntil([&] { return thread.GetQueueSize() <= 2; }, 10000, 2);
    EXPECT_TRUE(thread.PutVideoData(Picture(thread, 64, 48, 1100)));
    thread.Stop();
}

// The backlog and the pool follow the picture size and the rate: half a
// second of pictures, within a memory budget that holds large pictures to the
// floor of five; the pool keeps what can be in use at once.
TEST(H264EncThreadTest, BacklogAndPoolFollowPictureSizeAndRate) {
    struct Case {
        int width, height, fps;
        int delay, pool;
    };
    const Case cases[] = {
        {1280, 720, 15, 7, 10},
        {1920, 1080, 15, 7, 10},
        {1920, 1080, 30, 15, 18},
        {1920, 1080, 60, 21, 24},   // 64 MB of 1080p pictures
        {3840, 2160, 10, 5, 8},
        {3840, 2160, 30, 5, 8},     // the budget, never below five
        {176, 144, 5, 5, 8},
        {320, 240, 240, 60, 60},    // the hard bound
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "@" + std::to_string(c.fps));
        const int64_t bytes = PixforgeI420Size(c.width, c.height);
        EXPECT_EQ(CH264EncThread::DelayLimit(bytes, c.fps), c.delay);
        EXPECT_EQ(CH264EncThread::PoolLimit(bytes, c.fps), c.pool);
    }
}

TEST(H264EncThreadTest, QueueHasAHardBoundInPassThroughMode) {
    VideoSink sink;
    sink.hold = true;
    CH264EncThread thread(&sink);
    ReleaseOnExit<VideoSink> release{sink};
    ASSERT_TRUE(thread.Start(64, 48, 15, false, 0, false));
    ASSERT_TRUE(thread.PutVideoData(Picture(thread, 64, 48, 0, true)));
    ASSERT_TRUE(thread.PutVideoData(Picture(thread, 64, 48, 66)));
    ASSERT_TRUE(sink.WaitCalls(1));

    int accepted = 0;
    for (int i = 0; i < CH264EncThread::kMaxQueued + 10; ++i)
        accepted += thread.PutVideoData(Picture(thread, 64, 48, 133 + 66 * i, true)) ? 1 : 0;
    EXPECT_EQ(accepted, CH264EncThread::kMaxQueued);
    sink.Release();
    thread.Stop();
}

TEST(H264EncThreadTest, BitRateFloorAndKeyFrameInterval) {
    struct Case {
        int width, height, fps, bitrate, kbps;
    } cases[] = {
        {1920, 1080, 15, 0, 1920 * 1080 * 12 * 15 / 300 / 1024},
        {1920, 1080, 15, 3000000, 3000000 / 1024},
        {176, 144, 5, 0, 100000 / 1024},
        // 3840 x 2160 x 12 x 60 passes 2^31.
        {3840, 2160, 60, 0, static_cast<int>(3840LL * 2160 * 12 * 60 / 300 / 1024)},
    };
    for (const Case& c : cases) {
        FakeCodecScope fake;
        VideoSink sink;
        CH264EncThread thread(&sink);
        ASSERT_TRUE(thread.Start(c.width, c.height, c.fps, false, c.bitrate, true));
        FakeCodecState& s = FakeCodec();
        std::lock_guard<std::mutex> lock(s.mutex);
        EXPECT_EQ(s.kbps, c.kbps) << c.width << "x" << c.height << " at " << c.bitrate;
        EXPECT_EQ(s.keyInt, c.fps * 3);
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.height, c.height);
    }
}

TEST(H264EncThreadTest, PooledRecordsComeBackZeroed) {
    VideoSink sink;
    CH264EncThread thread(&sink);
    VideoFrameRecord* p = thread.GetFreeFrame(1000);
    ASSERT_NE(p, nullptr);
    std::memset(p->pData, 0xAB, 1000);
    p->bFirstFrame = 1;
    p->dwDuration = 7;
    thread.ReleaseFrame(p, false);
    VideoFrameRecord* q = thread.GetFreeFrame(800);
    ASSERT_EQ(q, p);
    EXPECT_EQ(q->bFirstFrame, 0);
    EXPECT_EQ(q->dwDuration, 0u);
    for (int i = 0; i < 800; ++i) ASSERT_EQ(q->pData[i], 0) << i;
    thread.ReleaseFrame(q, true);
}

// Records made at the start wait in the pool, zeroed and of the asked size,
// and never more than the pool keeps.
TEST(H264EncThreadTest, PrefilledRecordsAreTakenFirstWithinThePoolLimit) {
    VideoSink sink;
    CH264EncThread thread(&sink);
    ReleaseOnExit<VideoSink> release{sink};
    ASSERT_TRUE(thread.Start(64, 48, 15, false, 0, false));
    const int bytes = PixforgeI420Size(64, 48);
    thread.Prefill(bytes, CH264EncThread::kPrefilledRecords);
    ASSERT_EQ(thread.PoolSize(), CH264EncThread::kPrefilledRecords);
    std::vector<VideoFrameRecord*> taken;
    for (int i = 0; i < CH264EncThread::kPrefilledRecords; ++i) {
        taken.push_back(thread.GetFreeFrame(bytes, false));
        ASSERT_NE(taken.back(), nullptr);
        EXPECT_GE(taken.back()->iBufSize, bytes);
        for (int b = 0; b < bytes; ++b) ASSERT_EQ(taken.back()->pData[b], 0) << b;
    }
    EXPECT_EQ(thread.PoolSize(), 0);
    for (VideoFrameRecord* p : taken) thread.ReleaseFrame(p, false);

    thread.Prefill(bytes, 1000);
    EXPECT_EQ(thread.PoolSize(), CH264EncThread::PoolLimit(bytes, 15));
    thread.Prefill(0, 3);
    EXPECT_EQ(thread.PoolSize(), CH264EncThread::PoolLimit(bytes, 15));
}

namespace {

struct AudioCall {
    std::vector<uint8_t> data;
    uint32_t samples, streamTime, timeStamp;
};

class AudioSink : public CAacEncThreadSink {
public:
    void OnAacEncDataOK(uint8_t* pData, int iLen, uint32_t dwSamples, uint32_t dwStreamTime,
                        uint32_t dwTimeStamp) override {
        std::unique_lock<std::mutex> lock(mutex);
        calls.push_back({std::vector<uint8_t>(pData, pData + iLen), dwSamples, dwStreamTime, dwTimeStamp});
        cond.notify_all();
        cond.wait(lock, [this] { return !hold; });
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls.size();
    }
    bool WaitCalls(size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, std::chrono::seconds(5), [&] { return calls.size() >= n; });
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            hold = false;
        }
        cond.notify_all();
    }
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<AudioCall> calls;
    bool hold = false;
};

AudioBlockRecord* Block(CAacEncThread& thread, const std::vector<uint8_t>& pcm, uint32_t ts, int channels = 1) {
    AudioBlockRecord* b = thread.GetFreeAudioBlock(static_cast<int>(pcm.size()));
    std::memcpy(b->pData, pcm.data(), pcm.size());
    b->iLen = static_cast<int>(pcm.size());
    b->dwTimeStamp = ts;
    b->dwStreamTime = ts - 1000;
    b->dwSamples = static_cast<uint32_t>(pcm.size() / (2 * channels));
    return b;
}

}  // namespace

TEST(AacEncThreadTest, MonoBlocksBecome1024SampleAdtsFrames) {
    AudioSink sink;
    CAacEncThread thread(&sink);
    uint8_t info[CAacEncThread::kDecInfoBytes];
    unsigned len = 0;
    EXPECT_FALSE(thread.GetDecoderSpecificInfo(info, &len));

    ASSERT_TRUE(thread.Start(48000, 1, true));
    ASSERT_TRUE(thread.GetDecoderSpecificInfo(info, &len));
    ASSERT_EQ(len, 2u);
    EXPECT_EQ(info[0], 0x11);
    EXPECT_EQ(info[1], 0x88);

    SineSource sine;
    std::vector<uint32_t> blockTimes;
    for (int i = 0; i < 100; ++i) {
        blockTimes.push_back(1000 + 20 * i);
        ASSERT_TRUE(thread.PutAudioData(Block(thread, sine.Next(960), blockTimes.back())));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a capture's pace, sped up
    }
    // 96000 samples make 93 frames; the encoder holds back a few.
    ASSERT_TRUE(thread.Drain(false, 30000));
    thread.Stop();
    EXPECT_FALSE(thread.GetDecoderSpecificInfo(info, &len));

    std::lock_guard<std::mutex> lock(sink.mutex);
    ASSERT_GE(sink.calls.size(), 88u);
    ASSERT_LE(sink.calls.size(), 93u);
    uint32_t last = 0;
    for (const AudioCall& c : sink.calls) {
        EXPECT_EQ(c.samples, 1024u);
        ASSERT_GT(c.data.size(), 7u);
        EXPECT_EQ(c.data[0], 0xFF);
        EXPECT_EQ(c.data[1] & 0xF0, 0xF0);
        // Each frame carries the times of the block that completed its input.
        EXPECT_NE(std::find(blockTimes.begin(), blockTimes.end(), c.timeStamp), blockTimes.end());
        EXPECT_EQ(c.streamTime, c.timeStamp - 1000);
        EXPECT_GE(c.timeStamp, last);
        last = c.timeStamp;
    }
    // The first frame's input is complete with the second block.
    EXPECT_GE(sink.calls.front().timeStamp, 1020u);
}

TEST(AacEncThreadTest, NothingIsHandedOnAfterStopReturns) {
    AudioSink sink;
    CAacEncThread thread(&sink);
    ASSERT_TRUE(thread.Start(48000, 1, true));
    SineSource sine;
    for (int i = 0; i < 200; ++i) thread.PutAudioData(Block(thread, sine.Next(960), 1000 + 20 * i));
    thread.Stop();
    EXPECT_EQ(thread.GetQueueSize(), 0);
    const size_t count = sink.Count();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // a quiet spell: nothing after Stop
    EXPECT_EQ(sink.Count(), count);
    EXPECT_LT(count, 180u);  // the queued blocks were not all encoded
}

TEST(AacEncThreadTest, PassThroughCutsTheHeaderAndDerivesTheConfig) {
    // ADTS frames from the encoder stand-in.
    unsigned long inputSamples = 0, maxOut = 0;
    faacEncHandle enc = faacEncOpen(48000, 1, &inputSamples, &maxOut);
    ASSERT_NE(enc, nullptr);
    SineSource sine;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> out(maxOut + 64);
    for (int i = 0; i < 20; ++i) {
        std::vector<uint8_t> pcm = sine.Next(1024);
        const int n = faacEncEncode(enc, reinterpret_cast<int32_t*>(pcm.data()), 1024, out.data(),
                                    static_cast<unsigned>(out.size()));
        if (n > 0) frames.emplace_back(out.begin(), out.begin() + n);
    }
    faacEncClose(enc);
    ASSERT_GE(frames.size(), 10u);

    AudioSink sink;
    CAacEncThread thread(&sink);
    ASSERT_TRUE(thread.Start(48000, 1, false));
    for (size_t i = 0; i < frames.size(); ++i) {
        AudioBlockRecord* b = Block(thread, frames[i], 2000 + static_cast<uint32_t>(i) * 21);
        b->dwSamples = 1024;
        ASSERT_TRUE(thread.PutAudioData(b));
    }
    uint8_t info[CAacEncThread::kDecInfoBytes];
    unsigned len = 0;
    ASSERT_TRUE(thread.GetDecoderSpecificInfo(info, &len));
    ASSERT_EQ(len, 2u);
    EXPECT_EQ(info[0], 0x11);
    EXPECT_EQ(info[1], 0x88);
    ASSERT_TRUE(sink.WaitCalls(frames.size()));
    thread.Stop();
    std::lock_guard<std::mutex> lock(sink.mutex);
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(sink.calls[i].data, std::vector<uint8_t>(frames[i].begin() + 7, frames[i].end()));
}

TEST(AacEncThreadTest, QueueHasAHardBound) {
    AudioSink sink;
    sink.hold = true;
    CAacEncThread thread(&sink);
    ReleaseOnExit<AudioSink> release{sink};
    ASSERT_TRUE(thread.Start(48000, 1, false));
    std::vector<uint8_t> frame(100, 0);
    frame[0] = 0xFF;
    frame[1] = 0xF1;
    frame[2] = 0x4C;
    ASSERT_TRUE(thread.PutAudioData(Block(thread, frame, 0)));
    ASSERT_TRUE(sink.WaitCalls(1));  // the thread now waits in the sink
    int accepted = 0;
    for (int i = 0; i < CAacEncThread::kMaxQueued + 100; ++i)
        accepted += thread.PutAudioData(Block(thread, frame, 20 * i)) ? 1 : 0;
    EXPECT_EQ(accepted, CAacEncThread::kMaxQueued);
    EXPECT_EQ(thread.DroppedBlocks(), 100u);  // each block refused is counted
    sink.Release();
    thread.Stop();
}

TEST(AacEncThreadTest, SamplingIndexByNearestRate) {
    struct Case {
        int rate, index;
    } cases[] = {{96000, 0}, {88200, 1}, {64000, 2}, {48000, 3}, {44100, 4}, {32000, 5}, {24000, 6},
                 {22050, 7}, {16000, 8}, {12000, 9}, {11025, 10}, {8000, 11}, {7350, 11}};
    for (const Case& c : cases) EXPECT_EQ(CAacEncThread::SamplingIndexOf(c.rate), c.index) << c.rate;
}
