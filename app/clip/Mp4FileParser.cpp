/*
 * Opens a media file with libavformat, picks one video and one audio stream, and hands out their
 * packets one at a time as owned copies with millisecond times. StartParse chooses the streams and
 * prepares the Annex B filter and the ADTS buffer; reading and seeking work from then until
 * StopParse. Both share one read position in m_format, so a helper that reads packets, such as
 * LoadExtraData or FindKeyFrameBefore, moves the place where the next read goes on. Sequence
 * parameter data collected at the start later serves GetVideoFormat.
 */
#include "app/clip/Mp4FileParser.h"

#include <string.h>

#include <algorithm>
#include <cmath>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
}

#include "app/clip/AvTraceLog.h"
#include "app/clip/SpsPpsParser.h"
#include "app/core/Log.h"
#include "app/record/Mp4TrackWriter.h"

namespace {

// Room of the ADTS buffer: header plus the largest frame a 13-bit length holds.
constexpr int kAdtsBufferSize = 192000;
// The length counts the 7 header bytes too, so the largest payload is 8184 bytes.
constexpr int kAdtsMaxFrame = 8191;
// A base rate above this is a time base, not a grid of pictures.
constexpr double kMaxGridRate = 240.0;
constexpr int kNalIdr = 5;

// Whether an Annex B access unit holds a slice of an IDR picture.
bool HasIdrSlice(const uint8_t* data, int size) {
    int pos = 0;
    const uint8_t* unit = nullptr;
    int len = 0;
    // pos carries the progress from one call to the next. The low five bits of a unit's first byte
    // are its type: 0x65 & 0x1F gives 5.
    while (mp4nal::NextNalUnit(data, size, &pos, &unit, &len))
        if (len > 0 && (unit[0] & 0x1F) == kNalIdr) return true;
    return false;
}

}  // namespace

// Reads the fields most significant bit first and writes to out only once they have all been read,
// so a failure leaves out untouched. Example: bytes 12 10 (hex) split into 00010, 0100 and 0010,
// giving object type 2, frequency index 4 and channel configuration 2.
int ParseAudioSpecificConfig(const uint8_t* data, int size, AudioSpecificConfig* out) {
    if (!data || size < 2 || !out) return -1;
    const int totalBits = size * 8;
    int pos = 0;
    // Each call continues at the shared pos. Running past the end gives -1, which no real value
    // can equal because at most 24 bits are read at once.
    auto bits = [&](int n) -> int {
        int v = 0;
        for (int i = 0; i < n; ++i, ++pos) {
            if (pos >= totalBits) return -1;
            v = (v << 1) | ((data[pos >> 3] >> (7 - (pos & 7))) & 1);
        }
        return v;
    };
    int objectType = bits(5);
    // 31 is an escape value: the real type is 32 plus the next six bits.
    if (objectType == 31) {
        const int ext = bits(6);
        if (ext < 0) return -1;
        objectType = 32 + ext;
    }
    const int freq = bits(4);
    if (freq < 0) return -1;
    // Index 15 means that an explicit 24-bit sample rate follows. It is read only to bring pos to
    // the channel field; the value itself is not kept.
    if (freq == 15 && bits(24) < 0) return -1;
    const int channels = bits(4);
    if (channels < 0) return -1;
    out->objectType = objectType;
    out->frequencyIndex = freq;
    out->channelConfig = channels;
    return 0;
}

