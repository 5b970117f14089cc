#include "LmStreamcam.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <vector>

#include "common/AddressForLog.h"
#include "common/LogFunction.h"
#include "platform/log/PlatformLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

using plat::LogLevel;
using plat::PlatformLog;

namespace {

// Protocols the stream and everything nested in it may use: a playlist or an
// RTSP session can name further addresses, and none of them may be a file,
// a pipe or a concatenation.
constexpr const char* kWhitelist = "rtsp,rtsps,rtmp,rtmps,rtmpt,http,https,tcp,udp,tls,rtp,srtp,httpproxy,crypto";
constexpr const char* kSchemes[] = {"rtsp", "rtmp", "http", "https"};
// An open that gets no answer for this long fails; the owner usually gives up
// sooner. Once open, a stream that delivers nothing for kStallMs is broken.
constexpr int64_t kOpenLimitMs = 20000;
constexpr int64_t kStallMs = 5000;

std::string Scheme(const std::string& url) {
    const size_t colon = url.find("://");
    if (colon == std::string::npos || colon == 0) return {};
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return scheme;
}

std::string PercentEncode(const std::string& text) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// What ends a blocking read: a stop, or the deadline passing.
struct Watch {
    std::atomic<bool>* stop;
    std::atomic<int64_t> deadline;
    void Extend(int64_t ms) { deadline = NowMs() + ms; }
    bool Expired() const { return NowMs() > deadline.load(); }
};

int Interrupted(void* opaque) {
    const Watch* watch = static_cast<const Watch*>(opaque);
    return watch->stop->load() || watch->Expired() ? 1 : 0;
}

struct Decoder {
    AVCodecContext* ctx = nullptr;
    int index = -1;
    ~Decoder() { avcodec_free_context(&ctx); }
    bool Open(AVFormatContext* fmt, AVMediaType type) {
        const AVCodec* codec = nullptr;
        index = av_find_best_stream(fmt, type, -1, -1, &codec, 0);
        if (index < 0 || !codec) return false;
        ctx = avcodec_alloc_context3(codec);
        if (!ctx || avcodec_parameters_to_context(ctx, fmt->streams[index]->codecpar) < 0 ||
            avcodec_open2(ctx, codec, nullptr) < 0) {
            avcodec_free_context(&ctx);
            index = -1;
            return false;
        }
        return true;
    }
};

}  // namespace

CLmStreamcam::CLmStreamcam() = default;

CLmStreamcam::~CLmStreamcam() {
    m_stop = true;
    Join();
}

int CLmStreamcam::SetAudioInfo(int channels, int sampleRate) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (channels < 1 || channels > 2 || sampleRate < 8000 || sampleRate > 192000) return -1;
    m_channels = channels;
    m_sampleRate = sampleRate;
    return 0;
}

int CLmStreamcam::SetICameraSink(LmIPCameraPropSink* sink) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_sink = sink;
    return 0;
}

int CLmStreamcam::SetNeedWH(int width, int height) {
    if (width < 2 || height < 2 || width > 4096 || height > 4096) return -1;
    m_needW = width;
    m_needH = height;
    return 0;
}

int CLmStreamcam::GetStatus(int* status) {
    if (status) *status = m_running.load();
    return 0;
}

int CLmStreamcam::EnableAudio(int enable) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_audio = enable != 0;
    return 0;
}

int CLmStreamcam::EnableTcp(int enable) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_tcp = enable != 0;
    return 0;
}

int CLmStreamcam::SetMyUserName(const char* userName) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_user = userName ? userName : "";
    return 0;
}

int CLmStreamcam::SetMyPassword(const char* password) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_password = password ? password : "";
    return 0;
}

