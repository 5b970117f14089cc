/*
 * Reads a network camera stream with FFmpeg on a thread of its own and hands decoded pictures and
 * sound to a sink. The setters keep settings under a lock; StartCamera ends the previous run,
 * copies what it needs and starts the thread, where Run opens the input, opens the decoders, loops
 * over packets and closes. The sink hears the outcome on the reader thread: an open that fails
 * gives one call, an open that succeeds gives OnStartCamera and later OnStopCamera. Stopping is
 * only a request, which FFmpeg's blocking calls notice through the interrupt callback.
 */
#include "LmStreamcam.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <chrono>
#include <memory>
#include <vector>

#include "common/AddressForLog.h"
#include "common/AvHandles.h"
#include "common/LogFunction.h"
#include "platform/log/PlatformLog.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

using plat::LogLevel;
using plat::PlatformLog;

namespace {

constexpr const char* kSchemes[] = {"rtsp", "rtmp", "http", "https"};
// An open that gets no answer for this long fails; the owner usually gives up
// sooner. Once open, a stream that delivers nothing for kStallMs is broken.
constexpr int64_t kOpenLimitMs = 20000;
constexpr int64_t kStallMs = 5000;
// Time for telling a server whose certificate fails the check from one that
// cannot be reached, after a failed open.
constexpr int64_t kProbeLimitMs = 5000;


// The cast matters: tolower is undefined for a negative char, which a non-ASCII byte may be.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string SchemeOf(const std::string& url) {
    const size_t colon = url.find(':');
    return colon == std::string::npos ? std::string() : Lower(url.substr(0, colon));
}

// Protocols an address and everything nested in it may use, by the
// address's scheme: a playlist, an HTTP redirect or an RTSP session can name
// further addresses, and none of them may be a file, a pipe or a
// concatenation. TLS is reached only below http(s), where every opener
// checks the peer's certificate; the RTSP and RTMP demuxers open their TLS
// connections without the options that would check it, so their sessions
// stay plain.
const char* WhitelistOf(const std::string& scheme) {
    if (scheme == "rtsp") return "rtp,srtp,udp,tcp";
    if (scheme == "rtmp") return "rtmp,tcp";
    // Reached for http and https alone, since StartCamera refuses other schemes before a run
    // begins.
    return "http,https,tcp,tls,crypto,httpproxy";
}

bool IsOpenedScheme(const std::string& scheme) {
    return std::find(std::begin(kSchemes), std::end(kSchemes), Lower(scheme)) != std::end(kSchemes);
}

using IoOpen = decltype(AVFormatContext::io_open);

// The certificate check of every TLS peer one input reaches: the opener of
// the input and of every address its demuxer opens (a playlist's segments
// and keys) is wrapped so that each open carries the check's options, which
// HTTP hands on to its TLS connections and redirects.
struct Trust {
    std::string caFile;  // empty: the system's certificate authorities
    // The input's own opener, saved before CheckedOpen takes its place.
    IoOpen open = nullptr;
    // Tells OpenInput after a failed open whether a certificate may be the cause.
    std::string failed;  // the last https address that did not open
};

void AddTrustOptions(const Trust& trust, AVDictionary** options) {
    // Flags of 0 replace an entry that is already there, so options passed in by a demuxer cannot
    // switch the check off.
    av_dict_set(options, "tls_verify", "1", 0);
    if (!trust.caFile.empty()) av_dict_set(options, "ca_file", trust.caFile.c_str(), 0);
}

// Stands in for the input's opener and finds its Trust through fmt->opaque, which must therefore
// be set before the first open and stay alive as long as the input.
int CheckedOpen(AVFormatContext* fmt, AVIOContext** pb, const char* url, int flags, AVDictionary** options) {
    Trust* trust = static_cast<Trust*>(fmt->opaque);
    AVDictionary* own = nullptr;
    // A caller without a dictionary gets a local one, so that the check applies there too. Only
    // the local one is freed here; the caller's stays the caller's.
    AVDictionary** used = options ? options : &own;
    AddTrustOptions(*trust, used);
    const int opened = trust->open(fmt, pb, url, flags, used);
    av_dict_free(&own);
    if (opened < 0 && SchemeOf(url) == "https") trust->failed = url;
    return opened;
}

