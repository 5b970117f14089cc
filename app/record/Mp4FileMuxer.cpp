/*
 * Queues encoded H.264 pictures and AAC frames and writes them interleaved to an MP4 file through
 * m_writer. An accepted input is copied into a record and listed, then WritePending writes the
 * oldest records once enough later ones are queued to settle durations and order. StopRecord
 * writes the rest, closes the file and resets the state, so parameter sets, end time and frame
 * grid last for one recording and are given after StartRecord. Locks nest in the order queue,
 * file, decoder info; the queue lock is taken again by the same thread in nested calls, so it must
 * be re-entrant.
 */
#include "app/record/Mp4FileMuxer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "app/core/Log.h"
#include "common/MyBufferMgr.h"

CMp4FileMuxer::CMp4FileMuxer() = default;

// Destroying a started muxer still writes what is queued and closes the file.
CMp4FileMuxer::~CMp4FileMuxer() {
    StopRecord();
}

bool CMp4FileMuxer::StartRecord(const char* pRecordFileName, uint32_t dwWidth, uint32_t dwHeight, int iFps,
                                int nSampleRate, int nChannels, bool bWantH264EncHw, bool bConvert, int iUnused,
                                bool bNeedH264Enc, bool bCheckBlackVideoFrame, bool bNeedAACEnc) {
    (void)iUnused;
    const char* name = pRecordFileName ? pRecordFileName : "";
    LogInfo("lumo > CMp4Recorder::StartRecord: pRecordFileName=%s dwWidth=%d dwHeight=%d iFps=%d nSampleRate=%d "
            "nChannels=%d bWantH264EncHw=%d bConvert=%d bNeedH264Enc=%d bCheckBlackVideoFrame=%d bNeedAACEnc=%d",
            name, static_cast<int>(dwWidth), static_cast<int>(dwHeight), iFps, nSampleRate, nChannels,
            bWantH264EncHw, bConvert, bNeedH264Enc, bCheckBlackVideoFrame, bNeedAACEnc);
    AutoSyncLock guard(&m_queueLock);
    bool bOpen;
    {
        AutoSyncLock fileGuard(&m_fileLock);
        bOpen = m_writer.m_hMp4File != MP4_INVALID_FILE_HANDLE;
    }
    // Must come before the fields below are set: StopRecord resets several of them, such as
    // m_bConvert and m_iFps, and may set m_bLastWriteFailed for the recording it ends.
    if (bOpen) StopRecord();

    m_bLastWriteFailed = 0;
    m_bCheckBlackVideoFrame = bCheckBlackVideoFrame;
    m_bConvert = bConvert;
    m_bNeedH264Enc = bNeedH264Enc;
    m_bNeedAACEnc = bNeedAACEnc;
    m_iFps = iFps;
    SetRecordFormat(*this, dwWidth, dwHeight, nSampleRate, nChannels, bWantH264EncHw);

    bool bRet = false;
    if (m_bHasVideo || m_bHasAudio) {
        AutoSyncLock fileGuard(&m_fileLock);
        m_writer.m_strFileName = name;
        bRet = m_writer.CreateMp4File(m_writer.m_strFileName);
        if (bRet) m_writer.m_iFileIndex = 1;
        if (bRet && m_bHasVideo) {
            // The basis is a whole picture at 12 bits per pixel, 3110400 bytes for 1920 x 1080.
            // The product is formed in 64 bits and bounded, so a huge size fails the start instead
            // of overflowing the int passed on.
            const int64_t unitBytes = static_cast<int64_t>(m_iEncWidth) * m_iEncHeight * 12 / 8;
            bRet = unitBytes <= INT32_MAX / 2 &&
                   m_writer.ReserveSample(CMp4TrackWriter::MaxSampleBytes(static_cast<int>(unitBytes)));
        }
    }
    // Also reached when the format has neither picture nor sound, as bRet then stays false.
    // StopRecord clears m_bStarted, so the flag is set after it.
    if (!bRet) StopRecord();
    m_bStarted = bRet ? 1 : 0;
    LogInfo("lumo < CMp4Recorder::StartRecord: bRet=%d", bRet);
    return bRet;
}

