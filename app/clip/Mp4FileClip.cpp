#include "app/clip/Mp4FileClip.h"

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>

#include "app/core/Log.h"
#include "app/record/Mp4FileMuxer.h"
#include "platform/muxwell/Muxwell.h"
#include "platform/text/GbkCodec.h"

namespace {

constexpr int64_t kNearKeyMs = 200;  // a start this close after a key frame copies from it
constexpr int64_t kEndRunMs = 200;   // a range's video runs this far past its end
constexpr int64_t kOutBase = 1000;   // first time of the output time line
constexpr int kMaxMisses = 1000;     // packets in a row that give nothing
constexpr size_t kMaxAudioAhead = 4096;
const char kTempSuffix[] = ".part";

// Index of the first NAL unit's header byte behind a 3- or 4-byte start code,
// or -1.
int FirstNalOffset(const uint8_t* d, int n) {
    if (n >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 1) return 4;
    if (n >= 3 && d[0] == 0 && d[1] == 0 && d[2] == 1) return 3;
    return -1;
}

// Whether an Annex B buffer carries an SPS and a PPS in front of its first
// slice.
bool HasSpsPps(const uint8_t* d, int n) {
    const int first = FirstNalOffset(d, n);
    if (first < 0 || first >= n) return false;
    int type = d[first] & 0x1F;
    if (type >= 1 && type <= 5) return false;
    bool sps = type == 7, pps = type == 8;
    for (int i = first; i + 3 < n && !(sps && pps); ++i) {
        if (d[i] != 0 || d[i + 1] != 0) continue;
        int at = -1;
        if (d[i + 2] == 1) at = i + 3;
        else if (d[i + 2] == 0 && d[i + 3] == 1) at = i + 4;
        if (at < 0 || at >= n) continue;
        type = d[at] & 0x1F;
        if (type >= 1 && type <= 5) break;
        if (type == 7) sps = true;
        if (type == 8) pps = true;
        i = at;
    }
    return sps && pps;
}

// Exp-Golomb reader over the first bytes of a NAL unit (no emulation bytes
// occur there in practice: the fields read are a few bits long).
struct BitReader {
    const uint8_t* d;
    int n;
    int bit = 0;
    int Bit() {
        if (bit >= n * 8) return -1;
        const int v = (d[bit / 8] >> (7 - bit % 8)) & 1;
        ++bit;
        return v;
    }
    int Ue() {
        int zeros = 0;
        for (;;) {
            const int b = Bit();
            if (b < 0 || zeros > 16) return -1;
            if (b) break;
            ++zeros;
        }
        int v = 0;
        for (int i = 0; i < zeros; ++i) {
            const int b = Bit();
            if (b < 0) return -1;
            v = (v << 1) | b;
        }
        return (1 << zeros) - 1 + v;
    }
};

// The ids that the SPS and PPS units of an Annex B buffer use.
void CollectSetIds(const uint8_t* d, int n, std::vector<int>* ids) {
    int pos = 0;
    const uint8_t* unit = nullptr;
    int len = 0;
    while (mp4nal::NextNalUnit(d, n, &pos, &unit, &len)) {
        const int type = unit[0] & 0x1F;
        if (type == 7 && len > 4) {
            BitReader r{unit + 4, len - 4};
            ids->push_back(r.Ue());
        } else if (type == 8 && len > 1) {
            BitReader r{unit + 1, len - 1};
            ids->push_back(r.Ue());
            ids->push_back(r.Ue());
        }
    }
}

int64_t FrameMs(const CMp4Packet& p, int fps) {
    if (p.duration > 0) return static_cast<int64_t>(p.duration);
    return fps > 0 ? 1000 / fps : 40;
}

}  // namespace

struct CMp4FileClip::RangePlan {
    int64_t start = 0, end = 0;
    int64_t keyTime = 0;  // K_S: the last key frame at or before the start
    int64_t seekPos = 0;
    bool headCopy = false;    // copied from the key frame on
    int64_t firstVideo = 0;   // source time of the range's first picture
    bool hasVideo = false;
    int64_t firstAudio = 0;   // source time of its first audio frame
    bool hasAudio = false;
};

CMp4FileClip::CMp4FileClip(CMp4FileClipSink* sink) : m_sink(sink) {}

