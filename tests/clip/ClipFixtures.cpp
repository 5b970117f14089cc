/*
 * Produces small test clips by running ffmpeg and reads their packet data back through ffprobe, so
 * that tests can hold the clip code against an independent reader. Both tools run through the
 * codec tests' shell helper, and ffprobe's comma-separated output is cut into fields and rescaled
 * to whole milliseconds. Key-frame times are given relative to the stream's start, while packet
 * times stay as stored. The set of clips already made is the one state kept between calls.
 */
#include "tests/clip/ClipFixtures.h"

#include <map>
#include <set>
#include <sstream>

#include "tests/codec/CodecTestUtil.h"
#include "tests/support/Scratch.h"

namespace cliptest {

std::string Dir() { return testsupport::ScratchRoot().string(); }

std::string MakeFixture(const std::string& name, const std::string& args, double seconds) {
    // Keyed by path alone: a second call with the same name returns the first file even if its
    // arguments or duration differ. A failed run is not recorded, so the next call tries again.
    static std::set<std::string> made;
    const std::string path = Dir() + "/" + name;
    if (made.count(path)) return path;
    int rc = 0;
    codectest::Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=" +
                         std::to_string(seconds) + " " + args + " -pix_fmt yuv420p -t " + std::to_string(seconds) +
                         " '" + path + "'",
                     &rc);
    if (rc != 0) return "";
    made.insert(path);
    return path;
}

namespace {

// An empty string gives no fields and a trailing separator adds none ("a,b," gives two), so
// callers must check the count before indexing.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep)) out.push_back(cur);
    return out;
}

int64_t Ms(const std::string& ticks, const std::pair<int64_t, int64_t>& tb) {
    if (ticks.empty() || ticks == "N/A") return 0;
    // The cast drops the fraction: 3003 ticks at 1/90000 are 33.37 ms and give 33.
    return static_cast<int64_t>(double(std::stoll(ticks)) * 1000.0 * tb.first / tb.second);
}

}  // namespace

std::vector<ProbePacket> ProbePackets(const std::string& path) {
    std::map<int, std::pair<int64_t, int64_t>> timeBase;
    std::istringstream streams(codectest::Shell("ffprobe -v error -show_entries stream=index,time_base -of csv=p=0 '" +
                                                path + "'"));
    std::string line;
    while (std::getline(streams, line)) {
        auto f = Split(line, ',');
        if (f.size() < 2) continue;
        auto tb = Split(f[1], '/');
        if (tb.size() == 2) timeBase[std::stoi(f[0])] = {std::stoll(tb[0]), std::stoll(tb[1])};
    }
    std::vector<ProbePacket> packets;
    std::istringstream in(codectest::Shell(
        "ffprobe -v error -show_entries packet=stream_index,pts,dts,flags -of csv=p=0 '" + path + "'"));
    while (std::getline(in, line)) {
        auto f = Split(line, ',');
        if (f.size() < 4) continue;
        ProbePacket p;
        p.stream = std::stoi(f[0]);
        p.dtsMs = Ms(f[2], timeBase[p.stream]);
        // A packet without a pts takes its dts rather than the 0 that Ms gives for N/A.
        p.ptsMs = f[1] == "N/A" ? p.dtsMs : Ms(f[1], timeBase[p.stream]);
        p.key = f[3].find('K') != std::string::npos;
        p.discard = f[3].find('D') != std::string::npos;
        packets.push_back(p);
    }
    return packets;
}

std::vector<int64_t> ProbeVideoKeys(const std::string& path) {
    const std::string startText = codectest::Shell(
        "ffprobe -v error -select_streams v:0 -show_entries stream=start_pts,time_base -of csv=p=0 '" + path + "'");
    auto f = Split(startText.substr(0, startText.find('\n')), ',');
    std::pair<int64_t, int64_t> tb{1, 1};
    // ffprobe writes the stream fields in its own order: time_base, start_pts.
    auto tbf = Split(f.empty() ? "1/1" : f[0], '/');
    if (tbf.size() == 2) tb = {std::stoll(tbf[0]), std::stoll(tbf[1])};
    // The stream's start in ms, as the parser computes it.
    const int64_t start = Ms(f.size() > 1 ? f[1] : "0", tb);
    std::vector<int64_t> keys;
    std::istringstream in(codectest::Shell(
        "ffprobe -v error -select_streams v:0 -show_entries packet=pts,flags -of csv=p=0 '" + path + "'"));
    std::string line;
    while (std::getline(in, line)) {
        auto p = Split(line, ',');
        // Both times are truncated before the subtraction, so the result can differ by 1 ms from
        // truncating the difference.
        if (p.size() >= 2 && p[1].find('K') != std::string::npos) keys.push_back(Ms(p[0], tb) - start);
    }
    return keys;
}

}  // namespace cliptest