// Drops queued records unwritten. Deleting a record does not free its pData, and each buffer must
// go back the way it was made: pictures from AlignedMalloc16, sound from malloc.
void CMp4FileMuxer::FreeLists() {
    for (VideoFrameRecord* p : m_videoList) {
        AlignedFree16(p->pData);
        delete p;
    }
    m_videoList.clear();
    m_durations.clear();
    for (AudioBlockRecord* p : m_audioList) {
        std::free(p->pData);
        delete p;
    }
    m_audioList.clear();
}

int CMp4FileMuxer::StopRecord() {
    LogInfo("lumo > CMp4Recorder::StopRecord()");
    AutoSyncLock guard(&m_queueLock);
    const bool bWasStarted = m_bStarted != 0;
    // Flushed while m_bStarted is still set: WriteAudioFrame may yet have to create the sound
    // track, and GetDecoderSpecificInfo refuses once the flag is 0.
    if (m_bStarted) WritePending(true);
    m_bStarted = 0;
    {
        AutoSyncLock fileGuard(&m_fileLock);
        m_writer.CloseMp4File();
        // Read after the close, so that a failure noted while closing counts too, and before Reset
        // and the clearing of m_bRecorderError below. A start that failed has bWasStarted false
        // and leaves the flag alone.
        if (bWasStarted && (m_writer.m_bWriteFailed || m_bRecorderError)) m_bLastWriteFailed = 1;
        m_writer.FreeSample();
        m_writer.Reset();
    }
    FreeLists();
    m_bConvert = 0;
    m_bRecorderError = 0;
    m_bFirstFrameOK = 0;
    m_bHasVideo = m_bHasAudio = 0;
    m_dwVideoBase = m_dwAudioBase = 0;
    m_nWidth = m_nHeight = m_iEncWidth = m_iEncHeight = 0;
    m_iOffsetX = m_iOffsetY = 0;
    m_iFps = 0;
    m_bWantH264EncHw = 1;
    m_iSampleRate = m_iChannels = 0;
    m_iDecInfoLen = 0;
    m_extraSets.clear();
    m_dwVideoEndTime = 0;
    m_bDecodeTimes = 0;
    {
        AutoSyncLock fileGuard(&m_fileLock);
        m_iGridNum = 0;
        m_iGridDen = 1;
        m_bGridStarted = false;
    }
    {
        AutoSyncLock decGuard(&m_decInfoLock);
        m_iAdtsDecInfoLen = 0;
    }
    LogInfo("lumo < CMp4Recorder::StopRecord()");
    return 1;
}

int CMp4FileMuxer::RecordH264Data(const H264FrameData& frame) {
    AutoSyncLock guard(&m_queueLock);
    if (!m_bStarted || !m_bHasVideo || m_bRecorderError || !frame.pData || frame.iLen <= 0) return 0;
    VideoFrameRecord* p = new (std::nothrow) VideoFrameRecord();
    if (p) {
        p->pData = static_cast<uint8_t*>(AlignedMalloc16(frame.iLen));
        if (!p->pData) {
            delete p;
            p = nullptr;
        }
    }
    if (!p) {
        LogWarn("lumo - CMp4FileMuxer::RecordH264Data() pFrame==NULL delayCount=%d",
                static_cast<int>(m_videoList.size()));
        return 0;
    }
    std::memcpy(p->pData, frame.pData, static_cast<size_t>(frame.iLen));
    p->iBufSize = p->iLen = frame.iLen;
    p->iWidth = m_iEncWidth;
    p->iHeight = m_iEncHeight;
    // The writing steps rely on this mapping: dwTimeStamp is the decode time, dwStreamTime the
    // presentation time. The size comes from the recording's format, not from the frame.
    p->dwTimeStamp = frame.dwDecodeTime;
    p->dwStreamTime = frame.dwPresentTime;
    p->bKeyFrame = frame.bKeyFrame ? 1 : 0;
    m_videoList.push_back(p);
    // Stays set until StopRecord, so from the first such picture on WriteOneVideo takes durations
    // from decode times, also for pictures already queued.
    if (frame.dwDecodeTime != frame.dwPresentTime) m_bDecodeTimes = 1;
    // Two pictures with the same presentation time share one entry. The first one written takes it
    // out, and the second finds no duration here and depends on the fallbacks in WriteOneVideo.
    UpdateDurations(m_durations.insert_or_assign(frame.dwPresentTime, 0u).first);
    WritePending(false);
    return 1;
}

