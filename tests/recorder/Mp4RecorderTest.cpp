// The MP4 recorder end to end: real H.264 and AAC encoders into MP4 files
// read back with ffprobe and ffmpeg; with the fake codec for the picture
// geometry and the queue rules.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "RecTestUtil.h"
#include "TestMedia.h"
#include "tests/support/MediaProbe.h"

using namespace rectest;

namespace {

// 10:00 in the morning on the recording clock.
constexpr uint32_t kStart = 36000000;

// A fresh name in the test folder: the writer makes only a new file, and the
// cases of a table share one name.
std::string Path(const std::string& name) {
    const std::string path = muxtest::TestDir() + "/" + name;
    std::remove(path.c_str());
    return path;
}

}  // namespace

TEST(Mp4RecorderTest, TenSecondsOfPicturesAndSoundMakeAPlayableFile) {
    const std::string file = Path("ten.mp4");
    TestRecorder rec;
    ASSERT_TRUE(rec.Start(file, 320, 240, 15));
    const int queued = FeedAv(rec, 320, 240, 15, kStart, 10000);
    EXPECT_EQ(queued, 150);
    rec.Drain();
    rec.StopRecord();
    const std::vector<TestRecorder::EncodedFrame> encoded = rec.Encoded();
    const std::vector<std::vector<uint8_t>> stream = rec.StreamVideo();
    const std::vector<uint32_t> audioTimes = rec.StreamAudioTimes();

    // The sound runs when the first picture comes: that picture is time 0,
    // and picture k lies on tick k of the 15 frames a second. The stop
    // drains the held picture too.
    ASSERT_EQ(encoded.size(), 150u);
    EXPECT_TRUE(encoded.front().newFile);
    for (size_t i = 0; i < encoded.size(); ++i) {
        EXPECT_EQ(encoded[i].streamTime, CMp4Recorder::TickMs(i, 15)) << "picture " << i;
        if (i > 0) {
            EXPECT_FALSE(encoded[i].newFile);
        }
    }
    for (size_t i = 1; i < audioTimes.size(); ++i) EXPECT_GE(audioTimes[i], audioTimes[i - 1]);
    // The live copy starts every access unit with a delimiter.
    ASSERT_EQ(stream.size(), encoded.size());
    for (size_t i = 0; i < stream.size(); ++i) {
        ASSERT_GE(stream[i].size(), 6u);
        EXPECT_EQ(std::vector<uint8_t>(stream[i].begin(), stream[i].begin() + 5),
                  (std::vector<uint8_t>{0, 0, 0, 1, 9}));
        EXPECT_EQ(stream[i][5], encoded[i].key ? 0x10 : 0x30);
    }

    EXPECT_NEAR(muxtest::ProbeFormatDuration(file), 10.0, 0.1);
    const std::vector<Packet> video = ProbePackets(file, "v");
    EXPECT_EQ(video.size(), encoded.size());
    for (size_t i = 0; i < video.size(); ++i) {
        EXPECT_EQ(video[i].key, i % 45 == 0) << "picture " << i;
        EXPECT_EQ(video[i].durationTicks, 6000) << "picture " << i;
    }
    const std::vector<Packet> audio = ProbePackets(file, "a");
    EXPECT_GE(audio.size(), 468u);  // 10 s of 1024-sample frames
    for (const Packet& p : audio) ASSERT_EQ(p.durationTicks, 1024);
    for (const auto* packets : {&video, &audio})
        for (size_t i = 1; i < packets->size(); ++i) ASSERT_GT((*packets)[i].dts, (*packets)[i - 1].dts) << i;
    const auto streams = muxtest::ProbeStreams(file);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(testsupport::VideoFileFaults(file, 15), "");
}

