// libfaac-shaped AAC-LC encoder over libavcodec's native "aac" encoder.

#include "platform/aacenc/FaacEnc.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

namespace {

// Counts one channel only: a full stereo call to faacEncEncode therefore carries 2048 interleaved
// samples.
constexpr unsigned kFrameSamples = 1024;  // per channel, AAC-LC
constexpr unsigned kAdtsHeaderBytes = 7;
// Largest raw frame AAC allows: 6144 bits per channel.
constexpr unsigned kMaxRawBytesPerChannel = 6144 / 8;
constexpr unsigned long kDefaultBitRatePerChannel = 64000;
constexpr unsigned kMaxChannels = 6;

char kName[] = "lumora-aacenc";
char kCopyright[] = "";

// State behind one faacEncHandle. The configuration, rate, channel count and fastCoding outlive a
// reopen; the codec objects, the pending frames and the two stream flags belong to one opening and
// are reset by CloseCodec.
struct Encoder {
    faacEncConfiguration config;
    unsigned long sampleRate = 0;
    unsigned channels = 0;
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    uint8_t asc[2] = {0, 0};  // AudioSpecificConfig of the open encoder
    // Set by the first call without samples; from then on new input is refused until the codec is
    // reopened.
    bool flushing = false;
    // Set when draining or starting the flush fails; faacEncEncode then returns -1 until
    // CloseCodec clears it.
    bool failed = false;
    // Kept outside config so that faacEncSetConfiguration, which overwrites config as a whole,
    // does not lose it.
    bool fastCoding = false;
    std::deque<std::vector<uint8_t>> pending;  // raw frames not yet handed out

    ~Encoder() { CloseCodec(); }

    // The libavcodec free functions accept null and set the pointers to null, so this can run
    // before the first opening and again in the destructor. Frames in pending that were not
    // fetched are lost.
    void CloseCodec() {
        avcodec_free_context(&context);
        av_frame_free(&frame);
        av_packet_free(&packet);
        pending.clear();
        flushing = false;
        failed = false;
    }

    // (Re)opens the libavcodec encoder with the configuration.
    bool OpenCodec() {
        CloseCodec();
        const AVCodec* codec = avcodec_find_encoder_by_name("aac");
        if (!codec) return false;
        context = avcodec_alloc_context3(codec);
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        // A failed opening returns with its partial allocations still held; the next CloseCodec or
        // the destructor releases them.
        if (!context || !frame || !packet) return false;

        context->sample_fmt = AV_SAMPLE_FMT_FLTP;
        context->sample_rate = static_cast<int>(sampleRate);
        av_channel_layout_default(&context->ch_layout, static_cast<int>(channels));
        context->profile = FF_PROFILE_AAC_LOW;
        // The configured rate is per channel while libavcodec wants the total: 64000 with two
        // channels becomes 128000. Zero selects the default.
        const unsigned long perChannel = config.bitRate ? config.bitRate : kDefaultBitRatePerChannel;
        context->bit_rate = static_cast<int64_t>(perChannel) * channels;
        // A bandWidth of 0 leaves the choice of cutoff to libavcodec.
        context->cutoff = static_cast<int>(config.bandWidth);
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;  // for the AudioSpecificConfig
        av_opt_set_int(context->priv_data, "aac_tns", config.useTns ? 1 : 0, 0);
        // The value -1 lets the encoder decide on mid/side coding by itself, while 0 turns it off.
        av_opt_set_int(context->priv_data, "aac_ms", config.allowMidside ? -1 : 0, 0);
        // libfaac codes a channel pair as mid/side or left/right, never as
        // intensity stereo; without that search a stereo frame also costs
        // the encoder less.
        av_opt_set_int(context->priv_data, "aac_is", 0, 0);
        if (fastCoding) av_opt_set(context->priv_data, "aac_coder", "fast", 0);
        if (avcodec_open2(context, codec, nullptr) < 0) return false;
        // The rest of the code counts on 1024-sample frames and on two bytes of
        // AudioSpecificConfig, so an encoder that offers anything else is treated as a failed
        // opening.
        if (context->frame_size != static_cast<int>(kFrameSamples) || !context->extradata ||
            context->extradata_size < 2) {
            return false;
        }
        // The extradata goes on with the explicit "no SBR" extension; the
        // AudioSpecificConfig proper is its first two bytes.
        asc[0] = context->extradata[0];
        asc[1] = context->extradata[1];

        return true;
    }