CMp4FileClip::~CMp4FileClip() {
    StopClipMp4File();
    m_parser.StopParse();
    m_bInitOK = 0;
}

bool CMp4FileClip::PrepareMp4File(const char* path) {
    const std::string local = path ? path : "";
    const std::string name = plat::GbkToUtf8(local, plat::BadInput::kStop);
    m_parser.StopParse();
    m_bInitOK = 0;
    if (plat::Utf8ToGbk(name) != local) {
        LogError("lumo - CMp4FileClip::PrepareMp4File() path is not valid in the 8-bit code page");
    } else if (!CMp4FileParser::IsMp4File(name)) {
        LogError("lumo - CMp4FileClip::PrepareMp4File() not an MP4 file: %s", local.c_str());
    } else {
        m_bInitOK = m_parser.StartParse(name.c_str()) ? 1 : 0;
    }
    if (m_bInitOK) {
        m_width = m_parser.GetVideoWidth();
        m_height = m_parser.GetVideoHeight();
    }
    return m_bInitOK != 0;
}

bool CMp4FileClip::CheckClipTimeVec(ClipTimeVec* vec) {
    bool changed = false;
    while (!vec->empty()) {
        auto& r = vec->front();
        if (r.second >= 1000 && (r.first <= 0 || r.first >= 1000)) break;
        changed = true;
        if (r.second >= 1000) {
            r.first = r.first < 500 ? 0 : 1000;
            break;
        }
        vec->erase(vec->begin());
    }
    if (changed)
        LogInfo("lumo - ClipDialog::CMp4FileClip() clipTimeVec size=%d, vec=%s", static_cast<int>(vec->size()),
                FormatClipTimeVec(*vec).c_str());
    return changed;
}

std::string CMp4FileClip::FormatClipTimeVec(const ClipTimeVec& vec) {
    std::string s;
    for (const auto& r : vec) s += std::to_string(r.first) + "->" + std::to_string(r.second) + ",";
    return s;
}

int CMp4FileClip::GetProgress(const ClipTimeVec& vec, int64_t total, int64_t pos) {
    if (total <= 0) return 0;
    int64_t sum = 0;
    for (const auto& r : vec) {
        if (r.second <= pos) {
            sum += r.second - r.first;
            continue;
        }
        if (r.first <= pos) sum += pos - r.first;
        break;
    }
    const int64_t p = sum * 99 / total;
    return static_cast<int>(std::min<int64_t>(std::max<int64_t>(p, 0), 99));
}

