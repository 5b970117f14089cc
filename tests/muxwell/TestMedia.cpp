/*
 * Makes test media and inspects the MP4 files written from it. libx264 and the AAC encoder turn
 * computed pictures and a sine tone into packets held in memory. WriteInterleaved merges those
 * packets by time and feeds them to a RecorderWriter, which creates each track only when the first
 * usable frame for it arrives. The rest reads files back, either by walking their top-level boxes
 * directly or by running ffprobe, ffmpeg and md5sum and parsing their text. Encoder failures
 * throw, while writer failures come back as false.
 */
#include "TestMedia.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "common/AvHandles.h"
#include "platform/text/GbkCodec.h"

namespace muxtest {

namespace {

// Turns a failed encoder step into an exception, so it works in functions that return media and
// have no error value.
void Check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(what);
    }
}

// Hands over every packet the encoder has ready. EAGAIN means it wants more input and EOF that a
// flush is complete; both end the loop normally. The packet is unreferenced after each callback,
// so the callback must copy the bytes it keeps.
template <typename OnPacket>
void Drain(AVCodecContext* ctx, AVPacket* pkt, OnPacket onPacket) {
    while (true) {
        int rc = avcodec_receive_packet(ctx, pkt);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) {
            return;
        }
        Check(rc >= 0, "receive packet");
        onPacket(pkt);
        av_packet_unref(pkt);
    }
}

}  // namespace

// Encodes o.frames computed pictures. No global header flag is set, so SPS and PPS travel in the
// stream with the key frames, where RecorderWriter::WriteVideo looks for them. Packets come out in
// decode order, and pts and dts count frames because the time base is 1/fps.
std::vector<H264Frame> EncodeH264(const H264Options& o) {
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    Check(codec != nullptr, "libx264 encoder");
    AvCodecPtr ctx(avcodec_alloc_context3(codec));
    ctx->width = o.width;
    ctx->height = o.height;
    ctx->time_base = AVRational{1, o.fps};
    ctx->framerate = AVRational{o.fps, 1};
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    // Together with scenecut=0 below, this keeps the encoder from choosing key frames of its own
    // in short clips; after the first picture they come from o.keyFrames.
    ctx->gop_size = 10000;
    ctx->max_b_frames = o.bFrames;
    ctx->thread_count = 1;
    av_opt_set(ctx->priv_data, "preset", "veryfast", 0);
    av_opt_set(ctx->priv_data, "profile", "high", 0);
    av_opt_set(ctx->priv_data, "forced-idr", "1", 0);
    av_opt_set(ctx->priv_data, "x264-params", "scenecut=0:min-keyint=1", 0);
    Check(avcodec_open2(ctx.get(), codec, nullptr) >= 0, "open libx264");

    AvFramePtr frame(av_frame_alloc());
    frame->format = ctx->pix_fmt;
    frame->width = o.width;
    frame->height = o.height;
    Check(av_frame_get_buffer(frame.get(), 0) >= 0, "frame buffer");
    AvPacketPtr pkt(av_packet_alloc());

    std::vector<H264Frame> out;
    auto take = [&](AVPacket* p) {
        H264Frame f;
        f.annexB.assign(p->data, p->data + p->size);
        f.pts = p->pts;
        f.dts = p->dts;
        f.key = (p->flags & AV_PKT_FLAG_KEY) != 0;
        f.width = o.width;
        f.height = o.height;
        out.push_back(std::move(f));
    };
    for (int i = 0; i < o.frames; ++i) {
        // The encoder may still hold a reference to the previous picture's buffer, so it must not
        // be overwritten in place.
        Check(av_frame_make_writable(frame.get()) >= 0, "writable");
        for (int y = 0; y < o.height; ++y) {
            uint8_t* row = frame->data[0] + y * frame->linesize[0];
            for (int x = 0; x < o.width; ++x) {
                // A gradient with 16-pixel checks that swap on each frame, so neighbouring frames
                // differ. Sums wrap at 256: x=120, y=100, i=0 gives 240 + 100 + 40 = 380, stored
                // as 124.
                row[x] = static_cast<uint8_t>(x * 2 + y + i * 5 + ((x / 16 + y / 16 + i) % 2) * 40);
            }
        }
        // YUV420P has one chroma sample for each 2x2 block of pixels, hence half the width and
        // height.
        for (int y = 0; y < o.height / 2; ++y) {
            for (int x = 0; x < o.width / 2; ++x) {
                frame->data[1][y * frame->linesize[1] + x] = static_cast<uint8_t>(128 + y + i);
                frame->data[2][y * frame->linesize[2] + x] = static_cast<uint8_t>(64 + x * 3 - i);
            }
        }
        frame->pts = i;
        frame->pict_type = o.keyFrames.count(i) ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        Check(avcodec_send_frame(ctx.get(), frame.get()) >= 0, "send frame");
        Drain(ctx.get(), pkt.get(), take);
    }
    // A null frame starts the flush. Without it, pictures held back for lookahead or reordering
    // would be missing from the result.
    Check(avcodec_send_frame(ctx.get(), nullptr) >= 0, "flush");
    Drain(ctx.get(), pkt.get(), take);
    return out;
}

