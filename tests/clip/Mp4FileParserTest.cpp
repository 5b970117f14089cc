// MP4 parser against ffprobe's view of ffmpeg-made files: packet times and key
// flags, Annex B video with in-band parameter sets, ADTS headers, the
// key-frame search, and refusal of files the clip editor cannot take.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "app/clip/Mp4FileParser.h"
#include "app/clip/SpsPpsParser.h"
#include "app/record/Mp4FileMuxer.h"
#include "tests/clip/ClipFixtures.h"
#include "tests/codec/CodecTestUtil.h"
#include "tests/support/MediaProbe.h"

using namespace cliptest;

namespace {

// The leading and trailing spaces let this string be joined to further ffmpeg options without the
// words running together. The tone is an input of its own, so it has to come before the codec
// options.
const char* kAudio = " -f lavfi -i sine=f=440:r=44100:duration=4 ";

// B-frames (-bf 2) make decode and presentation times differ, so a mix-up of pts and dts shows up
// with this file. At 25 fps, -g 45 puts key frames 1.8 s apart.
std::string Stereo() {
    return MakeFixture("stereo.mp4", std::string(kAudio) + "-c:v libx264 -g 45 -bf 2 -c:a aac -ac 2");
}
// One channel at 22050 Hz gives the tests a second ADTS frequency index and channel count. With
// -bf 0, decode and presentation order are the same, which the recorder test below relies on.
std::string Mono() {
    return MakeFixture("mono.mp4", " -f lavfi -i sine=f=440:r=22050:duration=4 -c:v libx264 -g 45 -bf 0 "
                                   "-c:a aac -ac 1");
}
std::string Silent() { return MakeFixture("silent.mp4", "-c:v libx264 -g 45 -bf 0 -an"); }

// Filled by Nals: annexB tells whether the packet opens with a start code, and types lists the NAL
// unit types in stream order.
struct NalTypes {
    bool annexB = true;
    std::vector<int> types;
};

NalTypes Nals(const CMp4Packet& p) {
    NalTypes out;
    // The size test comes first, so the four byte reads stay within the packet. Both start code
    // forms pass: 00 00 01 and 00 00 00 01.
    out.annexB = p.size >= 4 && p.data[0] == 0 && p.data[1] == 0 &&
                 (p.data[2] == 1 || (p.data[2] == 0 && p.data[3] == 1));
    for (auto& nal : codectest::SplitAnnexB(p.data, p.size)) out.types.push_back(nal.type);
    return out;
}

// Reads from the parser's current position to the end flag. A null packet without that flag is
// skipped and reading goes on, and a packet delivered together with the flag is still kept.
std::vector<std::unique_ptr<CMp4Packet>> ReadAll(CMp4FileParser& parser) {
    std::vector<std::unique_ptr<CMp4Packet>> packets;
    bool eof = false;
    // The guard bounds the number of calls, so a parser that returns nothing and never sets the
    // end flag cannot hang the test.
    for (int guard = 0; !eof && guard < 100000; ++guard) {
        auto p = parser.ReadNextPacket(&eof);
        if (p) packets.push_back(std::move(p));
    }
    return packets;
}

}  // namespace

// The extension is compared without regard to case and has to end the path: a dot in a directory
// name or a further suffix such as .part does not count, while a bare ".mp4" does.
TEST(Mp4FileParser, IsMp4FileTable) {
    struct Case {
        const char* path;
        bool mp4;
    } cases[] = {
        {"/a/clip.mp4", true}, {"/a/CLIP.MP4", true}, {"clip.Mp4", true}, {"/a/clip.mov", false},
        {"dir.x\\clip", false}, {"noext", false}, {"/a/b.mp4.part", false}, {".mp4", true}, {"", false},
    };
    for (auto& c : cases) EXPECT_EQ(CMp4FileParser::IsMp4File(c.path), c.mp4) << c.path;
}