bool CMp4FileClip::StartClipMp4File(const char* destFileName, ClipTimeVec clipTimeVec, int volume) {
    m_clipTimeVec = std::move(clipTimeVec);
    m_volume = volume;
    LogInfo("lumo - ClipDialog::StartClipMp4File() clipTimeVec size=%d, vec=%s, vol=%d",
            static_cast<int>(m_clipTimeVec.size()), FormatClipTimeVec(m_clipTimeVec).c_str(), volume);
    CheckClipTimeVec(&m_clipTimeVec);
    if (!m_bInitOK || m_bStarted) {
        LogInfo("lumo < CMp4FileClip::StartClipMp4File() false m_bInitOK=%d m_bStarted=%d", m_bInitOK, m_bStarted);
        return false;
    }
    const char* refusal = nullptr;
    const std::string dest = destFileName ? destFileName : "";
    const uint32_t total = m_parser.TotalMS();
    if (m_clipTimeVec.empty()) refusal = "no range to keep";
    for (size_t i = 0; !refusal && i < m_clipTimeVec.size(); ++i) {
        const auto& r = m_clipTimeVec[i];
        if (r.first < 0 || r.first >= r.second) refusal = "empty or negative range";
        else if (i > 0 && r.first < m_clipTimeVec[i - 1].second) refusal = "ranges out of order or overlapping";
        else if (r.first >= int64_t(total) || r.second > int64_t(total) + 1000) refusal = "range past the end";
    }
    std::string gbk;
    if (!refusal) {
        gbk = plat::Utf8ToGbk(dest, plat::BadInput::kStop);
        if (dest.empty() || dest.size() >= kDestNameBytes || gbk.size() + sizeof(kTempSuffix) > kDestNameBytes)
            refusal = "destination name empty or too long";
        else if (plat::GbkToUtf8(gbk) != dest)
            refusal = "destination name has no 8-bit form";
        else if (volume < 0)
            refusal = "negative volume";
    }
    if (refusal) {
        LogError("lumo < CMp4FileClip::StartClipMp4File() refused: %s", refusal);
        return false;
    }

    StopClipMp4File();
    std::memcpy(m_destFileName, dest.c_str(), dest.size() + 1);
    m_destGbk = gbk;
    m_totalKept = 0;
    for (const auto& r : m_clipTimeVec) m_totalKept += r.second - r.first;
    m_progress = 0;
    m_bUserStop = false;

    m_width = m_parser.GetVideoWidth();
    m_height = m_parser.GetVideoHeight();
    m_sampleRate = m_parser.GetSampleRate();
    m_channels = m_parser.GetChannels();
    m_videoBitRate = m_parser.GetVideoBitRate();
    m_fps = m_parser.GetFps();
    m_keyInterval = m_parser.GetKeyIntMin();
    m_totalMs = total;
    // A stream without a frame rate still gets pictures of a sane length.
    if (m_fps <= 0) m_fps = 25;

    bool bRet = false;
    m_extraDataLen = kExtraDataBytes;
    if (!m_parser.GetExtraData(m_extraData, &m_extraDataLen)) {
        LogError("lumo - CMp4FileClip::StartClipMp4File() no video extradata or more than %d bytes (%d)",
                 kExtraDataBytes, m_extraDataLen);
        m_extraDataLen = 0;
    } else if (m_width > 0 && m_height > 0 && int64_t(m_width) * m_height <= 8192 * 8192) {
        const size_t frameBytes = size_t(m_width) * m_height * 3 / 2;
        m_frameBuf.assign(frameBytes, 0);
        m_unitBuf.assign(frameBytes + kExtraDataBytes + 16, 0);
        bRet = Start() != 0;
    }
    m_bStarted = bRet ? 1 : 0;
    LogInfo("lumo < CMp4FileClip::StartClipMp4File() destFileName=%s bRet=%d", m_destFileName, bRet);
    return bRet;
}

bool CMp4FileClip::StopClipMp4File() {
    LogInfo("lumo > CMp4FileClip::StopClipMp4File()");
    while (RunningFlag().load()) {
        if (Stop(true, 50000) == zn::kWaitTimeout) {
            LogError("lumo - CMp4FileClip::StopClipMp4File() the worker did not end within 50 s");
            // The thread still uses what is below: nothing is freed.
            return false;
        }
    }
    if (!HasThread()) {
        m_muxer.reset();
        m_frameBuf.clear();
        m_frameBuf.shrink_to_fit();
        m_unitBuf.clear();
        m_unitBuf.shrink_to_fit();
    }
    m_bStarted = 0;
    m_width = m_height = m_sampleRate = m_channels = m_videoBitRate = m_fps = m_keyInterval = 0;
    LogInfo("lumo < CMp4FileClip::StopClipMp4File()");
    return true;
}

void CMp4FileClip::Execute() {
    LogInfo("lumo > CMp4FileClip::Execute()");
    int result = RunJob();
    result = FinishJob(result);
    WaitWhilePaused();
    if (!m_bUserStop && m_sink) m_sink->OnClipStop(result);
    m_audio.Close();
    m_encoder.Close();
    m_decoder.Reset();
    LogInfo("lumo < CMp4FileClip::Execute() result=%d", result);
}

void CMp4FileClip::WaitWhilePaused() {
    while (m_bPause && !Stopping()) WaitEvent(100);
}

bool CMp4FileClip::ReadVideoStart() {
    m_parser.SeekToMS(0);
    bool eof = false;
    for (int misses = 0; !eof && misses < kMaxMisses;) {
        std::unique_ptr<CMp4Packet> p = m_parser.ReadNextPacket(&eof);
        if (!p) {
            ++misses;
            continue;
        }
        if (p->iPacketType == 1) {
            m_videoStartMs = p->start;
            return true;
        }
    }
    return false;
}

int CMp4FileClip::ChooseParameterSetId() const {
    std::vector<int> used;
    CollectSetIds(m_extraData, m_extraDataLen, &used);
    for (int id = 1; id < 32; ++id)
        if (std::find(used.begin(), used.end(), id) == used.end()) return id;
    return 0;
}

