#include "app/clip/ClipAudioReencoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <cstring>

#include "app/core/Log.h"
#include "platform/aacenc/FaacEnc.h"

void AdjustVolume(uint8_t* buffer, int byteCount, double factor) {
    if (!buffer) return;
    for (int i = 0; i + 1 < byteCount; i += 2) {
        const int16_t s = static_cast<int16_t>(buffer[i] | (buffer[i + 1] << 8));
        double v = std::trunc(s * factor);
        if (v > 32767) v = 32767;
        if (v < -32768) v = -32768;
        const auto out = static_cast<uint16_t>(static_cast<int16_t>(v));
        buffer[i] = static_cast<uint8_t>(out & 0xFF);
        buffer[i + 1] = static_cast<uint8_t>(out >> 8);
    }
}

CClipAudioReencoder::~CClipAudioReencoder() { Close(); }

bool CClipAudioReencoder::Open(int sampleRate, int channels, int volumePercent) {
    Close();
    if (sampleRate <= 0 || channels <= 0) return false;
    m_sampleRate = sampleRate;
    m_outChannels = channels == 1 ? 1 : 2;
    m_factor = volumePercent / 100.0;

    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    if (!codec) {
        LogError("lumo > CMp4FileClip::Execute() avcodec_find_encoder error");
        return false;
    }
    m_decoder = avcodec_alloc_context3(codec);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_decoder || !m_frame || !m_packet) {
        LogError("lumo > CMp4FileClip::Execute() vcodec_alloc_context3 error");
        Close();
        return false;
    }
    m_decoder->sample_rate = sampleRate;
    av_channel_layout_default(&m_decoder->ch_layout, channels);
    if (avcodec_open2(m_decoder, codec, nullptr) < 0) {
        LogError("lumo > CMp4FileClip::Execute() can't open codec");
        Close();
        return false;
    }

    unsigned long inputSamples = 0, maxOutput = 0;
    faacEncHandle encoder = faacEncOpen(static_cast<unsigned long>(sampleRate), static_cast<unsigned>(m_outChannels),
                                        &inputSamples, &maxOutput);
    if (!encoder) {
        LogError("lumo > CMp4FileClip::Execute() 打开faac编码器引擎失败!\n");
        Close();
        return false;
    }
    m_encoder = encoder;
    faacEncConfigurationPtr config = faacEncGetCurrentConfiguration(encoder);
    config->aacObjectType = LOW;
    config->allowMidside = 0;
    config->useLfe = 0;
    config->useTns = 1;
    config->bitRate = 48000;
    config->bandWidth = 32000;
    config->quantqual = 100;
    config->outputFormat = 1;
    config->inputFormat = FAAC_INPUT_16BIT;
    config->shortctl = SHORTCTL_NORMAL;
    if (!faacEncSetConfiguration(encoder, config) ||
        inputSamples != static_cast<unsigned long>(kFrameSamples * m_outChannels)) {
        LogError("lumo > CMp4FileClip::Execute() faacEncSetConfiguration failed");
        Close();
        return false;
    }
    m_encoded.resize(maxOutput);
    m_tags.assign(1, false);
    m_nextIndex = 0;
    return true;
}

void CClipAudioReencoder::Close() {
    avcodec_free_context(&m_decoder);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    swr_free(&m_swr);
    if (m_encoder) faacEncClose(m_encoder);
    m_encoder = nullptr;
    m_pcm.clear();
    m_tags.clear();
    m_ready.clear();
    m_outChannels = 0;
}

bool CClipAudioReencoder::StartRange(const CMp4Packet* previous) {
    if (!m_decoder) return false;
    avcodec_flush_buffers(m_decoder);
    if (!previous) return true;
    int samples = 0;
    return Decode(*previous, false, &samples);
}

bool CClipAudioReencoder::Push(const CMp4Packet& packet, int* samples) {
    *samples = 0;
    if (!m_decoder || !m_encoder) return false;
    return Decode(packet, true, samples) && EncodeFrames(false);
}

