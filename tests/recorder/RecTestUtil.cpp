/*
 * Drives a recorder with generated input, can replace its video codec with a scripted one, and
 * inspects what comes out. FeedAv makes pictures and sound and pushes them into a TestRecorder,
 * whose overrides note each encoded result before handing it to CMp4Recorder. While a
 * FakeCodecScope lives, encoders come from CreateFake and report into the single FakeCodecState,
 * whose mutex and condition variable link the encoding thread with the test. A second mutex,
 * inside TestRecorder, guards the noted results. The last functions run ffprobe or ffmpeg on a
 * finished file and parse their output.
 */
#include "RecTestUtil.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "TestMedia.h"
#include "tests/support/MediaProbe.h"
#include "app/record/VideoCodec.h"
#include "tests/support/WaitUntil.h"

namespace rectest {

std::vector<uint8_t> MakePicture(int width, int height, int index, int gray) {
    // Rounds the row up to whole 32-bit words: width 5 needs 120 bits, which becomes 128, so 16
    // bytes for 15 bytes of pixels. The padding stays zero.
    const int stride = ((width * 24 + 31) & ~31) / 8;
    std::vector<uint8_t> data(static_cast<size_t>(stride) * height, 0);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = data.data() + static_cast<size_t>(height - 1 - y) * stride;  // bottom-up
        for (int x = 0; x < width; ++x) {
            uint8_t* px = row + x * 3;
            if (gray >= 0) {
                px[0] = px[1] = px[2] = static_cast<uint8_t>(gray);
            } else {
                // A 16-pixel checkerboard that slides 4 pixels per index, so successive pictures
                // differ. At x = 0, y = 0 the square is dark for index 0 to 3 and bright from
                // index 4, where 16 / 16 gives 1. The other two channels are ramps that wrap at
                // 256.
                const int bar = ((x + index * 4) / 16 + y / 16) % 2;
                px[0] = static_cast<uint8_t>(40 + bar * 150);
                px[1] = static_cast<uint8_t>((x * 2 + index * 3) & 0xFF);
                px[2] = static_cast<uint8_t>((y * 2 + 60) & 0xFF);
            }
        }
    }
    return data;
}

std::vector<uint8_t> SineSource::Next(int samples) {
    std::vector<uint8_t> out(static_cast<size_t>(samples) * 2);
    // m_pos runs on across calls, which keeps the phase continuous; restarting it per block would
    // put a jump at block borders. The 0.4 amplitude peaks near 13106, far from clipping.
    for (int i = 0; i < samples; ++i, ++m_pos) {
        const double v = 0.4 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(m_pos) / m_rate);
        const auto s = static_cast<int16_t>(v * 32767.0);
        std::memcpy(&out[static_cast<size_t>(i) * 2], &s, 2);
    }
    return out;
}

namespace {

// Encoder that compresses nothing: it records its arguments in FakeCodecState and returns one of
// two fixed access units. The destructor is private, so an instance ends only through Release and
// must live on the heap.
class FakeEncoder final : public IPixforgeCodec {
public:
    uint32_t GetCodecType() override { return PIXFORGE_CODEC_H264; }
    void Release() override { delete this; }
    uint32_t GetEngineType() override { return PIXFORGE_ENGINE_QSVS; }

    bool InitEncoder(int width, int height, int frameRate, int keyFrameInterval, int kbps, int rateMode) override {
        FakeCodecState& s = FakeCodec();
        std::lock_guard<std::mutex> lock(s.mutex);
        // The size is also kept per instance, because Encode needs it to know how many I420 bytes
        // to copy.
        s.width = m_width = width;
        s.height = m_height = height;
        s.fps = frameRate;
        s.keyInt = keyFrameInterval;
        s.kbps = kbps;
        s.rateMode = rateMode;
        ++s.inits;
        return true;
    }