// Example: object type 2, frequency index 4, 2 channels and a payload of 100 bytes give a frame
// length of 107 and the header FF F1 50 80 0D 7F FC. The length is spread over three bytes: its
// top 2 bits, the middle 8 and the low 3.
int MakeAdtsHeader(uint8_t* dest, int destSize, const AudioSpecificConfig& asc, int payloadLength) {
    if (!dest || destSize < 7 || payloadLength < 0 || payloadLength + 7 > kAdtsMaxFrame) return -1;
    // ADTS has two bits for the profile and stores the object type minus one, so type 2 becomes 1.
    const int profile = (asc.objectType - 1) & 3;
    const int freq = asc.frequencyIndex & 15;
    const int ch = asc.channelConfig & 7;
    const int len = payloadLength + 7;
    dest[0] = 0xFF;
    // The lowest bit says that no checksum follows, which is what makes the header 7 bytes long
    // instead of 9.
    dest[1] = 0xF1;
    dest[2] = uint8_t((profile << 6) | (freq << 2) | (ch >> 2));
    dest[3] = uint8_t(((ch & 3) << 6) | (len >> 11));
    dest[4] = uint8_t((len >> 3) & 0xFF);
    dest[5] = uint8_t(((len & 7) << 5) | 0x1F);
    dest[6] = 0xFC;
    return 0;
}

CMp4FileParser::CMp4FileParser() {
    avformat_network_init();
    // One packet structure serves every read; ReadNextPacket has to unreference its contents
    // before returning, and the structure itself lives as long as the parser.
    m_packet = av_packet_alloc();
}

CMp4FileParser::~CMp4FileParser() {
    StopParse();
    av_packet_free(&m_packet);
    avformat_network_deinit();
}

bool CMp4FileParser::IsMp4File(const std::string& path) {
    const size_t dot = path.rfind('.');
    // A backslash after the last dot means that the dot belongs to a folder: "C:\a.b\clip" has no
    // extension.
    if (dot == std::string::npos || path.find('\\', dot) != std::string::npos) return false;
    std::string ext = path.substr(dot);
    // The cast matters for bytes above 127, since toupper is undefined for negative values other
    // than EOF.
    for (char& c : ext) c = char(toupper(static_cast<unsigned char>(c)));
    return ext == ".MP4";
}

// Computes in double so that the multiplication by 1000 cannot overflow, then cuts toward zero:
// 3003 ticks of 1/90000 s are 33.37 ms and give 33. The caller must pass a valid stream index
// while m_format is open.
int64_t CMp4FileParser::ToMs(int64_t value, int streamIndex) const {
    const AVRational tb = m_format->streams[streamIndex]->time_base;
    if (tb.den == 0) return 0;
    const double ms = double(value) * 1000.0 * tb.num / tb.den;
    // Casting a double outside the int64_t range is undefined, so such values become 0. The
    // negated form also catches NaN, for which both comparisons are false.
    if (!(ms > -9.2e18 && ms < 9.2e18)) return 0;
    return static_cast<int64_t>(ms);
}

