/*
 * Decodes AAC packets, scales their volume and encodes the result again as ADTS frames on several
 * threads. After Open, each range begins with StartRange and its packets go through Push; Finish
 * ends the stream, and Ready hands out the frames. Push decodes on the calling thread into m_pcm,
 * and Submit cuts that into overlapping segments, listed in m_inWork and queued in m_waiting for
 * the EncodeLoop threads. CollectLocked moves finished segments to m_ready in stream order.
 * m_mutex guards m_inWork and the segments' done marks, and m_cond wakes the caller when a segment
 * finishes.
 */
#include "app/clip/ClipAudioReencoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "app/core/Log.h"
#include "platform/aacenc/FaacEnc.h"

// Works in place on little-endian 16-bit samples and leaves an odd last byte alone. Products are
// cut toward zero and then limited: with factor 1.5, 30000 gives 45000 and becomes 32767, and -3
// gives -4.5 and becomes -4. The limit must precede the cast, as converting an out-of-range double
// to int16_t is undefined.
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

namespace {

// Cores this thread may run on.
int UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return std::max(1, int(std::thread::hardware_concurrency()));
}

// An AAC encoder configured as the clip worker's: AAC-LC with TNS, no
// mid/side, 48 kbit/s per channel, 32 kHz band, ADTS output.
faacEncHandle OpenAacEncoder(int sampleRate, int channels, unsigned long* maxOutput) {
    unsigned long inputSamples = 0;
    faacEncHandle encoder =
        faacEncOpen(static_cast<unsigned long>(sampleRate), static_cast<unsigned>(channels), &inputSamples, maxOutput);
    if (!encoder) return nullptr;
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
    // The rest of the class cuts PCM into blocks of kFrameSamples per channel, so an encoder that
    // wants another block size is refused. On success the caller owns the handle.
    if (!faacEncSetConfiguration(encoder, config) || !faacEncSetFastCoding(encoder, 1) ||
        inputSamples != static_cast<unsigned long>(CClipAudioReencoder::kFrameSamples * channels)) {
        faacEncClose(encoder);
        return nullptr;
    }
    return encoder;
}

}  // namespace

CClipAudioReencoder::~CClipAudioReencoder() { Close(); }

// Starts from a closed state, so it can be called again to begin anew. A volumePercent of 100
// keeps the level, and sources with more than two channels come out as stereo.
bool CClipAudioReencoder::Open(int sampleRate, int channels, int volumePercent, int threads) {
    Close();
    if (sampleRate <= 0 || channels <= 0) return false;
    m_sampleRate = sampleRate;
    m_outChannels = channels == 1 ? 1 : 2;
    // Every sample value scaled once: entry v holds v (as uint16_t) scaled.
    std::vector<uint8_t> values(65536 * 2);
    for (size_t v = 0; v < 65536; ++v) {
        values[v * 2] = uint8_t(v & 0xFF);
        values[v * 2 + 1] = uint8_t(v >> 8);
    }
    AdjustVolume(values.data(), int(values.size()), volumePercent / 100.0);
    m_gain.resize(65536);
    // For example, at 50 percent entry 65534 stands for -2 and ends up holding -1. Decode then
    // needs one lookup a sample instead of a multiplication and a limit check.
    for (size_t v = 0; v < 65536; ++v) m_gain[v] = int16_t(values[v * 2] | (values[v * 2 + 1] << 8));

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

    unsigned long maxOutput = 0;
    // Opened only to learn now whether the encoder accepts these settings; each segment later gets
    // an encoder of its own.
    faacEncHandle probe = OpenAacEncoder(sampleRate, m_outChannels, &maxOutput);
    if (!probe) {
        LogError("lumo > CMp4FileClip::Execute() 打开faac编码器引擎失败!\n");
        Close();
        return false;
    }
    faacEncClose(probe);

    // As many as the cores the job may use: the reading thread mostly waits
    // for them.
    if (threads <= 0) threads = std::clamp(UsableCores(), 1, 6);
    // Bounds the segments held at once, and so the memory: two a thread, one being encoded and one
    // waiting, plus one. Four threads give 9.
    m_maxInWork = size_t(threads) * 2 + 1;
    m_nextIndex = 0;
    m_stop = false;
    m_failed = false;
    m_waiting = std::make_unique<BoundedQueue<std::shared_ptr<Segment>>>(m_maxInWork);
    for (int i = 0; i < threads; ++i) {
        auto thread = std::make_unique<Worker>();
        Worker& self = *thread;
        // self stays valid when the pointer moves into m_threads, since the Worker itself stays
        // where it is on the heap. If a thread fails to start, the ones already running do the
        // work.
        if (!thread->Start("clip-audio", [this, &self] { EncodeLoop(self); })) break;
        m_threads.push_back(std::move(thread));
    }
    if (m_threads.empty()) {
        LogError("lumo > %s() no encoding thread", LOG_FN);
        Close();
        return false;
    }
    return true;
}