    bool Encode(const uint8_t* yuv, uint8_t* out, int* pOutLen, bool bForceKeyFrame, int* pFrameType) override {
        FakeCodecState& s = FakeCodec();
        int delay;
        {
            std::unique_lock<std::mutex> lock(s.mutex);
            // Counted before the gate, so WaitEncodes can see a call that is still held there.
            ++s.encodes;
            s.forcedKeys.push_back(bForceKeyFrame);
            // Only the first picture since the last FakeCodecScope began is kept; a later encoder
            // instance does not replace it.
            if (s.firstInput.empty())
                s.firstInput.assign(yuv, yuv + PixforgeI420Size(m_width, m_height));
            // Test and encoder wait on the same condition variable for different things, hence
            // notify_all. The wait that follows releases the mutex, so the test can still read the
            // state and open the gate.
            s.cond.notify_all();
            s.cond.wait(lock, [&] { return !s.gateClosed; });
            delay = s.delayMs;
        }
        // Sleeps after the lock is gone, on a copied delay, so a slow encode does not block others
        // from the state.
        if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        // A small access unit of the right shape: SPS and PPS before an IDR
        // slice, or one P slice.
        static const uint8_t kKey[] = {0, 0, 0, 1, 0x67, 0x64, 0x00, 0x1E, 0xAC, 0xD9, 0x40,
                                       0, 0, 0, 1, 0x68, 0xEB, 0xE3, 0xCB,
                                       0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33};
        static const uint8_t kOther[] = {0, 0, 0, 1, 0x41, 0x9A, 0x02, 0x04};
        // Without forcing, calls 0, 45 and 90 give key frames. A forced call skips m_count++, so
        // if the very first call is forced, the next unforced one still finds 0 and is a key frame
        // too.
        const bool key = bForceKeyFrame || m_count++ % 45 == 0;
        const uint8_t* unit = key ? kKey : kOther;
        const int len = key ? static_cast<int>(sizeof kKey) : static_cast<int>(sizeof kOther);
        std::memcpy(out, unit, static_cast<size_t>(len));
        *pOutLen = len;
        if (pFrameType) *pFrameType = key ? PIXFORGE_FRAME_KEY : PIXFORGE_FRAME_OTHER;
        return true;
    }

    bool InitDecoder(int, int) override { return false; }
    bool Decode(const uint8_t*, int, uint8_t*, int* pOutLen) override {
        *pOutLen = 0;
        return false;
    }

private:
    ~FakeEncoder() override = default;
    int m_width = 0;
    int m_height = 0;
    int m_count = 0;
};

// Refuses decoder parameters and the hardware encoder with null, so only the remaining encoder
// parameters yield a fake. The first argument plays no part.
IPixforgeCodec* CreateFake(uint32_t, int parameter) {
    if (parameter >= PIXFORGE_PARAM_DECODER || parameter == PIXFORGE_PARAM_HARDWARE) return nullptr;
    return new FakeEncoder();
}

}  // namespace

FakeCodecState& FakeCodec() {
    // Allocated once and never freed, so the reference stays valid even for a thread still
    // encoding while static objects are destroyed at exit.
    static FakeCodecState* state = new FakeCodecState();
    return *state;
}

FakeCodecScope::FakeCodecScope() {
    FakeCodecState& s = FakeCodec();
    {
        // The state is cleared before the fake is installed, so encoders created through it start
        // from zero counts and an open gate.
        std::lock_guard<std::mutex> lock(s.mutex);
        s.width = s.height = s.fps = s.keyInt = s.kbps = s.rateMode = 0;
        s.inits = s.encodes = 0;
        s.forcedKeys.clear();
        s.firstInput.clear();
        s.gateClosed = false;
        s.delayMs = 0;
    }
    SetPixforgeLibraryForTest(true, PixforgeEntryPoints{&CreateFake, &IPP_RGB24ToYUV420, &IPP_YUV420ToRGB24,
                                                        &IPP_YUV420_Scale});
}

FakeCodecScope::~FakeCodecScope() {
    // An Encode held at the gate waits without a timeout, so it must be let go before the scope
    // ends.
    OpenGate();
    ResetPixforgeLibraryForTest();
}

bool FakeCodecScope::WaitEncodes(int count) {
    FakeCodecState& s = FakeCodec();
    std::unique_lock<std::mutex> lock(s.mutex);
    // The count is cumulative since the scope began, not since this call: with three encodes
    // already begun, waiting for 3 returns at once.
    return s.cond.wait_for(lock, std::chrono::seconds(5), [&] { return s.encodes >= count; });
}

void FakeCodecScope::OpenGate() {
    FakeCodecState& s = FakeCodec();
    {
        // Changing the flag under the mutex prevents a lost wake-up, where Encode has just seen a
        // closed gate but is not yet asleep.
        std::lock_guard<std::mutex> lock(s.mutex);
        s.gateClosed = false;
    }
    s.cond.notify_all();
}