TEST(Mp4FileParser, NominalFrameRateTable) {
    // Mean rates as libavformat gives them (frames over duration).
    struct Case {
        int num, den;
        int nominalNum, nominalDen;
    } cases[] = {
        {10800000, 900037, 12, 1},  // 11.9995: a recording's pictures a hair late
        {14999, 1000, 15, 1},       {1498, 100, 15, 1},        {25, 1, 25, 1},
        {30000, 1001, 30000, 1001}, {24000, 1001, 24000, 1001}, {2997, 100, 30000, 1001},
        {25, 2, 25, 2},             {50, 7, 50, 7},           {0, 0, 0, 1},
        {0, 1, 0, 1},               {-5, 1, 0, 1},
    };
    for (const Case& c : cases) {
        // Starting at -1 makes an output that was not written fail the comparison, since no row
        // expects -1.
        int num = -1, den = -1;
        NominalFrameRate(c.num, c.den, &num, &den);
        EXPECT_EQ(num, c.nominalNum) << c.num << "/" << c.den;
        EXPECT_EQ(den, c.nominalDen) << c.num << "/" << c.den;
    }
}

TEST(Mp4FileParser, AdtsHeaderAndAudioSpecificConfig) {
    // In bits this is 00010 0100 0010 000: object type 2 (AAC LC), frequency index 4 (44100 Hz),
    // two channels.
    const uint8_t asc[] = {0x12, 0x10};
    AudioSpecificConfig conf;
    ASSERT_EQ(ParseAudioSpecificConfig(asc, 2, &conf), 0);
    EXPECT_EQ(conf.objectType, 2);
    EXPECT_EQ(conf.frequencyIndex, 4);
    EXPECT_EQ(conf.channelConfig, 2);
    uint8_t header[7];
    ASSERT_EQ(MakeAdtsHeader(header, 7, conf, 371), 0);
    // The length field counts the 7 header bytes too: 371 + 7 = 378. Its upper bits, 378 >> 3 =
    // 47, give 0x2F, and the low three bits, 010, open the next byte, 0x5F. In 0x50 the object
    // type is stored less one, followed by frequency index 4.
    const uint8_t expected[7] = {0xFF, 0xF1, 0x50, 0x80, 0x2F, 0x5F, 0xFC};
    EXPECT_EQ(0, memcmp(header, expected, 7));

    // Escaped object type, explicit frequency; too short inputs; a frame too
    // large for the 13-bit length; a short destination.
    const uint8_t escaped[] = {0xF8, 0x7F, 0x80, 0x00, 0x00, 0x10};
    ASSERT_EQ(ParseAudioSpecificConfig(escaped, 6, &conf), 0);
    EXPECT_EQ(conf.objectType, 32 + 3);
    EXPECT_EQ(conf.frequencyIndex, 15);
    EXPECT_EQ(ParseAudioSpecificConfig(escaped, 2, &conf), -1);
    EXPECT_EQ(ParseAudioSpecificConfig(asc, 1, &conf), -1);
    EXPECT_EQ(ParseAudioSpecificConfig(nullptr, 2, &conf), -1);
    EXPECT_EQ(MakeAdtsHeader(header, 6, conf, 10), -1);
    // With the 7 header bytes, 8185 makes 8192, one more than 13 bits hold. 8184 makes 8191, the
    // largest length that fits.
    EXPECT_EQ(MakeAdtsHeader(header, 7, conf, 8185), -1);
    EXPECT_EQ(MakeAdtsHeader(header, 7, conf, 8184), 0);
}

