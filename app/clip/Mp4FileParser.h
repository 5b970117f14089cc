#pragma once

// Reads the H.264 video and AAC audio packets of a recorded MP4 through
// libavformat, one at a time, with times in milliseconds. For ".mp4" paths
// video comes out in Annex B form (SPS/PPS in band) and every AAC frame gets
// an ADTS header.

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVBSFContext;
struct AVPacket;

// One compressed packet; owns its bytes.
struct CMp4Packet {
    CMp4Packet() = default;
    ~CMp4Packet() { delete[] data; }
    CMp4Packet(const CMp4Packet&) = delete;
    CMp4Packet& operator=(const CMp4Packet&) = delete;

    uint8_t* data = nullptr;
    int capacity = 0;
    int size = 0;
    int64_t start = 0;  // the stream's start time, ms
    int64_t pts = 0;    // ms; equals dts when the packet has none
    int64_t dts = 0;    // ms
    double duration = 0;
    int iPacketType = 0;  // 1 video, 2 audio
    uint8_t key = 0;      // a sync sample
    uint8_t idr = 0;      // an IDR picture: decoding starts here with nothing before
    uint8_t discard = 0;  // a picture before the file's edit point: decoded, never shown
    int videoType = 0, width = 0, height = 0;
    int audioType = 0, sampleRate = 0, channels = 0;
};

// The coded pictures of a video stream: chroma format (0 monochrome, 1 4:2:0,
// 2 4:2:2, 3 4:4:4; -1 unknown), bits per sample (0 when luma and chroma
// differ or the colour planes are coded apart), the H.264 profile_idc (0
// unknown) and whether the samples use the full 0..255 range.
struct VideoFormat {
    int chromaFormat = -1;
    int bitDepth = 8;
    int profile = 0;
    bool fullRange = false;
};

struct AudioSpecificConfig {
    int objectType = 0;
    int frequencyIndex = 0;
    int channelConfig = 0;
};

// 0, or -1 for fewer than 2 bytes or a config that ends early.
int ParseAudioSpecificConfig(const uint8_t* data, int size, AudioSpecificConfig* out);
// Writes the 7-byte ADTS header for a payload: 0, or -1 when the destination
// is shorter than 7 bytes or the frame does not fit the 13-bit length.
int MakeAdtsHeader(uint8_t* dest, int destSize, const AudioSpecificConfig& asc, int payloadLength);

// Why a file cannot be clipped.
enum class ClipRefusal {
    kNone,
    kUnreadable,     // missing, not a media file, or its streams cannot be read
    kFileName,       // a name without a form in the local 8-bit code page
    kNotMp4,         // not an .mp4 name
    kVideoCodec,     // no H.264 video
    kAudioCodec,     // sound in another codec than AAC
    kPictureFormat,  // a bit depth, colour format or profile the encoder cannot write
};

class CMp4FileParser {
public:
    CMp4FileParser();
    ~CMp4FileParser();
    CMp4FileParser(const CMp4FileParser&) = delete;
    CMp4FileParser& operator=(const CMp4FileParser&) = delete;

    bool StartParse(const char* url);
    // Why the last StartParse failed (kNone after a success).
    ClipRefusal Refusal() const { return m_refusal; }
    bool StopParse();
    // The next packet of the two chosen streams; none on end of file (bEof
    // set), on a read error, or for a packet of another stream. Pictures
    // before an edit point come marked as discarded (decoding needs them);
    // sound there does not come.
    std::unique_ptr<CMp4Packet> ReadNextPacket(bool* bEof);
    bool SeekToMS(int64_t dwPosMS);
    // Copies the video extradata into dest, whose room *length gives on entry;
    // false when there is none or it does not fit. *length becomes its size.
    bool GetExtraData(uint8_t* dest, int* length) const;
    const std::vector<uint8_t>& ExtraData() const { return m_extraData; }

    int GetVideoWidth() const;
    int GetVideoHeight() const;
    int GetSampleRate() const;
    int GetChannels() const;
    int GetVideoBitRate() const;
    VideoFormat GetVideoFormat() const;
    // The video track's display matrix (9 values as a tkhd holds them);
    // false when it has none.
    bool GetDisplayMatrix(int32_t matrix[9]) const;
    // The video's nominal frame rate: its mean rate taken to the nearest
    // whole or NTSC rate when it lies that close, else as a fraction; 0/1
    // without a rate.
    void GetFrameRate(int* num, int* den) const;
    // The nominal rate rounded to whole frames per second; 0 without a rate.
    int GetFps() const;
    // The grid the pictures' times lie on (the stream's base rate, which is
    // finer than the mean rate where pictures were left out); 0 where the
    // times keep no grid a player would show at.
    void GetFrameGrid(int* num, int* den) const;
    // libavformat keeps no minimum key-frame interval: the old codec default.
    int GetKeyIntMin() const { return m_bStarted ? 25 : 0; }
    uint32_t TotalMS() const { return m_dwTotalMS; }
    bool HasAudio() const { return m_bHasAudio != 0; }
    bool IsStarted() const { return m_bStarted != 0; }
    // Whether the last ReadNextPacket ended in a read error (not the end of
    // the file, nor a packet passed over).
    bool LastReadFailed() const { return m_bReadFailed != 0; }

    static bool IsMp4File(const std::string& path);

private:
    void LoadExtraData();
    int64_t ToMs(int64_t value, int streamIndex) const;

    uint8_t m_bStarted = 0;
    uint8_t m_bIsMp4 = 0;
    uint8_t m_bHasAudio = 1;
    uint8_t m_bReadFailed = 0;
    ClipRefusal m_refusal = ClipRefusal::kNone;
    AVFormatContext* m_format = nullptr;
    AVBSFContext* m_bsf = nullptr;
    AVPacket* m_packet = nullptr;
    std::vector<uint8_t> m_adts;  // ADTS header + payload
    int m_videoIndex = -1;
    int m_audioIndex = -1;
    int m_videoType = 0;
    int m_audioType = 0;
    uint32_t m_dwTotalMS = 0;
    char m_error[256] = {0};
    std::vector<uint8_t> m_extraData;
};

// The nominal rate num/den of a mean frame rate (see GetFrameRate).
void NominalFrameRate(int num, int den, int* outNum, int* outDen);

// The key frame at or before pos (source ms) for a parser: found, its
// source time and the seek position used. Leaves the parser positioned after
// the packets it read.
void FindKeyFrameBefore(CMp4FileParser* parser, int64_t pos, bool* found, int64_t* keyTime, int64_t* seekPos);