// Encodes a 440 Hz tone, the same in each channel. The number of input frames is rounded to whole
// AAC frames: 3.0 s at 48000 Hz with 1024 samples each is 140.625, rounded to 141, so 140 are sent
// and priming supplies the last.
AacStream EncodeAac(int sampleRate, int channels, double seconds) {
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    Check(codec != nullptr, "aac encoder");
    AvCodecPtr ctx(avcodec_alloc_context3(codec));
    ctx->sample_rate = sampleRate;
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&ctx->ch_layout, channels);
    ctx->bit_rate = 64000;
    ctx->time_base = AVRational{1, sampleRate};
    // Makes the encoder put its AudioSpecificConfig into extradata, which is copied to s.asc below
    // and later becomes the track's ES configuration.
    ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    Check(avcodec_open2(ctx.get(), codec, nullptr) >= 0, "open aac");

    AacStream s;
    s.sampleRate = sampleRate;
    s.channels = channels;
    s.asc.assign(ctx->extradata, ctx->extradata + ctx->extradata_size);

    AvFramePtr frame(av_frame_alloc());
    frame->format = ctx->sample_fmt;
    frame->nb_samples = ctx->frame_size;
    frame->sample_rate = sampleRate;
    Check(av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout) >= 0, "layout");
    Check(av_frame_get_buffer(frame.get(), 0) >= 0, "audio buffer");
    AvPacketPtr pkt(av_packet_alloc());
    auto take = [&](AVPacket* p) { s.frames.emplace_back(p->data, p->data + p->size); };

    // The encoder adds one frame of priming; aim the total at `seconds`.
    int wanted = static_cast<int>(std::lround(seconds * sampleRate / ctx->frame_size)) - 1;
    // Counts samples, not frames. It serves as pts in the 1/sampleRate time base and keeps the
    // sine's phase continuous across frame borders.
    int64_t t = 0;
    for (int i = 0; i < wanted; ++i) {
        Check(av_frame_make_writable(frame.get()) >= 0, "writable");
        for (int c = 0; c < channels; ++c) {
            float* d = reinterpret_cast<float*>(frame->data[c]);
            for (int n = 0; n < frame->nb_samples; ++n) {
                d[n] = 0.3f * static_cast<float>(std::sin(2 * M_PI * 440.0 * (t + n) / sampleRate));
            }
        }
        frame->pts = t;
        t += frame->nb_samples;
        Check(avcodec_send_frame(ctx.get(), frame.get()) >= 0, "send audio");
        Drain(ctx.get(), pkt.get(), take);
    }
    Check(avcodec_send_frame(ctx.get(), nullptr) >= 0, "flush audio");
    Drain(ctx.get(), pkt.get(), take);
    return s;
}