// Walks each fixture packet by packet next to ffprobe's list, then checks how the parser behaves
// at the end of the file and after StopParse.
TEST(Mp4FileParser, PacketsEqualFfprobe) {
    for (const std::string& path : {Stereo(), Mono(), Silent()}) {
        SCOPED_TRACE(path);
        ASSERT_FALSE(path.empty());
        CMp4FileParser parser;
        ASSERT_TRUE(parser.StartParse(path.c_str()));
        EXPECT_EQ(parser.GetVideoWidth(), 160);
        EXPECT_EQ(parser.GetVideoHeight(), 120);
        EXPECT_EQ(parser.GetFps(), 25);
        // The files are made with -g 45, so this value is not the distance between key frames. It
        // equals the frame rate here.
        EXPECT_EQ(parser.GetKeyIntMin(), 25);
        // The expected audio values are chosen by words in the path, so a renamed fixture needs
        // these searches changed as well.
        const bool silent = path.find("silent") != std::string::npos;
        EXPECT_EQ(parser.HasAudio(), !silent);
        EXPECT_EQ(parser.GetSampleRate(), silent ? 0 : path.find("mono") != std::string::npos ? 22050 : 44100);
        EXPECT_EQ(parser.GetChannels(), silent ? 0 : path.find("mono") != std::string::npos ? 1 : 2);

        // Duration: (microseconds + 5000) / 1000.
        const int64_t us = llround(testsupport::ProbeDuration(path) * 1e6);
        // The added 5000 is microseconds, so the result lies about 5 ms above the plain duration:
        // exactly 4 s would give 4005.
        EXPECT_EQ(int64_t(parser.TotalMS()), (us + 5000) / 1000);

        // Extradata in Annex B form: start code, SPS, start code, PPS.
        const std::vector<uint8_t>& extra = parser.ExtraData();
        auto extraNals = codectest::SplitAnnexB(extra.data(), extra.size());
        ASSERT_EQ(extraNals.size(), 2u);
        EXPECT_EQ(extraNals[0].type, 7);
        EXPECT_EQ(extraNals[1].type, 8);
        // Four bytes cannot hold the extradata. The call must fail yet write the needed size into
        // len, so that a caller can allocate and ask again.
        uint8_t small[4];
        int len = sizeof(small);
        EXPECT_FALSE(parser.GetExtraData(small, &len));
        EXPECT_EQ(len, int(extra.size()));

        // Packets flagged for discarding (the AAC encoder's priming) are dropped.
        auto probe = ProbePackets(path);
        // After this step entry i of the probe list and packet i of the parser describe the same
        // packet. The size assertion below must stay fatal, because the loop indexes both lists
        // with one counter.
        probe.erase(std::remove_if(probe.begin(), probe.end(), [](auto& p) { return p.discard; }), probe.end());
        const auto packets = ReadAll(parser);
        ASSERT_EQ(packets.size(), probe.size());
        // The parser does not tell stream numbers, so the video stream's number is learned from
        // the first video packet. Until then it is -1, which matches no stream, and the packets
        // before it are expected to be audio.
        int videoIndex = probe.empty() ? 0 : -1;
        for (size_t i = 0; i < probe.size(); ++i) {
            const CMp4Packet& p = *packets[i];
            if (p.iPacketType == 1 && videoIndex < 0) videoIndex = probe[i].stream;
            EXPECT_EQ(p.iPacketType, probe[i].stream == videoIndex ? 1 : 2) << i;
            EXPECT_EQ(p.pts, probe[i].ptsMs) << i;
            EXPECT_EQ(p.dts, probe[i].dtsMs) << i;
            EXPECT_EQ(bool(p.key), probe[i].key) << i;
            if (p.iPacketType == 1) {
                const NalTypes nals = Nals(p);
                EXPECT_TRUE(nals.annexB) << i;
                // Type 7 is the SPS and type 8 the PPS. Each key frame has to carry both, so that
                // decoding can start at it without the extradata.
                if (p.key) {
                    EXPECT_NE(std::find(nals.types.begin(), nals.types.end(), 7), nals.types.end()) << i;
                    EXPECT_NE(std::find(nals.types.begin(), nals.types.end(), 8), nals.types.end()) << i;
                }
                EXPECT_EQ(p.width, 160);
                EXPECT_EQ(p.videoType, 1);
            } else {
                // The ADTS header re-parses to the stream's format and frame size.
                ASSERT_GE(p.size, 7);
                EXPECT_EQ(p.data[0], 0xFF);
                EXPECT_EQ(p.data[1], 0xF1);
                // The 13-bit length is spread over three bytes: two bits, eight bits, three bits.
                // It includes the header and so must equal the whole packet size.
                const int len = ((p.data[3] & 3) << 11) | (p.data[4] << 3) | (p.data[5] >> 5);
                EXPECT_EQ(len, p.size);
                const int freqIndex = (p.data[2] >> 2) & 15;
                EXPECT_EQ(freqIndex, p.sampleRate == 44100 ? 4 : 7);
                // The channel field straddles two bytes: its top bit is the last bit of byte 2,
                // and its lower two bits open byte 3.
                const int ch = ((p.data[2] & 1) << 2) | (p.data[3] >> 6);
                EXPECT_EQ(ch, p.channels);
            }
        }
        // Times stay signed: nothing wraps to the far end of 32 bits.
        for (auto& p : packets) EXPECT_LT(p->pts, int64_t(parser.TotalMS()) + 100);
        // Reading on at the end keeps giving none with the end flag.
        bool eof = false;
        EXPECT_EQ(parser.ReadNextPacket(&eof), nullptr);
        EXPECT_TRUE(eof);
        EXPECT_TRUE(parser.StopParse());
        // StopParse clears the stream data as well as closing the file, so the getters fall back
        // to 0.
        EXPECT_EQ(parser.GetVideoWidth(), 0);
        EXPECT_EQ(parser.ReadNextPacket(&eof), nullptr);
    }
}

