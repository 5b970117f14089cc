// The libfaac-shaped AAC encoder: open, configuration, decoder-specific info,
// ADTS framing, and the sound read back by libavcodec's decoder and ffprobe.

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/record/AacEncoderSetup.h"
#include "platform/aacenc/FaacEnc.h"
#include "tests/codec/CodecTestUtil.h"

namespace {

// Drives an AAC encoder through its faac-style C interface and checks what comes back, down to the
// decoded sound. Sine blocks of 1024 samples per channel go in, and each returned frame has its
// ADTS header parsed and cut off. The bare payloads are decoded by libavcodec with the encoder's
// decoder info as extradata, then measured for pitch and level, while the frames with headers go
// to ffprobe and ffmpeg as one stream. Calls with null input must follow the last block, because
// the encoder holds frames back. Other tests cover opening, refused settings and null handles.
std::vector<uint8_t> DecoderInfo(faacEncHandle handle) {
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    if (faacEncGetDecoderSpecificInfo(handle, &buffer, &length) != 0) return {};
    std::vector<uint8_t> info(buffer, buffer + length);
    std::free(buffer);
    return info;
}

// Fields of the seven-byte header that has no CRC. frameLength counts the header as well as the
// payload.
struct Adts {
    bool sync;
    int id;
    int layer;
    int protectionAbsent;
    int profile;
    int rateIndex;
    int channelConfig;
    int frameLength;
    int rawBlocks;
};

// Reads h[0] to h[6] without a length, so the caller must provide seven readable bytes.
Adts ParseAdts(const uint8_t* h) {
    Adts a;
    // The sync word is twelve bits: the whole first byte and the upper half of the second.
    a.sync = h[0] == 0xFF && (h[1] & 0xF0) == 0xF0;
    a.id = (h[1] >> 3) & 1;
    a.layer = (h[1] >> 1) & 3;
    a.protectionAbsent = h[1] & 1;
    // ADTS stores the object type minus one, so AAC-LC, type 2, reads as 1.
    a.profile = h[2] >> 6;
    a.rateIndex = (h[2] >> 2) & 0xF;
    // The three bits straddle two bytes. For stereo the low bit of h[2] is 0 and the top two bits
    // of h[3] are 2, giving 2.
    a.channelConfig = ((h[2] & 1) << 2) | (h[3] >> 6);
    // Thirteen bits spread as 2, 8 and 3. A length of 300 has 0 in h[3], 37 in h[4] and 4 in the
    // top of h[5]: 37 * 8 + 4 = 300.
    a.frameLength = ((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5);
    // Also stored minus one: 0 means a single AAC frame behind the header.
    a.rawBlocks = h[6] & 3;
    return a;
}

// Decodes raw AAC frames with the AudioSpecificConfig as extradata; planar
// float samples per channel.
std::vector<std::vector<float>> DecodeRaw(const std::vector<uint8_t>& asc,
                                          const std::vector<std::vector<uint8_t>>& frames, int* channels,
                                          int* rate) {
    std::vector<std::vector<float>> pcm;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    // The context frees its extradata, so this has to come from the av_malloc family. The zeroed
    // padding is there because libavcodec's bit readers may read past the end.
    ctx->extradata = static_cast<uint8_t*>(av_mallocz(asc.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(ctx->extradata, asc.data(), asc.size());
    ctx->extradata_size = static_cast<int>(asc.size());
    // On failure the result is empty and *channels and *rate stay as the caller set them.
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return pcm;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (const std::vector<uint8_t>& raw : frames) {
        av_new_packet(packet, static_cast<int>(raw.size()));
        std::memcpy(packet->data, raw.data(), raw.size());
        avcodec_send_packet(ctx, packet);
        av_packet_unref(packet);
        // One packet may yield no frame or several, so the decoder is drained until it asks for
        // more input.
        while (avcodec_receive_frame(ctx, frame) == 0) {
            const int ch = frame->ch_layout.nb_channels;
            pcm.resize(static_cast<size_t>(ch));
            for (int c = 0; c < ch; ++c) {
                // The AAC decoder gives planar float, one plane per channel. Interleaved or
                // integer output would make this cast wrong.
                const float* data = reinterpret_cast<const float*>(frame->extended_data[c]);
                pcm[static_cast<size_t>(c)].insert(pcm[static_cast<size_t>(c)].end(), data, data + frame->nb_samples);
            }
            av_frame_unref(frame);
        }
    }
    *channels = ctx->ch_layout.nb_channels;
    *rate = ctx->sample_rate;
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    return pcm;
}

// Frequency by rising zero crossings and RMS (full scale 1.0) of a stretch.
void Measure(const std::vector<float>& s, size_t from, size_t count, int rate, double* frequency, double* rms) {
    // The stretch from + count must lie within s. With count equal to rate the stretch is one
    // second, so 1000 rising crossings read as 1000 Hz.
    int crossings = 0;
    double sum = 0.0;
    for (size_t i = from; i < from + count; ++i) {
        sum += static_cast<double>(s[i]) * s[i];
        // The first sample has no predecessor inside the stretch; the test on i also keeps i - 1
        // from wrapping when from is 0.
        if (i > from && s[i - 1] < 0.0f && s[i] >= 0.0f) ++crossings;
    }
    *frequency = crossings * static_cast<double>(rate) / static_cast<double>(count);
    *rms = std::sqrt(sum / static_cast<double>(count));
}

}  // namespace

TEST(AacEncOpen, FormatsAndDecoderInfo) {
    struct Case {
        unsigned long rate;
        unsigned channels;
        // The two bytes hold 5 bits of object type, 4 of rate index and 4 of channels. 0x11 0x88
        // is 00010 0011 0001 000: type 2, index 3 (48000 Hz), one channel.
        uint8_t asc0;
        uint8_t asc1;
    };
    // LC, the rate's index, the channel configuration.
    const Case cases[] = {
        {48000, 1, 0x11, 0x88}, {48000, 2, 0x11, 0x90}, {44100, 2, 0x12, 0x10},
        {32000, 1, 0x12, 0x88}, {16000, 1, 0x14, 0x08}, {8000, 2, 0x15, 0x90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        SCOPED_TRACE(c.channels);
        unsigned long inputSamples = 0;
        unsigned long maxOutput = 0;
        faacEncHandle handle = OpenRecorderAacEncoder(c.rate, c.channels, &inputSamples, &maxOutput);
        ASSERT_NE(handle, nullptr);
        // The count covers all channels together: 1024 for mono, 2048 for stereo.
        EXPECT_EQ(inputSamples, 1024u * c.channels);
        // AAC allows 6144 bits, or 768 bytes, per channel and frame; 7 more are for the ADTS
        // header. Stereo therefore needs at least 1543.
        EXPECT_GE(maxOutput, 768u * c.channels + 7);
        EXPECT_EQ(DecoderInfo(handle), (std::vector<uint8_t>{c.asc0, c.asc1}));
        faacEncClose(handle);
    }

    unsigned long inputSamples = 0;
    unsigned long maxOutput = 0;
    // 47000 Hz has no index in the AAC rate table. A refused open returns null, so there is
    // nothing to close.
    EXPECT_EQ(faacEncOpen(47000, 1, &inputSamples, &maxOutput), nullptr);
    EXPECT_EQ(faacEncOpen(48000, 0, &inputSamples, &maxOutput), nullptr);
    EXPECT_EQ(faacEncOpen(48000, 7, &inputSamples, &maxOutput), nullptr);
}

TEST(AacEncConfiguration, DefaultsAndRefusals) {
    unsigned long inputSamples = 0;
    unsigned long maxOutput = 0;
    // Opened without the recorder's helper, so that the encoder's own defaults are seen.
    faacEncHandle handle = faacEncOpen(48000, 1, &inputSamples, &maxOutput);
    ASSERT_NE(handle, nullptr);
    faacEncConfigurationPtr config = faacEncGetCurrentConfiguration(handle);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->mpegVersion, static_cast<unsigned>(MPEG4));
    EXPECT_EQ(config->aacObjectType, static_cast<unsigned>(LOW));
    EXPECT_EQ(config->outputFormat, 1u);
    EXPECT_EQ(config->inputFormat, static_cast<unsigned>(FAAC_INPUT_16BIT));

    // Every attempt starts from a fresh copy and changes one field, so a result of 0, refused, can
    // be pinned on that field.
    faacEncConfiguration copy = *config;
    copy.aacObjectType = LTP;
    EXPECT_EQ(faacEncSetConfiguration(handle, &copy), 0);
    copy = *config;
    copy.inputFormat = FAAC_INPUT_FLOAT;
    EXPECT_EQ(faacEncSetConfiguration(handle, &copy), 0);
    copy = *config;
    copy.shortctl = SHORTCTL_NOSHORT;
    EXPECT_EQ(faacEncSetConfiguration(handle, &copy), 0);

    // MPEG-2 AAC has no AudioSpecificConfig.
    copy = *config;
    copy.mpegVersion = MPEG2;
    EXPECT_EQ(faacEncSetConfiguration(handle, &copy), 1);
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    // The MPEG-2 setting itself is accepted; only the request for decoder info fails, with a code
    // distinct from that for a null handle.
    EXPECT_EQ(faacEncGetDecoderSpecificInfo(handle, &buffer, &length), -2);
    EXPECT_EQ(faacEncGetDecoderSpecificInfo(nullptr, &buffer, &length), -1);

    // Twice the 1024 samples a mono frame takes. The int32_t cast only suits the parameter type;
    // the samples remain 16-bit.
    std::vector<int16_t> samples(2048, 0);
    std::vector<uint8_t> out(4096);
    EXPECT_EQ(faacEncEncode(handle, reinterpret_cast<int32_t*>(samples.data()), 2048, out.data(), 4096), -1)
        << "more than one frame of input";
    EXPECT_EQ(faacEncEncode(nullptr, reinterpret_cast<int32_t*>(samples.data()), 1024, out.data(), 4096), -1);
    EXPECT_EQ(faacEncGetCurrentConfiguration(nullptr), nullptr);
    faacEncClose(handle);
    faacEncClose(nullptr);
}

// Frames as the encoder thread makes them, checked header by header and then
// decoded: mono and stereo come back at their frequencies and level, and the
// ADTS stream is read by ffprobe as AAC-LC.
TEST(AacEncEncode, AdtsFramesDecodeToTheSine) {
    struct Case {
        unsigned channels;
        std::vector<double> frequencies;
    };
    // Different pitches per stereo channel make swapped or mixed channels show up in the
    // measurement.
    const Case cases[] = {{1, {1000.0}}, {2, {1000.0, 500.0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        const int rate = 48000;
        unsigned long inputSamples = 0;
        unsigned long maxOutput = 0;
        faacEncHandle handle = OpenRecorderAacEncoder(rate, c.channels, &inputSamples, &maxOutput);
        ASSERT_NE(handle, nullptr);
        const std::vector<uint8_t> asc = DecoderInfo(handle);

        std::vector<std::vector<uint8_t>> raw;
        std::vector<uint8_t> adtsStream;
        std::vector<uint8_t> out(96000);
        const int frames = 94;  // about 2 s
        int emptyCalls = 0;
        // Reads the shared out buffer, so it must run before the next encode call overwrites it. A
        // failed ASSERT leaves only this lambda, not the test.
        auto take = [&](int bytes, bool flushing) {
            ASSERT_GE(bytes, 0);
            if (bytes == 0) {
                if (!flushing) ++emptyCalls;
                return;
            }
            ASSERT_LE(static_cast<unsigned long>(bytes), maxOutput);
            const Adts a = ParseAdts(out.data());
            EXPECT_TRUE(a.sync);
            EXPECT_EQ(a.id, 0);  // MPEG-4
            EXPECT_EQ(a.layer, 0);
            EXPECT_EQ(a.protectionAbsent, 1);
            EXPECT_EQ(a.profile, 1);  // LC
            EXPECT_EQ(a.rateIndex, 3);
            EXPECT_EQ(a.channelConfig, static_cast<int>(c.channels));
            EXPECT_EQ(a.frameLength, bytes);
            EXPECT_EQ(a.rawBlocks, 0);
            // The payload starts at byte 7 only because there is no CRC, as checked above.
            raw.emplace_back(out.begin() + 7, out.begin() + bytes);
            adtsStream.insert(adtsStream.end(), out.begin(), out.begin() + bytes);
        };
        for (int i = 0; i < frames; ++i) {
            std::vector<int16_t> pcm = codectest::Sine(rate, c.frequencies, i * 1024LL, 1024);
            take(faacEncEncode(handle, reinterpret_cast<int32_t*>(pcm.data()),
                               static_cast<unsigned>(inputSamples), out.data(), static_cast<unsigned>(out.size())),
                 false);
        }
        EXPECT_LE(emptyCalls, 2) << "encoder delay";
        EXPECT_GE(static_cast<int>(raw.size()), frames - 2);
        // A too small buffer refuses the frame and keeps it for the next call.
        std::vector<int16_t> pcm = codectest::Sine(rate, c.frequencies, frames * 1024LL, 1024);
        // Called without take, since -1 is the expected answer here.
        EXPECT_EQ(faacEncEncode(handle, reinterpret_cast<int32_t*>(pcm.data()), static_cast<unsigned>(inputSamples),
                                out.data(), 8),
                  -1);
        for (int flush = 0; flush < 8; ++flush) {
            take(faacEncEncode(handle, nullptr, 0, out.data(), static_cast<unsigned>(out.size())), true);
        }
        // 95 blocks have gone in, 94 from the loop and the refused one, so at least 95 frames are
        // due.
        EXPECT_GE(static_cast<int>(raw.size()), frames + 1) << "the flush gives the delayed frames";
        faacEncClose(handle);

        int channels = 0;
        int decodedRate = 0;
        std::vector<std::vector<float>> decoded = DecodeRaw(asc, raw, &channels, &decodedRate);
        ASSERT_EQ(channels, static_cast<int>(c.channels));
        EXPECT_EQ(decodedRate, rate);
        for (unsigned ch = 0; ch < c.channels; ++ch) {
            ASSERT_GE(decoded[ch].size(), static_cast<size_t>(rate));
            double frequency = 0.0;
            double rms = 0.0;
            // Starting at sample 4096 leaves out four frames, so that silence from the encoder
            // delay does not lower the level.
            Measure(decoded[ch], 4096, static_cast<size_t>(rate), rate, &frequency, &rms);
            EXPECT_NEAR(frequency, c.frequencies[ch], 5.0) << "channel " << ch;
            // A sine of amplitude 0.5 has an RMS of about 0.354.
            EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), 0.05) << "channel " << ch;
        }

        const std::string path = codectest::TestDir() + "/sine" + std::to_string(c.channels) + ".aac";
        codectest::WriteFile(path, adtsStream);
        const std::string probe = codectest::Shell(
            "ffprobe -v error -show_entries stream=codec_name,profile,sample_rate,channels -of compact=p=0 '" +
            path + "'");
        EXPECT_NE(probe.find("codec_name=aac"), std::string::npos) << probe;
        EXPECT_NE(probe.find("profile=LC"), std::string::npos) << probe;
        EXPECT_NE(probe.find("sample_rate=48000"), std::string::npos) << probe;
        EXPECT_NE(probe.find("channels=" + std::to_string(c.channels)), std::string::npos) << probe;
        int rc = 0;
        // ffmpeg can report damaged frames and still exit with 0, so both its output and its exit
        // code are checked.
        const std::string errors = codectest::Shell("ffmpeg -v error -i '" + path + "' -f null -", &rc);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(errors, "");
    }
}
