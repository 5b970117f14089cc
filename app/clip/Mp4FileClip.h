#pragma once

// The clip worker: writes a new MP4 file that holds only the kept time ranges
// of a recorded one (H.264 video, AAC audio), on a thread of its own.
//
// Video is copied from each range's first key frame on, in decode order with
// its composition offsets (B pictures); only the pictures before it are
// decoded and encoded again, with parameter sets of their own ids and the
// source's nominal frame rate. A start up to 200 ms after a key frame is
// copied from that key frame; a range's video runs up to and including the
// first picture read more than 200 ms past its end, with every picture shown
// before that one, but ends in front of a later range's first picture: no
// picture is written twice. Pictures a copy so leaves out (reordered ones
// shown before the cut) open the next range's re-encoded head. Audio is
// copied at volume 100, else decoded, scaled and encoded again. The ranges follow each other on one output time line
// shared by both tracks: every range's audio continues the audio written
// before, and its video keeps its offset to that audio.
//
// The file is written beside the destination under a temporary name and
// optimised (index in front) into the destination; a job that fails or is
// stopped leaves no file.
//
// Threads: the public operations are called on one thread (the editor's);
// the sink reports run on the worker thread.

#include <stdint.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/clip/ClipAudioReencoder.h"
#include "app/clip/DecodeTimeTail.h"
#include "app/clip/H264FrameEncoder.h"
#include "app/clip/Mp4FileParser.h"
#include "app/clip/Mp4VideoDecoder.h"
#include "common/ZnThread.h"

class CMp4FileMuxer;

class CMp4FileClipSink {
public:
    // Once, with 0, when the job is set up, before the first packet is read.
    virtual void OnClipStart(int) = 0;
    // Once at the end unless the job was cancelled: one of the results below.
    virtual void OnClipStop(int result) = 0;
    // 0 to 99, only when it rises.
    virtual void OnClipProgress(int percent) = 0;
    virtual ~CMp4FileClipSink() = default;
};

// Kept ranges (start ms, end ms) in source time, ascending and disjoint.
using ClipTimeVec = std::vector<std::pair<int64_t, int64_t>>;

class CMp4FileClip : public zn::CThread {
public:
    // OnClipStop results.
    static constexpr int kClipOk = 0;
    static constexpr int kClipNoKeyFrame = -1;    // a range's start key frame was not found
    static constexpr int kClipSourceFailed = -2;  // the source could not be read to the end
    static constexpr int kClipWriteFailed = -3;   // encoding, writing or optimising failed
    static constexpr int kClipStopped = -4;       // stopped before the last range was written

    static constexpr int kDestNameBytes = 256;
    static constexpr int kExtraDataBytes = 512;

    explicit CMp4FileClip(CMp4FileClipSink* sink);
    ~CMp4FileClip();

    // Opens the source (path in the local 8-bit code page): H.264/AAC MP4
    // only, its pictures of 8 or 10 bits in 4:2:0, 4:2:2 or 4:4:4 (the head
    // of a range is encoded again in the source's own form).
    bool PrepareMp4File(const char* path);
    // Why the last PrepareMp4File refused the source (kNone after a success).
    ClipRefusal RefusalReason() const { return m_refusal; }
    // destFileName in UTF-8; volume in percent. False, logged, for a source
    // not prepared, a job already running, ranges out of order, overlapping,
    // empty or past the end, a volume below 0, or a destination name that is
    // too long or has no 8-bit form.
    bool StartClipMp4File(const char* destFileName, ClipTimeVec clipTimeVec, int volume = 100);
    // Ends the job and waits up to 50 s for the thread; false when it is
    // still running after that (it is then left detached and this object
    // must not be deleted).
    bool StopClipMp4File();
    void PauseClipMp4File() { m_bPause = true; }
    void ResumeClipMp4File() { m_bPause = false; }
    // The final OnClipStop is not reported.
    void CancelClipMp4File() { m_bUserStop = true; }

    // First ranges that start within the first second move to 0 or 1000 ms;
    // ranges that end before 1000 ms go. True when the list changed.
    static bool CheckClipTimeVec(ClipTimeVec* vec);
    // "start->end," for each range.
    static std::string FormatClipTimeVec(const ClipTimeVec& vec);
    // Percent (0 to 99) of the kept time that lies before pos.
    static int GetProgress(const ClipTimeVec& vec, int64_t total, int64_t pos);

protected:
    void Execute() override;

private:
    struct RangePlan;
    struct RangeRun;

