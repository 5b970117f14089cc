#include "app/clip/Mp4FileClip.h"

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>

#include "app/clip/Mp4TrackMatrix.h"
#include "app/core/Log.h"
#include "app/record/Mp4FileMuxer.h"
#include "platform/muxwell/BitReader.h"
#include "platform/muxwell/Muxwell.h"
#include "platform/text/GbkCodec.h"

namespace {

constexpr int64_t kNearKeyMs = 200;  // a start this close after a key frame copies from it
constexpr int64_t kEndRunMs = 200;   // a range's video runs this far past its end
constexpr int64_t kOutBase = 1000;   // first time of the output time line
constexpr int kMaxMisses = 1000;     // packets in a row that give nothing
constexpr size_t kMaxAudioAhead = 4096;
const char kTempSuffix[] = ".part";
// A packet step's result besides kClipOk and the failures: the range goes on
// to the next packet without writing queued audio first.
constexpr int kNoAudioTurn = 1;
// A range's result: decoding from its key frame gives its first right
// picture too late (a recovery point further on); it starts again from the
// key frame before.
constexpr int kEarlierKey = 2;
constexpr int kMaxEarlierKeys = 8;
// Pictures read lately, whose times tell when a shown picture ends.
constexpr size_t kRecentPictures = 32;
// The H.264 profiles whose pictures the head encoder can write.
constexpr int kHeadProfiles[] = {66, 77, 100, 110, 122, 244};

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

// A parameter set id, the first ue(v) of the bytes given (no emulation bytes
// occur before it in practice); -1 when it cannot be read.
int ReadSetId(BitReader& r) {
    uint32_t id = 0;
    return r.Ue(&id) && id <= 0xFFFF ? static_cast<int>(id) : -1;
}

// The ids that the SPS and PPS units of an Annex B buffer use.
void CollectSetIds(const uint8_t* d, int n, std::vector<int>* ids) {
    int pos = 0;
    const uint8_t* unit = nullptr;
    int len = 0;
    while (mp4nal::NextNalUnit(d, n, &pos, &unit, &len)) {
        const int type = unit[0] & 0x1F;
        if (type == 7 && len > 4) {
            BitReader r(unit + 4, size_t(len - 4));
            ids->push_back(ReadSetId(r));
        } else if (type == 8 && len > 1) {
            BitReader r(unit + 1, size_t(len - 1));
            ids->push_back(ReadSetId(r));  // the picture set's
            ids->push_back(ReadSetId(r));  // the sequence set it uses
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
    int64_t keySearch = 0;  // the key frame is the last one at or before this (the start, or earlier)
    int64_t keyTime = 0;  // K_S: the last key frame at or before the start
    bool keyIdr = false;  // K_S is an IDR picture after the edit point: a copy may start there
    int64_t seekPos = 0;
    bool headCopy = false;    // copied from the key frame on
    int64_t firstVideo = 0;   // source time of the range's first picture
    bool hasVideo = false;
    int64_t firstAudio = 0;   // source time of its first audio frame
    bool hasAudio = false;
    // Re-encoded heads also show the pictures after this source time that the
    // range before left out (-1: none).
    int64_t showAfter = -1;
    int64_t dataEnd = 0;  // end of the last packet the look-ahead read, source time
    bool dataEnded = false;  // the look-ahead met the end of the file
};

// One range's copy, shared by its steps.
struct CMp4FileClip::RangeRun {
    RangeRun(const RangePlan& p, int64_t pictureLimit, int64_t offset, bool withAudio, bool earlierKey)
        : plan(p), limit(pictureLimit), videoOffset(offset), decoding(!p.headCopy),
          audioDone(!withAudio || !p.hasAudio), mayTryEarlierKey(earlierKey) {}

    // Whether a decoded picture at t belongs to the range.
    bool Shown(int64_t t) const { return t >= plan.firstVideo; }
    // When a picture at t ends: the next picture's time among those read
    // lately, else t + d.
    int64_t EndOf(int64_t t, int64_t d) const {
        int64_t next = INT64_MAX;
        for (int64_t r : recentPts)
            if (r > t) next = std::min(next, r);
        return next != INT64_MAX ? next : t + d;
    }

    const RangePlan& plan;
    const int64_t limit;        // the later ranges' first pictures lie at or after it
    const int64_t videoOffset;  // source time minus output time of the pictures
    bool decoding;              // pictures before the first key frame are encoded again
    bool keySeen = false;       // the key frame was read: the packets from it on count
    bool decodedAny = false;
    bool encoderOpen = false;
    bool videoDone = false;
    bool audioDone;
    const bool mayTryEarlierKey;
    bool firstAudio = true;
    int64_t videoEndSrc = 0;        // end of the last picture shown, source time
    int64_t shownMax = -1;          // the latest picture written, source time
    int64_t tailPts = -1;           // the first picture read past the end and its run: the range's last picture
    int64_t dtsShift = INT64_MIN;   // copied units: decode times moved so the first copied key decodes when shown
    int64_t audioLimit = INT64_MAX;
    std::deque<std::unique_ptr<CMp4Packet>> audioAhead;
    std::unique_ptr<CMp4Packet> previousAudio;
    bool eof = false;
    int64_t lastReadEnd = 0;  // end of the last packet read, source time
    std::deque<int64_t> recentPts;
    int64_t lastFrameMs = 40;   // the last picture's own length
};

CMp4FileClip::CMp4FileClip(CMp4FileClipSink* sink) : zn::CThread("clip-cut"), m_sink(sink) {}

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
        LogError("lumo - %s() path is not valid in the 8-bit code page", LOG_FN);
        m_refusal = ClipRefusal::kFileName;
    } else if (!CMp4FileParser::IsMp4File(name)) {
        LogError("lumo - %s() not an MP4 file: %s", LOG_FN, local.c_str());
        m_refusal = ClipRefusal::kNotMp4;
    } else {
        m_bInitOK = m_parser.StartParse(name.c_str()) ? 1 : 0;
        m_refusal = m_parser.Refusal();
    }
    if (m_bInitOK && !HeadEncoderTakes(m_parser.GetVideoFormat())) {
        const VideoFormat f = m_parser.GetVideoFormat();
        LogError("lumo - %s() pictures the encoder cannot write: chroma=%d depth=%d profile=%d", LOG_FN,
                 f.chromaFormat, f.bitDepth, f.profile);
        m_refusal = ClipRefusal::kPictureFormat;
        m_bInitOK = 0;
    }
    if (m_bInitOK) {
        m_width = m_parser.GetVideoWidth();
        m_height = m_parser.GetVideoHeight();
    }
    return m_bInitOK != 0;
}

bool CMp4FileClip::HeadEncoderTakes(const VideoFormat& f) {
    // An unknown format is left to the decoder.
    if (f.chromaFormat == -1) return true;
    if (f.chromaFormat < 1 || f.chromaFormat > 3 || (f.bitDepth != 8 && f.bitDepth != 10)) return false;
    return f.profile == 0 || std::find(std::begin(kHeadProfiles), std::end(kHeadProfiles), f.profile) !=
                                 std::end(kHeadProfiles);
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
        LogError("lumo < %s() refused: %s", LOG_FN, refusal);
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
    m_parser.GetFrameRate(&m_fpsNum, &m_fpsDen);
    m_keyInterval = m_parser.GetKeyIntMin();
    m_totalMs = total;
    m_format = m_parser.GetVideoFormat();
    if (m_format.chromaFormat < 1) m_format.chromaFormat = 1;  // unknown: taken as 4:2:0
    m_layout.width = m_width;
    m_layout.height = m_height;
    m_layout.chromaShiftW = m_format.chromaFormat == 3 ? 0 : 1;
    m_layout.chromaShiftH = m_format.chromaFormat == 1 ? 1 : 0;
    m_layout.bitDepth = m_format.bitDepth;
    m_hasMatrix = m_parser.GetDisplayMatrix(m_matrix);
    // A stream without a frame rate still gets pictures of a sane length.
    if (m_fps <= 0) m_fps = 25;
    if (m_fpsNum <= 0 || m_fpsDen <= 0) {
        m_fpsNum = m_fps;
        m_fpsDen = 1;
    }

    bool bRet = false;
    m_extraDataLen = kExtraDataBytes;
    if (!m_parser.GetExtraData(m_extraData, &m_extraDataLen)) {
        LogError("lumo - %s() no video extradata or more than %d bytes (%d)", LOG_FN,
                 kExtraDataBytes, m_extraDataLen);
        m_extraDataLen = 0;
    } else if (m_width > 0 && m_height > 0 && int64_t(m_width) * m_height <= 8192 * 8192) {
        const size_t frameBytes = m_layout.Bytes();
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
            LogError("lumo - %s() the worker did not end within 50 s", LOG_FN);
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
    unlink((std::string(m_destFileName) + kTempSuffix).c_str());
    m_audio.Close();
    m_encoder.Close();
    m_decoder.Reset();
    LogInfo("lumo < %s() result=%d", LOG_FN, result);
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
    m_encoder.SetFrameRate(m_fpsNum, m_fpsDen);
    m_encoder.SetPictureFormat(m_format.chromaFormat, m_format.bitDepth, m_format.fullRange, m_format.profile);
    if (!m_encoder.Init(nullptr, 0, nullptr, 0, m_width, m_height, m_fps, m_keyInterval, m_videoBitRate)) return false;
    std::vector<uint8_t> grey(m_layout.Bytes(), 128);
    if (m_layout.BytesPerSample() == 2) {
        // Mid-grey of 10 bits, little-endian.
        for (size_t i = 0; i + 1 < grey.size(); i += 2) {
            grey[i] = 0x00;
            grey[i + 1] = 0x02;
        }
    }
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
    m_lastDtsOut = -1;
    m_tail.Clear();
    m_rangeFloorPts = 0;
    m_videoOutEnd = kOutBase;
    m_audioOutSamples = 0;
    m_gapFrom = -1;
    int outChannels = m_channels;
    if (m_bHasAudio && m_volume != 100) {
        if (!m_audio.Open(m_sampleRate, m_channels, m_volume)) return kClipWriteFailed;
        outChannels = m_audio.OutputChannels();
    }
    if (!ReadVideoStart()) {
        LogError("lumo - %s() no video packet in the source", LOG_FN);
        return kClipSourceFailed;
    }
    if (!ProbeEncoderSets()) {
        LogError("lumo - %s() the H.264 encoder cannot be opened", LOG_FN);
        return kClipWriteFailed;
    }

    m_muxer.reset(new CMp4FileMuxer());
    m_muxer->SetDiskSync(false);  // the temporary file goes once optimised
    const std::string temp = m_destGbk + kTempSuffix;
    // The muxer makes only a new file: one a killed run left goes first.
    unlink((std::string(m_destFileName) + kTempSuffix).c_str());
    if (!m_muxer->StartRecord(temp.c_str(), uint32_t(m_width), uint32_t(m_height), m_fps,
                              m_bHasAudio ? m_sampleRate : 0, m_bHasAudio ? outChannels : 0, false, true,
                              m_videoBitRate, false, false, false) ||
        !m_muxer->AddH264ParameterSets(m_extraData, m_extraDataLen) ||
        !m_muxer->AddH264ParameterSets(m_encoderSets.data(), int(m_encoderSets.size()))) {
        LogError("lumo - %s() the muxer cannot start %s", LOG_FN, temp.c_str());
        return kClipWriteFailed;
    }
    // The pictures keep the source's frame grid.
    int gridNum = 0, gridDen = 1;
    m_parser.GetFrameGrid(&gridNum, &gridDen);
    m_muxer->SetFrameGrid(gridNum, gridDen);
    // Each range's first picture, so that the range before ends in front of
    // it when the two lie closer than that range's run past its end.
    m_firstPictures.assign(m_clipTimeVec.size(), INT64_MAX);
    for (size_t i = 1; i < m_clipTimeVec.size(); ++i) {
        RangePlan plan;
        plan.start = m_clipTimeVec[i].first;
        int ignored = kClipOk;
        if (Stopping()) return kClipStopped;
        plan.keySearch = plan.start;
        if (PlanRange(&plan, &ignored) && plan.hasVideo) m_firstPictures[i] = plan.firstVideo;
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
        // The last picture lasts as long as the audio goes on: the audio ends
        // within half a frame of where the source ends that picture.
        const int64_t audioEnd = AudioOutMs();
        int64_t videoEnd = m_videoOutEnd;
        if (m_bHasAudio && m_lastVideoOut >= 0 && audioEnd > m_lastVideoOut) {
            videoEnd = audioEnd;
            m_muxer->SetVideoEndTime(uint32_t(audioEnd));
        }
        if (result == kClipOk) result = PassTail(videoEnd);
        m_tail.Clear();
        m_muxer->StopRecord();
        if (result == kClipOk && m_muxer->WriteFailed()) {
            LogError("lumo - %s() writing %s failed", LOG_FN, tempOs.c_str());
            result = kClipWriteFailed;
        }
        if (result == kClipOk && m_lastVideoOut < 0) {
            LogError("lumo - %s() no picture was written", LOG_FN);
            result = kClipWriteFailed;
        }
        if (result == kClipOk) {
            const std::string temp = m_destGbk + kTempSuffix;
            // The destination is the editor's temporary copy: it is not
            // waited for on the disk.
            if (!OptimizeMP4File(temp.c_str(), m_destGbk.c_str(), MP4_OPTIMIZE_NO_SYNC)) {
                LogError("lumo - %s() OptimizeMP4File failed for %s", LOG_FN, m_destFileName);
                result = kClipWriteFailed;
            } else if (m_hasMatrix && !SetVideoTrackMatrix(m_destFileName, m_matrix)) {
                // The pictures are shown as the source shows them (rotated).
                LogError("lumo - %s() the display matrix cannot be set in %s", LOG_FN, m_destFileName);
                result = kClipWriteFailed;
            }
        }
    }
    // The finished job's temporary file goes once the end is reported.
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

bool CMp4FileClip::PlanRange(RangePlan* plan, int* result) {
    const int64_t start = plan->start;
    bool found = false;
    FindKeyFrameBefore(&m_parser, plan->keySearch, &found, &plan->keyTime, &plan->seekPos);
    if (!found) {
        // A source whose media data ends before the start (cut short with its
        // index whole) fails as a source, not for want of a key frame.
        *result = SourceEndsBefore(start) ? kClipSourceFailed : kClipNoKeyFrame;
        LogError("lumo - %s() no key frame before %" PRId64 "%s", LOG_FN, plan->keySearch,
                 *result == kClipSourceFailed ? ": the source ends before it" : "");
        return false;
    }
    // Look ahead from the key frame: the last key frame at or before the
    // start, the first picture that shows the start and the first audio frame.
    struct Seen {
        int64_t t, d;
        bool key, discard;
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
        plan->dataEnd = std::max(plan->dataEnd, t + int64_t(p->duration));
        if (p->iPacketType == 1) {
            if (p->key && t <= plan->keySearch && t >= plan->keyTime) {
                plan->keyTime = t;
                plan->keyIdr = p->idr && !p->discard;
            }
            video.push_back({t, FrameMs(*p, m_fps), p->key != 0, p->discard != 0});
            if (t > start + kNearKeyMs) videoPast = true;
        } else if (p->iPacketType == 2 && m_bHasAudio) {
            const int64_t d = p->duration > 0 ? int64_t(p->duration) : 1024 * 1000 / std::max(m_sampleRate, 1);
            audio.push_back({t, d, false, false});
            if (t > start + kNearKeyMs + 1000) audioPast = true;
        }
    }
    plan->dataEnded = eof;
    // Only an IDR picture shown by the source starts a copy: decoding from
    // any other key frame needs pictures before it.
    plan->headCopy = plan->keyIdr && plan->keyTime + kNearKeyMs >= plan->start;
    // A picture lasts until the next one is shown (a packet's own length is
    // its decoding step, which differs at a variable rate).
    std::vector<Seen> shown;
    for (const Seen& v : video)
        if (v.t >= plan->keyTime && !v.discard) shown.push_back(v);
    std::sort(shown.begin(), shown.end(), [](const Seen& a, const Seen& b) { return a.t < b.t; });
    for (size_t i = 0; i < shown.size(); ++i) {
        Seen& v = shown[i];
        if (i + 1 < shown.size()) v.d = shown[i + 1].t - v.t;
        const bool shows = plan->headCopy ? v.t == plan->keyTime
                                          : v.t + v.d > plan->start || (plan->showAfter >= 0 && v.t > plan->showAfter);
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
    // After a join the range's first picture follows the last one written at
    // its full length: the audio goes on from the frame closest to the place
    // that gives the two tracks their distance in the source.
    const int64_t place = plan->firstVideo + AudioOutMs() - m_videoOutEnd;
    for (const Seen& a : audio) {
        if (!plan->hasAudio || std::llabs(a.t - place) < std::llabs(plan->firstAudio - place)) {
            plan->firstAudio = a.t;
            plan->hasAudio = true;
        }
    }
    return true;
}

bool CMp4FileClip::SourceEndsBefore(int64_t pos) {
    if (!m_parser.SeekToMS(pos)) return false;
    bool eof = false;
    for (int misses = 0; misses < kMaxMisses && !eof;) {
        std::unique_ptr<CMp4Packet> p = m_parser.ReadNextPacket(&eof);
        if (!p) {
            if (m_parser.LastReadFailed()) return false;
            ++misses;
            continue;
        }
        if (p->pts - m_videoStartMs + int64_t(p->duration) >= pos) return false;
    }
    return eof && pos + 1000 < int64_t(m_totalMs);
}

int CMp4FileClip::ClipRange(size_t index) {
    WaitWhilePaused();
    if (Stopping()) return kClipStopped;
    const int64_t showAfter = m_gapFrom;
    m_gapFrom = -1;
    int64_t keySearch = m_clipTimeVec[index].first;
    int earlierKeys = 0;
    for (;;) {
        RangePlan plan;
        plan.start = m_clipTimeVec[index].first;
        plan.end = m_clipTimeVec[index].second;
        plan.showAfter = showAfter;
        plan.keySearch = keySearch;
        int result = kClipOk;
        if (!PlanRange(&plan, &result)) {
            if (Stopping()) return kClipStopped;
            if (keySearch == plan.start) return result;
            // No key frame before the one tried: decoding starts there after
            // all, its first pictures missing.
            LogWarn("lumo - %s() no earlier key frame than %" PRId64, LOG_FN, keySearch + 1);
            keySearch = plan.start;
            earlierKeys = kMaxEarlierKeys;
            continue;
        }
        // The later ranges' first pictures: this range's pictures end before them.
        int64_t limit = INT64_MAX;
        for (size_t j = index + 1; j < m_firstPictures.size(); ++j) limit = std::min(limit, m_firstPictures[j]);
        if (!plan.hasVideo && plan.dataEnded && plan.dataEnd + 1000 < int64_t(m_totalMs)) {
            LogError("lumo - %s() the source ends at %" PRId64 " ms of %u, before the range at %" PRId64, LOG_FN,
                     plan.dataEnd, m_totalMs, plan.start);
            return kClipSourceFailed;
        }
        if (!plan.hasVideo || plan.firstVideo >= limit) {
            LogWarn("lumo - %s() range %" PRId64 "->%" PRId64 " holds no picture of its own", LOG_FN,
                    plan.start, plan.end);
            m_gapFrom = plan.showAfter;
            return kClipOk;
        }

        // The range before ends its decode times where its pictures end.
        if (m_lastVideoOut >= 0) {
            result = PassTail(m_videoOutEnd);
            if (result != kClipOk) return result;
        }
        RangeRun run(plan, limit, RangeVideoOffset(plan), m_bHasAudio, earlierKeys < kMaxEarlierKeys);
        m_rangeFloorPts = m_lastVideoOut + 1;
        m_parser.SeekToMS(plan.seekPos);
        result = CopyRange(&run);
        if (result == kEarlierKey) {
            LogWarn("lumo - %s() decoding from the key frame at %" PRId64 " misses the picture at %" PRId64
                    ": from the one before",
                    LOG_FN, plan.keyTime, plan.firstVideo);
            keySearch = plan.keyTime - 1;
            ++earlierKeys;
            continue;
        }
        if (result != kClipOk) return result;
        // The range's last picture ends where the source ends it.
        if (run.shownMax >= 0 && run.videoDone)
            m_videoOutEnd = std::max(m_lastVideoOut + 1, run.videoEndSrc - run.videoOffset);
        if (m_bHasAudio && m_volume != 100) return DrainEncodedAudio();
        return kClipOk;
    }
}

int64_t CMp4FileClip::RangeVideoOffset(const RangePlan& plan) const {
    // After a join the pictures go on where the last one ended, so that they
    // keep the source's frame times; the range's audio continues the audio
    // written so far from the frame that lies closest to its place (PlanRange).
    if (m_lastVideoOut >= 0) return plan.firstVideo - m_videoOutEnd;
    // The file's first pictures keep their distance to its first audio frame.
    int64_t offset = m_bHasAudio && plan.hasAudio ? plan.firstAudio - AudioOutMs() : plan.firstVideo - m_videoOutEnd;
    if (plan.firstVideo - offset < 0) offset = plan.firstVideo;
    return offset;
}

int CMp4FileClip::CopyRange(RangeRun* run) {
    for (int misses = 0; !(run->videoDone && run->audioDone);) {
        if (Stopping()) return kClipStopped;
        if (m_bPause) {
            WaitEvent(100);
            continue;
        }
        if (run->eof) return FinishAtSourceEnd(run);
        std::unique_ptr<CMp4Packet> p = m_parser.ReadNextPacket(&run->eof);
        if (!p) {
            if (run->eof) continue;
            if (m_parser.LastReadFailed() || ++misses > kMaxMisses) {
                LogError("lumo - CMp4FileClip::Execute() ReadNextPacket failed bEof=%d", run->eof);
                return kClipSourceFailed;
            }
            continue;
        }
        misses = 0;
        int r = kClipOk;
        if (p->iPacketType == 1)
            r = TakeVideoPacket(run, *p);
        else if (p->iPacketType == 2 && m_bHasAudio)
            r = TakeAudioPacket(run, std::move(p));
        if (r == kNoAudioTurn) continue;
        if (r != kClipOk) return r;
        r = WriteQueuedAudio(run, false);
        if (r != kClipOk) return r;
    }
    return kClipOk;
}

int CMp4FileClip::FinishAtSourceEnd(RangeRun* run) {
    // The source ends inside the range: what it holds of the range is
    // written, the audio up to the range's end.
    if (std::max(run->lastReadEnd, run->videoEndSrc) + 1000 < int64_t(m_totalMs)) {
        LogError("lumo - CMp4FileClip::ClipRange() the source ends at %" PRId64 " ms of %u", run->lastReadEnd,
                 m_totalMs);
        return kClipSourceFailed;
    }
    if (run->decoding) {
        const int r = DrainHead(run);
        if (r != kClipOk) return r;
    }
    run->videoDone = true;
    run->audioLimit = std::max(run->videoEndSrc, run->plan.end + kEndRunMs);
    run->videoEndSrc = run->audioLimit;  // the audio may outlast the pictures
    return WriteQueuedAudio(run, true);
}

int CMp4FileClip::TakeVideoPacket(RangeRun* run, const CMp4Packet& packet) {
    const RangePlan& plan = run->plan;
    const int64_t t = packet.pts - m_videoStartMs;
    const int64_t d = FrameMs(packet, m_fps);
    run->lastReadEnd = std::max(run->lastReadEnd, t + d);
    run->lastFrameMs = d;
    if (!packet.discard) {
        run->recentPts.push_back(t);
        if (run->recentPts.size() > kRecentPictures) run->recentPts.pop_front();
    }
    if (run->videoDone) return kNoAudioTurn;
    // Decoding starts at the key frame: every packet after it counts, those
    // shown before it (leading pictures) only for decoding.
    if (!run->keySeen) {
        if (!packet.key || t != plan.keyTime) return kNoAudioTurn;
        run->keySeen = true;
    }
    // Pictures arrive in decode order: the first one read past the end fixes
    // the range's last picture; those shown before it still come, up to the
    // first decoded at or after its time.
    if (run->tailPts < 0 && t > plan.end + kEndRunMs && t < run->limit && t >= plan.keyTime) run->tailPts = t;
    if (run->decoding && packet.key && packet.idr && !packet.discard && t > plan.keyTime) {
        const int r = DrainHead(run);
        if (r != kClipOk) return r;
        if (run->videoDone) return kNoAudioTurn;
    }
    if (run->decoding) return DecodeHeadPicture(run, packet);
    if (t < plan.keyTime) return kNoAudioTurn;
    return CopyPicture(run, packet, t, d);
}

int CMp4FileClip::DecodeHeadPicture(RangeRun* run, const CMp4Packet& packet) {
    if (!run->encoderOpen) {
        if (!OpenHeadCodecs()) return kClipWriteFailed;
        run->encoderOpen = true;
    }
    uint8_t* picture = nullptr;
    int w = 0, h = 0;
    int64_t ts = 0, dur = 0;
    if (!m_decoder.DecodeVideo(&packet, &picture, &w, &h, &ts, &dur)) {
        if (ts == -1) {
            LogError("lumo - CMp4FileClip::ClipRange() the decoder refused a picture at %" PRId64,
                     packet.pts - m_videoStartMs);
            return kClipSourceFailed;
        }
        return kNoAudioTurn;
    }
    return WriteDecodedPicture(run, picture, ts - m_videoStartMs, dur > 0 ? dur : run->lastFrameMs);
}

bool CMp4FileClip::OpenHeadCodecs() {
    m_decoder.Reset();
    m_decoder.SetParameterSets(m_extraData, m_extraDataLen);
    m_encoder.SetParameterSetId(m_spsId);
    m_encoder.SetFrameRate(m_fpsNum, m_fpsDen);
    m_encoder.SetPictureFormat(m_format.chromaFormat, m_format.bitDepth, m_format.fullRange, m_format.profile);
    if (!m_decoder.InitDecoder(m_width, m_height) ||
        !m_encoder.Init(nullptr, 0, nullptr, 0, m_width, m_height, m_fps, m_keyInterval, m_videoBitRate)) {
        LogError("lumo - CMp4FileClip::ClipRange() decoder or encoder cannot be opened");
        return false;
    }
    return true;
}

int CMp4FileClip::CopyPicture(RangeRun* run, const CMp4Packet& packet, int64_t t, int64_t d) {
    const int64_t dts = packet.dts - m_videoStartMs;
    if (run->tailPts >= 0 && dts >= run->tailPts && t != run->tailPts) {
        EndVideo(run);  // every later picture lies past the last one
    } else if (run->tailPts < 0 && t >= run->limit) {
        // A later range shows this picture: the copy ends in front of it, and
        // the pictures it leaves out before it (shown after it in a reordered
        // stream) open the next range.
        EndVideo(run);
        m_gapFrom = run->shownMax;
    } else if (run->tailPts < 0 || t <= run->tailPts) {
        if (run->dtsShift == INT64_MIN) run->dtsShift = packet.pts - packet.dts;
        const int r = WriteCopied(packet, run->videoOffset, run->dtsShift);
        if (r != kClipOk) return r;
        NoteShown(run, t, d);
        if (t == run->tailPts && dts >= run->tailPts) EndVideo(run);
    }
    return kClipOk;
}

int CMp4FileClip::TakeAudioPacket(RangeRun* run, std::unique_ptr<CMp4Packet> packet) {
    const int64_t t = packet->pts - m_videoStartMs;
    const int64_t d = packet->duration > 0 ? int64_t(packet->duration) : 1024 * 1000 / m_sampleRate;
    run->lastReadEnd = std::max(run->lastReadEnd, t + d);
    if (run->audioDone) return kNoAudioTurn;
    if (t < run->plan.firstAudio) {
        run->previousAudio = std::move(packet);
        return kNoAudioTurn;
    }
    run->audioAhead.push_back(std::move(packet));
    if (run->audioAhead.size() > kMaxAudioAhead) {
        LogError("lumo - CMp4FileClip::ClipRange() the audio runs far ahead of the video");
        return kClipSourceFailed;
    }
    return kClipOk;
}

int CMp4FileClip::WriteDecodedPicture(RangeRun* run, const uint8_t* picture, int64_t t, int64_t dur) {
    if (run->videoDone) return kClipOk;
    if (m_decoder.Layout() != m_layout) {
        LogWarn("lumo - %s() a picture of another size or format at %" PRId64 " is left out", LOG_FN, t);
        return kClipOk;
    }
    if (!run->decodedAny) {
        run->decodedAny = true;
        // The decoder gives right pictures only from a recovery point on: one
        // after the range's first picture needs an earlier start.
        if (t > run->plan.firstVideo && run->mayTryEarlierKey) return kEarlierKey;
    }
    // Encoded and written unless it lies past the range.
    if (!run->Shown(t)) return kClipOk;
    if (t >= run->limit || (run->tailPts >= 0 && t > run->tailPts)) {
        EndVideo(run);
        return kClipOk;
    }
    const int r = WriteEncoded(picture, t, run->videoOffset);
    if (r == kClipOk) NoteShown(run, t, dur);
    return r;
}

int CMp4FileClip::DrainHead(RangeRun* run) {
    // The decoder's remaining pictures, then the copy goes on.
    for (;;) {
        uint8_t* picture = nullptr;
        int w = 0, h = 0;
        int64_t ts = 0, dur = 0;
        if (!m_decoder.DecodeVideo(nullptr, &picture, &w, &h, &ts, &dur)) break;
        const int r = WriteDecodedPicture(run, picture, ts - m_videoStartMs, dur > 0 ? dur : run->lastFrameMs);
        if (r != kClipOk) return r;
    }
    run->decoding = false;
    return kClipOk;
}

int CMp4FileClip::WriteQueuedAudio(RangeRun* run, bool final) {
    while (!run->audioAhead.empty()) {
        CMp4Packet& a = *run->audioAhead.front();
        const int64_t t = a.pts - m_videoStartMs;
        const int64_t d2 = a.duration > 0 ? int64_t(a.duration) : 1024 * 1000 / m_sampleRate;
        const int64_t mid2 = t * 2 + d2;
        const int64_t limitSrc = run->videoDone ? std::min(run->audioLimit, run->videoEndSrc) : run->videoEndSrc;
        if (mid2 >= limitSrc * 2) {
            if (!run->videoDone && !final) break;  // waits for the video
            run->audioDone = true;
            run->audioAhead.clear();
            break;
        }
        const int r = WriteAudio(a, run->previousAudio.get(), run->firstAudio);
        if (r != kClipOk) return r;
        run->firstAudio = false;
        run->previousAudio = std::move(run->audioAhead.front());
        run->audioAhead.pop_front();
    }
    return kClipOk;
}

void CMp4FileClip::NoteShown(RangeRun* run, int64_t t, int64_t d) {
    run->videoEndSrc = std::max(run->videoEndSrc, t + d);
    run->shownMax = std::max(run->shownMax, t);
    ReportProgress(t);
}

void CMp4FileClip::EndVideo(RangeRun* run) {
    run->videoDone = true;
    // The last picture lasts until the next one the source shows.
    if (run->shownMax >= 0) run->videoEndSrc = run->EndOf(run->shownMax, run->lastFrameMs);
}

int CMp4FileClip::WriteCopied(const CMp4Packet& packet, int64_t offset, int64_t dtsShift) {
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
        LogError("lumo - %s() access unit of %d bytes does not fit", LOG_FN, size);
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
    return WriteUnit(out, int(n), key, packet.dts - m_videoStartMs - offset + dtsShift,
                     packet.pts - m_videoStartMs - offset);
}

int CMp4FileClip::WriteEncoded(const uint8_t* picture, int64_t pts, int64_t offset) {
    int size = 0;
    bool key = false;
    if (!m_encoder.Encode(picture, m_frameBuf.data(), int(m_frameBuf.size()), &size, &key) || size <= 0) {
        // The encoder holds nothing back (zero latency): no unit is a failure.
        LogError("lumo - %s() encoding the picture at %" PRId64 " failed", LOG_FN, pts);
        return kClipWriteFailed;
    }
    return WriteUnit(m_frameBuf.data(), size, key, pts - offset, pts - offset);
}

int CMp4FileClip::WriteUnit(const uint8_t* data, int size, bool key, int64_t dts, int64_t pts) {
    // Decode times rise; a picture's own time may lie before its decode time
    // (reordered pictures), never before an earlier range's pictures.
    if (dts <= m_lastDtsOut) dts = m_lastDtsOut + 1;
    if (pts < m_rangeFloorPts || dts < 0 || pts > int64_t(UINT32_MAX) || dts > int64_t(UINT32_MAX)) {
        LogError("lumo - %s() picture time %" PRId64 " (decoded at %" PRId64
                 ") does not follow %" PRId64, LOG_FN,
                 pts, dts, m_lastVideoOut);
        return kClipWriteFailed;
    }
    m_lastVideoOut = std::max(m_lastVideoOut, pts);
    m_lastDtsOut = dts;
    m_videoOutEnd = std::max(m_videoOutEnd, pts + 1000 / m_fps);
    return m_tail.Push(data, size, key, dts, pts) ? PassHeldUnit() : kClipOk;
}

int CMp4FileClip::PassHeldUnit() {
    const CDecodeTimeTail::Unit& unit = m_tail.Front();
    H264FrameData frame;
    frame.dwDecodeTime = uint32_t(unit.dts);
    frame.dwPresentTime = uint32_t(unit.pts);
    frame.pData = unit.data.data();
    frame.iLen = int(unit.data.size());
    frame.iWidth = m_width;
    frame.iHeight = m_height;
    frame.bKeyFrame = unit.key;
    const bool taken = m_muxer->RecordH264Data(frame) != 0;
    m_tail.Pop();
    if (!taken) {
        LogError("lumo - %s() the muxer refused a picture", LOG_FN);
        return kClipWriteFailed;
    }
    return kClipOk;
}

int CMp4FileClip::PassTail(int64_t end) {
    if (!m_tail.EndBefore(end))
        LogWarn("lumo - %s() the last decode times do not fit before %" PRId64, LOG_FN, end);
    while (!m_tail.Empty()) {
        const int r = PassHeldUnit();
        if (r != kClipOk) return r;
    }
    m_lastDtsOut = m_tail.PassedDts();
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