// Works on a partly opened object too, so Open uses it to clean up. The order matters: first wake
// and stop the threads, then join them by clearing m_threads, and only then free the queue and the
// segments they use.
void CClipAudioReencoder::Close() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_cond.notify_all();
    for (auto& t : m_threads) t->RequestStop();
    if (m_waiting) m_waiting->Close();
    m_threads.clear();  // joined
    m_waiting.reset();
    m_inWork.clear();
    avcodec_free_context(&m_decoder);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    swr_free(&m_swr);
    m_pcm.clear();
    m_preroll.clear();
    m_ready.clear();
    m_outChannels = 0;
}

bool CClipAudioReencoder::StartRange(const CMp4Packet* previous) {
    if (!m_decoder) return false;
    avcodec_flush_buffers(m_decoder);
    if (!previous) return true;
    int samples = 0;
    // An AAC frame overlaps with the one before it, so the preceding packet is decoded first and
    // its samples thrown away; otherwise the first kept frame would lack its overlap.
    return Decode(*previous, false, &samples);
}

bool CClipAudioReencoder::Push(const CMp4Packet& packet, int* samples) {
    *samples = 0;
    if (!m_decoder || m_threads.empty() || m_failed) return false;
    if (!Decode(packet, true, samples)) return false;
    const size_t frame = static_cast<size_t>(kFrameSamples) * m_outChannels;
    // Waits for the post-roll as well, but Submit removes only kSegmentFrames; the post-roll
    // frames stay as the start of the next segment.
    while (m_pcm.size() >= frame * (kSegmentFrames + kPostrollFrames))
        if (!Submit(kSegmentFrames)) return false;
    return true;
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
        // Set up with the first decoded frame, because only that tells the sample format, layout
        // and rate the decoder really delivers.
        if (!m_swr) {
            AVChannelLayout outLayout;
            av_channel_layout_default(&outLayout, m_outChannels);
            if (swr_alloc_set_opts2(&m_swr, &outLayout, AV_SAMPLE_FMT_S16, m_sampleRate, &m_frame->ch_layout,
                                    static_cast<AVSampleFormat>(m_frame->format), m_frame->sample_rate, 0,
                                    nullptr) < 0 ||
                swr_init(m_swr) < 0) {
                LogError("lumo > %s() swr_init failed", LOG_FN);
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
            LogError("lumo > %s() swr_convert failed", LOG_FN);
            return false;
        }
        if (!keep) continue;
        const size_t count = static_cast<size_t>(n) * m_outChannels;
        const size_t at = m_pcm.size();
        m_pcm.resize(at + count);
        for (size_t i = 0; i < count; ++i) m_pcm[at + i] = m_gain[uint16_t(m_convert[i])];
        *samples += n;
    }
}

bool CClipAudioReencoder::Submit(size_t frames) {
    const size_t frame = static_cast<size_t>(kFrameSamples) * m_outChannels;
    auto segment = std::make_shared<Segment>();
    segment->first = m_nextIndex;
    segment->preroll = int(m_preroll.size() / frame);
    segment->postroll = int(std::min<size_t>(m_pcm.size() / frame - frames, kPostrollFrames));
    const size_t taken = (frames + size_t(segment->postroll)) * frame;
    segment->pcm.reserve(m_preroll.size() + taken);
    segment->pcm.assign(m_preroll.begin(), m_preroll.end());
    segment->pcm.insert(segment->pcm.end(), m_pcm.begin(), m_pcm.begin() + static_cast<ptrdiff_t>(taken));
    m_nextIndex += uint32_t(frames);
    // The next segment's pre-roll: the last frames of this one.
    const size_t keep = std::min(m_preroll.size() + frames * frame, frame * kPrerollFrames);
    const auto end = segment->pcm.end() - static_cast<ptrdiff_t>(size_t(segment->postroll) * frame);
    // Suppose both rolls are 2 frames and a segment is 10. The first call, with frames 0 to 11
    // waiting, queues all twelve, keeps 8 and 9 as the next pre-roll and erases 0 to 9, so the
    // next segment starts at 10.
    m_preroll.assign(end - static_cast<ptrdiff_t>(keep), end);
    m_pcm.erase(m_pcm.begin(), m_pcm.begin() + static_cast<ptrdiff_t>(frames * frame));
    {
        // Finished segments are taken out here too: the caller may not ask
        // for Ready frames while it hands on samples.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait(lock, [&] {
            CollectLocked();
            return m_inWork.size() < m_maxInWork || m_failed || m_stop;
        });
        if (m_failed || m_stop) return false;
        m_inWork.push_back(segment);
    }
    // Never full: it holds no more than m_inWork.
    m_waiting->TryPush(std::move(segment));
    return true;
}

