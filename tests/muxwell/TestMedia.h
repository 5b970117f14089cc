#pragma once

// Test material for the MP4 writer: H.264 and AAC encoded with libavcodec,
// written through the mp4v2-shaped calls the way the recorder writes them,
// and read back with ffprobe/ffmpeg.

#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/muxwell/Muxwell.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/Scratch.h"

namespace muxtest {

struct H264Frame {
    std::vector<uint8_t> annexB;  // one access unit with start codes
    int64_t pts = 0;              // in frames
    int64_t dts = 0;
    bool key = false;
    int width = 0;
    int height = 0;
};

struct H264Options {
    int width = 160;
    int height = 120;
    int fps = 15;
    int frames = 45;
    std::set<int> keyFrames = {0};  // frames forced to IDR (by input index)
    int bFrames = 0;
};

// Encodes a moving test picture with libx264 (High profile).
std::vector<H264Frame> EncodeH264(const H264Options& options);

struct AacStream {
    int sampleRate = 0;
    int channels = 0;
    std::vector<uint8_t> asc;                  // AudioSpecificConfig
    std::vector<std::vector<uint8_t>> frames;  // raw AAC frames, 1024 samples each
};

// Encodes a sine tone with libavcodec's AAC-LC encoder; about `seconds` long.
AacStream EncodeAac(int sampleRate, int channels, double seconds);

// NAL units of an Annex B access unit, without start codes.
std::vector<std::vector<uint8_t>> SplitAnnexB(const std::vector<uint8_t>& data);

// Writes like the recorder: 90 kHz movie, the video track made at the first key
// frame from its SPS, every sample an access unit delimiter plus all NAL units
// with 4-byte lengths; the audio track made at the first frame with its
// AudioSpecificConfig, every frame 1024 samples.
class RecorderWriter {
public:
    explicit RecorderWriter(const std::string& path, uint32_t createFlags = 0);
    ~RecorderWriter();
    bool ok() const { return m_file != MP4_INVALID_FILE_HANDLE; }
    MP4FileHandle handle() const { return m_file; }

    // durationTicks in 90 kHz; with renderingOffsets the frame's pts - dts.
    bool WriteVideo(const H264Frame& frame, int fps, bool renderingOffsets = false);
    bool WriteAudio(const AacStream& aac, size_t index);
    bool Close(uint32_t flags = MP4_CLOSE_DO_NOT_COMPUTE_BITRATE);

    MP4TrackId videoTrack() const { return m_video; }
    MP4TrackId audioTrack() const { return m_audio; }

private:
    MP4FileHandle m_file = MP4_INVALID_FILE_HANDLE;
    MP4TrackId m_video = MP4_INVALID_TRACK_ID;
    MP4TrackId m_audio = MP4_INVALID_TRACK_ID;
};

// Writes video and audio interleaved by time; false when any call failed.
bool WriteInterleaved(const std::string& path, const std::vector<H264Frame>& video, int fps,
                      const AacStream* audio, bool renderingOffsets = false, uint32_t createFlags = 0);

// Writes the access units as a raw H.264 elementary stream.
void WriteAnnexBFile(const std::string& path, const std::vector<H264Frame>& video);

// Scratch folder of this test (created).
inline std::string TestDir() { return testsupport::ScratchRoot().string(); }

using testsupport::Shell;

// One line of ffprobe's compact output as key=value pairs.
using Fields = testsupport::ProbeFields;
std::vector<Fields> ProbeStreams(const std::string& path);
inline double ProbeFormatDuration(const std::string& path) { return testsupport::ProbeDuration(path); }
// Packet key flags of the first video stream, in decode order.
std::vector<bool> ProbePacketKeys(const std::string& path);
// Frame checksums of the decoded first video stream ("md5" column only).
std::vector<std::string> DecodedVideoHashes(const std::string& path);
// ffmpeg's framemd5 of every stream, timestamps included.
std::string FrameMd5(const std::string& path);

struct TopBox {
    std::string type;
    uint64_t offset;
    uint64_t size;
    uint64_t headerSize;
};
std::vector<TopBox> TopBoxes(const std::string& path);
// Bytes of the first top-level box of that type (empty when none).
std::vector<uint8_t> ReadTopBox(const std::string& path, const std::string& type);
bool Contains(const std::vector<uint8_t>& bytes, const std::string& text);

std::string FileMd5(const std::string& path);
uint64_t FileSize(const std::string& path);

}  // namespace muxtest