// Keeps letters, digits and four marks and writes other bytes as hex, so that a '@' or ':' in a
// user name or password cannot end the user information early. '@' is 0x40: the high half gives 4,
// the low half 0, hence "%40".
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
    // The steady clock, so that setting the system time neither cuts a deadline short nor prolongs
    // it.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// What ends a blocking read: a stop, or the deadline passing.
struct Watch {
    const Worker* reader = nullptr;  // its stop request
    // Starts in the past: Extend has to run before the first blocking call, or that call is
    // interrupted at once.
    std::atomic<int64_t> deadline{0};
    void Extend(int64_t ms) { deadline = NowMs() + ms; }
    bool Expired() const { return NowMs() > deadline.load(); }
};

// FFmpeg polls this while it blocks; a result other than 0 makes the call give up with an error.
int Interrupted(void* opaque) {
    const Watch* watch = static_cast<const Watch*>(opaque);
    return watch->reader->StopRequested() || watch->Expired() ? 1 : 0;
}

// One stream's decoder. Whether it can be used is told by ctx, which is set only after Open
// succeeded, and not by index alone.
struct Decoder {
    AvCodecPtr ctx;
    int index = -1;
    bool Open(AVFormatContext* fmt, AVMediaType type) {
        const AVCodec* codec = nullptr;
        index = av_find_best_stream(fmt, type, -1, -1, &codec, 0);
        if (index < 0 || !codec) return false;
        ctx.reset(avcodec_alloc_context3(codec));
        // The stream's parameters go in before the codec is opened, as many codecs need the size
        // or header data they hold.
        if (!ctx || avcodec_parameters_to_context(ctx.get(), fmt->streams[index]->codecpar) < 0 ||
            avcodec_open2(ctx.get(), codec, nullptr) < 0) {
            ctx.reset();
            index = -1;
            return false;
        }
        return true;
    }
};

std::string ErrorText(int error) {
    char text[128];
    av_strerror(error, text, sizeof text);
    return text;
}

// A TLS connection to the server of an https address, with or without the
// certificate check; nothing is sent over it.
bool TlsOpens(const std::string& url, const Trust& trust, bool checked, AVIOInterruptCB* interrupt) {
    // Only host and port are used; the other parts get short buffers, as av_url_split cuts what
    // does not fit.
    char proto[16], auth[8], host[256], path[8];
    int port = -1;
    av_url_split(proto, sizeof proto, auth, sizeof auth, host, sizeof host, &port, path, sizeof path, url.c_str());
    if (!*host) return false;
    const std::string hostPart = std::strchr(host, ':') ? "[" + std::string(host) + "]" : std::string(host);
    const std::string tls = "tls://" + hostPart + ":" + std::to_string(port > 0 ? port : 443);
    AVDictionary* options = nullptr;
    if (checked) AddTrustOptions(trust, &options);
    else av_dict_set(&options, "tls_verify", "0", 0);
    AVIOContext* pb = nullptr;
    const int opened = avio_open2(&pb, tls.c_str(), AVIO_FLAG_READ_WRITE, interrupt, &options);
    // Options that were not consumed remain in the dictionary after the open and still have to be
    // freed.
    av_dict_free(&options);
    avio_closep(&pb);
    return opened >= 0;
}

}  // namespace