size_t TestRecorder::QueuedVideo() {
    AutoSyncLock guard(&m_queueLock);
    return m_videoSrcList.size();
}

size_t TestRecorder::QueuedAudio() {
    AutoSyncLock guard(&m_queueLock);
    return m_audioSrcList.size();
}

void TestRecorder::Pace(int maxVideo, int maxAudio) {
    // A missing encoder thread counts as an empty queue. The outcome of the wait is dropped, so a
    // caller cannot tell from Pace whether the queues really got short.
    testsupport::WaitUntil([&] { return H264Queue() <= maxVideo && AacQueue() <= maxAudio; }, 5000, 1);
}

void TestRecorder::Drain() {
    // Each encoder thread reports once every record queued before the call
    // has reached the sink; the held picture stays for its successor.
    if (m_pH264EncThread) m_pH264EncThread->WaitEncoded(10000);
    if (m_pAacEncThread) m_pAacEncThread->Drain(false, 10000);
}

void TestRecorder::OnH264EncDataOK(uint8_t* pData, int iLen, int iWidth, int iHeight, bool bKeyFrame,
                                   uint32_t dwDuration, uint32_t dwStreamTime, uint32_t dwTimeStamp,
                                   bool bNewFile) {
    {
        // The lock covers only the note. std::mutex is not recursive, so holding it across the
        // base call would deadlock if that call reached OnStreamVideoData on this thread.
        std::lock_guard<std::mutex> lock(m_mutex);
        // The order follows EncodedFrame, which differs from the parameter order: stream time,
        // time stamp, then duration.
        m_encoded.push_back({dwStreamTime, dwTimeStamp, dwDuration, bKeyFrame, bNewFile, iLen});
    }
    CMp4Recorder::OnH264EncDataOK(pData, iLen, iWidth, iHeight, bKeyFrame, dwDuration, dwStreamTime, dwTimeStamp,
                                  bNewFile);
}

void TestRecorder::OnAacEncDataOK(uint8_t* pData, int iLen, uint32_t dwSamples, uint32_t dwStreamTime,
                                  uint32_t dwTimeStamp) {
    ++m_aacFrames;
    CMp4Recorder::OnAacEncDataOK(pData, iLen, dwSamples, dwStreamTime, dwTimeStamp);
}

void TestRecorder::OnStreamVideoData(uint32_t, int, int, const uint8_t* pData, int iLen, bool) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Copies the bytes, so the entry does not depend on the caller's buffer.
    m_streamVideo.emplace_back(pData, pData + iLen);
}

void TestRecorder::OnStreamAudioData(uint32_t dwStreamTime, const uint8_t*, int) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_streamAudioTimes.push_back(dwStreamTime);
}

std::vector<TestRecorder::EncodedFrame> TestRecorder::Encoded() {
    // Returns a copy made under the lock, so a test can walk it while encoding goes on; the two
    // getters below do likewise.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_encoded;
}

std::vector<std::vector<uint8_t>> TestRecorder::StreamVideo() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_streamVideo;
}

std::vector<uint32_t> TestRecorder::StreamAudioTimes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_streamAudioTimes;
}

int FeedAv(TestRecorder& rec, int width, int height, int fps, uint32_t startMs, uint32_t ms) {
    SineSource sine;
    int queued = 0;
    int picture = 0;
    // Each step covers 20 ms: 960 samples, or 1920 bytes, then the pictures due before t + 20. At
    // 25 fps picture 1 is due at 40 ms, so it waits for the block at t = 40. Times derive from the
    // picture number, so rounding does not add up: 30 fps gives 0, 33, 66, 100. The second loop
    // condition stops pictures at ms when the last block reaches beyond it. fps must not be 0.
    for (uint32_t t = 0; t < ms; t += 20) {
        rec.RecordAudioData(startMs + t, sine.Next(960).data(), 1920);
        // Pictures due up to the next block.
        while (static_cast<uint32_t>(static_cast<uint64_t>(picture) * 1000 / fps) < t + 20 &&
               static_cast<uint64_t>(picture) * 1000 / fps < ms) {
            const uint32_t ts = startMs + static_cast<uint32_t>(static_cast<uint64_t>(picture) * 1000 / fps);
            const std::vector<uint8_t> pic = MakePicture(width, height, picture);
            queued += rec.RecordVideoData(ts, pic.data(), static_cast<int>(pic.size()), static_cast<uint32_t>(width),
                                          static_cast<uint32_t>(height));
            ++picture;
            // Pacing after each picture keeps the feed from running far ahead of the encoders.
            rec.Pace();
        }
    }
    return queued;
}