// Returns true only for H.264 video with AAC sound or with no sound. A refusal because of a codec
// still leaves the parser started with the file open, so StopParse is needed before another
// StartParse; a failure to open or to read the stream information leaves it unstarted.
bool CMp4FileParser::StartParse(const char* url) {
    LogInfo("lumo > CMp4FileParser::StartParse() url=%s", url ? url : "");
    if (m_bStarted || !url || strlen(url) < 5) {
        LogInfo("lumo < CMp4FileParser::StartParse() has started");
        return false;
    }
    RouteAvLogToTrace();
    m_bIsMp4 = IsMp4File(url);
    m_bHasAudio = 1;
    // Set ahead so that both early failures below report it; the codec checks at the end replace
    // it.
    m_refusal = ClipRefusal::kUnreadable;
    int ret = avformat_open_input(&m_format, url, nullptr, nullptr);
    if (ret < 0) {
        av_strerror(ret, m_error, sizeof(m_error));
        LogInfo("lumo - CMp4FileParser::StartParse() avformat_open_input failed iRet=%d error=%s", ret, m_error);
        m_format = nullptr;
        return false;
    }
    ret = avformat_find_stream_info(m_format, nullptr);
    if (ret < 0) {
        av_strerror(ret, m_error, sizeof(m_error));
        avformat_close_input(&m_format);
        LogInfo("lumo - CMp4FileParser::StartParse() avformat_find_stream_info failed iRet=%d error=%s", ret,
                m_error);
        return false;
    }

    const int video = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video >= 0) {
        m_videoIndex = video;
        const AVCodecParameters* par = m_format->streams[video]->codecpar;
        if (par->codec_id == AV_CODEC_ID_H264) {
            m_videoType = 1;
            // Only .mp4 names get the filter. Wherever m_bsf stays null, ReadNextPacket passes the
            // video bytes on as libavformat delivers them.
            const AVBitStreamFilter* filter = m_bIsMp4 ? av_bsf_get_by_name("h264_mp4toannexb") : nullptr;
            if (filter && av_bsf_alloc(filter, &m_bsf) == 0) {
                // The filter needs its input parameters and time base before av_bsf_init, which
                // derives the output parameters from them.
                avcodec_parameters_copy(m_bsf->par_in, par);
                m_bsf->time_base_in = m_format->streams[video]->time_base;
                if (av_bsf_init(m_bsf) < 0) {
                    LogWarn("lumo - %s() h264_mp4toannexb init failed", LOG_FN);
                    av_bsf_free(&m_bsf);
                }
            }
        }
        LogInfo("lumo - CMp4FileParser::StartParse() video codec=%s width=%d height=%d",
                avcodec_get_name(par->codec_id), par->width, par->height);
    }

    const int audio = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audio < 0) {
        // m_audioType tells three cases apart for the refusal below: -1 without an audio stream, 1
        // for AAC and 0 for any other codec.
        m_audioType = -1;
    } else {
        m_audioIndex = audio;
        const AVCodecParameters* par = m_format->streams[audio]->codecpar;
        if (par->codec_id == AV_CODEC_ID_AAC) {
            m_audioType = 1;
            // A non-empty buffer is also the sign by which ReadNextPacket knows that AAC frames
            // need a header.
            if (m_bIsMp4) m_adts.assign(kAdtsBufferSize, 0);
        }
        LogInfo("lumo - CMp4FileParser::StartParse() audio codec=%s sampleRate=%d channels=%d",
                avcodec_get_name(par->codec_id), par->sample_rate, par->ch_layout.nb_channels);
    }

    const int64_t duration = m_format->duration;
    // libavformat gives the duration in microseconds. 5 ms are added before the division, unless
    // that would overflow: 10000000 becomes 10005 ms. An unknown or negative duration gives 0, and
    // the result is capped at the 32-bit maximum.
    int64_t totalMs = 0;
    if (duration != AV_NOPTS_VALUE && duration > 0)
        totalMs = (duration > std::numeric_limits<int64_t>::max() - 5000 ? duration : duration + 5000) / 1000;
    m_dwTotalMS = uint32_t(std::min<int64_t>(totalMs, std::numeric_limits<uint32_t>::max()));

    // Must come before the two calls below, because ReadNextPacket and SeekToMS refuse to work on
    // a parser that has not started.
    m_bStarted = 1;
    LoadExtraData();
    // LoadExtraData has consumed packets, so the position goes back to the beginning for the
    // caller's first read.
    SeekToMS(0);
    LogInfo("lumo < CMp4FileParser::StartParse() stream num=%d dwTotalMS=%u", int(m_format->nb_streams),
            m_dwTotalMS);

    // The video codec is tested first, so a file with both codecs unsuitable reports the video.
    m_refusal = m_videoType != 1 ? ClipRefusal::kVideoCodec
                : m_audioType == 1 || m_audioType == -1 ? ClipRefusal::kNone
                                                         : ClipRefusal::kAudioCodec;
    if (m_audioType == -1) m_bHasAudio = 0;
    return m_refusal == ClipRefusal::kNone;
}

