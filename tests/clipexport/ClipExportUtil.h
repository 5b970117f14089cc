#pragma once

// Fixtures and ffprobe/ffmpeg views for the clip export tests: sources made
// by ffmpeg at run time, a sink that waits for the worker's reports, and the
// facts of a written file.

#include <stdint.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/clip/Mp4FileClip.h"

namespace clipx {

std::string Dir();
std::string Sh(const std::string& command, int* rc = nullptr);

// The file `name` in Dir(), made by the shell command (which ends with the
// output path left out) when it is not there yet; "" when the command fails.
std::string MadeBy(const std::string& name, const std::string& command);
// The file `name` in Dir(), written when it is not there yet the way the
// recorder writes (its MP4 muxer, x264 with access unit delimiters and
// parameter sets in band, the AAC encoder), then optimised: 15 fps, a key
// frame at least every 45 pictures, moving pattern pictures that `paint` may
// change (by picture number), 48 kHz mono 440 Hz sine at 1/sineDivisor of full
// scale. "" when a step fails.
std::string RecorderWayFile(const std::string& name, int width, int height, int seconds, int sineDivisor,
                            const std::function<void(std::vector<uint8_t>& picture, int number)>& paint = {});

// 160x120 at 25 fps, a key frame every 45 pictures, no B pictures, the
// picture number drawn in; 48 kHz stereo AAC sine at 1/8 of full scale.
std::string MainFixture();
// Written the way the recorder writes: 160x120, the sine at 1/4 of full
// scale, seconds long.
std::string RecorderFixture(int seconds = 8);
// The main fixture from 0.6 s on, copied with the pictures before its next
// key frame: its video starts 1.2 s before its first key frame.
std::string NoKeyStartFixture();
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

constexpr double kAacFrameSec = 1024.0 / 48000;

std::vector<Packet> OfStream(const std::vector<Packet>& all, int stream);

// The source pictures a range keeps: from the key frame when the start lies
// up to 200 ms after it, else from the picture that shows the start; up to and
// including the first picture more than 200 ms past the end.
struct Span {
    size_t first = 0, key = 0, last = 0;  // indices into the source's pictures
};
Span Expected(const std::vector<double>& pts, const std::vector<bool>& keys, int64_t startMs, int64_t endMs,
              double frame);

// What every export of the 160x120 sources must show against its source
// (gtest failures): it decodes cleanly, has its index in front, rising
// decode times in both tracks, exactly the pictures of the ranges as the
// rules extend them (copied ones bit-exact, re-encoded heads close), the
// length they make; with audioCopied every AAC frame is a source frame, in
// order. frameSec: the source's picture length.
void ExpectExportOf(const std::string& source, const std::string& out, const ClipTimeVec& ranges, double frameSec,
                    bool audioCopied);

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