// One run of the reader thread. The watch outlives the input, whose close may
// still be interrupted.
struct CLmStreamcam::Session {
    // Copied once when the run begins: a sink set later counts from the next start, and this one
    // must stay alive until the run has ended.
    LmIPCameraPropSink* sink = nullptr;
    int channels = 1;
    int sampleRate = 48000;
    int blockBytes = 0;  // 20 ms of output sound
    // Pointers to the owner's atomics, so that a size set during the run applies from the next
    // picture on.
    const std::atomic<int>* needW = nullptr;
    const std::atomic<int>* needH = nullptr;
    // The watch and the trust stand before fmt because members are destroyed in reverse order and
    // the input points at both.
    Watch watch;
    Trust trust;
    AvInputPtr fmt;
    Decoder video, sound;
    int64_t start = 0;  // the stream's start, in AV_TIME_BASE
    AvPacketPtr packet;
    AvFramePtr frame;
    SwsPtr scaler;
    SwrPtr resampler;
    // pending holds converted sound that does not fill a block yet; pendingStamp is the time of
    // its first sample.
    std::vector<uint8_t> picture, pending;
    uint32_t pendingStamp = 0;
    bool sizeKnown = false;

    // Milliseconds since the stream's start. With a time base of 1/90000, pts 180000 is 2000000
    // us; less a start of 500000 that gives 1500. A frame without a time, or from before the
    // start, gets 0, and the 32 bits wrap after about 49 days.
    uint32_t StampOf(const AVFrame* f, const AVStream* stream) const {
        const int64_t pts = f->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) return 0;
        const int64_t us = av_rescale_q(pts, stream->time_base, AVRational{1, AV_TIME_BASE}) - start;
        return static_cast<uint32_t>(std::max<int64_t>(0, us / 1000));
    }

    void DeliverVideo(const AVFrame* f) {
        // The camera's own size is told once per run, ahead of the first picture.
        if (!sizeKnown) {
            sizeKnown = true;
            if (sink) sink->OnOriginalWH(f->width, f->height);
        }
        const int w = *needW, h = *needH;
        // The call takes over the old context and either returns it, when nothing changed, or
        // frees it and makes another. Hence release(): a scaler still owning the old one would
        // free it twice.
        scaler.reset(sws_getCachedContext(scaler.release(), f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                          w, h, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!scaler) return;
        const int stride = w * 3;
        picture.resize(static_cast<size_t>(stride) * h);
        // Bottom-up: the first row written is the last of the block.
        uint8_t* rows[4] = {picture.data() + static_cast<size_t>(stride) * (h - 1), nullptr, nullptr, nullptr};
        // A negative stride walks upwards: for 4 by 3 pixels the stride is 12, and the rows are
        // written at offsets 24, 12 and 0.
        int strides[4] = {-stride, 0, 0, 0};
        sws_scale(scaler.get(), f->data, f->linesize, 0, f->height, rows, strides);
        // The buffer is reused for the next picture, so the pointer holds good only during the
        // call.
        if (sink) sink->OnVideoFrameData(picture.data(), static_cast<int>(picture.size()), w, h,
                                         StampOf(f, fmt->streams[video.index]));
    }

    void DeliverAudio(AVFrame* f) {
        // Made from the first decoded frame, which tells the format of the sound. After a failure
        // the resampler stays empty and the next frame tries again.
        if (!resampler) {
            AVChannelLayout out;
            av_channel_layout_default(&out, channels);
            SwrContext* made = nullptr;
            const int set = swr_alloc_set_opts2(&made, &out, AV_SAMPLE_FMT_S16, sampleRate, &f->ch_layout,
                                                static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
            resampler.reset(made);
            if (set < 0 || swr_init(resampler.get()) < 0) {
                resampler.reset();
                return;
            }
        }
        // A remainder keeps the running stamp, which already belongs to its first sample; a new
        // stamp is taken only when nothing is left over.
        if (pending.empty()) pendingStamp = StampOf(f, fmt->streams[sound.index]);
        // An upper bound per channel that counts what the resampler still holds; the buffer needs
        // two bytes per sample and channel.
        const int room = swr_get_out_samples(resampler.get(), f->nb_samples);
        if (room <= 0) return;
        std::vector<uint8_t> out(static_cast<size_t>(room) * channels * 2);
        uint8_t* outData[1] = {out.data()};
        const int got = swr_convert(resampler.get(), outData, room, const_cast<const uint8_t**>(f->extended_data),
                                    f->nb_samples);
        if (got <= 0) return;
        pending.insert(pending.end(), out.begin(), out.begin() + static_cast<size_t>(got) * channels * 2);
        size_t offset = 0;
        // Sound leaves in whole blocks only. At 48000 Hz mono a block is 1920 bytes, so 1024
        // samples (2048 bytes) give one block and leave 128 bytes for the next frame.
        while (pending.size() - offset >= static_cast<size_t>(blockBytes)) {
            if (sink) sink->OnAudioFrameData(pending.data() + offset, blockBytes, channels, sampleRate, pendingStamp);
            offset += blockBytes;
            pendingStamp += 20;
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(offset));
    }

    // Hands every picture or block the packet completes to the sink.
    void Decode(Decoder& decoder, const AVPacket* p) {
        // A packet the decoder rejects is dropped and the stream goes on.
        if (avcodec_send_packet(decoder.ctx.get(), p) < 0) return;
        // One packet may complete no frame or several. Draining them all also makes room, so that
        // the decoder accepts the next packet.
        while (avcodec_receive_frame(decoder.ctx.get(), frame.get()) == 0) {
            if (&decoder == &video) DeliverVideo(frame.get());
            else DeliverAudio(frame.get());
            av_frame_unref(frame.get());
        }
    }
};

CLmStreamcam::CLmStreamcam() = default;

CLmStreamcam::~CLmStreamcam() {
    // The thread uses this object, its lock included, so it has to end before the members go.
    m_reader.RequestStop();
    m_reader.Join();
}

int CLmStreamcam::SetAudioInfo(int channels, int sampleRate) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Values out of range change nothing. Accepted ones count from the next run, which copies them
    // when it begins.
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
    // The upper limit keeps a picture at 4096 * 4096 * 3 = 50331648 bytes or less, which fits the
    // int passed to the sink.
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
    // A null name clears the stored one.
    m_user = userName ? userName : "";
    return 0;
}