// Reads from the beginning up to a video packet for which extradata is present and keeps a copy.
// It leaves the read position behind that packet.
void CMp4FileParser::LoadExtraData() {
    m_extraData.clear();
    if (m_videoIndex < 0) return;
    SeekToMS(0);
    bool eof = false;
    // Read errors yield no packet without the end flag; a bounded number of
    // them ends the search as well.
    for (int misses = 0; !eof && misses < 10000;) {
        std::unique_ptr<CMp4Packet> packet = ReadNextPacket(&eof);
        if (!packet) {
            // Packets of other streams also come back as null and count here; audio packets do
            // not.
            ++misses;
            continue;
        }
        if (packet->iPacketType != 1) continue;
        // With the filter in use, its output parameters are taken so that the extradata matches
        // the form of the packets handed out.
        const AVCodecParameters* par = m_bsf ? m_bsf->par_out : m_format->streams[m_videoIndex]->codecpar;
        if (par->extradata_size > 0) {
            m_extraData.assign(par->extradata, par->extradata + par->extradata_size);
            break;
        }
    }
}

bool CMp4FileParser::StopParse() {
    LogInfo("lumo > CMp4FileParser::StopParse() m_bStarted=%d", m_bStarted);
    // Also true after a start refused for its codec. Calling it again does nothing, and the reset
    // fields let StartParse run anew; m_refusal and m_error keep their last values.
    if (m_bStarted || m_format) {
        avformat_close_input(&m_format);
        av_bsf_free(&m_bsf);
        m_adts.clear();
        m_adts.shrink_to_fit();
        m_videoIndex = m_audioIndex = -1;
        m_videoType = m_audioType = 0;
        m_dwTotalMS = 0;
        m_extraData.clear();
        m_bStarted = 0;
    }
    LogInfo("lumo < CMp4FileParser::StopParse() m_bStarted=%d", m_bStarted);
    return true;
}