bool CMp4FileClip::ProbeEncoderSets() {
    // The encoder writes the same parameter sets for every head: take them
    // from one grey picture, so that the track's description holds them from
    // the start.
    m_spsId = ChooseParameterSetId();
    m_encoder.SetParameterSetId(m_spsId);
    if (!m_encoder.Init(nullptr, 0, nullptr, 0, m_width, m_height, m_fps, m_keyInterval, m_videoBitRate)) return false;
    std::vector<uint8_t> grey(size_t(m_width) * m_height * 3 / 2, 128);
    int size = 0;
    bool key = false;
    const bool ok = m_encoder.Encode(grey.data(), m_frameBuf.data(), int(m_frameBuf.size()), &size, &key) && size > 0;
    m_encoder.Close();
    if (!ok) return false;
    m_encoderSets.clear();
    int pos = 0;
    const uint8_t* unit = nullptr;
    int len = 0;
    static const uint8_t kStart[4] = {0, 0, 0, 1};
    while (mp4nal::NextNalUnit(m_frameBuf.data(), size, &pos, &unit, &len)) {
        const int type = unit[0] & 0x1F;
        if (type != 7 && type != 8) continue;
        m_encoderSets.insert(m_encoderSets.end(), kStart, kStart + 4);
        m_encoderSets.insert(m_encoderSets.end(), unit, unit + len);
    }
    return !m_encoderSets.empty();
}

int CMp4FileClip::RunJob() {
    m_bHasAudio = m_sampleRate > 0 && m_channels > 0;
    m_lastVideoOut = -1;
    m_videoOutEnd = kOutBase;
    m_audioOutSamples = 0;
    int outChannels = m_channels;
    if (m_bHasAudio && m_volume != 100) {
        if (!m_audio.Open(m_sampleRate, m_channels, m_volume)) return kClipWriteFailed;
        outChannels = m_audio.OutputChannels();
    }
    if (!ReadVideoStart()) {
        LogError("lumo - CMp4FileClip::Execute() no video packet in the source");
        return kClipSourceFailed;
    }
    if (!ProbeEncoderSets()) {
        LogError("lumo - CMp4FileClip::Execute() the H.264 encoder cannot be opened");
        return kClipWriteFailed;
    }

    m_muxer.reset(new CMp4FileMuxer());
    const std::string temp = m_destGbk + kTempSuffix;
    if (!m_muxer->StartRecord(temp.c_str(), uint32_t(m_width), uint32_t(m_height), m_fps,
                              m_bHasAudio ? m_sampleRate : 0, m_bHasAudio ? outChannels : 0, false, true,
                              m_videoBitRate, false, false, false) ||
        !m_muxer->AddH264ParameterSets(m_extraData, m_extraDataLen) ||
        !m_muxer->AddH264ParameterSets(m_encoderSets.data(), int(m_encoderSets.size()))) {
        LogError("lumo - CMp4FileClip::Execute() the muxer cannot start %s", temp.c_str());
        return kClipWriteFailed;
    }
    if (m_sink) m_sink->OnClipStart(0);

    for (size_t i = 0; i < m_clipTimeVec.size(); ++i) {
        const int result = ClipRange(i);
        if (result != kClipOk) return result;
        if (Stopping()) return kClipStopped;
    }
    if (m_bHasAudio && m_volume != 100) {
        if (!m_audio.Finish()) return kClipWriteFailed;
        const int result = DrainEncodedAudio();
        if (result != kClipOk) return result;
    }
    return kClipOk;
}

int CMp4FileClip::FinishJob(int result) {
    const std::string tempOs = std::string(m_destFileName) + kTempSuffix;
    if (m_muxer) {
        // The last picture lasts as long as the audio goes on.
        const int64_t audioEnd = AudioOutMs();
        if (m_bHasAudio && m_lastVideoOut >= 0 && audioEnd > m_videoOutEnd)
            m_muxer->SetVideoEndTime(uint32_t(audioEnd));
        m_muxer->StopRecord();
        if (result == kClipOk && m_muxer->WriteFailed()) {
            LogError("lumo - CMp4FileClip::Execute() writing %s failed", tempOs.c_str());
            result = kClipWriteFailed;
        }
        if (result == kClipOk && m_lastVideoOut < 0) {
            LogError("lumo - CMp4FileClip::Execute() no picture was written");
            result = kClipWriteFailed;
        }
        if (result == kClipOk) {
            const std::string temp = m_destGbk + kTempSuffix;
            if (!OptimizeMP4File(temp.c_str(), m_destGbk.c_str())) {
                LogError("lumo - CMp4FileClip::Execute() OptimizeMP4File failed for %s", m_destFileName);
                result = kClipWriteFailed;
            }
        }
        unlink(tempOs.c_str());
    }
    if (result != kClipOk) RemoveOutput();
    return result;
}