    int RunJob();
    int ClipRange(size_t index);
    // The steps of one range's copy. The packet steps return kClipOk, a
    // failure, or that the next packet follows without an audio turn.
    int64_t RangeVideoOffset(const RangePlan& plan) const;
    int CopyRange(RangeRun* run);
    int FinishAtSourceEnd(RangeRun* run);
    int TakeVideoPacket(RangeRun* run, const CMp4Packet& packet);
    int DecodeHeadPicture(RangeRun* run, const CMp4Packet& packet);
    bool OpenHeadCodecs();
    int CopyPicture(RangeRun* run, const CMp4Packet& packet, int64_t t, int64_t d);
    int TakeAudioPacket(RangeRun* run, std::unique_ptr<CMp4Packet> packet);
    int WriteDecodedPicture(RangeRun* run, const uint8_t* picture, int64_t t, int64_t dur);
    int DrainHead(RangeRun* run);
    int WriteQueuedAudio(RangeRun* run, bool final);
    void NoteShown(RangeRun* run, int64_t t, int64_t d);
    bool PlanRange(RangePlan* plan, int* result);
    // Whether the source's media data ends before pos although its index
    // says the file goes on.
    bool SourceEndsBefore(int64_t pos);
    int FinishJob(int result);
    static bool HeadEncoderTakes(const VideoFormat& format);
    void EndVideo(RangeRun* run);
    bool ProbeEncoderSets();
    int ChooseParameterSetId() const;
    bool ReadVideoStart();

    int WriteCopied(const CMp4Packet& packet, int64_t offset, int64_t dtsShift);
    int WriteEncoded(const uint8_t* picture, int64_t pts, int64_t offset);
    int WriteUnit(const uint8_t* data, int size, bool key, int64_t dts, int64_t pts);
    int PassHeldUnit();
    // Hands every held unit to the muxer, their decode times before `end`.
    int PassTail(int64_t end);
    int WriteAudio(const CMp4Packet& packet, const CMp4Packet* previous, bool firstOfRange);
    int DrainEncodedAudio();
    void ReportProgress(int64_t pos);
    int64_t AudioOutMs() const;
    bool Stopping() const { return !const_cast<CMp4FileClip*>(this)->RunningFlag().load(); }
    void WaitWhilePaused();
    void RemoveOutput();

    CMp4FileClipSink* m_sink;
    CMp4FileParser m_parser;
    CMp4VideoDecoder m_decoder;
    CH264FrameEncoder m_encoder;
    CClipAudioReencoder m_audio;
    std::unique_ptr<CMp4FileMuxer> m_muxer;
    CDecodeTimeTail m_tail;  // the last units written, not yet with the muxer

    uint8_t m_bInitOK = 0;
    uint8_t m_bStarted = 0;
    ClipRefusal m_refusal = ClipRefusal::kNone;
    std::atomic<bool> m_bPause{false};
    std::atomic<bool> m_bUserStop{false};

    // Stream facts, read when a job starts.
    int m_width = 0, m_height = 0, m_sampleRate = 0, m_channels = 0;
    int m_videoBitRate = 0, m_fps = 0, m_keyInterval = 0;
    int m_fpsNum = 0, m_fpsDen = 1;  // the nominal rate the head encoder declares
    uint32_t m_totalMs = 0;
    VideoFormat m_format;
    PictureLayout m_layout;  // of the source's pictures, as the head encoder takes them
    int32_t m_matrix[9] = {0};
    bool m_hasMatrix = false;

    char m_destFileName[kDestNameBytes] = {0};  // UTF-8
    std::string m_destGbk;
    uint8_t m_extraData[kExtraDataBytes] = {0};
    int m_extraDataLen = 0;
    std::vector<uint8_t> m_encoderSets;  // the head encoder's SPS and PPS, Annex B
    int m_spsId = 0;

    ClipTimeVec m_clipTimeVec;
    int64_t m_totalKept = 0;
    int m_volume = 100;
    int m_progress = 0;

    // Work buffers of width x height x 1.5 bytes and room for the parameter
    // sets: the encoded picture, the access unit for the muxer.
    std::vector<uint8_t> m_frameBuf;
    std::vector<uint8_t> m_unitBuf;

    // The output time line (ms; starts at kOutBase so that a range's first
    // picture may lie a little before its first audio frame).
    int64_t m_videoStartMs = 0;  // the video stream's start: origin of source time for both tracks
    int64_t m_lastVideoOut = -1;   // the latest picture time written
    int64_t m_lastDtsOut = -1;     // the last decode time written
    int64_t m_rangeFloorPts = 0;   // the current range's pictures lie at or after it
    int64_t m_videoOutEnd = 0;
    std::vector<int64_t> m_firstPictures;  // source time of each range's first picture
    // The last picture that a range wrote when it ended in front of a later
    // range's first picture, source time (-1: it did not end so).
    int64_t m_gapFrom = -1;
    int64_t m_audioOutSamples = 0;
    bool m_bHasAudio = false;
};