std::vector<Packet> ProbePackets(const std::string& path, const char* stream) {
    std::vector<Packet> packets;
    const std::string out =
        muxtest::Shell(std::string("ffprobe -v error -select_streams ") + stream +
                       ":0 -show_entries packet=pts_time,dts_time,duration_time,duration,flags -of compact=p=0 '" +
                       path + "'");
    for (const std::string& line : testsupport::Lines(out)) {
        Packet p;
        std::istringstream in(line);
        std::string kv;
        // A compact line is a row of key=value fields parted by '|'. Fields without '=' are
        // skipped, and a value that is absent or not a number, such as N/A, ends up as 0.
        while (std::getline(in, kv, '|')) {
            const size_t eq = kv.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = kv.substr(0, eq);
            const std::string value = kv.substr(eq + 1);
            if (key == "pts_time") p.pts = std::atof(value.c_str());
            if (key == "dts_time") p.dts = std::atof(value.c_str());
            if (key == "duration_time") p.duration = std::atof(value.c_str());
            if (key == "duration") p.durationTicks = std::atoll(value.c_str());
            if (key == "flags") p.key = !value.empty() && value[0] == 'K';
        }
        packets.push_back(p);
    }
    return packets;
}

std::vector<short> DecodeSound(const std::string& file) {
    const std::string raw = file + ".pcm";
    // Downmixing and resampling to a fixed 48000 Hz lets LongestQuietSeconds turn an index into
    // seconds. The raw file stays next to the source.
    muxtest::Shell("ffmpeg -v error -y -i '" + file + "' -map 0:a:0 -f s16le -ac 1 -ar 48000 '" + raw + "'");
    std::vector<short> samples;
    FILE* f = std::fopen(raw.c_str(), "rb");
    if (!f) return samples;
    short buf[4096];
    size_t n;
    while ((n = std::fread(buf, 2, 4096, f)) > 0) samples.insert(samples.end(), buf, buf + n);
    std::fclose(f);
    return samples;
}

double LongestQuietSeconds(const std::vector<short>& samples, double from, double to, int below) {
    size_t run = 0;
    size_t longest = 0;
    // Bounds are clamped to the samples present, so a range past the end or an empty vector gives
    // 0.
    const size_t end = std::min(samples.size(), static_cast<size_t>(std::max(0.0, to) * 48000));
    for (size_t i = static_cast<size_t>(std::max(0.0, from) * 48000); i < end; ++i) {
        // One loud sample ends the run, so a sine's brief zero crossings do not add up to a hole.
        // 4800 quiet samples in a row make 0.1 s.
        run = std::abs(samples[i]) < below ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest / 48000.0;
}

std::string DecodeErrors(const std::string& path) {
    return muxtest::Shell("ffmpeg -nostdin -v error -i '" + path + "' -f null -");
}

int FirstSliceType(const std::string& path) {
    const std::string out = path + ".first.h264";
    // Copies the first video packet without re-encoding and rewrites it with start codes, the form
    // the scan below walks through.
    muxtest::Shell("ffmpeg -nostdin -v error -y -i '" + path +
                   "' -map 0:v:0 -c copy -bsf:v h264_mp4toannexb -frames:v 1 -f h264 '" + out + "'");
    std::ifstream in(out, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int pos = 0;
    const uint8_t* unit = nullptr;
    int len = 0;
    while (mp4nal::NextNalUnit(data.data(), static_cast<int>(data.size()), &pos, &unit, &len)) {
        // The low five bits of the first byte hold the NAL type: 0x65 gives 5, an IDR slice, and
        // 0x41 gives 1. Parameter sets ahead of the slice are passed over.
        const int type = unit[0] & 0x1F;
        if (mp4nal::IsSlice(type)) return type;
    }
    return -1;
}

bool FileExists(const std::string& path) {
    struct stat st;
    // True for whatever stat can reach, directories included.
    return stat(path.c_str(), &st) == 0;
}

}  // namespace rectest