// Splits a byte stream into NAL units without their start codes. For 00 00 00 01 67 AA 00 00 01 68
// it returns {67 AA} and {68}. Bytes before the first start code are skipped, input without one
// gives an empty list, and adjacent start codes give an empty unit.
std::vector<std::vector<uint8_t>> SplitAnnexB(const std::vector<uint8_t>& d) {
    std::vector<std::vector<uint8_t>> units;
    size_t i = 0;
    // Sets len only on a match, so after either scan below it holds the length of the start code
    // at i, which the main loop then steps over.
    auto startCode = [&](size_t at, size_t* len) {
        if (at + 3 <= d.size() && d[at] == 0 && d[at + 1] == 0 && d[at + 2] == 1) {
            *len = 3;
            return true;
        }
        if (at + 4 <= d.size() && d[at] == 0 && d[at + 1] == 0 && d[at + 2] == 0 && d[at + 3] == 1) {
            *len = 4;
            return true;
        }
        return false;
    };
    size_t len = 0;
    while (i < d.size() && !startCode(i, &len)) {
        ++i;
    }
    while (i < d.size()) {
        i += len;
        size_t begin = i;
        while (i < d.size() && !startCode(i, &len)) {
            ++i;
        }
        size_t end = i;
        // Zeros are stripped only in front of a further start code; the last unit keeps its bytes
        // up to the end of the input.
        while (end > begin && d[end - 1] == 0 && i < d.size()) {
            --end;  // trailing zero of a 4-byte start code
        }
        units.emplace_back(d.begin() + begin, d.begin() + end);
    }
    return units;
}

RecorderWriter::RecorderWriter(const std::string& path, uint32_t createFlags) {
    // A file of an earlier run goes: the writer makes only new files. The
    // path is in the writer's code page, GBK.
    unlink(plat::GbkToUtf8(path).c_str());
    m_file = MP4Create(path.c_str(), createFlags);
    if (m_file != MP4_INVALID_FILE_HANDLE && !MP4SetTimeScale(m_file, 90000)) {
        MP4Close(m_file, 0);
        m_file = MP4_INVALID_FILE_HANDLE;
    }
}

// Covers writers that were never closed explicitly; Close() resets the handle, so the file is not
// closed twice.
RecorderWriter::~RecorderWriter() {
    if (m_file != MP4_INVALID_FILE_HANDLE) {
        MP4Close(m_file, 0);
    }
}

