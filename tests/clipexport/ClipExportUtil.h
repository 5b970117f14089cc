#pragma once

// Fixtures and ffprobe/ffmpeg views for the clip export tests: sources made
// by ffmpeg at run time, a sink that waits for the worker's reports, and the
// facts of a written file.

#include <stdint.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app/clip/Mp4FileClip.h"

namespace clipx {

std::string Dir();
std::string Sh(const std::string& command, int* rc = nullptr);

// 160x120 at 25 fps, a key frame every 45 pictures, no B pictures, the
// picture number drawn in; 48 kHz stereo AAC sine at 1/8 of full scale.
std::string MainFixture();
// Written the way the recorder writes (its MP4 muxer, x264 with access unit
// delimiters and parameter sets in band, the AAC encoder), then optimised:
// 160x120 at 15 fps, a key frame at least every 45 pictures, 48 kHz mono.
std::string RecorderFixture();
// Black pictures that flash white for one picture every 2 s, with a 40 ms
// 1 kHz beep at each flash.
std::string FlashFixture();

struct Packet {
    int stream = 0;  // 0 video, 1 audio (by codec type)
    int64_t pts = 0, dts = 0;  // in the stream's time base
    double ptsSec = 0, dtsSec = 0;
    bool key = false;
    std::string hash;
};
std::vector<Packet> Packets(const std::string& path);
double Duration(const std::string& path);
// Top-level box types in file order.
std::vector<std::string> TopBoxes(const std::string& path);
// Frame md5 sums of the decoded video, in presentation order.
std::vector<std::string> FrameMd5(const std::string& path);
// Decoded Y planes (width x height each).
std::vector<std::vector<uint8_t>> LumaFrames(const std::string& path, int width, int height);
// RMS level (dB) of the audio over [from, to) seconds of the file.
double RmsDb(const std::string& path, double from = -1, double to = -1);
// Decoded audio, mono 48 kHz.
std::vector<int16_t> MonoPcm(const std::string& path);
// What `ffmpeg -v error` says while decoding the whole file.
std::string DecodeErrors(const std::string& path);

class Sink : public CMp4FileClipSink {
public:
    void OnClipStart(int) override;
    void OnClipStop(int result) override;
    void OnClipProgress(int percent) override;
    // False when no start (stop) came within the deadline.
    bool WaitStart(int seconds = 180);
    bool WaitStop(int seconds = 180);
    bool WaitProgress(int percent, int seconds = 180);
    int result() const;
    int starts() const;
    int stops() const;
    std::vector<int> progress() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    int m_starts = 0, m_stops = 0, m_result = 1000;
    std::vector<int> m_progress;
};

}  // namespace clipx