// Null has several meanings: end of file, a read error, a foreign stream or a packet dropped here.
// bEof is only ever set to true, so the caller must clear it beforehand, and LastReadFailed
// singles out the read error. Callers that loop have to go on after a null that is not the end.
std::unique_ptr<CMp4Packet> CMp4FileParser::ReadNextPacket(bool* bEof) {
    if (!m_bStarted) {
        LogInfo("lumo - CMp4FileParser::ReadNextPacket() m_bStarted=false");
        return nullptr;
    }
    m_bReadFailed = 0;
    int ret = av_read_frame(m_format, m_packet);
    if (ret < 0) {
        av_strerror(ret, m_error, sizeof(m_error));
        // Some formats report another error at the end of the data, so the state of the I/O
        // context is asked as well.
        if (ret == AVERROR_EOF || (m_format->pb && avio_feof(m_format->pb))) {
            if (bEof) *bEof = true;
            LogInfo("lumo - CMp4FileParser::ReadNextPacket() file eof iRet=%d error=%s", ret, m_error);
        } else {
            LogError("lumo - CMp4FileParser::ReadNextPacket() failed iRet=%d error=%s", ret, m_error);
            m_bReadFailed = 1;
        }
        return nullptr;
    }

    std::unique_ptr<CMp4Packet> record;
    const int index = m_packet->stream_index;
    // Copies the bytes, so the record outlives m_packet. At least one byte is allocated, which
    // keeps data non-null for an empty packet.
    auto fill = [&](const uint8_t* head, int headSize, const uint8_t* body, int bodySize) {
        record.reset(new CMp4Packet);
        const int size = headSize + bodySize;
        record->data = new uint8_t[size > 0 ? size : 1];
        record->capacity = size > 0 ? size : 1;
        record->size = size;
        if (headSize > 0) memcpy(record->data, head, headSize);
        if (bodySize > 0) memcpy(record->data + headSize, body, bodySize);
    };

    if (index == m_videoIndex && m_videoIndex >= 0) {
        // Saved first because the filter's output is received into the same m_packet; the key flag
        // is put back afterwards.
        const int flags = m_packet->flags;
        if (m_bsf) {
            // The filter gives one packet out per packet in, keeping times and flags.
            ret = av_bsf_send_packet(m_bsf, m_packet);
            if (ret >= 0) ret = av_bsf_receive_packet(m_bsf, m_packet);
            if (ret < 0) {
                av_strerror(ret, m_error, sizeof(m_error));
                LogWarn("lumo - %s() h264_mp4toannexb failed iRet=%d error=%s", LOG_FN, ret,
                        m_error);
                av_packet_unref(m_packet);
                return nullptr;
            }
            m_packet->flags |= flags & AV_PKT_FLAG_KEY;
        }
        fill(nullptr, 0, m_packet->data, m_packet->size);
        record->iPacketType = 1;
        record->videoType = m_videoType;
        const AVCodecParameters* par = m_format->streams[index]->codecpar;
        record->width = par->width;
        record->height = par->height;
    } else if (index == m_audioIndex && m_audioIndex >= 0) {
        const AVCodecParameters* par = m_format->streams[index]->codecpar;
        if (!m_adts.empty()) {
            AudioSpecificConfig asc;
            uint8_t header[7];
            // The order of the tests counts: asc must be filled before MakeAdtsHeader uses it, and
            // the size must be known to fit before the copies below. A failure drops this one
            // packet without marking a read error.
            if (ParseAudioSpecificConfig(par->extradata, par->extradata_size, &asc) != 0 ||
                m_packet->size + 7 > int(m_adts.size()) ||
                MakeAdtsHeader(header, sizeof(header), asc, m_packet->size) != 0) {
                LogWarn("lumo - %s() no ADTS header for size=%d extradata=%d", LOG_FN,
                        m_packet->size, par->extradata_size);
                av_packet_unref(m_packet);
                return nullptr;
            }
            memcpy(m_adts.data(), header, 7);
            memcpy(m_adts.data() + 7, m_packet->data, m_packet->size);
            fill(nullptr, 0, m_adts.data(), m_packet->size + 7);
        } else {
            fill(nullptr, 0, m_packet->data, m_packet->size);
        }
        record->iPacketType = 2;
        record->audioType = m_audioType;
        record->sampleRate = par->sample_rate;
        record->channels = par->ch_layout.nb_channels;
    } else {
        av_packet_unref(m_packet);
        return nullptr;
    }

    const AVStream* st = m_format->streams[index];
    if (st->start_time != AV_NOPTS_VALUE) record->start = ToMs(st->start_time, index);
    if (m_packet->dts != AV_NOPTS_VALUE) record->dts = ToMs(m_packet->dts, index);
    // A packet without a pts takes the dts, and one with neither stays at 0.
    record->pts = record->dts;
    if (m_packet->pts != AV_NOPTS_VALUE) record->pts = ToMs(m_packet->pts, index);
    // Kept as a double without going through ToMs, so fractions survive: 1001 ticks of 1/30000 s
    // are 33.37 ms. A zero denominator is replaced by 1.
    record->duration = double(m_packet->duration) * 1000.0 * st->time_base.num /
                       (st->time_base.den ? st->time_base.den : 1);
    record->key = (m_packet->flags & AV_PKT_FLAG_KEY) ? 1 : 0;

    // Pictures before an edit point are what the first shown ones are
    // decoded from; the sound there is not played.
    const bool discard = (m_packet->flags & AV_PKT_FLAG_DISCARD) != 0;
    // Damaged packets of either kind are dropped, while the discard test lets video through.
    if ((m_packet->flags & AV_PKT_FLAG_CORRUPT) || (discard && record->iPacketType != 1)) {
        LogWarn("lumo - CMp4FileParser::ReadNextPacket() iPacketType=%d data error pkt.flags=%d",
                record->iPacketType, m_packet->flags);
        av_packet_unref(m_packet);
        return nullptr;
    }
    record->discard = discard ? 1 : 0;
    // A sync sample need not be an IDR picture, so the slices are looked at. That needs Annex B
    // start codes, which the filter provides; without it the key flag alone decides.
    if (record->iPacketType == 1 && record->key)
        record->idr = m_bsf ? HasIdrSlice(record->data, record->size) : 1;
    // Comes last because the flags and times above are still read from the packet.
    av_packet_unref(m_packet);
    return record;
}