void CMp4FileClip::RemoveOutput() {
    unlink(m_destFileName);
    unlink((std::string(m_destFileName) + kTempSuffix).c_str());
}

int64_t CMp4FileClip::AudioOutMs() const {
    return m_sampleRate > 0 ? kOutBase + m_audioOutSamples * 1000 / m_sampleRate : kOutBase;
}

bool CMp4FileClip::PlanRange(int64_t start, RangePlan* plan, int* result) {
    bool found = false;
    FindKeyFrameBefore(&m_parser, start, &found, &plan->keyTime, &plan->seekPos);
    if (!found) {
        LogError("lumo - CMp4FileClip::Execute() no key frame before %" PRId64, start);
        *result = kClipNoKeyFrame;
        return false;
    }
    // Look ahead from the key frame: the last key frame at or before the
    // start, the first picture that shows the start and the first audio frame.
    struct Seen {
        int64_t t, d;
        bool key;
    };
    std::vector<Seen> video, audio;
    m_parser.SeekToMS(plan->seekPos);
    bool eof = false;
    bool videoPast = false, audioPast = !m_bHasAudio;
    for (int misses = 0; !eof && !(videoPast && audioPast);) {
        if (Stopping()) return false;
        std::unique_ptr<CMp4Packet> p = m_parser.ReadNextPacket(&eof);
        if (!p) {
            if (m_parser.LastReadFailed() || ++misses > kMaxMisses) {
                *result = kClipSourceFailed;
                return false;
            }
            continue;
        }
        misses = 0;
        const int64_t t = p->pts - m_videoStartMs;
        if (p->iPacketType == 1) {
            if (p->key && t <= start && t >= plan->keyTime) plan->keyTime = t;
            video.push_back({t, FrameMs(*p, m_fps), p->key != 0});
            if (t > start + kNearKeyMs) videoPast = true;
        } else if (p->iPacketType == 2 && m_bHasAudio) {
            const int64_t d = p->duration > 0 ? int64_t(p->duration) : 1024 * 1000 / std::max(m_sampleRate, 1);
            audio.push_back({t, d, false});
            if (t > start + kNearKeyMs + 1000) audioPast = true;
        }
    }
    plan->headCopy = plan->keyTime + kNearKeyMs >= plan->start;
    for (const Seen& v : video) {
        if (v.t < plan->keyTime) continue;
        const bool shows = plan->headCopy ? v.t == plan->keyTime : v.t + v.d > plan->start;
        if (shows && (!plan->hasVideo || v.t < plan->firstVideo)) {
            plan->firstVideo = v.t;
            plan->hasVideo = true;
        }
    }
    if (!plan->hasVideo) return true;
    if (m_lastVideoOut < 0) {
        // The file's first frames: the audio frame whose middle lies first
        // after the first picture's start, so both tracks begin together
        // within half a frame.
        for (const Seen& a : audio) {
            if (a.t * 2 + a.d > plan->firstVideo * 2) {
                plan->firstAudio = a.t;
                plan->hasAudio = true;
                break;
            }
        }
        return true;
    }
    // After a join: the last audio frame that lets the range's first picture
    // follow the last one written at its full length (the video offset
    // follows from the audio's).
    const int64_t latest = plan->firstVideo + AudioOutMs() - m_videoOutEnd;
    for (const Seen& a : audio) {
        if (a.t > latest && plan->hasAudio) break;
        plan->firstAudio = a.t;
        plan->hasAudio = true;
        if (a.t > latest) break;
    }
    return true;
}