int CMp4FileMuxer::RecordAACData(uint32_t dwTimeStamp, const uint8_t* pData, int iLen, double dDurationMs) {
    AutoSyncLock guard(&m_queueLock);
    if (!m_bStarted || !m_bHasAudio || m_bRecorderError || !pData || iLen <= kAdtsBytes) return 1;
    {
        AutoSyncLock decGuard(&m_decInfoLock);
        // Only the first frame that begins with the 12-bit ADTS sync word is read; its settings
        // then hold for the whole recording.
        if (m_iAdtsDecInfoLen == 0 && pData[0] == 0xFF && (pData[1] & 0xF0) == 0xF0) {
            const uint8_t b = pData[2];
            // Repacks the header into the two-byte AudioSpecificConfig: 5 bits object type (ADTS
            // profile plus 1, hence the 8), 4 bits rate index, 4 bits channels. AAC-LC at 44100 Hz
            // has 0x50 here: 0x0A + 8 gives 0x12, and with two channels the second byte is 0x10.
            // The channel count is the one given to StartRecord.
            m_adtsDecInfo[0] = static_cast<uint8_t>((b >> 3) + 8);
            m_adtsDecInfo[1] = static_cast<uint8_t>((((b >> 2) & 1) << 7) | ((m_iChannels << 3) & 0x7F));
            m_iAdtsDecInfoLen = 2;
        }
    }
    AudioBlockRecord* p = new (std::nothrow) AudioBlockRecord();
    if (p) {
        p->pData = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(iLen - kAdtsBytes)));
        if (!p->pData) {
            delete p;
            p = nullptr;
        }
    }
    if (!p) {
        LogWarn("lumo - CMp4FileMuxer::RecordAACData() pAudioData == null");
        return 1;
    }
    // MP4 samples hold the bare AAC frame, so the ADTS header is left off.
    std::memcpy(p->pData, pData + kAdtsBytes, static_cast<size_t>(iLen - kAdtsBytes));
    p->iBufSize = p->iLen = iLen - kAdtsBytes;
    p->dwTimeStamp = p->dwStreamTime = dwTimeStamp;
    // Truncated to whole samples: 48000 Hz and 20 ms give 960. The sum of these counts is the
    // sound's position in WritePending.
    p->dwSamples = static_cast<uint32_t>(m_iSampleRate * dDurationMs / 1000.0);
    m_audioList.push_back(p);
    WritePending(false);
    return 1;
}

// Succeeds only for a started recording with ready-made AAC whose first ADTS header has been seen.
// pLen is output only, so pDst must have room for the two bytes. WriteAudioFrame calls this with
// the file lock held.
bool CMp4FileMuxer::GetDecoderSpecificInfo(uint8_t* pDst, unsigned* pLen) {
    LogInfo("lumo > CMp4FileMuxer::GetDecoderSpecificInfo() m_bStarted=%d", m_bStarted.load());
    bool bRet = false;
    {
        AutoSyncLock guard(&m_decInfoLock);
        if (pDst && pLen && m_bStarted && !m_bNeedAACEnc && m_iAdtsDecInfoLen > 0) {
            std::memcpy(pDst, m_adtsDecInfo, m_iAdtsDecInfoLen);
            *pLen = m_iAdtsDecInfoLen;
            bRet = true;
        }
    }
    LogInfo("lumo < CMp4FileMuxer::GetDecoderSpecificInfo() m_bStarted=%d bRet=%d", m_bStarted.load(), bRet);
    return bRet;
}