// FindKeyFrameBefore must give the last key frame at or before the asked time. Three keys are
// needed because the positions below index up to keys[2].
TEST(Mp4FileParser, KeyFrameSearchEqualsFfprobeKeys) {
    for (const std::string& path : {Silent(), Stereo()}) {
        SCOPED_TRACE(path);
        const auto keys = ProbeVideoKeys(path);
        ASSERT_GE(keys.size(), 3u);
        CMp4FileParser parser;
        ASSERT_TRUE(parser.StartParse(path.c_str()));
        // Covers the start, exactly on a key, between two keys, one frame (40 ms) before a key,
        // just after a key, and far beyond the end, where the last key is expected.
        const int64_t positions[] = {0, keys[1], keys[1] + 700, keys[2] - 40, keys[2] + 1, 100000};
        for (int64_t pos : positions) {
            bool found = false;
            int64_t keyTime = -1, seekPos = -1;
            FindKeyFrameBefore(&parser, pos, &found, &keyTime, &seekPos);
            int64_t expected = 0;
            // The key times are taken in rising order, so the last one that passes the test is the
            // nearest at or before pos.
            for (int64_t k : keys) {
                if (k <= pos) expected = k;
            }
            EXPECT_TRUE(found) << pos;
            EXPECT_EQ(keyTime, expected) << pos;
            EXPECT_LE(seekPos, pos);
        }
    }
}