int CLmStreamcam::SetMyPassword(const char* password) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_password = password ? password : "";
    return 0;
}

int CLmStreamcam::SetCaFile(const char* path) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_caFile = path ? path : "";
    return 0;
}

std::string CLmStreamcam::BuildAddress(const std::string& url, const std::string& user, const std::string& password) {
    // Cut where the safe form cuts, so the two never disagree on the user
    // information; the rest stays as typed.
    AddressAuthority authority;
    if (!FindAuthority(url, &authority) || !IsOpenedScheme(url.substr(0, authority.schemeEnd))) return {};
    if (user.empty() && password.empty()) return url;
    // The given credentials replace any in the address.
    std::string info = PercentEncode(user);
    if (!password.empty()) info += ":" + PercentEncode(password);
    return url.substr(0, authority.infoStart) + info + "@" + url.substr(authority.hostStart);
}

std::string CLmStreamcam::SafeAddress(const std::string& url) { return AddressForLog(url); }

int CLmStreamcam::StartCamera(const char* url, bool useTcp) {
    {
        // The lock lives in a block of its own because the StartCamera() called below takes it
        // again.
        std::lock_guard<std::mutex> lock(m_lock);
        m_url = url ? url : "";
        m_lastTcp = useTcp;
        m_started = true;
    }
    return StartCamera();
}