// A rate that is not positive in both parts turns the grid off, with 1 as a harmless divisor. The
// next picture written becomes the new base.
void CMp4FileMuxer::SetFrameGrid(int iNum, int iDen) {
    AutoSyncLock guard(&m_fileLock);
    const bool on = iNum > 0 && iDen > 0;
    m_iGridNum = on ? iNum : 0;
    m_iGridDen = on ? iDen : 1;
    m_bGridStarted = false;
}

// Negative times are rounded by their magnitude, since integer division cuts toward zero. At 25/1,
// 60 ms is 1500/1000 and gives tick 2, and -60 ms gives -2.
int64_t CMp4FileMuxer::GridTick(int64_t iMs) const {
    // Rounded to the nearest tick, halves away from zero.
    const int64_t num = iMs * m_iGridNum;
    const int64_t den = int64_t(1000) * m_iGridDen;
    return num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
}

// Divides by m_iGridNum, so it may be called only while the grid is on.
int64_t CMp4FileMuxer::GridMovieTime(int64_t iTick) const {
    const int64_t num = iTick * CMp4TrackWriter::kMovieTimeScale * m_iGridDen;
    return num >= 0 ? (num + m_iGridNum / 2) / m_iGridNum : -((-num + m_iGridNum / 2) / m_iGridNum);
}

// Example: pictures shown at 0, 80 and 40 arrive in that order. Adding 80 gives picture 0 a
// duration of 80; adding 40 gives itself 40 and shortens picture 0 to 40. Picture 80 keeps 0,
// meaning not yet known.
void CMp4FileMuxer::UpdateDurations(std::map<uint32_t, uint32_t>::iterator added) {
    // A picture lasts until the next one shown. Only the pairs next to the
    // picture just added are new: every other picture already holds at most
    // the distance to its neighbour, and one taken out in between only
    // widens that distance.
    auto shorten = [](std::map<uint32_t, uint32_t>::iterator it, uint32_t d) {
        if (it->second == 0 || it->second > d) it->second = d;
    };
    const auto next = std::next(added);
    if (next != m_durations.end()) shorten(added, next->first - added->first);
    if (added != m_durations.begin()) {
        const auto before = std::prev(added);
        shorten(before, added->first - before->first);
    }
}

// The list must not be empty. The duration is settled here, at the last moment, so that later
// arrivals could still shorten it.
void CMp4FileMuxer::WriteOneVideo() {
    VideoFrameRecord* v = m_videoList.front();
    m_videoList.pop_front();
    uint32_t duration = 0;
    auto it = m_durations.find(v->dwStreamTime);
    if (it != m_durations.end()) {
        duration = it->second;
        m_durations.erase(it);
    }
    // Input in decode order with decode times of its own: a sample lasts
    // until the next one is decoded, so the file's decode times are the given
    // ones whatever the presentation gaps.
    if (m_bDecodeTimes && !m_videoList.empty() && m_videoList.front()->dwTimeStamp > v->dwTimeStamp)
        duration = m_videoList.front()->dwTimeStamp - v->dwTimeStamp;
    // The last picture has no successor: it lasts until the given end, or one
    // frame interval.
    if (m_videoList.empty()) {
        // Decode order: the track's time line ends with the last sample decoded.
        const uint32_t from = m_bDecodeTimes ? v->dwTimeStamp : v->dwStreamTime;
        // Reached only during a flush, as WritePending otherwise leaves at least kKeepVideo
        // pictures. With decode times the end time replaces a known duration: decoded at 960,
        // shown at 1000, end 1040 gives 80. Without them it only fills in a missing one.
        if (m_dwVideoEndTime > from && (duration == 0 || m_bDecodeTimes)) duration = m_dwVideoEndTime - from;
    }
    // Whole milliseconds: 30 per second gives 33. Without a frame rate the duration stays 0.
    if (duration == 0 && m_iFps > 0) duration = static_cast<uint32_t>(1000 / m_iFps);
    WriteVideoFrame(v, duration);
    AlignedFree16(v->pData);
    delete v;
}

