// Recordings that end without a stop: the recorder program killed (SIGKILL),
// a power cut (a copy of the file taken while recording, cut inside its last
// fragment), and for comparison a recording stopped normally and optimised.
// Files are read back with ffmpeg/ffprobe, GetMediaInfo and OptimizeMP4File.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "TestMedia.h"
#include "platform/mediainfo/ZentroMediaInfo.h"
#include "platform/muxwell/Muxwell.h"

using namespace muxtest;

namespace {

constexpr double kFps = 15;

std::string Path(const std::string& name) { return TestDir() + "/" + name; }

// The recorder program, its output read line by line.
class RecorderProcess {
public:
    RecorderProcess(const std::string& file, int seconds) {
        // The writer makes only a new file: an earlier run's would stay in
        // place under this name and the recording go to the next free one.
        unlink(file.c_str());
        int fds[2];
        if (pipe(fds) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            const std::string secs = std::to_string(seconds);
            execl(CRASHSAFE_RECORDER, CRASHSAFE_RECORDER, file.c_str(), secs.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        m_out = fdopen(fds[0], "r");
    }
    ~RecorderProcess() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            Wait();
        }
        if (m_out) fclose(m_out);
    }
    bool started() const { return m_pid > 0 && m_out != nullptr; }

    // Reads until the writer has been handed ms of pictures; false at the end
    // of the output.
    bool WaitEncoded(uint32_t ms) {
        char line[256];
        while (m_out && fgets(line, sizeof line, m_out)) {
            unsigned long encoded = 0;
            if (std::sscanf(line, "encoded %lu", &encoded) == 1 && encoded >= ms) return true;
        }
        return false;
    }
    // Reads the output to its end; the program's exit status.
    int Finish() {
        char line[256];
        while (m_out && fgets(line, sizeof line, m_out)) {
        }
        return Wait();
    }
    int Kill() {
        kill(m_pid, SIGKILL);
        return Wait();
    }

private:
    int Wait() {
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return status;
    }
    pid_t m_pid = -1;
    FILE* m_out = nullptr;
};

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::vector<uint8_t> data;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return data;
    uint8_t buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) data.insert(data.end(), buf, buf + n);
    fclose(f);
    return data;
}

void WriteAll(const std::string& path, const uint8_t* p, size_t n) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(p, 1, n, f), n);
    fclose(f);
}

uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

// The fragments of a fragmented file: where each moof starts and where its
// mdat ends; `torn` when the file ends inside a box.
struct Fragments {
    std::vector<uint64_t> moofs;
    std::vector<uint64_t> ends;
    bool torn = false;
};
Fragments FindFragments(const std::vector<uint8_t>& d) {
    Fragments f;
    uint64_t pos = 0;
    uint64_t moof = UINT64_MAX;
    while (pos < d.size()) {
        if (d.size() - pos < 8) {
            f.torn = true;
            break;
        }
        uint64_t size = Be32(&d[pos]);
        if (size == 1) size = (uint64_t(Be32(&d[pos + 8])) << 32) | Be32(&d[pos + 12]);
        const std::string type(reinterpret_cast<const char*>(&d[pos + 4]), 4);
        if (size < 8 || size > d.size() - pos) {
            f.torn = true;
            break;
        }
        if (type == "moof") moof = pos;
        if (type == "mdat" && moof != UINT64_MAX) {
            f.moofs.push_back(moof);
            f.ends.push_back(pos + size);
            moof = UINT64_MAX;
        }
        pos += size;
    }
    f.torn = f.torn || moof != UINT64_MAX;
    return f;
}

// One output frame for each frame decoded, at the file's own times, so that
// the hashes compare frame by frame with the raw streams'.
const char kOwnTimes[] = " -fps_mode passthrough -enc_time_base -1 ";

// What ffmpeg says decoding the file into the null muxer, as a user runs it.
std::string DecodeErrors(const std::string& path) {
    return Shell("ffmpeg -nostdin -v error -i '" + path + "' -f null -");
}