std::string CLmStreamcam::BuildAddress(const std::string& url, const std::string& user, const std::string& password) {
    const std::string scheme = Scheme(url);
    if (std::find(std::begin(kSchemes), std::end(kSchemes), scheme) == std::end(kSchemes)) return {};
    if (user.empty() && password.empty()) return url;
    const size_t hostStart = url.find("://") + 3;
    size_t hostEnd = url.find_first_of("/?#", hostStart);
    if (hostEnd == std::string::npos) hostEnd = url.size();
    std::string host = url.substr(hostStart, hostEnd - hostStart);
    const size_t at = host.rfind('@');
    if (at != std::string::npos) host.erase(0, at + 1);  // the given credentials replace any in the address
    std::string info = PercentEncode(user);
    if (!password.empty()) info += ":" + PercentEncode(password);
    return url.substr(0, hostStart) + info + "@" + host + url.substr(hostEnd);
}

std::string CLmStreamcam::SafeAddress(const std::string& url) { return AddressForLog(url); }

int CLmStreamcam::StartCamera(const char* url, bool useTcp) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_url = url ? url : "";
        m_lastTcp = useTcp;
        m_started = true;
    }
    return StartCamera();
}

int CLmStreamcam::StartCamera() {
    std::string address, safe;
    bool tcp, audio;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_started) return -1;
        address = BuildAddress(m_url, m_user, m_password);
        safe = SafeAddress(m_url);
        tcp = m_tcp && m_lastTcp;
        audio = m_audio;
    }
    m_stop = true;
    Join();
    m_stop = false;
    m_running = 1;
    if (address.empty()) {
        PlatformLog(LogLevel::kError, "lumo - %s() refused address %s: only rtsp, rtmp, http and https are opened",
                    LOG_FN, safe.c_str());
        m_thread = std::thread([this] {
            LmIPCameraPropSink* sink;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                sink = m_sink;
            }
            if (sink) sink->OnStartCamera(kRefused);
            m_running = 0;
        });
        return -1;
    }
    PlatformLog(LogLevel::kInfo, "lumo - %s() open %s over %s", LOG_FN, safe.c_str(), tcp ? "tcp" : "udp");
    m_thread = std::thread(&CLmStreamcam::Run, this, std::move(address), tcp, audio);
    return 0;
}

int CLmStreamcam::StopCamera() {
    m_stop = true;
    return 0;
}

int CLmStreamcam::setSameraState(bool running) {
    if (!running) m_stop = true;
    return 0;
}

void CLmStreamcam::Join() {
    if (m_thread.joinable()) m_thread.join();
}