bool CClipAudioReencoder::Decode(const CMp4Packet& packet, bool keep, int* samples) {
    // The parser's frames carry a 7-byte ADTS header; the decoder takes the
    // raw frame with the configuration it finds in the header.
    m_packet->data = packet.data;
    m_packet->size = packet.size;
    int ret = avcodec_send_packet(m_decoder, m_packet);
    m_packet->data = nullptr;
    m_packet->size = 0;
    if (ret < 0) {
        LogError("lumo > CMp4FileClip::Execute() decode error");
        return false;
    }
    for (;;) {
        ret = avcodec_receive_frame(m_decoder, m_frame);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
        if (ret < 0) {
            LogError("lumo > CMp4FileClip::Execute() decode error");
            return false;
        }
        if (!m_swr) {
            AVChannelLayout outLayout;
            av_channel_layout_default(&outLayout, m_outChannels);
            if (swr_alloc_set_opts2(&m_swr, &outLayout, AV_SAMPLE_FMT_S16, m_sampleRate, &m_frame->ch_layout,
                                    static_cast<AVSampleFormat>(m_frame->format), m_frame->sample_rate, 0,
                                    nullptr) < 0 ||
                swr_init(m_swr) < 0) {
                LogError("lumo > CMp4FileClip::Execute() swr_init failed");
                av_frame_unref(m_frame);
                return false;
            }
        }
        const int room = swr_get_out_samples(m_swr, m_frame->nb_samples);
        m_convert.resize(static_cast<size_t>(room > 0 ? room : 0) * m_outChannels + 1);
        uint8_t* out = reinterpret_cast<uint8_t*>(m_convert.data());
        const int n = swr_convert(m_swr, &out, room, const_cast<const uint8_t**>(m_frame->extended_data),
                                  m_frame->nb_samples);
        av_frame_unref(m_frame);
        if (n < 0) {
            LogError("lumo > CMp4FileClip::Execute() swr_convert failed");
            return false;
        }
        if (!keep) continue;
        AdjustVolume(out, n * m_outChannels * 2, m_factor);
        m_pcm.insert(m_pcm.end(), m_convert.begin(), m_convert.begin() + static_cast<ptrdiff_t>(n) * m_outChannels);
        *samples += n;
    }
}

bool CClipAudioReencoder::Collect(int bytes) {
    if (bytes < 0) {
        LogError("lumo > CMp4FileClip::Execute() faacEncEncode failed");
        return false;
    }
    if (bytes == 0) return true;
    const bool keep = !m_tags.empty() && m_tags.front();
    if (!m_tags.empty()) m_tags.pop_front();
    if (keep) {
        Frame f;
        f.index = m_nextIndex++;
        f.adts.assign(m_encoded.begin(), m_encoded.begin() + bytes);
        m_ready.push_back(std::move(f));
    }
    return true;
}

bool CClipAudioReencoder::EncodeFrames(bool flush) {
    const size_t frame = static_cast<size_t>(kFrameSamples) * m_outChannels;
    if (flush && !m_pcm.empty() && m_pcm.size() % frame != 0) m_pcm.resize((m_pcm.size() / frame + 1) * frame, 0);
    size_t used = 0;
    while (m_pcm.size() - used >= frame) {
        m_tags.push_back(true);
        const int bytes = faacEncEncode(m_encoder, reinterpret_cast<int32_t*>(m_pcm.data() + used),
                                        static_cast<unsigned>(frame), m_encoded.data(),
                                        static_cast<unsigned>(m_encoded.size()));
        used += frame;
        if (!Collect(bytes)) return false;
    }
    m_pcm.erase(m_pcm.begin(), m_pcm.begin() + static_cast<ptrdiff_t>(used));
    return true;
}

bool CClipAudioReencoder::Finish() {
    if (!m_encoder) return false;
    if (!EncodeFrames(true)) return false;
    for (int guard = 0; guard < 64; ++guard) {
        const int bytes = faacEncEncode(m_encoder, nullptr, 0, m_encoded.data(), static_cast<unsigned>(m_encoded.size()));
        if (bytes == 0) return true;
        if (!Collect(bytes)) return false;
    }
    return true;
}