bool CMp4FileParser::SeekToMS(int64_t dwPosMS) {
    LogInfo("lumo > CMp4FileParser::SeekToMS() dwPosMS=%lld", static_cast<long long>(dwPosMS));
    if (!m_bStarted) {
        LogInfo("lumo - CMp4FileParser::SeekToMS() m_bStarted=false");
        return false;
    }
    // Stream -1 makes the seek use microseconds on the file's own clock, so its start time is
    // added: 2500 ms with a start of 100000 gives 2600000. The open limits on both sides let the
    // seek land before or after the target, so callers must check the packet times.
    int64_t target = dwPosMS * 1000;
    if (m_format->start_time != AV_NOPTS_VALUE) target += m_format->start_time;
    const int ret = avformat_seek_file(m_format, -1, std::numeric_limits<int64_t>::min(), target,
                                       std::numeric_limits<int64_t>::max(), 0);
    // Done even when the seek failed, so that no filter state from the old position carries over.
    if (m_bsf) av_bsf_flush(m_bsf);
    if (ret < 0) {
        av_strerror(ret, m_error, sizeof(m_error));
        LogError("lumo - CMp4FileParser::SeekToMS() failed dwTotalMS=%u dwPosMS=%lld iRet=%d error=%s",
                 m_dwTotalMS, static_cast<long long>(dwPosMS), ret, m_error);
        return false;
    }
    LogInfo("lumo < CMp4FileParser::SeekToMS() dwPosMS=%lld bRet=%d", static_cast<long long>(dwPosMS), 1);
    return true;
}

bool CMp4FileParser::GetExtraData(uint8_t* dest, int* length) const {
    if (!length || m_extraData.empty()) return false;
    // The room has to be saved before *length is overwritten. A call with a null dest therefore
    // returns false but still delivers the size needed; without extradata *length stays as it was.
    const int room = *length;
    *length = int(m_extraData.size());
    if (!dest || room < *length) return false;
    memcpy(dest, m_extraData.data(), m_extraData.size());
    return true;
}

// The started test comes before m_format is touched, as it is null when nothing is open; the index
// test covers files without video. The getters below follow the same pattern.
int CMp4FileParser::GetVideoWidth() const {
    return m_bStarted && m_videoIndex >= 0 ? m_format->streams[m_videoIndex]->codecpar->width : 0;
}

int CMp4FileParser::GetVideoHeight() const {
    return m_bStarted && m_videoIndex >= 0 ? m_format->streams[m_videoIndex]->codecpar->height : 0;
}

int CMp4FileParser::GetSampleRate() const {
    return m_bStarted && m_bHasAudio && m_audioIndex >= 0 ? m_format->streams[m_audioIndex]->codecpar->sample_rate
                                                          : 0;
}

int CMp4FileParser::GetChannels() const {
    return m_bStarted && m_bHasAudio && m_audioIndex >= 0
               ? m_format->streams[m_audioIndex]->codecpar->ch_layout.nb_channels
               : 0;
}

int CMp4FileParser::GetVideoBitRate() const {
    return m_bStarted && m_videoIndex >= 0 ? int(m_format->streams[m_videoIndex]->codecpar->bit_rate & 0xFFFFFFFF)
                                           : 0;
}