// Writes one picture as a sample of length-prefixed NAL units. Until a key frame has created the
// track, other frames are dropped and still count as success.
bool RecorderWriter::WriteVideo(const H264Frame& frame, int fps, bool renderingOffsets) {
    std::vector<std::vector<uint8_t>> units = SplitAnnexB(frame.annexB);
    if (m_video == MP4_INVALID_TRACK_ID) {
        if (!frame.key) {
            return true;  // the track starts with the first key frame
        }
        const std::vector<uint8_t>* sps = nullptr;
        const std::vector<uint8_t>* pps = nullptr;
        for (const auto& u : units) {
            // The low five bits of the first byte are the NAL unit type: 7 is an SPS, 8 a PPS. The
            // first of each is used.
            if (!u.empty() && (u[0] & 0x1F) == 7 && sps == nullptr) sps = &u;
            if (!u.empty() && (u[0] & 0x1F) == 8 && pps == nullptr) pps = &u;
        }
        // Bytes 1 to 3 of the SPS (profile, compatibility flags, level) are passed on below, so it
        // needs at least four bytes.
        if (sps == nullptr || pps == nullptr || sps->size() < 4) {
            return false;
        }
        // The final 3 is the length field size minus one, matching the four-byte lengths that
        // append writes. At 15 fps a sample lasts 90000 / 15 = 6000 ticks.
        m_video = MP4AddH264VideoTrack(m_file, 90000, 90000 / fps, static_cast<uint16_t>(frame.width),
                                       static_cast<uint16_t>(frame.height), (*sps)[1], (*sps)[2], (*sps)[3], 3);
        if (m_video == MP4_INVALID_TRACK_ID) {
            return false;
        }
        MP4SetVideoProfileLevel(m_file, 0xFE);
        MP4AddH264SequenceParameterSet(m_file, m_video, sps->data(), static_cast<uint16_t>(sps->size()));
        MP4AddH264PictureParameterSet(m_file, m_video, pps->data(), static_cast<uint16_t>(pps->size()));
    }
    std::vector<uint8_t> sample;
    auto append = [&](const std::vector<uint8_t>& u) {
        // The length goes in big-endian order, as MP4 samples require.
        uint32_t n = static_cast<uint32_t>(u.size());
        const uint8_t len[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
        sample.insert(sample.end(), len, len + 4);
        sample.insert(sample.end(), u.begin(), u.end());
    };
    // An access unit delimiter (type 9) leads each sample. Its top three bits give the picture
    // type, 0 for key frames and 1 for others, followed by the stop bit.
    append(std::vector<uint8_t>{0x09, static_cast<uint8_t>(frame.key ? 0x10 : 0x30)});
    for (const auto& u : units) {
        append(u);
    }
    uint64_t offset = 0;
    // The difference is cast to unsigned, so a negative one must not get through. With pts 3 and
    // dts 1 at 15 fps the offset is 2 * 90000 / 15 = 12000 ticks.
    if (renderingOffsets && frame.pts > frame.dts) {
        offset = static_cast<uint64_t>(frame.pts - frame.dts) * 90000 / fps;
    }
    return MP4WriteSample(m_file, m_video, sample.data(), static_cast<uint32_t>(sample.size()),
                          90000 / fps, offset, frame.key);
}

// Adds one AAC frame, creating the track on the first call. The index must be below
// aac.frames.size(). A sample lasts 1024 ticks of a track timescale equal to the sample rate, and
// each one is a sync sample.
bool RecorderWriter::WriteAudio(const AacStream& aac, size_t index) {
    if (m_audio == MP4_INVALID_TRACK_ID) {
        m_audio = MP4AddAudioTrack(m_file, static_cast<uint32_t>(aac.sampleRate), MP4_INVALID_DURATION,
                                   MP4_MPEG4_AUDIO_TYPE);
        if (m_audio == MP4_INVALID_TRACK_ID) {
            return false;
        }
        MP4SetAudioProfileLevel(m_file, 0xFE);
        if (!MP4SetTrackESConfiguration(m_file, m_audio, aac.asc.data(),
                                        static_cast<uint32_t>(aac.asc.size()))) {
            return false;
        }
    }
    const std::vector<uint8_t>& f = aac.frames[index];
    return MP4WriteSample(m_file, m_audio, f.data(), static_cast<uint32_t>(f.size()), 1024, 0, true);
}

// Drops the handle whatever the result, so the destructor leaves the file alone afterwards.
bool RecorderWriter::Close(uint32_t flags) {
    bool ok = MP4Close(m_file, flags);
    m_file = MP4_INVALID_FILE_HANDLE;
    return ok;
}

// Merges both streams by decode time, video first on a tie. At 15 fps and 48000 Hz the order
// starts with picture 0, sound 0 to 3 (the last at 0.064 s), then picture 1 at 0.067 s. An
// exhausted stream gets time 1e30, so the other one runs out alone.
bool WriteInterleaved(const std::string& path, const std::vector<H264Frame>& video, int fps,
                      const AacStream* audio, bool renderingOffsets, uint32_t createFlags) {
    RecorderWriter w(path, createFlags);
    if (!w.ok()) {
        return false;
    }
    bool ok = true;
    size_t v = 0;
    size_t a = 0;
    size_t audioCount = audio != nullptr ? audio->frames.size() : 0;
    while (v < video.size() || a < audioCount) {
        // Decode-order time of the next picture and of the next sound frame.
        double tv = v < video.size() ? double(v) / fps : 1e30;
        double ta = a < audioCount ? double(a) * 1024 / audio->sampleRate : 1e30;
        if (tv <= ta) {
            // The write stands before && ok so that it still happens after an earlier failure.
            ok = w.WriteVideo(video[v++], fps, renderingOffsets) && ok;
        } else {
            ok = w.WriteAudio(*audio, a++) && ok;
        }
    }
    // Close comes first for the same reason: the file is finished even if a write failed.
    return w.Close() && ok;
}

void WriteAnnexBFile(const std::string& path, const std::vector<H264Frame>& video) {
    std::ofstream out(path, std::ios::binary);
    for (const auto& f : video) {
        out.write(reinterpret_cast<const char*>(f.annexB.data()), static_cast<std::streamsize>(f.annexB.size()));
    }
}

// Packets are counted by reading them, so nb_read_packets reflects what can be demuxed and not
// just a header field.
std::vector<Fields> ProbeStreams(const std::string& path) {
    return testsupport::ProbeCompact(path, "-count_packets -show_entries "
                                           "stream=index,codec_type,codec_name,profile,sample_rate,channels,"
                                           "duration,nb_read_packets,width,height");
}

using testsupport::Lines;

// One entry per video packet, in file order; ffprobe puts K first in the flags of a key packet.
std::vector<bool> ProbePacketKeys(const std::string& path) {
    std::vector<bool> keys;
    std::string out = Shell("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 '" +
                          path + "'");
    for (const std::string& line : Lines(out)) {
        keys.push_back(!line.empty() && line[0] == 'K');
    }
    return keys;
}

// Keeps only the last column of framemd5, the hash. Timestamps are left out, so files with
// different timing but equal pictures compare equal.
std::vector<std::string> DecodedVideoHashes(const std::string& path) {
    std::vector<std::string> hashes;
    std::string out = Shell("ffmpeg -v error -i '" + path + "' -map 0:v:0 -f framemd5 -");
    for (const std::string& line : Lines(out)) {
        if (line[0] == '#') continue;
        size_t comma = line.rfind(',');
        if (comma == std::string::npos) continue;
        std::string h = line.substr(comma + 1);
        h.erase(0, h.find_first_not_of(' '));
        hashes.push_back(h);
    }
    return hashes;
}

// Unlike DecodedVideoHashes, this covers all streams and keeps the timestamps, so equal results
// mean equal frames at equal times.
std::string FrameMd5(const std::string& path) {
    return Shell("ffmpeg -v error -i '" + path + "' -map 0 -c:a pcm_s16le -f framemd5 - | grep -v '^#'");
}

// Walks the box headers from the start of the file. Sizes are reported as stored, even if they run
// past the end, so a truncated file shows its last box at full size. A missing file gives an empty
// list.
std::vector<TopBox> TopBoxes(const std::string& path) {
    std::vector<TopBox> boxes;
    std::ifstream in(path, std::ios::binary);
    uint64_t size = FileSize(path);
    uint64_t pos = 0;
    while (pos + 8 <= size) {
        uint8_t h[16];
        in.seekg(static_cast<std::streamoff>(pos));
        in.read(reinterpret_cast<char*>(h), 8);
        // The first byte is widened before the shift, so a value of 0x80 or more does not land in
        // the sign bit of an int.
        uint64_t s = (uint64_t(h[0]) << 24) | (h[1] << 16) | (h[2] << 8) | h[3];
        TopBox b{std::string(reinterpret_cast<char*>(h + 4), 4), pos, s, 8};
        // Size 1 means the real size follows as 64 bits, making the header 16 bytes; size 0 means
        // the box reaches to the end of the file.
        if (s == 1) {
            in.read(reinterpret_cast<char*>(h + 8), 8);
            s = 0;
            for (int i = 8; i < 16; ++i) s = (s << 8) | h[i];
            b.size = s;
            b.headerSize = 16;
        } else if (s == 0) {
            b.size = size - pos;
        }
        boxes.push_back(b);
        // A box smaller than its own header is listed but ends the walk; a 64-bit size of 0 would
        // otherwise keep pos in place forever.
        if (b.size < 8) break;
        pos += b.size;
    }
    return boxes;
}

// Returns the first box of that type with its header, or an empty vector if there is none.
std::vector<uint8_t> ReadTopBox(const std::string& path, const std::string& type) {
    for (const TopBox& b : TopBoxes(path)) {
        if (b.type == type) {
            std::vector<uint8_t> bytes(static_cast<size_t>(b.size));
            std::ifstream in(path, std::ios::binary);
            in.seekg(static_cast<std::streamoff>(b.offset));
            in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            return bytes;
        }
    }
    return {};
}

// A plain byte search at any depth, with no parsing, so the text would also match inside a box's
// payload.
bool Contains(const std::vector<uint8_t>& bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// Reading from standard input keeps the file name out of md5sum's output, so results for different
// paths can be compared.
std::string FileMd5(const std::string& path) { return Shell("md5sum < '" + path + "'"); }

// A missing file gives 0, just like an empty one.
uint64_t FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

}  // namespace muxtest
