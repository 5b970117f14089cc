// Encode speed of the codec library's H.264 encoder at 1280 x 720 and
// 1920 x 1080, beside ffmpeg's libx264 with the same settings on the same
// pictures, one after the other. Not run by CTest.
//
//   codec_bench [--frames N] [--work DIR]
//
// Pictures: ffmpeg's testsrc2 at 15 fps (mostly unchanging, like a screen),
// made once per size into DIR (else LUMORA_BENCH_DIR, else a fresh folder) as
// raw I420 and held in memory for the library's runs. Bit rate: the recorder's floor for an unset rate,
// width x height x 12 x 15 / 300 bit/s. Rate mode 3, key frame every 45.

#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/BenchWork.h"
#include "platform/pixforge/Pixforge.h"

namespace {

// The ffmpeg commands below spell out the same 15 and 45 as text, so a change here must be made
// there too or the rows no longer compare.
constexpr int kFps = 15;
constexpr int kKeyInterval = 45;

// The zero point of these clocks has no meaning here; callers subtract two readings.
double Seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs a shell command and returns its output with the error stream merged in, because ffmpeg logs
// there. exitCode becomes -1 when the pipe cannot be opened or the shell did not exit normally.
// The pipe is read to its end before pclose, so the command can write all it has to.
std::string Run(const std::string& command, int* exitCode) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        *exitCode = -1;
        return output;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = pclose(pipe);
    *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

// ok starts false, so a run that returns early is printed as failed and its zeros are not shown as
// measurements.
struct Result {
    double fps = 0.0;
    double cpuMsPerFrame = 0.0;
    double kbps = 0.0;
    bool ok = false;
};

void Print(const char* who, int width, int height, const Result& r) {
    if (!r.ok) {
        std::printf("%-36s %4dx%-4d  failed\n", who, width, height);
        return;
    }
    std::printf("%-36s %4dx%-4d %8.1f fps %8.2f ms CPU/frame %8.0f kbit/s\n", who, width, height, r.fps,
                r.cpuMsPerFrame, r.kbps);
}

// Encodes count pictures, which lie back to back in frames, one call each. With fromRgb the
// conversion to I420 runs inside the timed loop and is part of the figures.
Result EncodeWithPixforge(const std::vector<uint8_t>& frames, int count, int width, int height, int kbps,
                          bool fromRgb) {
    Result result;
    IPixforgeCodec* encoder = CreateVCodecExt(PIXFORGE_CODEC_H264, PIXFORGE_PARAM_IPP_SOFT);
    if (!encoder) return result;
    // The encoder is not held by a smart pointer, so each return after its creation needs its own
    // Release.
    if (!encoder->InitEncoder(width, height, kFps, kKeyInterval, kbps, 3)) {
        encoder->Release();
        return result;
    }
    const size_t frameBytes = static_cast<size_t>(PixforgeI420Size(width, height));
    std::vector<uint8_t> out(frameBytes);
    std::vector<uint8_t> yuv(frameBytes);
    // RGB24 pictures are made outside the timing, as the screen grabber hands them.
    std::vector<std::vector<uint8_t>> rgb;
    if (fromRgb) {
        // Holds all the RGB pictures at once: 1280 x 720 x 3 is 2,764,800 bytes each, about 415 MB
        // for 150 of them.
        for (int i = 0; i < count; ++i) {
            rgb.emplace_back(static_cast<size_t>(width) * height * 3);
            IPP_YUV420ToRGB24(&frames[frameBytes * static_cast<size_t>(i)], rgb.back().data(), width, height);
        }
    }
    uint64_t bytes = 0;
    const double wall0 = Seconds(CLOCK_MONOTONIC);
    // The process clock adds up the CPU time of all threads, so threads the encoder may start are
    // counted and the CPU time can exceed the wall time.
    const double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        const uint8_t* picture = &frames[frameBytes * static_cast<size_t>(i)];
        if (fromRgb) {
            IPP_RGB24ToYUV420(rgb[static_cast<size_t>(i)].data(), yuv.data(), width, height);
            picture = yuv.data();
        }
        int len = 0;
        int type = 0;
        // A picture that yields no bytes counts as a failure and ends the loop, since each call
        // must give one access unit. The figures are still computed over count, but Print hides
        // them when ok is false.
        ok = encoder->Encode(picture, out.data(), &len, false, &type) && len > 0;
        bytes += static_cast<uint64_t>(len);
    }
    const double wall = Seconds(CLOCK_MONOTONIC) - wall0;
    const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    encoder->Release();
    result.ok = ok;
    result.fps = count / wall;
    result.cpuMsPerFrame = cpu * 1000.0 / count;
    // The bit rate refers to playing time, not encoding time: 150 pictures at 15 fps last 10 s, so
    // 1,250,000 bytes give 1000 kbit/s.
    result.kbps = bytes * 8.0 / (count / static_cast<double>(kFps)) / 1000.0;
    return result;
}