void CMp4FileMuxer::WriteOneAudio() {
    AudioBlockRecord* a = m_audioList.front();
    m_audioList.pop_front();
    WriteAudioFrame(a);
    std::free(a->pData);
    delete a;
}

// Writes in order of position while both lists exceed their keep counts. The queued remainder is
// the look-ahead that reordered pictures and late sound need; a flush sets the counts to 0.
void CMp4FileMuxer::WritePending(bool bFlush) {
    const size_t keepVideo = bFlush ? 0 : kKeepVideo;
    const size_t keepAudio = bFlush ? 0 : kKeepAudio;
    if (m_bHasAudio) {
        while (m_videoList.size() > keepVideo && m_audioList.size() > keepAudio) {
            const VideoFrameRecord* v = m_videoList.front();
            const AudioBlockRecord* a = m_audioList.front();
            int64_t videoPos;
            int64_t audioPos;
            {
                AutoSyncLock fileGuard(&m_fileLock);
                videoPos = static_cast<int64_t>(m_dwVideoBase) + m_writer.m_nVideoLenMS;
                audioPos = static_cast<int64_t>(m_dwAudioBase) +
                           (m_iSampleRate > 0 ? m_writer.m_nAudioLenSample * 1000 / m_iSampleRate : 0);
            }
            // Sound catches up while the pictures are ahead, otherwise one of each is written.
            // With 40 ms pictures and 1024-sample frames at 48000 Hz from equal bases: the first
            // pair gives 40 and 21, one sound frame makes it 42, then the next pair gives 80 and
            // 64.
            if (m_bFirstFrameOK && videoPos > audioPos) {
                WriteOneAudio();
                continue;
            }
            // Both positions count from the first pair of a file, and a split clears the flag so
            // that they are taken anew. Read before the writes below, which delete both records.
            if (!m_bFirstFrameOK) {
                m_bFirstFrameOK = 1;
                m_dwVideoBase = v->dwStreamTime;
                m_dwAudioBase = a->dwTimeStamp;
            }
            WriteOneVideo();
            WriteOneAudio();
        }
        // One kind alone far past its bound while the other does not come.
        while (m_videoList.size() > kMaxVideoAlone && m_audioList.size() <= keepAudio) WriteOneVideo();
        while (m_audioList.size() > kMaxAudioAlone && m_videoList.size() <= keepVideo) WriteOneAudio();
    } else {
        while (m_videoList.size() > keepVideo) WriteOneVideo();
    }
    // The loop above stops when one list runs empty; what is left of the other kind is written
    // here.
    if (bFlush) {
        while (!m_videoList.empty()) WriteOneVideo();
        while (!m_audioList.empty()) WriteOneAudio();
    }
}