// md5 of every decoded picture (stream "v") or sound frame ("a").
std::vector<std::string> DecodedHashes(const std::string& path, const char* stream) {
    std::vector<std::string> out;
    // Messages go elsewhere: on one pipe they could split a frame's line.
    std::istringstream in(Shell("(ffmpeg -nostdin -v error -i '" + path + "' -map 0:" + stream + ":0" + kOwnTimes +
                                "-f framemd5 - 2>/dev/null)"));
    for (std::string line; std::getline(in, line);) {
        // Frame lines only, not the messages about a torn end.
        if (line.size() < 2 || line[0] != '0' || line[1] != ',') continue;
        out.push_back(line.substr(line.rfind(',') + 2));
    }
    return out;
}

int PacketCount(const std::string& path, const std::string& kind) {
    for (const Fields& s : ProbeStreams(path)) {
        if (s.count("codec_type") && s.at("codec_type") == kind) return std::atoi(s.at("nb_read_packets").c_str());
    }
    return -1;
}

int MediaInfoSeconds(const std::string& path) {
    ZentroMediaInfoRecord record;
    std::memset(&record, 0, sizeof record);
    return GetMediaInfo(path.c_str(), &record) ? record.nDuration : -1;
}

template <typename T>
std::vector<T> Prefix(const std::vector<T>& v, size_t n) {
    return std::vector<T>(v.begin(), v.begin() + long(std::min(n, v.size())));
}

// What a reader makes of a recording that ended without a stop: every whole
// fragment decodes, ffmpeg complains at most about a torn last one, and the
// pictures and sound are the first ones handed to the writer.
void ExpectPlaysUpToItsLastWholeFragment(const std::string& path, const std::string& reference,
                                         size_t* wholePictures) {
    const std::vector<uint8_t> data = ReadAll(path);
    const Fragments frags = FindFragments(data);
    ASSERT_FALSE(frags.ends.empty());
    const std::string whole = path + ".whole.mp4";
    WriteAll(whole, data.data(), frags.ends.back());
    EXPECT_EQ(DecodeErrors(whole), "");
    const std::string errors = DecodeErrors(path);
    if (!frags.torn) {
        EXPECT_EQ(errors, "");
    }
    const std::vector<std::string> refVideo = DecodedHashes(reference + ".h264", "v");
    const std::vector<std::string> refAudio = DecodedHashes(reference + ".aac", "a");
    const std::vector<std::string> video = DecodedHashes(whole, "v");
    const std::vector<std::string> audio = DecodedHashes(whole, "a");
    ASSERT_GT(video.size(), 0u);
    ASSERT_GT(audio.size(), 0u);
    EXPECT_EQ(video, Prefix(refVideo, video.size()));
    EXPECT_EQ(audio, Prefix(refAudio, audio.size()));
    // The torn file gives at least those, the same.
    const std::vector<std::string> torn = DecodedHashes(path, "v");
    EXPECT_EQ(Prefix(torn, video.size()), video) << torn.size() << " pictures, " << video.size() << " whole";
    *wholePictures = video.size();
}

}  // namespace

// SIGKILL after 20 s of recording: the file plays as it is, with at least 18 s
// of pictures and sound, and its real duration for the media information; it
// can be optimised like a finished recording.
TEST(CrashSafe, KilledRecordingPlaysWithItsLength) {
    const std::string file = Path("killed.mp4");
    RecorderProcess rec(file, 0);
    ASSERT_TRUE(rec.started());
    ASSERT_TRUE(rec.WaitEncoded(20000));
    const int status = rec.Kill();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    size_t pictures = 0;
    ExpectPlaysUpToItsLastWholeFragment(file, file, &pictures);
    EXPECT_GE(pictures, size_t(18 * kFps));
    EXPECT_GE(PacketCount(file, "video"), 18 * kFps);
    EXPECT_GE(PacketCount(file, "audio") * 1024 / 48000.0, 18.0);
    const double seconds = ProbeFormatDuration(file);
    EXPECT_GE(seconds, 18.0);
    EXPECT_EQ(MediaInfoSeconds(file), std::lround(seconds));

    const std::string optimised = file + ".mp4";
    ASSERT_EQ(OptimizeMP4File(file.c_str(), optimised.c_str()), 1);
    std::vector<TopBox> boxes = TopBoxes(optimised);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[1].type, "moov");
    EXPECT_EQ(FrameMd5(optimised), FrameMd5(file + ".whole.mp4"));
}

