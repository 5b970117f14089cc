#pragma once

// MP4 fixtures made by ffmpeg for the clip engine tests, and ffprobe's view
// of their packets.

#include <stdint.h>

#include <string>
#include <vector>

namespace cliptest {

// The scratch folder of the test (created).
std::string Dir();

// Makes (once per test run) a file in the test folder with ffmpeg: a 160x120
// test picture (frame number drawn in) at 25 fps with the given ffmpeg
// arguments for codecs and extra inputs; returns its path.
std::string MakeFixture(const std::string& name, const std::string& args, double seconds = 4);

struct ProbePacket {
    int stream = 0;
    int64_t ptsMs = 0, dtsMs = 0;  // truncated like the parser's times
    bool key = false;
    bool discard = false;
};
// ffprobe -show_packets of the file, with times converted to ms.
std::vector<ProbePacket> ProbePackets(const std::string& path);
// Source times (pts less the stream start) of the video key frames.
std::vector<int64_t> ProbeVideoKeys(const std::string& path);

}  // namespace cliptest