TEST(Mp4FileParser, OtherFilesAreRefusedOrReadWithoutAnnexB) {
    // A .mov: opened, but neither Annex B nor ADTS.
    const std::string mov = MakeFixture("plain.mov", std::string(kAudio) + "-c:v libx264 -c:a aac");
    {
        CMp4FileParser parser;
        ASSERT_TRUE(parser.StartParse(mov.c_str()));
        auto packets = ReadAll(parser);
        ASSERT_FALSE(packets.empty());
        for (auto& p : packets) {
            ASSERT_GE(p->size, 4);
            if (p->iPacketType == 1) {
                // Length-prefixed NAL units as stored.
                const uint32_t first = (uint32_t(p->data[0]) << 24) | (p->data[1] << 16) | (p->data[2] << 8) |
                                       p->data[3];
                // The first four bytes are a big-endian length that does not count itself, so
                // prefix and NAL unit together must fit in the packet.
                EXPECT_LE(first + 4, uint32_t(p->size));
            } else {
                // The mask 0xF6 keeps the rest of the sync word and the layer bits but drops the
                // version and checksum bits, so any ADTS variant (F0, F1, F8, F9) would be caught.
                EXPECT_FALSE(p->data[0] == 0xFF && (p->data[1] & 0xF6) == 0xF0);
            }
        }
    }
    // A data track is passed over.
    codectest::WriteFile(cliptest::Dir() + "/subs.srt",
                         std::vector<uint8_t>{'1', '\n', '0', '0', ':', '0', '0', ':', '0', '0', ',', '0', '0', '0',
                                              ' ', '-', '-', '>', ' ', '0', '0', ':', '0', '0', ':', '0', '2', ',',
                                              '0', '0', '0', '\n', 'h', 'i', '\n', '\n'});
    // The three -map options fix the order of the tracks: video 0, audio 1, subtitles 2. The count
    // below relies on that last number.
    const std::string withData = MakeFixture(
        "data.mp4", std::string(kAudio) + "-i '" + cliptest::Dir() + "/subs.srt' -map 0 -map 1 -map 2 "
                    "-c:v libx264 -c:a aac -c:s mov_text");
    ASSERT_FALSE(withData.empty());
    {
        CMp4FileParser parser;
        ASSERT_TRUE(parser.StartParse(withData.c_str()));
        const auto probe = ProbePackets(withData);
        // One predicate covers both reasons for skipping, so a packet that meets both is counted
        // once. The check for more than zero makes sure there is something to skip.
        const size_t others =
            std::count_if(probe.begin(), probe.end(), [](auto& p) { return p.stream == 2 || p.discard; });
        EXPECT_GT(others, 0u);
        EXPECT_EQ(ReadAll(parser).size(), probe.size() - others);
    }

    struct Refused {
        const char* name;
        std::string args;
    } refused[] = {
        {"mp3audio.mp4", std::string(kAudio) + "-c:v libx264 -c:a libmp3lame"},
        {"part2.mp4", std::string(kAudio) + "-c:v mpeg4 -c:a aac"},
        {"sound.mp3", "-vn -f lavfi -i sine=f=440:duration=1 -map 1 -c:a libmp3lame"},
    };
    for (auto& r : refused) {
        const std::string path = MakeFixture(r.name, r.args, 1);
        ASSERT_FALSE(path.empty()) << r.name;
        CMp4FileParser parser;
        EXPECT_FALSE(parser.StartParse(path.c_str())) << r.name;
        // A refused file stays open until StopParse; a second start is refused.
        EXPECT_FALSE(parser.StartParse(path.c_str())) << r.name;
        parser.StopParse();
    }
    // A name that is no file and a missing file must both fail to start, and seeking without a
    // started file must report failure.
    CMp4FileParser parser;
    EXPECT_FALSE(parser.StartParse("abc"));
    EXPECT_FALSE(parser.StartParse((cliptest::Dir() + "/missing.mp4").c_str()));
    EXPECT_FALSE(parser.SeekToMS(0));
}

TEST(Mp4FileParser, TruncatedAndHostileFilesNeverCrash) {
    const std::vector<uint8_t> whole = codectest::ReadFile(Stereo());
    ASSERT_GT(whole.size(), 1000u);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    // The fraction 0.0 gives an empty file, and the others end at different depths of the box
    // structure.
    for (double f : {0.0, 0.01, 0.3, 0.6, 0.95})
        files.push_back({"cut" + std::to_string(int(f * 100)) + ".mp4",
                         std::vector<uint8_t>(whole.begin(), whole.begin() + size_t(whole.size() * f))});
    // Box sizes pointing far past the end, zero sizes, huge counts.
    std::vector<uint8_t> bigSize = whole;
    for (size_t i = 0; i + 8 < bigSize.size(); ++i) {
        if (memcmp(&bigSize[i + 4], "stsz", 4) == 0 || memcmp(&bigSize[i + 4], "stco", 4) == 0) {
            bigSize[i + 12 + 4] = 0x7F;  // entry count
            // A box starts with a big-endian 32-bit size, so 0x7F in its first byte claims at
            // least 0x7F000000 bytes, about 2 GB.
            bigSize[i] = 0x7F;
        }
    }
    files.push_back({"bigsize.mp4", bigSize});
    std::vector<uint8_t> zeroSize = whole;
    // In MP4 a size of zero means that the box runs to the end of the file, so each track box now
    // claims all that follows it.
    for (size_t i = 0; i + 8 < zeroSize.size(); ++i)
        if (memcmp(&zeroSize[i + 4], "trak", 4) == 0) memset(&zeroSize[i], 0, 4);
    files.push_back({"zerosize.mp4", zeroSize});
    std::vector<uint8_t> noise(4096);
    uint32_t seed = 7;
    // The fixed seed makes the same bytes on every run, so a failure can be repeated. The top byte
    // of each state is used.
    for (auto& b : noise) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    files.push_back({"noise.mp4", noise});
    std::vector<uint8_t> flipped = whole;
    for (size_t i = 200; i < flipped.size(); i += 97) flipped[i] ^= 0x5A;
    files.push_back({"flipped.mp4", flipped});

    for (auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const std::string path = cliptest::Dir() + "/" + name;
        codectest::WriteFile(path, bytes);
        CMp4FileParser parser;
        // Whether a damaged file is accepted is left open. If it is, all packets are read and a
        // key frame searched for. StopParse runs in both cases, since a refused file stays open
        // too.
        if (parser.StartParse(path.c_str())) {
            ReadAll(parser);
            bool found;
            int64_t key, seek;
            FindKeyFrameBefore(&parser, 1500, &found, &key, &seek);
        }
        parser.StopParse();
    }
}