    // Moves every packet the encoder has ready to pending; false on failure.
    bool Collect() {
        // EAGAIN means the encoder wants more input and EOF that the flush is complete; both end
        // the loop normally. Draining fully after each send also keeps the encoder ready to accept
        // the next frame.
        for (;;) {
            const int result = avcodec_receive_packet(context, packet);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
            if (result < 0) return false;
            pending.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
    }

    // Turns interleaved 16-bit samples into the planar floats the encoder takes. With two
    // channels, sample i of channel 1 comes from samples[i * 2 + 1], and 16384 becomes 0.5.
    // perChannel may be below 1024 for the last frame of a stream.
    bool Send(const int16_t* samples, unsigned perChannel) {
        // av_frame_unref clears the format too: set it for every frame.
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = context->sample_rate;
        frame->nb_samples = static_cast<int>(perChannel);
        if (av_channel_layout_copy(&frame->ch_layout, &context->ch_layout) < 0 ||
            av_frame_get_buffer(frame, 0) < 0) {
            av_frame_unref(frame);
            return false;
        }
        for (unsigned c = 0; c < channels; ++c) {
            float* plane = reinterpret_cast<float*>(frame->extended_data[c]);
            for (unsigned i = 0; i < perChannel; ++i) plane[i] = samples[i * channels + c] / 32768.0f;
        }
        const int result = avcodec_send_frame(context, frame);
        av_frame_unref(frame);
        return result >= 0;
    }

    // Builds the 7-byte ADTS header from the AudioSpecificConfig, so it matches the codec as
    // opened. For bytes 0x12 0x10 the object type is 2, giving profile 1, rate index 4 and channel
    // configuration 2. frameBytes must include the header itself.
    void WriteAdtsHeader(uint8_t* out, unsigned frameBytes) const {
        const unsigned profile = (asc[0] >> 3) - 1;  // object type - 1
        const unsigned rateIndex = ((asc[0] & 7u) << 1) | (asc[1] >> 7);
        const unsigned channelConfig = (asc[1] >> 3) & 0xFu;
        out[0] = 0xFF;
        // The lowest bit says that no CRC follows, which is what keeps the header at 7 bytes.
        out[1] = static_cast<uint8_t>(0xF0 | (config.mpegVersion == MPEG2 ? 0x08 : 0) | 0x01);
        out[2] = static_cast<uint8_t>((profile & 3u) << 6 | rateIndex << 2 | (channelConfig >> 2 & 1u));
        out[3] = static_cast<uint8_t>((channelConfig & 3u) << 6 | (frameBytes >> 11 & 3u));
        // The 13-bit length is spread over three bytes. For 405 the top two bits are 0, this byte
        // is 50, and the remaining 5 goes into the high bits of the next, making it 0xBF.
        out[4] = static_cast<uint8_t>(frameBytes >> 3 & 0xFFu);
        out[5] = static_cast<uint8_t>((frameBytes & 7u) << 5 | 0x1F);  // buffer fullness 0x7FF: variable
        out[6] = 0xFC;                                                 // one raw data block
    }
};

bool SupportedRate(unsigned long rate) {
    static const unsigned long kRates[] = {96000, 88200, 64000, 48000, 44100, 32000,
                                           24000, 22050, 16000, 12000, 11025, 8000};
    for (unsigned long r : kRates) {
        if (r == rate) return true;
    }
    return false;
}

// Fields not assigned here stay zero from the memset. An outputFormat of 1 means each frame gets
// an ADTS header; 0 gives raw frames.
void DefaultConfiguration(faacEncConfiguration* config) {
    std::memset(config, 0, sizeof *config);
    config->version = FAAC_CFG_VERSION;
    config->name = kName;
    config->copyright = kCopyright;
    config->mpegVersion = MPEG4;
    config->aacObjectType = LOW;
    config->allowMidside = 1;
    config->useLfe = 0;
    config->useTns = 0;
    config->bitRate = kDefaultBitRatePerChannel;
    config->bandWidth = 0;
    config->quantqual = 100;
    config->outputFormat = 1;
    config->inputFormat = FAAC_INPUT_16BIT;
    config->shortctl = SHORTCTL_NORMAL;
}

Encoder* FromHandle(faacEncHandle handle) { return static_cast<Encoder*>(handle); }

}  // namespace

faacEncHandle faacEncOpen(unsigned long sampleRate, unsigned int numChannels, unsigned long* inputSamples,
                          unsigned long* maxOutputBytes) {
    // Rate and channel count are fixed here for the life of the handle; later configuration calls
    // reopen the codec with the same two values.
    if (!SupportedRate(sampleRate) || numChannels < 1 || numChannels > kMaxChannels) return nullptr;
    Encoder* encoder = new (std::nothrow) Encoder;
    if (!encoder) return nullptr;
    DefaultConfiguration(&encoder->config);
    encoder->sampleRate = sampleRate;
    encoder->channels = numChannels;
    if (!encoder->OpenCodec()) {
        delete encoder;
        return nullptr;
    }
    if (inputSamples) *inputSamples = kFrameSamples * numChannels;
    // The bound covers one frame with its header: for stereo 768 * 2 + 7 = 1543 bytes.
    if (maxOutputBytes) *maxOutputBytes = kMaxRawBytesPerChannel * numChannels + kAdtsHeaderBytes;
    return encoder;
}

faacEncConfigurationPtr faacEncGetCurrentConfiguration(faacEncHandle hEncoder) {
    Encoder* encoder = FromHandle(hEncoder);
    // Points at the encoder's own configuration, valid until faacEncClose. Codec settings edited
    // through it take effect at the next reopening, but outputFormat and mpegVersion are read
    // while frames are written.
    return encoder ? &encoder->config : nullptr;
}

int faacEncSetConfiguration(faacEncHandle hEncoder, faacEncConfigurationPtr config) {
    Encoder* encoder = FromHandle(hEncoder);
    if (!encoder || !config) return 0;
    if (config->aacObjectType != LOW || config->inputFormat != FAAC_INPUT_16BIT ||
        config->shortctl != SHORTCTL_NORMAL || (config->mpegVersion != MPEG4 && config->mpegVersion != MPEG2) ||
        config->outputFormat > 1) {
        return 0;
    }
    // The caller may pass back the pointer from faacEncGetCurrentConfiguration after editing in
    // place, in which case there is nothing to copy.
    if (config != &encoder->config) encoder->config = *config;
    encoder->config.version = FAAC_CFG_VERSION;
    encoder->config.name = kName;
    encoder->config.copyright = kCopyright;
    // Reopening starts a new stream and discards pending frames, so configure before the first
    // encode call.
    return encoder->OpenCodec() ? 1 : 0;
}

int faacEncSetFastCoding(faacEncHandle hEncoder, int fast) {
    Encoder* encoder = FromHandle(hEncoder);
    if (!encoder) return 0;
    // Takes effect only through the reopening below, which discards pending frames as
    // faacEncSetConfiguration does.
    encoder->fastCoding = fast != 0;
    return encoder->OpenCodec() ? 1 : 0;
}

int faacEncGetDecoderSpecificInfo(faacEncHandle hEncoder, unsigned char** ppBuffer,
                                  unsigned long* pSizeOfDecoderSpecificInfo) {
    Encoder* encoder = FromHandle(hEncoder);
    if (!encoder || !ppBuffer || !pSizeOfDecoderSpecificInfo || !encoder->context) return -1;
    if (encoder->config.mpegVersion == MPEG2) return -2;
    // Ownership passes to the caller, who releases the two bytes with free().
    unsigned char* buffer = static_cast<unsigned char*>(std::malloc(2));
    if (!buffer) return -1;
    buffer[0] = encoder->asc[0];
    buffer[1] = encoder->asc[1];
    *ppBuffer = buffer;
    *pSizeOfDecoderSpecificInfo = 2;
    return 0;
}

// Feeds at most one frame and hands out at most one. samplesInput counts all channels together,
// and the buffer is read as 16-bit samples despite its type. Zero samples begin or continue the
// flush: repeat such calls until 0 comes back.
int faacEncEncode(faacEncHandle hEncoder, int32_t* inputBuffer, unsigned int samplesInput,
                  unsigned char* outputBuffer, unsigned int bufferSize) {
    Encoder* encoder = FromHandle(hEncoder);
    if (!encoder || !outputBuffer || !encoder->context || encoder->failed) return -1;
    if (samplesInput > 0) {
        if (!inputBuffer || encoder->flushing || samplesInput % encoder->channels != 0 ||
            samplesInput > kFrameSamples * encoder->channels) {
            return -1;
        }
        if (!encoder->Send(reinterpret_cast<const int16_t*>(inputBuffer), samplesInput / encoder->channels)) {
            return -1;
        }
    } else if (!encoder->flushing) {
        encoder->flushing = true;
        // A null frame tells libavcodec that the input has ended. The flushing flag makes sure it
        // is sent once, while later calls only fetch what remains.
        if (avcodec_send_frame(encoder->context, nullptr) < 0) {
            encoder->failed = true;
            return -1;
        }
    }
    if (!encoder->Collect()) {
        encoder->failed = true;
        return -1;
    }
    // During encoding 0 means that no frame is ready yet; while flushing it means that the stream
    // is finished.
    if (encoder->pending.empty()) return 0;

    const std::vector<uint8_t>& raw = encoder->pending.front();
    const unsigned header = encoder->config.outputFormat == 1 ? kAdtsHeaderBytes : 0;
    const unsigned total = header + static_cast<unsigned>(raw.size());
    if (total > bufferSize) return -1;  // the frame stays for a larger buffer
    if (header) encoder->WriteAdtsHeader(outputBuffer, total);
    std::memcpy(outputBuffer + header, raw.data(), raw.size());
    // raw refers to the front element, so the frame may be removed only after its bytes are copied
    // out.
    encoder->pending.pop_front();
    return static_cast<int>(total);
}

int faacEncClose(faacEncHandle hEncoder) {
    // Deleting a null handle does nothing; otherwise the destructor closes the codec and drops
    // frames not yet fetched.
    delete FromHandle(hEncoder);
    return 0;
}