// Opens the remembered address, with the settings as they are now; -1 when no address was ever
// given.
int CLmStreamcam::StartCamera() {
    std::string address, safe;
    bool tcp, audio;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_started) return -1;
        address = BuildAddress(m_url, m_user, m_password);
        safe = SafeAddress(m_url);
        // TCP needs both the general setting and the wish given with the address; otherwise UDP is
        // asked for.
        tcp = m_tcp && m_lastTcp;
        audio = m_audio;
    }
    // Done without the lock: the old thread may be waiting for it in Run, and Join would then
    // never return.
    m_reader.RequestStop();
    m_reader.Join();
    // Set before the thread starts, because the thread clears it: set afterwards, it could
    // overwrite the 0 of a run that ended quickly.
    m_running = 1;
    if (address.empty()) {
        PlatformLog(LogLevel::kError, "lumo - %s() refused address %s: only rtsp, rtmp, http and https are opened",
                    LOG_FN, safe.c_str());
        // A refusal reaches the sink from a thread too, as the other outcomes do; the caller gets
        // -1 besides.
        const bool started = m_reader.Start("streamcam-deny", [this] {
            LmIPCameraPropSink* sink;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                sink = m_sink;
            }
            if (sink) sink->OnStartCamera(kRefused);
            m_running = 0;
        });
        if (!started) m_running = 0;
        return -1;
    }
    PlatformLog(LogLevel::kInfo, "lumo - %s() open %s over %s", LOG_FN, safe.c_str(), tcp ? "tcp" : "udp");
    if (!m_reader.Start("streamcam-read", [this, address = std::move(address), tcp, audio] { Run(address, tcp, audio); })) {
        m_running = 0;
        PlatformLog(LogLevel::kError, "lumo - %s() no reader thread", LOG_FN);
        return -1;
    }
    return 0;
}

int CLmStreamcam::StopCamera() {
    // Does not wait. The thread ends by itself and tells the sink; the next start or the
    // destructor joins it.
    m_reader.RequestStop();
    return 0;
}

int CLmStreamcam::setSameraState(bool running) {
    // Only false has an effect; true starts nothing.
    if (!running) m_reader.RequestStop();
    return 0;
}

void CLmStreamcam::Run(const std::string& address, bool useTcp, bool audio) {
    Session s;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        s.sink = m_sink;
        s.channels = m_channels;
        s.sampleRate = m_sampleRate;
        s.trust.caFile = m_caFile;
    }
    // 20 ms is a fiftieth of a second: 48000 / 50 * 1 * 2 = 1920 bytes. Dividing first keeps whole
    // samples, so 11025 Hz gives 220 per channel.
    s.blockBytes = s.sampleRate / 50 * s.channels * 2;
    s.needW = &m_needW;
    s.needH = &m_needH;
    s.watch.reader = &m_reader;
    // OpenInput has told the sink about its failure already, so Close and its OnStopCamera are
    // left out.
    if (!OpenInput(s, address, useTcp)) {
        m_running = 0;
        return;
    }
    // Told before the streams are examined: an input without usable video therefore gives kOk here
    // and kOpenFailed through OnStopCamera.
    if (s.sink) s.sink->OnStartCamera(kOk);
    // Examining the streams gets a full limit of its own, whatever the open used up.
    s.watch.Extend(kOpenLimitMs);
    int code = FindStreams(s) && OpenDecoders(s, audio) ? kOk : kOpenFailed;
    if (code == kOk) code = ReadLoop(s);
    Close(s, code);
}

bool CLmStreamcam::OpenInput(Session& s, const std::string& address, bool useTcp) {
    s.watch.Extend(kOpenLimitMs);
    AvInputPtr fmt(avformat_alloc_context());
    int opened = AVERROR(ENOMEM);
    if (fmt) {
        fmt->interrupt_callback.callback = Interrupted;
        fmt->interrupt_callback.opaque = &s.watch;
        // Saved before it is replaced, or CheckedOpen would have no opener to pass on to.
        s.trust.open = fmt->io_open;
        fmt->io_open = CheckedOpen;
        fmt->opaque = &s.trust;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", WhitelistOf(SchemeOf(address)), 0);
        av_dict_set(&options, "rtsp_transport", useTcp ? "tcp" : "udp", 0);
        // Ownership is given up for the call, which frees the context on failure and sets raw to
        // null; otherwise it would be freed twice.
        AVFormatContext* raw = fmt.release();
        opened = avformat_open_input(&raw, address.c_str(), nullptr, &options);  // frees raw when it fails
        fmt.reset(raw);
        // Takes over the options the input did not consume, to free them.
        AvDictPtr left(options);
    }
    if (opened >= 0) {
        s.fmt = std::move(fmt);
        return true;
    }
    // Probed only when an https address failed and no stop was asked for. A stop is reported as an
    // ordinary end, not as a failed open.
    if (!m_reader.StopRequested() && !s.trust.failed.empty() && Untrusted(s)) {
        PlatformLog(LogLevel::kError, "lumo - %s() refused %s: its certificate cannot be verified", LOG_FN,
                    SafeAddress(s.trust.failed).c_str());
        if (s.sink) s.sink->OnStartCamera(kUntrusted);
    } else if (m_reader.StopRequested()) {
        if (s.sink) s.sink->OnStopCamera(kOk);
    } else {
        PlatformLog(LogLevel::kError, "lumo - %s() open failed: %s", LOG_FN, ErrorText(opened).c_str());
        if (s.sink) s.sink->OnStartCamera(kOpenFailed);
    }
    return false;
}