// Takes a first answer from the container's pixel format, then lets the first sequence parameter
// set in m_extraData override profile, chroma format and bit depth. fullRange comes from the first
// source alone.
VideoFormat CMp4FileParser::GetVideoFormat() const {
    VideoFormat f;
    if (!m_bStarted || m_videoIndex < 0) return f;
    const AVCodecParameters* par = m_format->streams[m_videoIndex]->codecpar;
    // libavcodec keeps constraint flags above the low byte: 578 for constrained baseline becomes
    // 66.
    f.profile = par->profile > 0 ? par->profile & 0xFF : 0;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par->format));
    // For these formats the result keeps chroma format -1, and the parameter set is not consulted.
    if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL))) return f;
    f.bitDepth = desc->comp[0].depth;
    if (desc->nb_components == 1)
        f.chromaFormat = 0;
    else if (desc->log2_chroma_w == 1 && desc->log2_chroma_h == 1)
        f.chromaFormat = 1;
    else if (desc->log2_chroma_w == 1 && desc->log2_chroma_h == 0)
        f.chromaFormat = 2;
    else if (desc->log2_chroma_w == 0 && desc->log2_chroma_h == 0)
        f.chromaFormat = 3;
    f.fullRange = par->color_range == AVCOL_RANGE_JPEG || strstr(desc->name, "yuvj") == desc->name;
    // The sequence parameter set says what the decoder's pictures may not:
    // a 4:0:0 stream decodes to 4:2:0.
    int pos = 0, len = 0;
    const uint8_t* unit = nullptr;
    while (mp4nal::NextNalUnit(m_extraData.data(), int(m_extraData.size()), &pos, &unit, &len)) {
        // Type 7 is a sequence parameter set. Its payload starts after the one-byte unit header,
        // hence unit + 1 below.
        if ((unit[0] & 0x1F) != 7 || len < 2) continue;
        const NalBitReader payload{const_cast<uint8_t*>(unit + 1), len - 1, 0, 0, 0};
        NalBitReader* r = bit_reader_open(&payload);
        if (!r) break;
        f.profile = read_bits(r, 8);
        read_bits(r, 16);  // constraint flags, level
        read_ue(r);        // seq_parameter_set_id
        // Profiles without the chroma fields are 8-bit 4:2:0.
        static const int kChromaProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
        f.chromaFormat = 1;
        f.bitDepth = 8;
        if (std::find(std::begin(kChromaProfiles), std::end(kChromaProfiles), f.profile) !=
            std::end(kChromaProfiles)) {
            f.chromaFormat = read_ue(r);
            // The flag exists in the stream only for 4:4:4. The short circuit keeps the reader
            // from consuming a bit in the other cases, which would shift the two depths after it.
            const bool separatePlanes = f.chromaFormat == 3 && read_bit(r);
            const int luma = read_ue(r), chroma = read_ue(r);
            // The stream stores depth minus 8: 2 and 2 give 10 bits, while 2 and 0 differ and give
            // 0.
            f.bitDepth = luma == chroma && !separatePlanes ? 8 + luma : 0;
        }
        bit_reader_close(r);
        break;
    }
    return f;
}

bool CMp4FileParser::GetDisplayMatrix(int32_t matrix[9]) const {
    if (!m_bStarted || m_videoIndex < 0) return false;
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(m_format->streams[m_videoIndex], AV_PKT_DATA_DISPLAYMATRIX, &size);
    // The size is checked before nine values are copied; on false the caller's matrix is left
    // untouched.
    if (!data || size < 9 * sizeof(int32_t)) return false;
    memcpy(matrix, data, 9 * sizeof(int32_t));
    return true;
}