void CMp4FileMuxer::WriteVideoFrame(VideoFrameRecord* v, uint32_t dwDuration) {
    AutoSyncLock guard(&m_fileLock);
    // Counted even when no sample gets written, before the track exists or after an error, so the
    // interleaving keeps pace with the input.
    m_writer.m_nVideoLenMS += dwDuration;
    if (m_bRecorderError) return;
    const bool bKeyFrame = v->bKeyFrame != 0;
    if (bKeyFrame) {
        // The track needs SPS and PPS, so it is created at a key frame that supplies them.
        // Pictures before that are dropped, and a failed attempt is repeated at the next key
        // frame.
        if (!m_writer.m_videoTrackId) {
            if (!m_writer.GetSpsPpsData(v->pData, v->iLen))
                LogError("lumo >CMp4Recorder::OnH264EncDataOK() GetSpsPpsData error");
            if (m_writer.m_iSpsLen > 0 && m_writer.m_iPpsLen > 0 &&
                m_writer.AddH264Track(m_iFps, m_iEncWidth, m_iEncHeight))
                AddExtraSetsToTrack();
        } else {
            bool bChanged = false;
            m_writer.GetSpsPpsData(v->pData, v->iLen, &bChanged);
            // The sets are part of the track's description, so only a switch among registered ones
            // can go on. Otherwise the error flag makes the Record calls refuse input and
            // StopRecord report a failed write.
            if (bChanged && !KeyFrameUsesExtraSets(v->pData, v->iLen)) {
                LogError("lumo - %s() SPS or PPS changed, writing ends", LOG_FN);
                m_bRecorderError = 1;
                return;
            }
        }
    }
    if (m_writer.m_videoTrackId) {
        uint64_t duration = static_cast<uint64_t>(dwDuration) * CMp4TrackWriter::kMovieTimeScale / 1000;
        // Signed: a picture shown before it is decoded on the file's time line
        // (the key frame of a reordered stream decoded at its own time).
        int64_t offset = (static_cast<int64_t>(v->dwStreamTime) - static_cast<int64_t>(v->dwTimeStamp)) *
                         CMp4TrackWriter::kMovieTimeScale / 1000;
        if (m_iGridNum > 0) {
            // The picture is decoded on the tick where the one before ended
            // and ends on the tick nearest to its end, a tick later at least;
            // it is shown on the tick nearest to its presentation time.
            if (!m_bGridStarted) {
                m_bGridStarted = true;
                m_dwGridBase = v->dwTimeStamp;
                m_qwGridTick = 0;
            }
            const int64_t at = static_cast<int64_t>(m_qwGridTick);
            // At 25/1 a picture decoded at 0 for 10 ms would end on tick 0 and gets tick 1. One
            // decoded at 10 for 30 ms then starts at 1 and ends at 2, though its end is nearest to
            // 1, so no sample has zero length.
            const int64_t end = std::max(
                at + 1, GridTick(static_cast<int64_t>(v->dwTimeStamp) + dwDuration - m_dwGridBase));
            // Signed 64-bit, because a picture may be shown before the base time and then lies on
            // a negative tick.
            const int64_t shown = GridTick(static_cast<int64_t>(v->dwStreamTime) - m_dwGridBase);
            // Differences of absolute positions, not a rounded tick length added up, so rounding
            // errors do not pile up over a long file.
            duration = static_cast<uint64_t>(GridMovieTime(end) - GridMovieTime(at));
            offset = GridMovieTime(shown) - GridMovieTime(at);
            m_qwGridTick = static_cast<uint64_t>(end);
        }
        // A negative offset is passed modulo 2^64, which keeps its bits.
        m_writer.WriteVideoSample(v->pData, v->iLen, duration, static_cast<uint64_t>(offset), bKeyFrame);
    }
    if (m_writer.CheckFileLength()) {
        m_bFirstFrameOK = 0;
        m_bGridStarted = false;  // the next file's times start again
    }
}