int CMp4FileClip::ClipRange(size_t index) {
    WaitWhilePaused();
    if (Stopping()) return kClipStopped;
    RangePlan plan;
    plan.start = m_clipTimeVec[index].first;
    plan.end = m_clipTimeVec[index].second;
    int result = kClipOk;
    if (!PlanRange(plan.start, &plan, &result)) return Stopping() ? kClipStopped : result;
    if (!plan.hasVideo) {
        LogWarn("lumo - CMp4FileClip::Execute() range %" PRId64 "->%" PRId64 " holds no picture", plan.start,
                plan.end);
        return kClipOk;
    }

    // One offset for both tracks: the range's first audio frame continues the
    // audio written so far, and its video keeps its distance to that frame.
    int64_t offset;
    if (m_bHasAudio && plan.hasAudio)
        offset = plan.firstAudio - AudioOutMs();
    else
        offset = plan.firstVideo - m_videoOutEnd;
    int64_t videoOffset = offset;
    if (m_lastVideoOut >= 0 && plan.firstVideo - videoOffset < m_videoOutEnd)
        videoOffset = plan.firstVideo - m_videoOutEnd;
    if (plan.firstVideo - videoOffset < 0) videoOffset = plan.firstVideo;

    m_parser.SeekToMS(plan.seekPos);
    bool decoding = !plan.headCopy;  // pictures before the first key frame are encoded again
    bool encoderOpen = false;
    bool videoDone = false, audioDone = !m_bHasAudio || !plan.hasAudio;
    bool firstAudio = true;
    int64_t videoEndSrc = 0;  // end of the last picture written, source time
    int64_t audioLimit = INT64_MAX;
    std::deque<std::unique_ptr<CMp4Packet>> audioAhead;
    std::unique_ptr<CMp4Packet> previousAudio;
    bool eof = false;
    int64_t lastReadEnd = 0;

    auto drainHead = [&]() -> int {
        // The decoder's remaining pictures, then the copy goes on.
        for (;;) {
            uint8_t* picture = nullptr;
            int w = 0, h = 0;
            int64_t ts = 0, dur = 0;
            if (!m_decoder.DecodeVideo(nullptr, &picture, &w, &h, &ts, &dur)) break;
            const int64_t t = ts - m_videoStartMs;
            if (dur <= 0) dur = 1000 / m_fps;
            if (videoDone || t + dur <= plan.start || w != m_width || h != m_height) continue;
            const int r = WriteEncoded(picture, t, videoOffset);
            if (r != kClipOk) return r;
            videoEndSrc = t + dur;
            ReportProgress(t);
            if (t > plan.end + kEndRunMs) videoDone = true;
        }
        decoding = false;
        return kClipOk;
    };
    auto writeAudio = [&](bool final) -> int {
        while (!audioAhead.empty()) {
            CMp4Packet& a = *audioAhead.front();
            const int64_t t = a.pts - m_videoStartMs;
            const int64_t d2 = a.duration > 0 ? int64_t(a.duration) : 1024 * 1000 / m_sampleRate;
            const int64_t mid2 = t * 2 + d2;
            const int64_t limit = videoDone ? std::min(audioLimit, videoEndSrc) : videoEndSrc;
            if (mid2 >= limit * 2) {
                if (!videoDone && !final) break;  // waits for the video
                audioDone = true;
                audioAhead.clear();
                break;
            }
            const int r = WriteAudio(a, previousAudio.get(), firstAudio);
            if (r != kClipOk) return r;
            firstAudio = false;
            previousAudio = std::move(audioAhead.front());
            audioAhead.pop_front();
        }
        return kClipOk;
    };

    for (int misses = 0; !(videoDone && audioDone);) {
        if (Stopping()) return kClipStopped;
        if (m_bPause) {
            WaitEvent(100);
            continue;
        }
        if (eof) {
            // The source ends inside the range: what it holds of the range is
            // written, the audio up to the range's end.
            if (std::max(lastReadEnd, videoEndSrc) + 1000 < int64_t(m_totalMs)) {
                LogError("lumo - CMp4FileClip::Execute() the source ends at %" PRId64 " ms of %u", lastReadEnd,
                         m_totalMs);
                return kClipSourceFailed;
            }
            if (decoding) {
                const int r = drainHead();
                if (r != kClipOk) return r;
            }
            videoDone = true;
            audioLimit = std::max(videoEndSrc, plan.end + kEndRunMs);
            videoEndSrc = audioLimit;  // the audio may outlast the pictures
            const int r = writeAudio(true);
            if (r != kClipOk) return r;
            break;
        }
        std::unique_ptr<CMp4Packet> p = m_parser.ReadNextPacket(&eof);
        if (!p) {
            if (eof) continue;
            if (m_parser.LastReadFailed() || ++misses > kMaxMisses) {
                LogError("lumo - CMp4FileClip::Execute() ReadNextPacket failed bEof=%d", eof);
                return kClipSourceFailed;
            }
            continue;
        }
        misses = 0;
        const int64_t t = p->pts - m_videoStartMs;
        if (p->iPacketType == 1) {
            lastReadEnd = std::max(lastReadEnd, t + FrameMs(*p, m_fps));
            if (videoDone || t < plan.keyTime) continue;
            if (decoding && p->key && t > plan.keyTime) {
                const int r = drainHead();
                if (r != kClipOk) return r;
                if (videoDone) continue;
            }
            if (decoding) {
                if (t == plan.keyTime && p->key) {
                    m_decoder.Reset();
                    m_encoder.SetParameterSetId(m_spsId);
                    if (!m_decoder.InitDecoder(m_width, m_height) ||
                        !m_encoder.Init(nullptr, 0, nullptr, 0, m_width, m_height, m_fps, m_keyInterval,
                                        m_videoBitRate)) {
                        LogError("lumo - CMp4FileClip::Execute() decoder or encoder cannot be opened");
                        return kClipWriteFailed;
                    }
                    encoderOpen = true;
                }
                if (!encoderOpen) continue;
                uint8_t* picture = nullptr;
                int w = 0, h = 0;
                int64_t ts = 0, dur = 0;
                if (!m_decoder.DecodeVideo(p.get(), &picture, &w, &h, &ts, &dur)) {
                    if (ts == -1) {
                        LogError("lumo - CMp4FileClip::Execute() the decoder refused a picture at %" PRId64, t);
                        return kClipSourceFailed;
                    }
                    continue;
                }
                const int64_t pt = ts - m_videoStartMs;
                if (dur <= 0) dur = FrameMs(*p, m_fps);
                if (pt + dur <= plan.start || w != m_width || h != m_height) continue;
                const int r = WriteEncoded(picture, pt, videoOffset);
                if (r != kClipOk) return r;
                videoEndSrc = pt + dur;
                ReportProgress(pt);
                if (pt > plan.end + kEndRunMs) videoDone = true;
            } else {
                const int r = WriteCopied(*p, videoOffset);
                if (r != kClipOk) return r;
                videoEndSrc = t + FrameMs(*p, m_fps);
                ReportProgress(t);
                if (t > plan.end + kEndRunMs) videoDone = true;
            }
        } else if (p->iPacketType == 2 && m_bHasAudio) {
            const int64_t d = p->duration > 0 ? int64_t(p->duration) : 1024 * 1000 / m_sampleRate;
            lastReadEnd = std::max(lastReadEnd, t + d);
            if (audioDone) continue;
            if (t < plan.firstAudio) {
                previousAudio = std::move(p);
                continue;
            }
            audioAhead.push_back(std::move(p));
            if (audioAhead.size() > kMaxAudioAhead) {
                LogError("lumo - CMp4FileClip::Execute() the audio runs far ahead of the video");
                return kClipSourceFailed;
            }
        }
        const int r = writeAudio(false);
        if (r != kClipOk) return r;
    }
    if (m_bHasAudio && m_volume != 100) {
        const int r = DrainEncodedAudio();
        if (r != kClipOk) return r;
    }
    return kClipOk;
}