// The same x264 settings through ffmpeg: superfast, high profile, one thread,
// no B frames, no lookahead, no scene cuts, ABR capped by a two-second VBV.
Result EncodeWithFfmpeg(const std::string& raw, int count, int width, int height, int kbps,
                        const std::string& out) {
    Result result;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string rate = std::to_string(kbps) + "k";
    const std::string buffer = std::to_string(kbps * 2) + "k";
    // Size, pixel format and rate stand before -i because a raw file has no header to tell them.
    // The info log level is needed for the line that -benchmark prints, which is parsed below;
    // -nostats keeps the progress output away.
    const std::string command =
        "ffmpeg -hide_banner -nostats -v info -nostdin -y -benchmark -f rawvideo -pix_fmt yuv420p -s " + size + " -r 15 -i '" + raw +
        "' -frames:v " + std::to_string(count) +
        " -c:v libx264 -preset superfast -profile:v high -threads 1 -bf 0 -g 45 -sc_threshold 0"
        " -rc-lookahead 0 -b:v " +
        rate + " -maxrate " + rate + " -bufsize " + buffer +
        " -x264-params sliced-threads=0:sync-lookahead=0:mbtree=0:vfr-input=0 -f h264 '" + out + "'";
    int rc = 0;
    const std::string text = Run(command, &rc);
    double utime = 0.0;
    double stime = 0.0;
    double rtime = 0.0;
    // The times come from ffmpeg's own report, such as "bench: utime=1.2s stime=0.1s rtime=0.9s".
    // All three must parse, and rtime must be above zero because the speed is divided by it.
    const size_t at = text.find("bench: utime=");
    if (rc != 0 || at == std::string::npos ||
        std::sscanf(text.c_str() + at, "bench: utime=%lfs stime=%lfs rtime=%lfs", &utime, &stime, &rtime) != 3 ||
        rtime <= 0.0) {
        std::fprintf(stderr, "ffmpeg failed (%d): %s\n", rc, text.c_str());
        return result;
    }
    // Opened at its end, so the position is the file's size. The raw H.264 format adds no
    // container bytes that would raise the bit rate.
    std::ifstream file(out, std::ios::binary | std::ios::ate);
    const double bytes = static_cast<double>(file.tellg());
    result.ok = true;
    result.fps = count / rtime;
    result.cpuMsPerFrame = (utime + stime) * 1000.0 / count;
    result.kbps = bytes * 8.0 / (count / static_cast<double>(kFps)) / 1000.0;
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    int count = 150;
    std::string work;
    // Options are read in pairs of name and value: a last one without a value is ignored, and an
    // unknown pair is skipped.
    for (int i = 1; i + 1 < argc; i += 2) {
        // At least 1, also for text that is no number, because count is a divisor in the results.
        if (!std::strcmp(argv[i], "--frames")) count = std::max(1, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--work")) work = argv[i + 1];
    }
    work = bench::WorkDir("codec-bench", work);
    int rc = 0;
    std::printf("H.264 encode, %d pictures of testsrc2 at %d fps, one picture in, one access unit out\n", count,
                kFps);
    const int sizes[][2] = {{1280, 720}, {1920, 1080}};
    for (const auto& s : sizes) {
        const int width = s[0];
        const int height = s[1];
        // For 1280 x 720: 921,600 x 12 x 15 / 300 = 552,960 bit/s, and divided by 1024 that is
        // 540. For 1920 x 1080 it is 1215.
        const int kbps = static_cast<int>(static_cast<int64_t>(width) * height * 12 * kFps / 300 / 1024);
        const std::string raw = work + "/testsrc2_" + std::to_string(width) + "x" + std::to_string(height) + ".yuv";
        Run("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
                std::to_string(height) + ":rate=15 -frames:v " + std::to_string(count) +
                " -pix_fmt yuv420p -f rawvideo '" + raw + "'",
            &rc);
        std::ifstream in(raw, std::ios::binary);
        std::vector<uint8_t> frames((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t frameBytes = static_cast<size_t>(PixforgeI420Size(width, height));
        // The encode loop indexes frames by count without checking, so a short file has to be
        // caught here.
        if (rc != 0 || frames.size() < frameBytes * static_cast<size_t>(count)) {
            std::fprintf(stderr, "could not make %s\n", raw.c_str());
            return 1;
        }
        std::printf("-- %dx%d at %d kbit/s\n", width, height, kbps);
        Print("pixforge x264 (I420 in)", width, height, EncodeWithPixforge(frames, count, width, height, kbps, false));
        Print("pixforge RGB24->I420 + x264", width, height,
              EncodeWithPixforge(frames, count, width, height, kbps, true));
        // Both sizes write the same output file. Its length is read before the call returns, so
        // the next size may overwrite it.
        Print("ffmpeg -c:v libx264 (same settings)", width, height,
              EncodeWithFfmpeg(raw, count, width, height, kbps, work + "/ffmpeg.h264"));
        std::remove(raw.c_str());
    }
    std::remove((work + "/ffmpeg.h264").c_str());
    // A failed encoder row shows only in the printed table; the exit code is 1 just when the
    // pictures could not be made here.
    return 0;
}