TEST(Mp4FileParser, ReadsWhatOurRecorderWrites) {
    // The source's Annex B video and ADTS audio go through the recorder's MP4
    // writer, as a clip does; the written file reads back like ffprobe sees it.
    const std::string source = Mono();
    const std::string written = cliptest::Dir() + "/recorded.mp4";
    std::filesystem::remove(written);  // the writer makes only a new file
    size_t videoIn = 0, keysIn = 0;
    {
        // The inner scope ends the source parser and the muxer before the written file is opened
        // again below.
        CMp4FileParser parser;
        ASSERT_TRUE(parser.StartParse(source.c_str()));
        CMp4FileMuxer muxer;
        ASSERT_TRUE(muxer.StartRecord(written.c_str(), parser.GetVideoWidth(), parser.GetVideoHeight(), parser.GetFps(),
                                      parser.GetSampleRate(), parser.GetChannels(), false, true, 0, false, false,
                                      false));
        for (auto& p : ReadAll(parser)) {
            // The recorder takes unsigned 32-bit times, so a packet before the start would wrap:
            // -40 ms would become 4294967256. As the mono file has no B-frames, this test on pts
            // covers the decode time as well.
            if (p->pts - p->start < 0) continue;
            if (p->iPacketType == 1) {
                H264FrameData f;
                f.dwDecodeTime = uint32_t(p->dts - p->start);
                f.dwPresentTime = uint32_t(p->pts - p->start);
                f.pData = p->data;
                f.iLen = p->size;
                f.iWidth = p->width;
                f.iHeight = p->height;
                f.bKeyFrame = p->key;
                EXPECT_EQ(muxer.RecordH264Data(f), 1);
                ++videoIn;
                keysIn += p->key;
            } else {
                muxer.RecordAACData(uint32_t(p->pts - p->start), p->data, p->size, p->duration);
            }
        }
        // The file must be finished here, before ffprobe and the second parser open it.
        muxer.StopRecord();
    }
    CMp4FileParser parser;
    ASSERT_TRUE(parser.StartParse(written.c_str()));
    EXPECT_EQ(parser.GetSampleRate(), 22050);
    EXPECT_EQ(parser.GetChannels(), 1);
    auto probe = ProbePackets(written);
    probe.erase(std::remove_if(probe.begin(), probe.end(), [](auto& p) { return p.discard; }), probe.end());
    const auto packets = ReadAll(parser);
    ASSERT_EQ(packets.size(), probe.size());
    size_t video = 0, keys = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i]->pts, probe[i].ptsMs) << i;
        EXPECT_EQ(bool(packets[i]->key), probe[i].key) << i;
        if (packets[i]->iPacketType == 1) {
            ++video;
            keys += packets[i]->key;
            EXPECT_TRUE(Nals(*packets[i]).annexB);
        }
    }
    // Counted while writing and again while reading, so a lost, split or doubled video frame shows
    // up even if parser and ffprobe agree with each other.
    EXPECT_EQ(video, videoIn);
    EXPECT_EQ(keys, keysIn);
    bool found;
    int64_t key, seek;
    FindKeyFrameBefore(&parser, 2500, &found, &key, &seek);
    EXPECT_TRUE(found);
    // 45 frames at 25 fps last 1800 ms, so keys lie at 0, 1800 and 3600, and 2500 falls back to
    // the second.
    EXPECT_EQ(key, 1800);
}