int CMp4FileClip::WriteCopied(const CMp4Packet& packet, int64_t offset) {
    const bool key = packet.key != 0;
    const uint8_t* data = packet.data;
    int size = packet.size;
    // Any access unit delimiter of the source goes: the unit gets its own in front.
    const int first = FirstNalOffset(data, size);
    if (first > 0 && first < size && (data[first] & 0x1F) == 9) {
        int pos = first;
        while (pos + 3 < size && !(data[pos] == 0 && data[pos + 1] == 0 && (data[pos + 2] == 1 ||
                                                                             (data[pos + 2] == 0 && data[pos + 3] == 1))))
            ++pos;
        data += pos;
        size -= pos;
    }
    const bool addSets = key && !HasSpsPps(data, size);
    const size_t need = 6 + (addSets ? size_t(m_extraDataLen) : 0) + size_t(size);
    if (size <= 0 || need > m_unitBuf.size()) {
        LogError("lumo - CMp4FileClip::Execute() access unit of %d bytes does not fit", size);
        return kClipWriteFailed;
    }
    uint8_t* out = m_unitBuf.data();
    size_t n = 0;
    const uint8_t aud[6] = {0, 0, 0, 1, 9, uint8_t(key ? 0x10 : 0x30)};
    std::memcpy(out, aud, 6);
    n += 6;
    if (addSets) {
        std::memcpy(out + n, m_extraData, size_t(m_extraDataLen));
        n += size_t(m_extraDataLen);
    }
    std::memcpy(out + n, data, size_t(size));
    n += size_t(size);
    return WriteUnit(out, int(n), key, packet.dts - m_videoStartMs - offset, packet.pts - m_videoStartMs - offset);
}