void CClipAudioReencoder::EncodeLoop(const Worker& self) {
    // Ends once Close has closed the queue; segments still queued then go
    // unencoded.
    while (std::optional<std::shared_ptr<Segment>> taken = m_waiting->Pop()) {
        if (self.StopRequested()) return;
        const std::shared_ptr<Segment>& segment = *taken;
        const bool ok = EncodeSegment(segment.get());
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // EncodeSegment fills the segment without the lock; marking it done under the lock is
            // what hands its frames over to CollectLocked.
            segment->done = true;
            if (!ok) m_failed = true;
        }
        m_cond.notify_all();
    }
}

bool CClipAudioReencoder::EncodeSegment(Segment* segment) const {
    unsigned long maxOutput = 0;
    faacEncHandle encoder = OpenAacEncoder(m_sampleRate, m_outChannels, &maxOutput);
    if (!encoder) {
        LogError("lumo > CMp4FileClip::Execute() 打开faac编码器引擎失败!\n");
        return false;
    }
    const size_t frame = static_cast<size_t>(kFrameSamples) * m_outChannels;
    const size_t frames = segment->pcm.size() / frame;
    std::vector<uint8_t> encoded(maxOutput);
    // Output n (after the encoder's priming frame) holds input frame n: the
    // pre-roll's outputs go, then one per frame of the segment; the post-roll
    // only completes the last of them (output n also carries the first half
    // of frame n + 1, and the encoder chooses its window looking one frame
    // further).
    long produced = 0;
    bool ok = true;
    auto take = [&](int bytes) {
        if (bytes < 0) {
            LogError("lumo > %s() faacEncEncode failed", LOG_FN);
            ok = false;
            return;
        }
        if (bytes == 0) return;
        // With a pre-roll and a post-roll of 2 in 14 frames, the first output counts as input -1
        // and is dropped, as are inputs 0, 1, 12 and 13. Inputs 2 to 11 are kept, and input 2 gets
        // the index segment->first.
        const long input = produced++ - 1;  // the priming frame first
        if (input < segment->preroll || input >= long(frames) - segment->postroll) return;
        Frame f;
        f.index = segment->first + uint32_t(input - segment->preroll);
        f.adts.assign(encoded.begin(), encoded.begin() + bytes);
        segment->out.push_back(std::move(f));
    };
    for (size_t i = 0; i < frames && ok; ++i)
        take(faacEncEncode(encoder, reinterpret_cast<int32_t*>(const_cast<int16_t*>(segment->pcm.data() + i * frame)),
                           static_cast<unsigned>(frame), encoded.data(), static_cast<unsigned>(encoded.size())));
    // Calls without input drain the frames the encoder still holds, until it returns 0. The guard
    // ends the loop even if it never does.
    for (int guard = 0; guard < 64 && ok; ++guard) {
        const int bytes = faacEncEncode(encoder, nullptr, 0, encoded.data(), static_cast<unsigned>(encoded.size()));
        if (bytes == 0) break;
        take(bytes);
    }
    faacEncClose(encoder);
    const size_t kept = frames - size_t(segment->preroll) - size_t(segment->postroll);
    if (ok && segment->out.size() != kept) {
        LogError("lumo > %s() the AAC encoder gave %d frames for %d", LOG_FN, int(segment->out.size()), int(kept));
        ok = false;
    }
    return ok;
}

void CClipAudioReencoder::CollectLocked() {
    // Stops at the first unfinished segment: if the second is done before the first, both wait,
    // which keeps m_ready in order.
    while (!m_inWork.empty() && m_inWork.front()->done) {
        for (Frame& f : m_inWork.front()->out) m_ready.push_back(std::move(f));
        m_inWork.pop_front();
    }
}

// The reference outlives the lock. The encoding threads do not touch m_ready, but Submit and Close
// do, so use it on the thread that calls Push.
std::deque<CClipAudioReencoder::Frame>& CClipAudioReencoder::Ready() {
    std::lock_guard<std::mutex> lock(m_mutex);
    CollectLocked();
    return m_ready;
}

bool CClipAudioReencoder::Finish() {
    if (!m_decoder || m_threads.empty()) return false;
    const size_t frame = static_cast<size_t>(kFrameSamples) * m_outChannels;
    // Fills the last frame with silence: at 2048 values a frame, 5000 values grow to 6144.
    if (!m_pcm.empty() && m_pcm.size() % frame != 0) m_pcm.resize((m_pcm.size() / frame + 1) * frame, 0);
    if (!m_pcm.empty() && !Submit(m_pcm.size() / frame)) return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    // Only waits; the finished frames are still in m_inWork and come out with the next Ready call.
    m_cond.wait(lock, [&] {
        return m_failed || m_stop ||
               std::all_of(m_inWork.begin(), m_inWork.end(), [](const auto& s) { return s->done; });
    });
    return !m_failed;
}