// Tries an NTSC rate, then a whole rate, then a fraction, and leaves 0/1 for input that is not
// positive. 2997/100 gives 30000/1001, 299/10 gives 30/1 and 25/2 stays 25/2.
void NominalFrameRate(int num, int den, int* outNum, int* outDen) {
    *outNum = 0;
    *outDen = 1;
    if (num <= 0 || den <= 0) return;
    const double rate = double(num) / den;
    // NTSC rates (24000/1001, 30000/1001, ...) first: they lie within 0.1 %
    // of a whole rate.
    const double ntsc = std::round(rate * 1.001);
    // The tolerance of 0.02 % is well below the 0.1 % gap, so a true 25 is not mistaken for
    // 25000/1001: it is 0.025 away where 0.005 is allowed.
    if (ntsc >= 1 && std::fabs(rate - ntsc / 1.001) <= rate * 0.0002) {
        *outNum = int(ntsc) * 1000;
        *outDen = 1001;
        return;
    }
    // A mean rate a little off a whole one (a recording's pictures come a
    // hair early or late): the whole rate.
    const double whole = std::round(rate);
    if (whole >= 1 && std::fabs(rate - whole) <= whole * 0.005) {
        *outNum = int(whole);
        *outDen = 1;
        return;
    }
    // The limit of 1001 bounds both numerator and denominator of the fraction.
    const AVRational q = av_d2q(rate, 1001);
    if (q.num > 0 && q.den > 0) {
        *outNum = q.num;
        *outDen = q.den;
    }
}

void CMp4FileParser::GetFrameRate(int* num, int* den) const {
    *num = 0;
    *den = 1;
    if (!m_bStarted || m_videoIndex < 0) return;
    const AVRational r = m_format->streams[m_videoIndex]->avg_frame_rate;
    NominalFrameRate(r.num, r.den, num, den);
}

void CMp4FileParser::GetFrameGrid(int* num, int* den) const {
    *num = 0;
    *den = 1;
    if (!m_bStarted || m_videoIndex < 0) return;
    const AVRational r = m_format->streams[m_videoIndex]->r_frame_rate;
    NominalFrameRate(r.num, r.den, num, den);
    // Exactly 240 is kept. A base rate of 1000, as from millisecond time stamps, is turned back
    // into 0/1.
    if (*num > 0 && double(*num) / *den > kMaxGridRate) {
        *num = 0;
        *den = 1;
    }
}

int CMp4FileParser::GetFps() const {
    int num = 0, den = 1;
    GetFrameRate(&num, &den);
    return num > 0 ? int(std::lround(double(num) / den)) : 0;
}

// Seeks to pos and reads on; if a packet later than pos comes before a suitable key frame, it
// starts again 2 seconds earlier. For pos 5000 the seeks go to 5000, 3000, 1000 and 0. The first
// key frame met at or before pos is taken, and *seekPos holds the last seek tried even when
// nothing is found.
void FindKeyFrameBefore(CMp4FileParser* parser, int64_t pos, bool* found, int64_t* keyTime, int64_t* seekPos) {
    *found = false;
    *keyTime = 0;
    *seekPos = 0;
    if (!parser) return;
    // The start of the file: its first key frame may lie before 0 (an edit
    // list shows the file from a later picture); without one at or before 0
    // decoding begins at the first key frame.
    if (pos <= 0) {
        *found = true;
        pos = 0;
    }
    for (int64_t k = 0;; k += 2) {
        const int64_t seek = pos - k * 1000 > 0 ? pos - k * 1000 : 0;
        *seekPos = seek;
        parser->SeekToMS(seek);
        bool eof = false, later = false;
        // The count starts afresh in each round. Reaching the bound leaves later false, which ends
        // the whole search.
        for (int misses = 0; misses < 10000;) {
            std::unique_ptr<CMp4Packet> packet = parser->ReadNextPacket(&eof);
            if (!packet) {
                if (eof) return;  // the end of the file: not found
                ++misses;
                continue;
            }
            // Times are taken relative to the stream's own start so that they compare with pos.
            const int64_t t = packet->pts - packet->start;
            if (packet->iPacketType == 1 && packet->key && t <= pos) {
                *found = true;
                *keyTime = t;
                return;
            }
            // Sound packets count as well, so a round can end on audio that lies past pos.
            if (t > pos) {
                later = true;
                break;
            }
        }
        // From the file's start a later packet came before any key frame at or
        // before pos: another round would read the same packets.
        if (!later || seek == 0) return;
    }
}