bool CLmStreamcam::Untrusted(Session& s) {
    // The server speaks TLS, but not with a certificate that passes the check.
    s.watch.Extend(kProbeLimitMs);
    AVIOInterruptCB interrupt{Interrupted, &s.watch};
    // With a certificate that fails, the first connection is refused and the second opens:
    // untrusted. With a server that is down both fail, and with a missing page the first one
    // opens; either way it stays a plain open failure.
    return !TlsOpens(s.trust.failed, s.trust, true, &interrupt) && !m_reader.StopRequested() &&
           TlsOpens(s.trust.failed, s.trust, false, &interrupt);
}

bool CLmStreamcam::FindStreams(Session& s) {
    const int found = avformat_find_stream_info(s.fmt.get(), nullptr);
    if (found < 0) {
        if (!m_reader.StopRequested()) PlatformLog(LogLevel::kError, "lumo - %s() no video stream", LOG_FN);
        return false;
    }
    // Without a known start the stamps count from time 0 of the stream.
    s.start = s.fmt->start_time == AV_NOPTS_VALUE ? 0 : s.fmt->start_time;
    return true;
}

bool CLmStreamcam::OpenDecoders(Session& s, bool audio) {
    if (!s.video.Open(s.fmt.get(), AVMEDIA_TYPE_VIDEO)) {
        if (!m_reader.StopRequested()) PlatformLog(LogLevel::kError, "lumo - %s() no video stream", LOG_FN);
        return false;
    }
    // The result is ignored on purpose: without a sound decoder ctx stays empty and ReadLoop skips
    // the sound packets.
    if (audio) s.sound.Open(s.fmt.get(), AVMEDIA_TYPE_AUDIO);  // pictures alone will do
    s.packet.reset(av_packet_alloc());
    s.frame.reset(av_frame_alloc());
    return s.packet && s.frame;
}

int CLmStreamcam::ReadLoop(Session& s) {
    while (!m_reader.StopRequested()) {
        // Renewed for each packet, so the limit is on silence and not on the length of the run.
        s.watch.Extend(kStallMs);
        const int read = av_read_frame(s.fmt.get(), s.packet.get());
        if (read < 0) {
            if (m_reader.StopRequested()) break;
            PlatformLog(LogLevel::kWarn, "lumo - %s() stream ended: %s", LOG_FN, ErrorText(read).c_str());
            // A stall ends the read through the interrupt callback and so counts as kBroken, not
            // as kEnded.
            return read == AVERROR_EOF ? kEnded : kBroken;
        }
        if (s.packet->stream_index == s.video.index) s.Decode(s.video, s.packet.get());
        else if (s.packet->stream_index == s.sound.index && s.sound.ctx) s.Decode(s.sound, s.packet.get());
        // Each packet read holds a reference to its data, which has to be given back before the
        // next read, also for streams that are not decoded.
        av_packet_unref(s.packet.get());
    }
    return kOk;
}

void CLmStreamcam::Close(Session& s, int code) {
    s.frame.reset();
    s.packet.reset();
    s.scaler.reset();
    s.resampler.reset();
    s.fmt.reset();
    // Called after the input is closed, so the connection is gone when the sink hears of it. A
    // requested stop overrides the code, as it can surface as an error. GetStatus still gives 1
    // during this call.
    if (s.sink) s.sink->OnStopCamera(m_reader.StopRequested() ? kOk : code);
    m_running = 0;
}