void CLmStreamcam::Run(std::string address, bool useTcp, bool audio) {
    LmIPCameraPropSink* sink;
    int channels, sampleRate;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        sink = m_sink;
        channels = m_channels;
        sampleRate = m_sampleRate;
    }
    auto startResult = [&](int code) {
        if (sink) sink->OnStartCamera(code);
    };

    AVFormatContext* fmt = avformat_alloc_context();
    fmt->interrupt_callback.callback = Interrupted;
    Watch watch{&m_stop, {0}};
    watch.Extend(kOpenLimitMs);
    fmt->interrupt_callback.opaque = &watch;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", kWhitelist, 0);
    av_dict_set(&options, "rtsp_transport", useTcp ? "tcp" : "udp", 0);
    const int opened = avformat_open_input(&fmt, address.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        if (m_stop) {
            if (sink) sink->OnStopCamera(kOk);
        } else {
            char text[128];
            av_strerror(opened, text, sizeof text);
            PlatformLog(LogLevel::kError, "lumo - %s() open failed: %s", LOG_FN, text);
            startResult(kOpenFailed);
        }
        m_running = 0;
        return;
    }
    startResult(kOk);
    watch.Extend(kOpenLimitMs);

    int code = kOk;
    Decoder video, sound;
    if (avformat_find_stream_info(fmt, nullptr) < 0 || !video.Open(fmt, AVMEDIA_TYPE_VIDEO)) {
        code = m_stop ? kOk : kOpenFailed;
        if (!m_stop) PlatformLog(LogLevel::kError, "lumo - %s() no video stream", LOG_FN);
    }
    if (code == kOk && audio) sound.Open(fmt, AVMEDIA_TYPE_AUDIO);

    const int64_t start = fmt->start_time == AV_NOPTS_VALUE ? 0 : fmt->start_time;
    auto stampOf = [&](const AVFrame* frame, const AVStream* stream) -> uint32_t {
        int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) return 0;
        const int64_t us = av_rescale_q(pts, stream->time_base, AVRational{1, AV_TIME_BASE}) - start;
        return static_cast<uint32_t>(std::max<int64_t>(0, us / 1000));
    };

    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    std::vector<uint8_t> picture, pending;
    uint32_t pendingStamp = 0;
    const int blockBytes = sampleRate / 50 * channels * 2;  // 20 ms
    bool sizeKnown = false;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();

    auto deliverVideo = [&](AVFrame* f) {
        if (!sizeKnown) {
            sizeKnown = true;
            if (sink) sink->OnOriginalWH(f->width, f->height);
        }
        const int w = m_needW, h = m_needH;
        scaler = sws_getCachedContext(scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format), w, h,
                                      AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!scaler) return;
        const int stride = w * 3;
        picture.resize(static_cast<size_t>(stride) * h);
        // Bottom-up: the first row written is the last of the block.
        uint8_t* rows[4] = {picture.data() + static_cast<size_t>(stride) * (h - 1), nullptr, nullptr, nullptr};
        int strides[4] = {-stride, 0, 0, 0};
        sws_scale(scaler, f->data, f->linesize, 0, f->height, rows, strides);
        if (sink) sink->OnVideoFrameData(picture.data(), static_cast<int>(picture.size()), w, h,
                                         stampOf(f, fmt->streams[video.index]));
    };

    auto deliverAudio = [&](AVFrame* f) {
        if (!resampler) {
            AVChannelLayout out;
            av_channel_layout_default(&out, channels);
            if (swr_alloc_set_opts2(&resampler, &out, AV_SAMPLE_FMT_S16, sampleRate, &f->ch_layout,
                                    static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr) < 0 ||
                swr_init(resampler) < 0) {
                swr_free(&resampler);
                return;
            }
        }
        if (pending.empty()) pendingStamp = stampOf(f, fmt->streams[sound.index]);
        const int room = swr_get_out_samples(resampler, f->nb_samples);
        if (room <= 0) return;
        std::vector<uint8_t> out(static_cast<size_t>(room) * channels * 2);
        uint8_t* outData[1] = {out.data()};
        const int got = swr_convert(resampler, outData, room, const_cast<const uint8_t**>(f->extended_data),
                                    f->nb_samples);
        if (got <= 0) return;
        pending.insert(pending.end(), out.begin(), out.begin() + static_cast<size_t>(got) * channels * 2);
        size_t offset = 0;
        while (pending.size() - offset >= static_cast<size_t>(blockBytes)) {
            if (sink) sink->OnAudioFrameData(pending.data() + offset, blockBytes, channels, sampleRate, pendingStamp);
            offset += blockBytes;
            pendingStamp += 20;
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(offset));
    };

    auto drain = [&](Decoder& decoder, const AVPacket* p) {
        if (avcodec_send_packet(decoder.ctx, p) < 0) return;
        while (avcodec_receive_frame(decoder.ctx, frame) == 0) {
            if (&decoder == &video) deliverVideo(frame);
            else deliverAudio(frame);
            av_frame_unref(frame);
        }
    };

    while (code == kOk && !m_stop) {
        watch.Extend(kStallMs);
        const int read = av_read_frame(fmt, packet);
        if (read < 0) {
            if (m_stop) break;
            code = read == AVERROR_EOF ? kEnded : kBroken;
            char text[128];
            av_strerror(read, text, sizeof text);
            PlatformLog(LogLevel::kWarn, "lumo - %s() stream ended: %s", LOG_FN, text);
            break;
        }
        if (packet->stream_index == video.index) drain(video, packet);
        else if (packet->stream_index == sound.index && sound.ctx) drain(sound, packet);
        av_packet_unref(packet);
    }

    av_frame_free(&frame);
    av_packet_free(&packet);
    sws_freeContext(scaler);
    swr_free(&resampler);
    avformat_close_input(&fmt);
    if (sink) sink->OnStopCamera(m_stop ? kOk : code);
    m_running = 0;
}