int CMp4FileClip::WriteEncoded(const uint8_t* picture, int64_t pts, int64_t offset) {
    int size = 0;
    bool key = false;
    if (!m_encoder.Encode(picture, m_frameBuf.data(), int(m_frameBuf.size()), &size, &key) || size <= 0) {
        // The encoder holds nothing back (zero latency): no unit is a failure.
        LogError("lumo - CMp4FileClip::Execute() encoding the picture at %" PRId64 " failed", pts);
        return kClipWriteFailed;
    }
    return WriteUnit(m_frameBuf.data(), size, key, pts - offset, pts - offset);
}

int CMp4FileClip::WriteUnit(const uint8_t* data, int size, bool key, int64_t dts, int64_t pts) {
    if (pts <= m_lastVideoOut || dts < 0 || pts > int64_t(UINT32_MAX)) {
        LogError("lumo - CMp4FileClip::Execute() picture time %" PRId64 " does not follow %" PRId64, pts,
                 m_lastVideoOut);
        return kClipWriteFailed;
    }
    H264FrameData frame;
    frame.dwDecodeTime = uint32_t(std::min(dts, pts));
    frame.dwPresentTime = uint32_t(pts);
    frame.pData = data;
    frame.iLen = size;
    frame.iWidth = m_width;
    frame.iHeight = m_height;
    frame.bKeyFrame = key;
    if (!m_muxer->RecordH264Data(frame)) {
        LogError("lumo - CMp4FileClip::Execute() the muxer refused a picture");
        return kClipWriteFailed;
    }
    m_lastVideoOut = pts;
    m_videoOutEnd = pts + 1000 / m_fps;
    return kClipOk;
}

int CMp4FileClip::WriteAudio(const CMp4Packet& packet, const CMp4Packet* previous, bool firstOfRange) {
    if (m_volume == 100) {
        const int64_t samples =
            packet.duration > 0 ? std::llround(packet.duration * m_sampleRate / 1000.0) : 1024;
        // The muxer counts samples from the duration, rounding down: half a
        // sample more keeps the count whole.
        m_muxer->RecordAACData(uint32_t(AudioOutMs()), packet.data, packet.size,
                               (double(samples) + 0.5) * 1000.0 / m_sampleRate);
        m_audioOutSamples += samples;
        return kClipOk;
    }
    if (firstOfRange && !m_audio.StartRange(previous)) return kClipWriteFailed;
    int samples = 0;
    if (!m_audio.Push(packet, &samples)) return kClipWriteFailed;
    m_audioOutSamples += samples;
    return DrainEncodedAudio();
}

int CMp4FileClip::DrainEncodedAudio() {
    auto& ready = m_audio.Ready();
    while (!ready.empty()) {
        const CClipAudioReencoder::Frame& f = ready.front();
        const int64_t at = kOutBase + int64_t(f.index) * CClipAudioReencoder::kFrameSamples * 1000 / m_sampleRate;
        m_muxer->RecordAACData(uint32_t(at), f.adts.data(), int(f.adts.size()),
                               (CClipAudioReencoder::kFrameSamples + 0.5) * 1000.0 / m_sampleRate);
        ready.pop_front();
    }
    return kClipOk;
}

void CMp4FileClip::ReportProgress(int64_t pos) {
    const int p = GetProgress(m_clipTimeVec, m_totalKept, pos);
    if (p > m_progress) {
        m_progress = p;
        if (m_sink) m_sink->OnClipProgress(p);
    }
}