// A power cut: what reached the disk is a copy of the file taken while
// recording, cut anywhere in its last fragment. Each cut plays up to its last
// whole fragment.
TEST(CrashSafe, PowerCutCopyPlaysUpToItsLastWholeFragment) {
    const std::string file = Path("powercut.mp4");
    RecorderProcess rec(file, 0);
    ASSERT_TRUE(rec.started());
    ASSERT_TRUE(rec.WaitEncoded(8000));
    const std::vector<uint8_t> copy = ReadAll(file);
    ASSERT_TRUE(rec.WaitEncoded(9000));
    rec.Kill();

    const Fragments frags = FindFragments(copy);
    ASSERT_GE(frags.ends.size(), 6u);
    // Cut inside the last whole fragment of the copy.
    const uint64_t moof = frags.moofs.back();
    const uint64_t end = frags.ends.back();
    const uint64_t mdat = moof + Be32(&copy[moof]);
    struct Case {
        const char* name;
        uint64_t bytes;
    };
    const Case cases[] = {
        {"as copied", copy.size()},
        {"in the moof", moof + 30},
        {"in the mdat header", mdat + 3},
        {"in the media data", (mdat + end) / 2},
        {"one byte short", end - 1},
    };
    size_t previous = 0;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string cut = Path("powercut_cut" + std::to_string(++n) + ".mp4");
        WriteAll(cut, copy.data(), c.bytes);
        size_t pictures = 0;
        ExpectPlaysUpToItsLastWholeFragment(cut, file, &pictures);
        EXPECT_GE(pictures, size_t(5 * kFps));
        if (c.bytes < copy.size()) {
            // Every cut loses the same last fragment, and only it.
            if (previous != 0) {
                EXPECT_EQ(pictures, previous);
            }
            previous = pictures;
        }
        EXPECT_GE(MediaInfoSeconds(cut), 5);
        EXPECT_EQ(OptimizeMP4File(cut.c_str(), (cut + ".mp4").c_str()), 1);
        EXPECT_EQ(DecodedHashes(cut + ".mp4", "v").size(), pictures);
    }
}

// A recording stopped as usual is a fragmented file that plays as it is; its
// optimised copy is the ordinary moov-first file with exactly the frames
// handed to the writer.
TEST(CrashSafe, StoppedRecordingOptimisesToTheFramesWritten) {
    const std::string file = Path("stopped.mp4");
    RecorderProcess rec(file, 6);
    ASSERT_TRUE(rec.started());
    ASSERT_EQ(rec.Finish(), 0);

    EXPECT_EQ(testsupport::VideoFileFaults(file, int(kFps)), "");
    EXPECT_FALSE(FindFragments(ReadAll(file)).torn);
    EXPECT_EQ(MediaInfoSeconds(file), 6);

    const std::string optimised = file + ".mp4";
    ASSERT_EQ(OptimizeMP4File(file.c_str(), optimised.c_str()), 1);
    std::vector<TopBox> boxes = TopBoxes(optimised);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].type, "ftyp");
    EXPECT_EQ(boxes[1].type, "moov");
    EXPECT_EQ(boxes[2].type, "mdat");
    EXPECT_EQ(testsupport::VideoFileFaults(optimised, int(kFps)), "");
    EXPECT_EQ(FrameMd5(optimised), FrameMd5(file));
    const std::vector<std::string> video = DecodedHashes(optimised, "v");
    EXPECT_GE(video.size(), size_t(5.8 * kFps));
    EXPECT_EQ(video, DecodedHashes(file + ".h264", "v"));
    EXPECT_EQ(DecodedHashes(optimised, "a"), DecodedHashes(file + ".aac", "a"));
    EXPECT_EQ(MediaInfoSeconds(optimised), 6);

    const uint64_t recorded = FileSize(file);
    const uint64_t plain = FileSize(optimised);
    const double overhead = 100.0 * (double(recorded) - double(plain)) / double(plain);
    std::cout << "recorded (fragmented) " << recorded << " bytes, optimised " << plain << " bytes, overhead "
              << overhead << " %\n";
    RecordProperty("fragmented_overhead_percent", std::to_string(overhead));
}