namespace {

// Sound blocks of 20 ms stamped at their arrival and pictures stamped at
// their grab, fed to the recorder in stamp order: the blocks from soundFrom
// to soundTo, the pictures at the offsets given (ms from pictureBase).
void FeedStamps(TestRecorder& rec, SineSource& sine, uint32_t soundFrom, uint32_t soundTo, uint32_t pictureBase,
                const std::vector<int>& pictures, int w, int h) {
    uint32_t sound = soundFrom;
    size_t next = 0;
    while (sound < soundTo || next < pictures.size()) {
        const bool picture = next < pictures.size() &&
                             (sound >= soundTo || pictureBase + static_cast<uint32_t>(pictures[next]) < sound);
        if (picture) {
            const std::vector<uint8_t> pic = MakePicture(w, h, static_cast<int>(next));
            rec.RecordVideoData(pictureBase + static_cast<uint32_t>(pictures[next]), pic.data(),
                                static_cast<int>(pic.size()), static_cast<uint32_t>(w), static_cast<uint32_t>(h));
            ++next;
        } else {
            rec.RecordAudioData(sound, sine.Next(960).data(), 1920);
            sound += 20;
        }
        rec.Pace();
    }
}

// Grabs every 1000 / fps ms from offset on, up to (not including) until.
std::vector<int> Grabs(int fps, int offset, int until) {
    std::vector<int> out;
    for (int k = 0; offset + k * 1000 / fps < until; ++k) out.push_back(offset + k * 1000 / fps);
    return out;
}

}  // namespace