void CMp4FileMuxer::WriteAudioFrame(AudioBlockRecord* a) {
    AutoSyncLock guard(&m_fileLock);
    m_writer.m_nAudioLenSample += a->dwSamples;
    if (m_bRecorderError) return;
    // Without pictures there is no key frame to split at, so the file changes right before this
    // frame. If the next file cannot be created, the recording ends with the error flag set.
    if (m_writer.m_bSplitRequest && !m_bHasVideo) {
        m_writer.CloseMp4File();
        if (!m_writer.CreateNextMp4File()) {
            m_bRecorderError = 1;
            return;
        }
    }
    // Without decoder info no track can be described; frames are then dropped, though their length
    // has been counted.
    if (!m_writer.m_audioTrackId) {
        unsigned len = 0;
        if (GetDecoderSpecificInfo(m_decInfo, &len) && len > 0) {
            m_iDecInfoLen = len;
            m_writer.AddAudioTrack(m_iSampleRate, m_decInfo, m_iDecInfoLen);
        }
    }
    if (m_writer.m_audioTrackId) m_writer.WriteAudioSample(a->pData, a->iLen, a->dwSamples);
    if (m_writer.CheckFileLength()) m_bFirstFrameOK = 0;
}

// Keeps SPS and PPS units and passes over other types and exact duplicates. Sets stored before a
// refusal stay stored.
bool CMp4FileMuxer::AddH264ParameterSets(const uint8_t* pData, int iLen) {
    AutoSyncLock guard(&m_queueLock);
    int pos = 0;
    const uint8_t* unit = nullptr;
    int unitLen = 0;
    while (mp4nal::NextNalUnit(pData, iLen, &pos, &unit, &unitLen)) {
        const int type = unit[0] & 0x1F;
        if (type != mp4nal::kTypeSps && type != mp4nal::kTypePps) continue;
        if (unitLen > CMp4TrackWriter::kParamSetBytes || m_extraSets.size() >= 32) return false;
        if (!IsExtraParameterSet(unit, unitLen)) m_extraSets.emplace_back(unit, unit + unitLen);
    }
    AutoSyncLock fileGuard(&m_fileLock);
    // Without a track the sets wait in m_extraSets until WriteVideoFrame has created it.
    if (m_writer.m_videoTrackId) AddExtraSetsToTrack();
    return true;
}

// Used when the last picture is written, so it must be set before StopRecord, which also clears
// it.
void CMp4FileMuxer::SetVideoEndTime(uint32_t dwEndTime) {
    AutoSyncLock guard(&m_queueLock);
    m_dwVideoEndTime = dwEndTime;
}

// Compares whole units byte by byte; a set with a known id but other contents counts as unknown.
bool CMp4FileMuxer::IsExtraParameterSet(const uint8_t* pUnit, int iLen) const {
    for (const auto& set : m_extraSets)
        if (static_cast<int>(set.size()) == iLen && std::memcmp(set.data(), pUnit, static_cast<size_t>(iLen)) == 0)
            return true;
    return false;
}

// True when each SPS and PPS ahead of the first slice is registered. With no registered sets it is
// false, so every change ends the writing.
bool CMp4FileMuxer::KeyFrameUsesExtraSets(const uint8_t* pData, int iLen) const {
    if (m_extraSets.empty()) return false;
    int pos = 0;
    const uint8_t* unit = nullptr;
    int unitLen = 0;
    while (mp4nal::NextNalUnit(pData, iLen, &pos, &unit, &unitLen)) {
        const int type = unit[0] & 0x1F;
        if (mp4nal::IsSlice(type)) break;
        if ((type == mp4nal::kTypeSps || type == mp4nal::kTypePps) && !IsExtraParameterSet(unit, unitLen))
            return false;
    }
    return true;
}

// The caller holds the file lock and has made sure that the video track exists.
void CMp4FileMuxer::AddExtraSetsToTrack() {
    for (const auto& set : m_extraSets) {
        const auto len = static_cast<uint16_t>(set.size());
        if ((set[0] & 0x1F) == mp4nal::kTypeSps)
            MP4AddH264SequenceParameterSet(m_writer.m_hMp4File, m_writer.m_videoTrackId, set.data(), len);
        else
            MP4AddH264PictureParameterSet(m_writer.m_hMp4File, m_writer.m_videoTrackId, set.data(), len);
    }
}