TEST(Mp4RecorderTest, PicturesLieOnTheFrameGridOneATick) {
    // Grab times (ms after the first) and the tick each picture lands on, -1
    // for one left out: its tick went to the grab before.
    struct Case {
        const char* what;
        int fps;
        std::vector<int> grabs;
        std::vector<int> ticks;
    } cases[] = {
        {"on time, with jitter", 15, {0, 70, 133, 205, 266, 333}, {0, 1, 2, 3, 4, 5}},
        {"a late grab takes its own tick", 15, {0, 67, 180, 200, 267, 333}, {0, 1, 3, -1, 4, 5}},
        {"the ticks caught up after a stall", 15, {0, 67, 400, 405, 410, 415, 467, 533}, {0, 1, 6, -1, -1, -1, 7, 8}},
        {"bunched grabs", 15, {0, 60, 72, 133, 140, 200}, {0, 1, -1, 2, -1, 3}},
        {"30 frames a second", 30, {0, 33, 66, 120, 133, 166, 200}, {0, 1, 2, 4, -1, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = Path("grid.mp4");
        TestRecorder rec;
        ASSERT_TRUE(rec.Start(file, 64, 48, c.fps));
        SineSource sine;
        // The sound runs when the first picture comes: it is time 0.
        FeedStamps(rec, sine, kStart - 100, kStart + 700, kStart, c.grabs, 64, 48);
        rec.EndSpan(kStart + 700, true);
        rec.StopRecord();
        std::vector<uint32_t> expected;
        for (int t : c.ticks)
            if (t >= 0) expected.push_back(CMp4Recorder::TickMs(static_cast<uint64_t>(t), c.fps));
        std::vector<uint32_t> times;
        for (const auto& e : rec.Encoded()) times.push_back(e.streamTime);
        EXPECT_EQ(times, expected);
        // In the file each picture lasts until the next one's tick, the last
        // until the end's; every time lies on the grid.
        const std::vector<Packet> video = ProbePackets(file, "v");
        ASSERT_EQ(video.size(), expected.size());
        for (size_t i = 0; i < video.size(); ++i) {
            const double ticks = video[i].pts * c.fps;
            EXPECT_NEAR(ticks, std::round(ticks), 1e-4) << "picture " << i;
            EXPECT_EQ(video[i].durationTicks % (90000 / c.fps), 0) << "picture " << i;
        }
        EXPECT_EQ(testsupport::VideoFileFaults(file, c.fps), "");
    }
}

TEST(Mp4RecorderTest, ASpanOpensWithNeitherAHeldPictureNorSilence) {
    // Each span starts once both kinds flow. At the start a compositor may
    // hold the first picture back (the sound runs 400 ms before it); at a
    // resume the microphone may take its time to start again (the pictures
    // run 240 ms before it). Either way the file goes on a tick a picture
    // and with sound throughout.
    struct Case {
        const char* what;
        int fps;
        int pictureLate;  // ms after the span's key
        int soundLate;
    } cases[] = {
        {"a late first picture, 15 frames a second", 15, 400, 0},
        {"a late first picture, 30 frames a second", 30, 400, 0},
        {"a late microphone after the pause", 15, 0, 240},
        {"a late microphone after the pause, 30 frames a second", 30, 0, 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = Path("seam.mp4");
        TestRecorder rec;
        ASSERT_TRUE(rec.Start(file, 64, 48, c.fps));
        rec.OpenStreamClock(kStart);
        SineSource sine;
        // Span 1: 2 s from the start key; the late kind is the picture.
        const uint32_t key1 = kStart;
        FeedStamps(rec, sine, key1 + 20, key1 + 2000, key1 + static_cast<uint32_t>(c.pictureLate),
                   Grabs(c.fps, 5, 2000 - c.pictureLate), 64, 48);
        const uint32_t pause = key1 + 2000;
        rec.LimitSpan(pause);
        rec.EndSpan(pause, false);
        // Span 2: the stamps go on from the pause's key (the pause is left
        // out of them); the late kind is the sound.
        FeedStamps(rec, sine, pause + 20 + static_cast<uint32_t>(c.soundLate), pause + 2000, pause,
                   Grabs(c.fps, 5, 2000), 64, 48);
        rec.EndSpan(pause + 2000, true);
        rec.StopRecord();

        const std::vector<Packet> video = ProbePackets(file, "v");
        ASSERT_GT(video.size(), 40u);
        // No picture stands longer than a tick: not the first, not the one
        // at the seam.
        for (size_t i = 0; i < video.size(); ++i)
            EXPECT_EQ(video[i].durationTicks, 90000 / c.fps) << "picture " << i << " at " << video[i].pts;
        // The late kind's wait is left out of both; the sound has no hole
        // but what ending the first span on the grid may take (half a tick
        // at most), and both end together.
        EXPECT_NEAR(rec.GetLeftOutMs(), c.pictureLate + c.soundLate, 1000.0 / c.fps);
        const std::vector<short> sound = DecodeSound(file);
        const double seconds = video.back().pts + video.back().duration;
        EXPECT_LT(LongestQuietSeconds(sound, 0.05, seconds - 0.05), 0.5 / c.fps + 0.002);
        EXPECT_NEAR(sound.size() / 48000.0, seconds, 1.0 / c.fps);
        EXPECT_EQ(testsupport::VideoFileFaults(file, c.fps), "");
    }
}

TEST(Mp4RecorderTest, SoundHandedOverInBurstsRunsOnFromTheSeam) {
    // A device that hands its sound over a second at a time, all blocks of a
    // burst stamped at its arrival: the first burst comes before the first
    // picture (held back 90 ms) and is left out, the next one brings the
    // second since the seam. The track goes on from the seam without a hole.
    const std::string file = Path("bursts.mp4");
    TestRecorder rec;
    ASSERT_TRUE(rec.Start(file, 64, 48, 15));
    rec.OpenStreamClock(kStart);
    SineSource sine;
    const std::vector<int> grabs = Grabs(15, 90, 4000);
    size_t next = 0;
    for (int t = 0; t < 4000; ++t) {
        if (t % 1000 == 5) {
            for (int b = 0; b < 50; ++b)
                rec.RecordAudioData(kStart + static_cast<uint32_t>(t), sine.Next(960).data(), 1920);
        }
        if (next < grabs.size() && grabs[next] == t) {
            const std::vector<uint8_t> pic = MakePicture(64, 48, static_cast<int>(next++));
            rec.RecordVideoData(kStart + static_cast<uint32_t>(t), pic.data(), static_cast<int>(pic.size()), 64, 48);
        }
        rec.Pace();
    }
    rec.EndSpan(kStart + 4000, true);
    rec.StopRecord();

    // The last burst's second ends near 3 s; the end of the span is
    // filled with silence after it.
    const std::vector<short> sound = DecodeSound(file);
    EXPECT_LT(LongestQuietSeconds(sound, 0.05, 2.9), 0.05);
    EXPECT_EQ(testsupport::VideoFileFaults(file, 15), "");
}

TEST(Mp4RecorderTest, OddSizesAreCentredInAFrameOfMultiplesOfFour) {
    struct Case {
        int width, height, encWidth, encHeight, offX, offY;
    } cases[] = {
        {1366, 768, 1368, 768, 1, 0},
        {1280, 720, 1280, 720, 0, 0},
        {1366, 767, 1368, 768, 1, 0},
        {98, 62, 100, 64, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        FakeCodecScope fake;
        TestRecorder rec;
        ASSERT_TRUE(rec.Start(Path("odd.mp4"), c.width, c.height, 15));
        EXPECT_EQ(rec.EncWidth(), c.encWidth);
        EXPECT_EQ(rec.EncHeight(), c.encHeight);
        EXPECT_EQ(rec.OffsetX(), c.offX);
        EXPECT_EQ(rec.OffsetY(), c.offY);
        SineSource sine;
        const std::vector<uint8_t> pic = MakePicture(c.width, c.height, 0, 200);
        for (int i = 0; i < 3; ++i) {
            const uint32_t ts = kStart + static_cast<uint32_t>(i * 1000 / 15);
            rec.RecordAudioData(ts, sine.Next(960).data(), 1920);
            EXPECT_EQ(rec.RecordVideoData(ts, pic.data(), static_cast<int>(pic.size()), c.width, c.height), 1);
        }
        ASSERT_TRUE(fake.WaitEncodes(1));
        FakeCodecState& s = FakeCodec();
        std::lock_guard<std::mutex> lock(s.mutex);
        EXPECT_EQ(s.width, c.encWidth);
        EXPECT_EQ(s.height, c.encHeight);
        // The picture's luma inside, black (16) in the border.
        ASSERT_GE(s.firstInput.size(), static_cast<size_t>(c.encWidth) * c.encHeight);
        int wrong = 0;
        for (int y = 0; y < c.encHeight; ++y) {
            for (int x = 0; x < c.encWidth; ++x) {
                const bool inside =
                    x >= c.offX && x < c.offX + c.width && y >= c.offY && y < c.offY + c.height;
                const int luma = s.firstInput[static_cast<size_t>(y) * c.encWidth + x];
                if (inside ? std::abs(luma - 188) > 3 : luma != 16) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

namespace {

// Fills lent planes with one luma and one chroma value, as a grab would.
void FillPlanes(const I420Picture& p, int luma, int chroma) {
    for (int y = 0; y < p.height; ++y) std::memset(p.y + static_cast<size_t>(y) * p.strideY, luma, p.width);
    for (int y = 0; y < (p.height + 1) / 2; ++y) {
        std::memset(p.u + static_cast<size_t>(y) * p.strideUV, chroma, (p.width + 1) / 2);
        std::memset(p.v + static_cast<size_t>(y) * p.strideUV, chroma, (p.width + 1) / 2);
    }
}

}  // namespace

TEST(Mp4RecorderTest, LentI420PicturesSitInTheEncodedFrameAndPassTheSameRules) {
    struct Case {
        int width, height;
    } cases[] = {{1366, 768}, {98, 62}, {64, 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        FakeCodecScope fake;
        TestRecorder rec;
        ASSERT_TRUE(rec.Start(Path("lent.mp4"), c.width, c.height, 15));
        SineSource sine;
        I420Picture pic;
        // Another size is refused; nothing is lent.
        EXPECT_FALSE(rec.LendVideoPicture(c.width - 2, c.height, &pic));
        // A black screen at the start is dropped, as in the 24-bit road; a
        // failed grab gives no picture either.
        ASSERT_TRUE(rec.LendVideoPicture(c.width, c.height, &pic));
        FillPlanes(pic, 16, 128);
        EXPECT_EQ(rec.RecordVideoPicture(kStart, pic, true), 0);
        ASSERT_TRUE(rec.LendVideoPicture(c.width, c.height, &pic));
        EXPECT_EQ(rec.RecordVideoPicture(kStart + 10, pic, false), 0);
        for (int i = 0; i < 3; ++i) {
            const uint32_t ts = kStart + 20 + static_cast<uint32_t>(i * 1000 / 15);
            rec.RecordAudioData(ts, sine.Next(960).data(), 1920);
            ASSERT_TRUE(rec.LendVideoPicture(c.width, c.height, &pic));
            EXPECT_EQ(pic.width, c.width);
            EXPECT_EQ(pic.height, c.height);
            FillPlanes(pic, 188, 90);
            EXPECT_EQ(rec.RecordVideoPicture(ts, pic, true), 1);
        }
        ASSERT_TRUE(fake.WaitEncodes(1));
        const int ew = rec.EncWidth(), eh = rec.EncHeight(), ox = rec.OffsetX(), oy = rec.OffsetY();
        FakeCodecState& s = FakeCodec();
        std::lock_guard<std::mutex> lock(s.mutex);
        EXPECT_EQ(s.width, ew);
        EXPECT_EQ(s.height, eh);
        ASSERT_GE(s.firstInput.size(), static_cast<size_t>(PixforgeI420Size(ew, eh)));
        // The picture inside, black (16, 128) in the border of either plane.
        int wrong = 0;
        for (int y = 0; y < eh; ++y) {
            for (int x = 0; x < ew; ++x) {
                const bool inside = x >= ox && x < ox + c.width && y >= oy && y < oy + c.height;
                if (s.firstInput[static_cast<size_t>(y) * ew + x] != (inside ? 188 : 16)) ++wrong;
            }
        }
        const int ecw = (ew + 1) / 2, ech = (eh + 1) / 2;
        const uint8_t* u = s.firstInput.data() + static_cast<size_t>(ew) * eh;
        for (int y = 0; y < ech; ++y) {
            for (int x = 0; x < ecw; ++x) {
                const bool inside = x >= ox / 2 && x < ox / 2 + (c.width + 1) / 2 && y >= oy / 2 &&
                                    y < oy / 2 + (c.height + 1) / 2;
                if (u[static_cast<size_t>(y) * ecw + x] != (inside ? 90 : 128)) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(Mp4RecorderTest, OddWidthIsWrittenAtTheEncodedSize) {
    const std::string file = Path("odd1366.mp4");
    TestRecorder rec;
    ASSERT_TRUE(rec.Start(file, 1366, 768, 15));
    FeedAv(rec, 1366, 768, 15, kStart, 700);
    rec.Drain();
    rec.StopRecord();
    int videoStreams = 0;
    for (const auto& stream : muxtest::ProbeStreams(file)) {
        if (stream.at("codec_type") != "video") continue;
        ++videoStreams;
        EXPECT_EQ(stream.at("width"), "1368");
        EXPECT_EQ(stream.at("height"), "768");
    }
    EXPECT_EQ(videoStreams, 1);
    EXPECT_EQ(DecodeErrors(file), "");
}

TEST(Mp4RecorderTest, SmallAreasAreRecorded) {
    // 62 x 18 is encoded as 64 x 20; the codec library takes no area below
    // about 32 x 24, whose first IDR picture is larger than one I420 picture.
    const std::vector<std::pair<int, int>> cases = {{32, 24}, {62, 18}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "x" + std::to_string(c.second));
        const std::string file = Path("small.mp4");
        TestRecorder rec;
        ASSERT_TRUE(rec.Start(file, c.first, c.second, 15));
        FeedAv(rec, c.first, c.second, 15, kStart, 1000);
        rec.Drain();
        rec.StopRecord();
        EXPECT_GE(ProbePackets(file, "v").size(), 12u);
        EXPECT_EQ(DecodeErrors(file), "");
    }
}

TEST(Mp4RecorderTest, BlackPicturesAreDroppedOnlyInTheFirstTwoSecondsAndSoundNever) {
    FakeCodecScope fake;
    TestRecorder rec;
    ASSERT_TRUE(rec.Start(Path("black.mp4"), 64, 48, 15));
    SineSource sine;
    const std::vector<uint8_t> black = MakePicture(64, 48, 0, 0);
    const std::vector<uint8_t> grey = MakePicture(64, 48, 0, 90);
    auto video = [&](uint32_t ts, const std::vector<uint8_t>& pic) {
        return rec.RecordVideoData(kStart + ts, pic.data(), static_cast<int>(pic.size()), 64, 48);
    };
    // A screen black for 5 s: its pictures go for 2 s, then they are
    // recorded; the sound of all 5 s is taken.
    int accepted = 0;
    int firstAccepted = -1;
    for (uint32_t t = 0; t < 5000; t += 20) {
        EXPECT_EQ(rec.RecordAudioData(kStart + t, sine.Next(960).data(), 1920), 1);
        if (t % 100 == 0) {
            const int ok = video(t, black);
            if (ok && firstAccepted < 0) firstAccepted = static_cast<int>(t);
            accepted += ok;
        }
        rec.Pace();
    }
    EXPECT_EQ(firstAccepted, 2000);
    EXPECT_EQ(accepted, 30);
    EXPECT_EQ(video(5000, grey), 1);
    EXPECT_EQ(video(5100, black), 1);
    // A picture of another size is refused.
    EXPECT_EQ(rec.RecordVideoData(kStart + 5200, grey.data(), static_cast<int>(grey.size()), 62, 48), 0);
    rec.Drain();
    // 250 blocks of 960 samples, less the encoder's priming at the start.
    EXPECT_GE(rec.AacFrames(), (250 * 960 - 1024) / 1024 - 1);
    {
        // A grey picture ends the rule at once: later black ones are kept.
        TestRecorder early;
        ASSERT_TRUE(early.Start(Path("black2.mp4"), 64, 48, 15));
        auto pic = [&](uint32_t ts, const std::vector<uint8_t>& p) {
            return early.RecordVideoData(kStart + ts, p.data(), static_cast<int>(p.size()), 64, 48);
        };
        EXPECT_EQ(pic(0, black), 0);
        EXPECT_EQ(pic(66, grey), 1);
        EXPECT_EQ(pic(133, black), 1);
    }
    // The odd-height middle row stays inside the picture.
    const std::vector<uint8_t> oneRow = MakePicture(5, 1, 0, 0);
    EXPECT_TRUE(CMp4Recorder::IsBlackVideoFrame(oneRow.data(), 5, 1, 16));
}

TEST(Mp4RecorderTest, AKindThatDoesNotComeHoldsTheOtherBackOnlyAMoment) {
    FakeCodecScope fake;
    const uint32_t wait = CMp4Recorder::kSpanStartWaitMs;
    {
        // Sound without pictures waits for them a moment, then goes to its
        // encoder from its start on.
        TestRecorder rec;
        ASSERT_TRUE(rec.Start(Path("alone-a.mp4"), 64, 48, 15));
        SineSource sine;
        for (int i = 0; i < 170; ++i) {
            EXPECT_EQ(rec.RecordAudioData(kStart + 20 * i, sine.Next(960).data(), 1920), 1);
            rec.Pace();
        }
        EXPECT_EQ(rec.QueuedAudio(), 0u);
        rec.Drain();
        EXPECT_GE(rec.AacFrames(), 170 * 960 / 1024 - 2);
        EXPECT_EQ(rec.GetLeftOutMs(), 0u);
    }
    {
        // Pictures without sound: the latest waits a moment, then the
        // pictures go to their encoder; those of the wait are left out.
        TestRecorder rec;
        ASSERT_TRUE(rec.Start(Path("alone-v.mp4"), 64, 48, 15));
        const std::vector<uint8_t> pic = MakePicture(64, 48, 0, 90);
        int accepted = 0;
        for (int i = 0; i < 40; ++i) {
            accepted += rec.RecordVideoData(kStart + 100 * i, pic.data(), static_cast<int>(pic.size()), 64, 48);
            rec.Pace();
        }
        EXPECT_EQ(accepted, 40);
        EXPECT_EQ(rec.QueuedVideo(), 0u);
        rec.Drain();
        const auto encoded = rec.Encoded();
        ASSERT_GE(encoded.size(), 29u);
        EXPECT_EQ(encoded.front().timeStamp, kStart + wait);
        EXPECT_EQ(encoded.front().streamTime, 0u);
    }
    for (const bool final : {true, false}) {
        // The span ends within the wait, before any sound: the picture that
        // waited is its own (a short recording or span keeps its picture).
        SCOPED_TRACE(final ? "the recording ends" : "a pause");
        TestRecorder rec;
        ASSERT_TRUE(rec.Start(Path("short-v.mp4"), 64, 48, 15));
        const std::vector<uint8_t> pic = MakePicture(64, 48, 0, 90);
        for (uint32_t t : {0u, 67u})
            EXPECT_EQ(rec.RecordVideoData(kStart + t, pic.data(), static_cast<int>(pic.size()), 64, 48), 1);
        rec.EndSpan(kStart + 100, final);
        if (!final) {
            // The next span goes on from the tick after it.
            SineSource sine;
            FeedStamps(rec, sine, kStart + 120, kStart + 500, kStart + 100, Grabs(15, 5, 400), 64, 48);
            rec.EndSpan(kStart + 500, true);
        }
        rec.Drain();
        std::vector<uint32_t> times;
        for (const auto& e : rec.Encoded()) times.push_back(e.streamTime);
        ASSERT_FALSE(times.empty());
        EXPECT_EQ(rec.Encoded().front().timeStamp, kStart + 67);
        EXPECT_EQ(times[0], 0u);
        EXPECT_EQ(times.size() > 1 ? times[1] : 0u, final ? 0u : CMp4Recorder::TickMs(1, 15));
    }
}

TEST(Mp4RecorderTest, StalledEncoderKeepsHalfASecondOfPicturesAndDropsTheRest) {
    TestRecorder rec;
    FakeCodecScope fake;  // after the recorder: the gate opens before it stops
    ASSERT_TRUE(rec.Start(Path("stalled.mp4"), 64, 48, 15));
    {
        std::lock_guard<std::mutex> lock(FakeCodec().mutex);
        FakeCodec().gateClosed = true;
    }
    SineSource sine;
    const std::vector<uint8_t> pic = MakePicture(64, 48, 0, 90);
    int picture = 0;
    auto feedPictures = [&](int count, bool pace) {
        for (int n = 0; n < count; ++n, ++picture) {
            if (pace) rec.Pace();
            const uint32_t ts = kStart + static_cast<uint32_t>(picture * 1000 / 15);
            for (int k = 0; k < 3; ++k)
                rec.RecordAudioData(ts + 20 * k, sine.Next(960).data(), 1920);
            EXPECT_EQ(rec.RecordVideoData(ts, pic.data(), static_cast<int>(pic.size()), 64, 48), 1);
        }
    };
    // The first picture goes into the codec, the second waits for its
    // duration; of the rest, half a second and one are queued and the others
    // dropped.
    const int queued = CH264EncThread::DelayLimit(PixforgeI420Size(64, 48), 15) + 1;
    ASSERT_EQ(queued, 8);
    feedPictures(2, false);
    // The first is encoded only once the second has left the queue.
    ASSERT_TRUE(fake.WaitEncodes(1));
    ASSERT_EQ(rec.H264Queue(), 0);
    feedPictures(40, false);
    EXPECT_EQ(rec.H264Queue(), queued);
    EXPECT_TRUE(rec.Encoded().empty());

    fake.OpenGate();
    rec.Drain();
    const auto encoded = rec.Encoded();
    ASSERT_EQ(encoded.size(), static_cast<size_t>(queued + 1));
    for (size_t i = 0; i < encoded.size(); ++i)
        EXPECT_EQ(encoded[i].timeStamp, kStart + static_cast<uint32_t>(i * 1000 / 15));

    // Pictures flow again once the encoder keeps up.
    feedPictures(10, true);
    rec.Drain();
    EXPECT_EQ(rec.Encoded().size(), static_cast<size_t>(queued + 1 + 10));
}

TEST(Mp4RecorderTest, LargeRecordingContinuesInPlayableFollowUpFiles) {
    struct Case {
        const char* name;
        const char* followUp;
    } cases[] = {{"lesson.mp4", "lesson_1.mp4"}, {"lesson", "lesson_1.mp4"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = muxtest::TestDir() + "/split-" + (std::string(c.name) == "lesson" ? "a" : "b");
        muxtest::Shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
        const std::string first = dir + "/" + c.name;
        const std::string second = dir + "/" + c.followUp;
        TestRecorder rec;
        ASSERT_TRUE(rec.Start(first, 160, 120, 15));
        rec.SetMaxFileBytes(40000);
        FeedAv(rec, 160, 120, 15, kStart, 5000);
        rec.Drain();
        const std::vector<TestRecorder::EncodedFrame> encoded = rec.Encoded();
        rec.StopRecord();

        ASSERT_TRUE(FileExists(first));
        ASSERT_TRUE(FileExists(second));
        int newFiles = 0;
        for (const auto& f : encoded) newFiles += f.newFile ? 1 : 0;
        EXPECT_GE(newFiles, 2);  // the start and at least one split
        for (const std::string& f : {first, second}) {
            SCOPED_TRACE(f);
            EXPECT_EQ(DecodeErrors(f), "");
            const std::vector<Packet> video = ProbePackets(f, "v");
            ASSERT_FALSE(video.empty());
            EXPECT_TRUE(video.front().key);
            EXPECT_EQ(FirstSliceType(f), 5);  // an IDR picture
            EXPECT_FALSE(ProbePackets(f, "a").empty());
            EXPECT_GT(muxtest::ProbeFormatDuration(f), 0.5);
        }
    }
}

// Names that are taken, by a link to a file elsewhere or anything else, are
// passed over for the next free ones, the first file's and a follow-up's.
TEST(Mp4RecorderTest, TakenNamesGiveWayToFreeOnes) {
    const std::string dir = muxtest::TestDir() + "/split-taken";
    muxtest::Shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "/lesson(1)_1.mp4' && echo plan > '" + dir +
                   "/plan.txt' && ln -s '" + dir + "/plan.txt' '" + dir + "/lesson.mp4'");
    TestRecorder rec;
    ASSERT_TRUE(rec.Start(dir + "/lesson.mp4", 160, 120, 15));
    rec.SetMaxFileBytes(40000);
    FeedAv(rec, 160, 120, 15, kStart, 5000);
    rec.Drain();
    rec.StopRecord();
    EXPECT_EQ(muxtest::Shell("cat '" + dir + "/plan.txt'; readlink '" + dir + "/lesson.mp4'"),
              "plan\n" + dir + "/plan.txt\n");
    for (const char* name : {"lesson(1).mp4", "lesson(1)_2.mp4"}) {
        EXPECT_EQ(DecodeErrors(dir + "/" + name), "") << name;
        EXPECT_GT(muxtest::ProbeFormatDuration(dir + "/" + name), 0.5) << name;
    }
}

TEST(Mp4RecorderTest, AFollowUpFileThatCannotBeMadeEndsWritingAndIsReported) {
    const std::string dir = muxtest::TestDir() + "/split-fail";
    muxtest::Shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
    // A name the follow-up's "_1" makes too long for the file system.
    const std::string name = std::string(250, 'a') + ".mp4";
    struct Recorder : TestRecorder {
        void OnRecorderFailed(int iReason) override { reasons.push_back(iReason); }
        std::vector<int> reasons;
    } rec;
    ASSERT_TRUE(rec.Start(dir + "/" + name, 160, 120, 15));
    rec.SetMaxFileBytes(40000);
    FeedAv(rec, 160, 120, 15, kStart, 5000);
    rec.Drain();
    EXPECT_EQ(rec.reasons, std::vector<int>{CMp4Recorder::kFailNextFile});
    EXPECT_EQ(rec.GetFailReason(), CMp4Recorder::kFailNextFile);
    // Nothing more is taken.
    SineSource sine;
    EXPECT_EQ(rec.RecordAudioData(kStart + 6000, sine.Next(960).data(), 1920), 0);
    rec.StopRecord();
    EXPECT_EQ(rec.reasons.size(), 1u);
    // The first file ends where the split was due, and plays.
    const std::string first = dir + "/" + name;
    EXPECT_EQ(DecodeErrors(first), "");
    EXPECT_GT(muxtest::ProbeFormatDuration(first), 0.5);
    EXPECT_LT(muxtest::ProbeFormatDuration(first), 4.5);
}

TEST(Mp4RecorderTest, SoundOnlyRecordingSplitsOnTheSoundSide) {
    const std::string dir = muxtest::TestDir() + "/split-sound";
    muxtest::Shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
    TestRecorder rec;
    ASSERT_TRUE(rec.Start(dir + "/talk.m4a", 0, 0, 15));
    rec.SetMaxFileBytes(16000);
    SineSource sine;
    for (int i = 0; i < 250; ++i) {
        EXPECT_EQ(rec.RecordAudioData(kStart + 20 * i, sine.Next(960).data(), 1920), 1);
        rec.Pace();
    }
    rec.Drain();
    rec.StopRecord();
    for (const std::string& f : {dir + "/talk.m4a", dir + "/talk_1.m4a"}) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(FileExists(f));
        EXPECT_EQ(DecodeErrors(f), "");
        EXPECT_GT(ProbePackets(f, "a").size(), 20u);
        EXPECT_TRUE(ProbePackets(f, "v").empty());
    }
}

TEST(Mp4RecorderTest, FollowUpNamesUseTheLastDotOfTheFileName) {
    EXPECT_EQ(CMp4TrackWriter::NextFileName("/v/lesson.mp4", 1), "/v/lesson_1.mp4");
    EXPECT_EQ(CMp4TrackWriter::NextFileName("/v/lesson", 2), "/v/lesson_2.mp4");
    EXPECT_EQ(CMp4TrackWriter::NextFileName("/v/a.b.mp4", 3), "/v/a.b_3.mp4");
    EXPECT_EQ(CMp4TrackWriter::NextFileName("/home/j.smith/lesson", 1), "/home/j.smith/lesson_1.mp4");
}

TEST(Mp4RecorderTest, StartFailsCleanlyWhenTheFileCannotBeMade) {
    TestRecorder rec;
    EXPECT_FALSE(rec.Start("/nonexistent-folder/x.mp4", 64, 48, 15));
    std::vector<uint8_t> pcm(1920, 0);
    EXPECT_EQ(rec.RecordAudioData(kStart, pcm.data(), 1920), 0);
    // The next start works.
    FakeCodecScope fake;
    EXPECT_TRUE(rec.Start(Path("after-fail.mp4"), 64, 48, 15));
}
