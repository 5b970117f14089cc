#include "app/record/Mp4Recorder.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include <libyuv/convert.h>

#include "app/core/Log.h"
#include "common/MyBufferMgr.h"

namespace {

// Picture rows of the caller: BGR24 padded to a multiple of 4 bytes.
int RowStride(int width) { return ((width * 24 + 31) & ~31) / 8; }

// Pictures the queue holds at most: twice the time rule at the nominal rate,
// for callers whose time stamps do not advance.
int MaxQueuedPictures(int fps) { return 6 * (fps > 0 ? fps : 15); }

}  // namespace

CMp4Recorder::CMp4Recorder() = default;

CMp4Recorder::~CMp4Recorder() {
    CMp4Recorder::StopRecord();
    delete m_pH264EncThread;
    delete m_pAacEncThread;
    AlignedFree16(m_pStreamBuf);
}

bool CMp4Recorder::StartRecord(const char* pRecordFileName, uint32_t dwWidth, uint32_t dwHeight, int nSampleRate,
                               int nChannels, bool bWantH264EncHw, bool bConvert, int iBitrate, bool bNeedH264Enc,
                               bool bCheckBlackVideoFrame, bool bNeedAACEnc) {
    const char* name = pRecordFileName ? pRecordFileName : "";
    LogInfo("lumo > CMp4Recorder::StartRecord: pRecordFileName=%s dwWidth=%d dwHeight=%d  nSampleRate=%d "
            "nChannels=%d bWantH264EncHw=%d bConvert=%d bNeedH264Enc=%d bCheckBlackVideoFrame=%d bNeedAACEnc=%d",
            name, static_cast<int>(dwWidth), static_cast<int>(dwHeight), nSampleRate, nChannels, bWantH264EncHw,
            bConvert, bNeedH264Enc, bCheckBlackVideoFrame, bNeedAACEnc);

    // Outside the queue lock: the manager's stop ends the capture threads,
    // which may be waiting for that lock.
    bool bOpen;
    {
        AutoSyncLock guard(&m_fileLock);
        bOpen = m_writer.m_hMp4File != MP4_INVALID_FILE_HANDLE;
    }
    if (bOpen) StopRecord();

    AutoSyncLock guard(&m_queueLock);
    m_iFailReason = 0;
    m_iPicturesWritten = 0;
    m_bFailReported = 0;
    m_bEnded = false;
    m_bSpanLimit = false;
    m_bCheckBlackVideoFrame = bCheckBlackVideoFrame;
    m_bNeedH264Enc = bNeedH264Enc;
    m_bNeedAACEnc = bNeedAACEnc;
    SetRecordFormat(*this, dwWidth, dwHeight, nSampleRate, nChannels, bWantH264EncHw);

    bool bRet = false;
    if (m_bHasVideo || m_bHasAudio) {
        {
            AutoSyncLock fileGuard(&m_fileLock);
            bRet = m_writer.CreateFirstMp4File(name);
        }
        if (bRet && m_bHasVideo) {
            // The encoder gives out at most one I420 picture of the encoded
            // size; the stream copy adds the delimiter, the sample its lengths.
            const int64_t unitBytes = std::max<int64_t>(static_cast<int64_t>(m_iEncWidth) * m_iEncHeight * 12 / 8,
                                                        PixforgeI420Size(m_iEncWidth, m_iEncHeight));
            const int64_t streamBytes = unitBytes + kAudBytes;
            bRet = streamBytes <= INT_MAX / 2;
            if (bRet && m_iStreamBufSize < streamBytes) {
                AlignedFree16(m_pStreamBuf);
                m_pStreamBuf = static_cast<uint8_t*>(AlignedMalloc16(static_cast<int32_t>(streamBytes)));
                m_iStreamBufSize = m_pStreamBuf ? static_cast<int>(streamBytes) : 0;
                bRet = m_pStreamBuf != nullptr;
            }
            if (bRet) {
                AutoSyncLock fileGuard(&m_fileLock);
                bRet = m_writer.ReserveSample(CMp4TrackWriter::MaxSampleBytes(static_cast<int>(streamBytes)));
            }
            if (bRet && !m_pH264EncThread) m_pH264EncThread = new (std::nothrow) CH264EncThread(this);
            bRet = bRet && m_pH264EncThread &&
                   m_pH264EncThread->Start(static_cast<uint32_t>(m_iEncWidth), static_cast<uint32_t>(m_iEncHeight),
                                           m_iFps, m_bWantH264EncHw != 0, iBitrate, m_bNeedH264Enc != 0);
            if (bRet && m_bNeedH264Enc)
                m_pH264EncThread->Prefill(PixforgeI420Size(m_iEncWidth, m_iEncHeight),
                                          CH264EncThread::kPrefilledRecords);
        }
        if (bRet && m_bHasAudio) {
            if (!m_pAacEncThread) m_pAacEncThread = new (std::nothrow) CAacEncThread(this);
            bRet = m_pAacEncThread && m_pAacEncThread->Start(m_iSampleRate, m_iChannels, m_bNeedAACEnc != 0);
        }
    }
    if (!bRet) CMp4Recorder::StopRecord();

    m_bStarted = bRet ? 1 : 0;
    LogInfo("lumo < CMp4Recorder::StartRecord: bRet=%d", bRet);
    return bRet;
}

void CMp4Recorder::ReleaseQueues() {
    for (VideoFrameRecord* p : m_videoSrcList) ReleasePicture(p, true);
    m_videoSrcList.clear();
    for (AudioBlockRecord* p : m_audioSrcList) ReleaseSound(p, true);
    m_audioSrcList.clear();
}

int CMp4Recorder::StopRecord() {
    AutoSyncLock guard(&m_queueLock);
    LogInfo("lumo > CMp4Recorder::StopRecord()");
    // Whatever is on its way reaches the file, up to the newest data.
    if (m_bStarted && !m_bEnded && m_bClockOpen) EndSpan(m_dwLastStamp, true);
    m_bStarted = 0;
    if (m_pH264EncThread) m_pH264EncThread->Stop();
    if (m_pAacEncThread) m_pAacEncThread->Stop();
    bool failed = false;
    {
        AutoSyncLock fileGuard(&m_fileLock);
        m_writer.CloseMp4File();
        if (m_writer.m_bWriteFailed && !m_bRecorderError) failed = Fail(kFailWrite);
        m_writer.FreeSample();
        m_writer.Reset();
    }
    if (failed) ReportFailure();
    ReleaseQueues();
    AlignedFree16(m_pStreamBuf);
    m_pStreamBuf = nullptr;
    m_iStreamBufSize = 0;
    m_iStreamLen = 0;

    m_bRecorderError = 0;
    m_bFirstFrameOK = 0;
    m_bBlackCheckDone = 0;
    m_bClockOpen = false;
    m_dwOrigin = 0;
    m_soundClock = CSoundTrackClock();
    DropPending(true);
    m_bSpanOpen = false;
    m_bSpanPictures = false;
    m_qwSeamTick = m_qwRefTick = m_qwLastTick = 0;
    m_dwRefStamp = 0;
    m_bHasTick = false;
    m_dwFirstOrigin = 0;
    m_dwSpanKey = 0;
    m_dwLastStamp = 0;
    m_bHasVideo = m_bHasAudio = 0;
    m_dwBaseStreamTime = 0;
    m_nWidth = m_nHeight = 0;
    m_iEncWidth = m_iEncHeight = 0;
    m_iOffsetX = m_iOffsetY = 0;
    m_iFps = 0;
    m_bWantH264EncHw = 1;
    m_iSampleRate = m_iChannels = 0;
    m_iDecInfoLen = 0;
    LogInfo("lumo < CMp4Recorder::StopRecord()");
    return 1;
}

void CMp4Recorder::LimitSpan(uint32_t dwEndTimeStamp) {
    AutoSyncLock guard(&m_queueLock);
    m_bSpanLimit = true;
    m_dwSpanLimit = dwEndTimeStamp;
}

void CMp4Recorder::OpenStreamClock(uint32_t dwOrigin) {
    AutoSyncLock guard(&m_queueLock);
    if (m_bStarted && !m_bClockOpen) OpenClockAt(dwOrigin);
}

void CMp4Recorder::OpenClockAt(uint32_t dwOrigin) {
    m_bClockOpen = true;
    m_dwOrigin = dwOrigin;
    m_dwFirstOrigin = dwOrigin;
    m_dwSpanKey = dwOrigin;
    m_dwLeftOutMs = 0;
    m_dwLastStamp = dwOrigin;
    m_dwBaseStreamTime = 0;
    const uint32_t priming = m_pAacEncThread && m_bHasAudio ? m_pAacEncThread->PrimingSamples() : 0;
    m_soundClock.Open(dwOrigin, m_iSampleRate, priming);
}

void CMp4Recorder::QueueSilence(uint32_t dwSamples, uint64_t qwPosition) {
    // In blocks of at most 100 ms, so the encoder's sample buffer takes each.
    const uint32_t most = static_cast<uint32_t>(m_iSampleRate / 10);
    while (dwSamples > 0 && m_pAacEncThread) {
        const uint32_t n = std::min(dwSamples, most);
        const int bytes = static_cast<int>(n) * m_iChannels * 2;
        AudioBlockRecord* p = m_pAacEncThread->GetFreeAudioBlock(bytes);
        if (!p) {
            LogWarn("lumo - %s() pAudioData == null", LOG_FN);
            return;
        }
        std::memset(p->pData, 0, static_cast<size_t>(bytes));
        p->iLen = bytes;
        p->dwTimeStamp = m_dwOrigin + m_soundClock.MsAt(qwPosition);
        p->dwStreamTime = m_soundClock.MsAt(qwPosition);
        p->dwSamples = n;
        m_audioSrcList.push_back(p);
        qwPosition += n;
        dwSamples -= n;
    }
}

uint32_t CMp4Recorder::BlockMs(uint32_t dwSamples) const {
    return m_iSampleRate > 0 ? static_cast<uint32_t>(uint64_t(dwSamples) * 1000 / uint64_t(m_iSampleRate)) : 0;
}

int CMp4Recorder::RecordAudioData(uint32_t dwTimeStamp, const uint8_t* pData, int iLen) {
    AutoSyncLock guard(&m_queueLock);
    if (!m_bStarted || !m_bHasAudio || m_bRecorderError || !m_pAacEncThread) return 0;
    if (!pData || iLen <= 0) return 0;
    if (m_bSpanLimit && static_cast<int32_t>(dwTimeStamp - m_dwSpanLimit) > 0) return 0;
    const int frameBytes = m_iChannels * 2;
    const uint32_t samples = static_cast<uint32_t>(iLen / frameBytes);
    if (samples == 0) return 0;
    if (!m_bClockOpen) OpenClockAt(dwTimeStamp - BlockMs(samples));
    if (static_cast<int32_t>(dwTimeStamp - m_dwLastStamp) > 0) m_dwLastStamp = dwTimeStamp;

    if (static_cast<int>(m_audioSrcList.size() + m_pendingSound.size()) > kMaxQueuedAudio) {
        LogWarn("lumo - CMp4Recorder::RecordAudioData() m_audioSrcList.size() > 150");
    } else if (m_bSpanOpen) {
        PlaceSound(dwTimeStamp, pData, samples);
    } else {
        // Before the span opens the block waits as it came.
        const int bytes = static_cast<int>(samples) * frameBytes;
        AudioBlockRecord* p = m_pAacEncThread->GetFreeAudioBlock(bytes);
        if (!p) {
            LogWarn("lumo - CMp4Recorder::RecordAudioData() pAudioData == null");
        } else {
            std::memcpy(p->pData, pData, static_cast<size_t>(bytes));
            p->iLen = bytes;
            p->dwTimeStamp = dwTimeStamp;
            p->dwSamples = samples;
            m_pendingSound.push_back(p);
            if (!m_bWaiting) {
                m_bWaiting = true;
                m_dwWaitStart = dwTimeStamp;
            }
        }
        const uint32_t soundStart = m_pendingSound.empty() ? dwTimeStamp - BlockMs(samples)
                                                           : m_pendingSound.front()->dwTimeStamp -
                                                                 BlockMs(m_pendingSound.front()->dwSamples);
        if (m_pPendingPicture) {
            // The pictures came first: the span starts with the sound, and
            // the picture grabbed last stands for that start (unless it lies
            // more than half a tick before it, then the next one does).
            VideoFrameRecord* first = std::exchange(m_pPendingPicture, nullptr);
            const uint32_t stamp = m_dwPendingStamp;
            OpenSpan(soundStart);
            if (!TakePicture(first, stamp)) LogInfo("lumo - %s() the waiting picture lies before the span", LOG_FN);
        } else if (!m_bHasVideo ||
                   static_cast<int32_t>(dwTimeStamp - m_dwWaitStart) >= static_cast<int32_t>(kSpanStartWaitMs)) {
            if (m_bHasVideo)
                LogWarn("lumo - %s() no picture %u ms into the span: it starts with the sound", LOG_FN,
                        dwTimeStamp - m_dwWaitStart);
            OpenSpan(soundStart);
        }
    }
    ProcessQueues();
    return 1;
}

void CMp4Recorder::PlaceSound(uint32_t dwTimeStamp, const uint8_t* pData, uint32_t dwSamples) {
    const int frameBytes = m_iChannels * 2;
    const uint64_t before = m_soundClock.Position();
    const CSoundTrackClock::Placement place = m_soundClock.Place(dwTimeStamp, dwSamples);
    if (place.silence > 0) {
        LogInfo("lumo - %s() %u samples of silence before the block at %u", LOG_FN, place.silence, dwTimeStamp);
        QueueSilence(place.silence, before);
    }
    if (place.skip > 0 && !m_bLeavingOut) {
        LogWarn("lumo - %s() sound ahead of its time: %u samples left out of the block at %u", LOG_FN, place.skip,
                dwTimeStamp);
    }
    m_bLeavingOut = place.skip > 0;
    const uint32_t kept = dwSamples - place.skip;
    if (kept == 0) return;
    const int bytes = static_cast<int>(kept) * frameBytes;
    AudioBlockRecord* p = m_pAacEncThread->GetFreeAudioBlock(bytes);
    if (!p) {
        LogWarn("lumo - CMp4Recorder::RecordAudioData() pAudioData == null");
        return;
    }
    std::memcpy(p->pData, pData + static_cast<size_t>(place.skip) * frameBytes, static_cast<size_t>(bytes));
    p->iLen = bytes;
    p->dwTimeStamp = dwTimeStamp;
    p->dwStreamTime = m_soundClock.MsAt(before + place.silence);
    p->dwSamples = kept;
    m_audioSrcList.push_back(p);
}

void CMp4Recorder::OpenSpan(uint32_t dwAnchor) {
    // The anchor lies at the seam: the recording clock runs on from there,
    // and what it counted before (the wait) is left out. (The seam may lie a
    // little after the key of the pause, on the grid: then the clock moves
    // back by that much.) Sound from before the span's key is cut off.
    if (static_cast<int32_t>(dwAnchor - m_dwSpanKey) < 0) dwAnchor = m_dwSpanKey;
    m_dwOrigin = dwAnchor - TickMs(m_qwSeamTick, m_iFps);
    const int32_t leftOut = static_cast<int32_t>(m_dwOrigin - m_dwFirstOrigin);
    m_dwLeftOutMs = leftOut > 0 ? static_cast<uint32_t>(leftOut) : 0;
    m_soundClock.SetOrigin(m_dwOrigin);
    LogInfo("lumo - %s() seam=%u sound=%u leftOut=%u", LOG_FN, TickMs(m_qwSeamTick, m_iFps),
            m_soundClock.PositionMs(), m_dwLeftOutMs.load());
    m_bSpanOpen = true;
    m_bWaiting = false;
    // The sound that waited, from the anchor on.
    std::list<AudioBlockRecord*> waiting;
    waiting.swap(m_pendingSound);
    bool bLeftOut = false;
    bool bPlaced = false;
    for (AudioBlockRecord* p : waiting) {
        if (static_cast<int32_t>(p->dwTimeStamp - dwAnchor) > 0) {
            PlaceSound(p->dwTimeStamp, p->pData, p->dwSamples);
            bPlaced = true;
        } else {
            bLeftOut = true;
        }
        m_pAacEncThread->ReleaseAudioBlock(p, false);
    }
    // The sound ran before the anchor and all of it was left out: it runs
    // on at the seam, and its next block (however late a device that hands
    // over seconds at a time brings it) continues the track from there
    // instead of being placed by its own stamp behind silence.
    if (bLeftOut && !bPlaced) m_soundClock.Continue();
}

void CMp4Recorder::DropPending(bool bFree) {
    if (m_pPendingPicture) ReleasePicture(std::exchange(m_pPendingPicture, nullptr), bFree);
    for (AudioBlockRecord* p : m_pendingSound) ReleaseSound(p, bFree);
    m_pendingSound.clear();
    m_bWaiting = false;
}

bool CMp4Recorder::IsBlackVideoFrame(const uint8_t* pData, int iWidth, int iHeight, int iStride) {
    // The middle row; a row start also for odd heights.
    const uint8_t* row = pData + static_cast<size_t>(iHeight / 2) * static_cast<size_t>(iStride);
    for (int i = 0; i < iWidth * 3; ++i) {
        if (row[i] != 0) return false;
    }
    return true;
}

bool CMp4Recorder::IsBlackI420Picture(const VideoFrameRecord* p, int iOffsetX, int iOffsetY, int iWidth,
                                      int iHeight) {
    // The row IsBlackVideoFrame looks at in a bottom-up picture; black is the
    // luma of RGB 0.
    const int row = iHeight - 1 - iHeight / 2;
    const uint8_t* y = p->pData + static_cast<size_t>(row + iOffsetY) * p->iWidth + iOffsetX;
    for (int i = 0; i < iWidth; ++i) {
        if (y[i] > kI420BlackLuma) return false;
    }
    return true;
}

VideoFrameRecord* CMp4Recorder::NewI420Frame(I420Picture* pPicture) {
    const int bytes = PixforgeI420Size(m_iEncWidth, m_iEncHeight);
    VideoFrameRecord* p = bytes > 0 ? m_pH264EncThread->GetFreeFrame(bytes, false) : nullptr;
    if (!p) return nullptr;
    p->iLen = bytes;
    p->iWidth = m_iEncWidth;
    p->iHeight = m_iEncHeight;
    p->bI420 = 1;
    const int ew = m_iEncWidth;
    const int eh = m_iEncHeight;
    const int ecw = (ew + 1) / 2;
    const int ech = (eh + 1) / 2;
    uint8_t* y = p->pData;
    uint8_t* u = y + static_cast<size_t>(ew) * eh;
    uint8_t* v = u + static_cast<size_t>(ecw) * ech;
    if (m_iOffsetX != 0 || m_iOffsetY != 0 || ew != m_nWidth || eh != m_nHeight) {
        // The border around the picture is black; only the border is written.
        auto fillBorder = [](uint8_t* plane, int stride, int rows, int x0, int y0, int w, int h, uint8_t value) {
            for (int r = 0; r < rows; ++r) {
                uint8_t* line = plane + static_cast<size_t>(r) * stride;
                if (r < y0 || r >= y0 + h) {
                    std::memset(line, value, static_cast<size_t>(stride));
                    continue;
                }
                if (x0 > 0) std::memset(line, value, static_cast<size_t>(x0));
                if (x0 + w < stride) std::memset(line + x0 + w, value, static_cast<size_t>(stride - x0 - w));
            }
        };
        const int cx = m_iOffsetX / 2;
        const int cy = m_iOffsetY / 2;
        const int cw = (m_nWidth + 1) / 2;
        const int ch = (m_nHeight + 1) / 2;
        fillBorder(y, ew, eh, m_iOffsetX, m_iOffsetY, m_nWidth, m_nHeight, 16);
        fillBorder(u, ecw, ech, cx, cy, cw, ch, 128);
        fillBorder(v, ecw, ech, cx, cy, cw, ch, 128);
    }
    pPicture->y = y + static_cast<size_t>(m_iOffsetY) * ew + m_iOffsetX;
    pPicture->u = u + static_cast<size_t>(m_iOffsetY / 2) * ecw + m_iOffsetX / 2;
    pPicture->v = v + static_cast<size_t>(m_iOffsetY / 2) * ecw + m_iOffsetX / 2;
    pPicture->strideY = ew;
    pPicture->strideUV = ecw;
    pPicture->width = m_nWidth;
    pPicture->height = m_nHeight;
    pPicture->token = p;
    return p;
}

bool CMp4Recorder::RefusesPicture(int iWidth, int iHeight) {
    if (!m_bStarted || !m_bHasVideo || iWidth != m_nWidth || iHeight != m_nHeight || m_bRecorderError ||
        !m_bNeedH264Enc || !m_pH264EncThread) {
        LogInfo("lumo - CMp4Recorder::RecordVideoData() failed dwWidth=%d dwHeight=%d  m_bStarted=%d "
                "m_bHasVideo=%d m_nWidth=%d m_nHeight=%d m_bRecorderError=%d m_bNeedH264Enc=%d",
                iWidth, iHeight, m_bStarted.load(), m_bHasVideo, m_nWidth, m_nHeight, m_bRecorderError.load(),
                m_bNeedH264Enc);
        return true;
    }
    return false;
}

bool CMp4Recorder::DropsPicture(uint32_t dwTimeStamp, bool bBlack) {
    const int count = static_cast<int>(m_videoSrcList.size());
    if (m_bCheckBlackVideoFrame && !m_bBlackCheckDone && dwTimeStamp - m_dwOrigin < kBlackStartMs && bBlack) {
        LogInfo("lumo - CMp4Recorder::RecordVideoData() m_bFirstFrameOK=%d and IsBlackVideoFrame==TRUE",
                m_bFirstFrameOK.load());
        return true;
    }
    if (count > 1 && (m_videoSrcList.back()->dwTimeStamp - m_videoSrcList.front()->dwTimeStamp > kMaxVideoSpanMs ||
                      count >= MaxQueuedPictures(m_iFps))) {
        LogInfo("lumo - CMp4Recorder::RecordVideoData() delay count=%d ms=%u", count,
                m_videoSrcList.back()->dwTimeStamp - m_videoSrcList.front()->dwTimeStamp);
        return true;
    }
    return false;
}

uint32_t CMp4Recorder::TickMs(uint64_t qwTick, int iFps) {
    if (iFps <= 0) return 0;
    return static_cast<uint32_t>((qwTick * 1000 + static_cast<uint64_t>(iFps) / 2) / static_cast<uint64_t>(iFps));
}

uint64_t CMp4Recorder::TickAt(uint32_t dwStreamMs, int iFps) {
    if (iFps <= 0) return 0;
    return (static_cast<uint64_t>(dwStreamMs) * static_cast<uint64_t>(iFps) + 500) / 1000;
}

uint64_t CMp4Recorder::TickMovieTime(uint64_t qwTick, int iFps) {
    if (iFps <= 0) return 0;
    const uint64_t fps = static_cast<uint64_t>(iFps);
    return (qwTick * CMp4TrackWriter::kMovieTimeScale + fps / 2) / fps;
}

int64_t CMp4Recorder::RoundTicks(int32_t iMs) const {
    const int64_t scaled = static_cast<int64_t>(iMs) * std::max(m_iFps, 1);
    return scaled >= 0 ? (scaled + 500) / 1000 : -((-scaled + 500) / 1000);
}

void CMp4Recorder::ReleasePicture(VideoFrameRecord* p, bool bFree) {
    if (m_pH264EncThread) {
        m_pH264EncThread->ReleaseFrame(p, bFree);
    } else {
        AlignedFree16(p->pData);
        delete p;
    }
}

void CMp4Recorder::ReleaseSound(AudioBlockRecord* p, bool bFree) {
    if (m_pAacEncThread) {
        m_pAacEncThread->ReleaseAudioBlock(p, bFree);
    } else {
        std::free(p->pData);
        delete p;
    }
}

bool CMp4Recorder::TakePicture(VideoFrameRecord* p, uint32_t dwTimeStamp) {
    m_bBlackCheckDone = 1;
    if (!m_bSpanOpen) {
        if (m_bHasAudio && m_pendingSound.empty() &&
            !(m_bWaiting && static_cast<int32_t>(dwTimeStamp - m_dwWaitStart) >= static_cast<int32_t>(kSpanStartWaitMs))) {
            // No sound yet: the latest picture waits to stand for its start.
            if (m_pPendingPicture) ReleasePicture(m_pPendingPicture);
            m_pPendingPicture = p;
            m_dwPendingStamp = dwTimeStamp;
            if (!m_bWaiting) {
                m_bWaiting = true;
                m_dwWaitStart = dwTimeStamp;
            }
            return true;
        }
        if (m_bHasAudio && m_pendingSound.empty())
            LogWarn("lumo - %s() no sound %u ms into the span: it starts with the pictures", LOG_FN,
                    dwTimeStamp - m_dwWaitStart);
        if (m_pPendingPicture) ReleasePicture(std::exchange(m_pPendingPicture, nullptr));
        // The sound runs already (or there is none): this picture is the start.
        OpenSpan(dwTimeStamp);
    }
    // The tick: the first picture of a span lies where its grab falls from
    // the anchor (the recording's first picture stands for the file's start
    // however late it came), the others keep the rhythm of the grabs from it.
    int64_t tick;
    if (!m_bSpanPictures) {
        const int32_t since = static_cast<int32_t>(dwTimeStamp - m_dwOrigin) -
                              static_cast<int32_t>(TickMs(m_qwSeamTick, m_iFps));
        tick = static_cast<int64_t>(m_qwSeamTick) + RoundTicks(since);
        if (tick < static_cast<int64_t>(m_qwSeamTick)) {
            ReleasePicture(p);
            return false;
        }
        m_bSpanPictures = true;
        m_qwRefTick = static_cast<uint64_t>(tick);
        m_dwRefStamp = dwTimeStamp;
        if (!m_bHasTick) tick = static_cast<int64_t>(m_qwSeamTick);
    } else {
        tick = static_cast<int64_t>(m_qwRefTick) + RoundTicks(static_cast<int32_t>(dwTimeStamp - m_dwRefStamp));
        if (tick <= static_cast<int64_t>(m_qwLastTick)) {
            // One picture a tick: the tick went to a grab before it.
            ReleasePicture(p);
            return false;
        }
    }
    p->dwTimeStamp = dwTimeStamp;
    QueuePicture(p, static_cast<uint64_t>(tick));
    return true;
}

void CMp4Recorder::QueuePicture(VideoFrameRecord* p, uint64_t qwTick) {
    m_bHasTick = true;
    m_qwLastTick = qwTick;
    p->dwStreamTime = TickMs(qwTick, m_iFps);
    p->dwDuration = 0;
    p->bKeyFrame = 0;
    // The first picture of a file: a key frame, and a follow-up file starts
    // with it.
    p->bFirstFrame = m_bFirstFrameOK ? 0 : 1;
    m_bLastFirstFrame = p->bFirstFrame != 0;
    m_bFirstFrameOK = 1;
    m_videoSrcList.push_back(p);
}

bool CMp4Recorder::TakesPictureAt(uint32_t dwTimeStamp) {
    if (m_bSpanLimit && static_cast<int32_t>(dwTimeStamp - m_dwSpanLimit) > 0) return false;
    if (!m_bClockOpen) OpenClockAt(dwTimeStamp);
    if (static_cast<int32_t>(dwTimeStamp - m_dwLastStamp) > 0) m_dwLastStamp = dwTimeStamp;
    return true;
}

int CMp4Recorder::RecordVideoData(uint32_t dwTimeStamp, const uint8_t* pData, int iLen, uint32_t dwWidth,
                                  uint32_t dwHeight) {
    AutoSyncLock guard(&m_queueLock);
    const int width = static_cast<int>(dwWidth);
    const int height = static_cast<int>(dwHeight);
    if (RefusesPicture(width, height)) return 0;
    const int stride = RowStride(width);
    if (!pData || iLen < 0 || static_cast<int64_t>(iLen) < static_cast<int64_t>(stride) * height) {
        LogWarn("lumo - %s() picture of %d bytes is smaller than %dx%d", LOG_FN, iLen, width,
                height);
        return 0;
    }
    if (!TakesPictureAt(dwTimeStamp)) return 0;

    int iRet = 0;
    if (!DropsPicture(dwTimeStamp, IsBlackVideoFrame(pData, width, height, stride))) {
        I420Picture planes;
        VideoFrameRecord* p = NewI420Frame(&planes);
        if (!p) {
            LogWarn("lumo - CMp4Recorder::RecordVideoData() pFrame==NULL delayCount=%d",
                    static_cast<int>(m_videoSrcList.size()));
        } else {
            // Turned upright and converted in one pass, into its place in the
            // encoded frame.
            libyuv::RGB24ToI420(pData, stride, planes.y, planes.strideY, planes.u, planes.strideUV, planes.v,
                                planes.strideUV, width, -height);
            iRet = TakePicture(p, dwTimeStamp) ? 1 : 0;
        }
    }
    ProcessQueues();
    return iRet;
}

bool CMp4Recorder::LendVideoPicture(uint32_t dwWidth, uint32_t dwHeight, I420Picture* pPicture) {
    AutoSyncLock guard(&m_queueLock);
    if (!pPicture || RefusesPicture(static_cast<int>(dwWidth), static_cast<int>(dwHeight))) return false;
    // A picture that would be dropped for the backlog, here or by the
    // encoder, is not grabbed at all.
    if (DropsPicture(m_dwLastStamp, false)) return false;
    if (m_bFirstFrameOK && m_pH264EncThread->WouldDrop(PixforgeI420Size(m_iEncWidth, m_iEncHeight))) {
        LogWarn("lumo - %s() the encoder is behind: no picture now", LOG_FN);
        return false;
    }
    if (!NewI420Frame(pPicture)) {
        LogWarn("lumo - CMp4Recorder::RecordVideoData() pFrame==NULL delayCount=%d",
                static_cast<int>(m_videoSrcList.size()));
        return false;
    }
    return true;
}

int CMp4Recorder::RecordVideoPicture(uint32_t dwTimeStamp, const I420Picture& picture, bool bFilled) {
    auto* p = static_cast<VideoFrameRecord*>(picture.token);
    if (!p) return 0;
    AutoSyncLock guard(&m_queueLock);
    if (!bFilled) LogInfo("lumo - %s() the grab failed: no picture at %u", LOG_FN, dwTimeStamp);
    // The recording may have stopped or moved on while the grab ran.
    bool take = bFilled && m_pH264EncThread && !RefusesPicture(picture.width, picture.height) &&
                p->iWidth == m_iEncWidth && p->iHeight == m_iEncHeight && TakesPictureAt(dwTimeStamp);
    take = take && !DropsPicture(dwTimeStamp, IsBlackI420Picture(p, m_iOffsetX, m_iOffsetY, m_nWidth, m_nHeight));
    if (!take) {
        ReleasePicture(p);
        return 0;
    }
    const int iRet = TakePicture(p, dwTimeStamp) ? 1 : 0;
    ProcessQueues();
    return iRet;
}

void CMp4Recorder::ProcessQueues() {
    // Both kinds carry their stream times already: each goes to its encoder
    // as it comes, without waiting for the other.
    while (!m_videoSrcList.empty()) {
        VideoFrameRecord* v = m_videoSrcList.front();
        m_videoSrcList.pop_front();
        m_pH264EncThread->PutVideoData(v);
    }
    while (!m_audioSrcList.empty()) {
        AudioBlockRecord* a = m_audioSrcList.front();
        m_audioSrcList.pop_front();
        m_pAacEncThread->PutAudioData(a);
    }
}

void CMp4Recorder::EndSpan(uint32_t dwEndTimeStamp, bool bFinal) {
    AutoSyncLock guard(&m_queueLock);
    if (!m_bStarted || m_bEnded || !m_bClockOpen) return;
    if (static_cast<int32_t>(dwEndTimeStamp - m_dwLastStamp) > 0) m_dwLastStamp = dwEndTimeStamp;
    if (!m_bSpanOpen && m_pPendingPicture) {
        // The span ends before its sound came: the picture that waited
        // opens it.
        VideoFrameRecord* first = std::exchange(m_pPendingPicture, nullptr);
        OpenSpan(m_dwPendingStamp);
        TakePicture(first, m_dwPendingStamp);
    }
    // What else still waits for the span to open never made it into it.
    DropPending(false);
    // The end on the grid: the tick nearest to the key, or to the end of
    // the sound when that is still on its way (the capture stops at the key,
    // and the sound is not made up with silence), after the newest picture; a
    // span that never opened ends where it began. Sound that runs a little
    // ahead of the key (within the sound clock's tolerance) goes on into the
    // next span, whose own sound starts that much later.
    uint64_t endTick = m_qwSeamTick;
    if (m_bSpanOpen) {
        const int32_t sinceOrigin = static_cast<int32_t>(dwEndTimeStamp - m_dwOrigin);
        uint32_t endMs = sinceOrigin > 0 ? static_cast<uint32_t>(sinceOrigin) : 0;
        if (m_bHasAudio) endMs = std::min(endMs, m_soundClock.PositionMs());
        endTick = std::max(endTick, TickAt(endMs, m_iFps));
        if (m_bSpanPictures && endTick <= m_qwLastTick) {
            // The newest picture lies at or after that end: it is left out
            // (the encoder still holds it) and the one before lasts until its
            // tick, unless it opened the file.
            endTick = m_bLastFirstFrame ? m_qwLastTick + 1 : m_qwLastTick;
        } else if (m_bHasTick) {
            endTick = std::max(endTick, m_qwLastTick + 1);
        }
    }
    const uint32_t end = TickMs(endTick, m_iFps);
    LogInfo("lumo - %s() at=%u end=%u sound=%u lastPicture=%u bFinal=%d", LOG_FN,
            static_cast<uint32_t>(dwEndTimeStamp - m_dwOrigin), end, m_soundClock.PositionMs(),
            m_bHasTick ? TickMs(m_qwLastTick, m_iFps) : 0u, bFinal);
    if (!m_bRecorderError) {
        if (m_bHasAudio && m_pAacEncThread && m_bSpanOpen) {
            const uint64_t before = m_soundClock.Position();
            const uint64_t trackSample = m_iFps > 0 ? (endTick * static_cast<uint64_t>(m_iSampleRate) +
                                                       static_cast<uint64_t>(m_iFps) / 2) /
                                                          static_cast<uint64_t>(m_iFps)
                                                    : 0;
            QueueSilence(m_soundClock.PadToTrackSample(trackSample), before);
        }
        ProcessQueues();
        if (m_bHasVideo && m_pH264EncThread && m_bSpanPictures && !m_pH264EncThread->Drain(end, kDrainWaitMs))
            LogWarn("lumo - %s() the H.264 encoder did not drain", LOG_FN);
        if (m_bHasAudio && m_pAacEncThread && !m_pAacEncThread->Drain(bFinal, kDrainWaitMs))
            LogWarn("lumo - %s() the AAC encoder did not drain", LOG_FN);
        bool failed = false;
        {
            AutoSyncLock fileGuard(&m_fileLock);
            if (!m_bRecorderError && m_writer.m_hMp4File && !MuxwellWritePending(m_writer.m_hMp4File))
                failed = Fail(kFailWrite);
        }
        if (failed) ReportFailure();
    }
    if (bFinal) {
        m_bEnded = true;
        return;
    }
    // The next span starts at this end, on the grid, once both kinds flow
    // again.
    m_bSpanLimit = false;
    m_qwSeamTick = endTick;
    m_dwSpanKey = dwEndTimeStamp;
    // A picture left out at the end gives its tick to the next span.
    if (m_bHasTick && endTick > 0) m_qwLastTick = std::min(m_qwLastTick, endTick - 1);
    m_bSpanOpen = false;
    m_bSpanPictures = false;
    m_soundClock.Restart();
}

bool CMp4Recorder::Fail(int iReason) {
    m_bRecorderError = 1;
    int none = 0;
    return m_iFailReason.compare_exchange_strong(none, iReason);
}

bool CMp4Recorder::SplitToNextFile() {
    m_writer.CloseMp4File();
    if (m_writer.m_bWriteFailed) return Fail(kFailWrite);
    if (!m_writer.CreateNextMp4File()) return Fail(kFailNextFile);
    return false;
}

void CMp4Recorder::ReportFailure() {
    int reason = m_iFailReason;
    if (reason == 0 || m_bFailReported.exchange(1)) return;
    LogError("lumo - %s() the recording cannot be written, reason=%d", LOG_FN, reason);
    OnRecorderFailed(reason);
}

bool CMp4Recorder::AddAccessUnitDelimiter(const uint8_t* pData, int iLen, bool bKeyFrame) {
    const bool hasAud = mp4nal::FirstNalType(pData, iLen) == mp4nal::kTypeAud;
    const int64_t need = static_cast<int64_t>(iLen) + (hasAud ? 0 : kAudBytes);
    if (need > m_iStreamBufSize) {
        // Larger than any access unit of the encoded size should be.
        if (need > INT_MAX) return false;
        auto* buffer = static_cast<uint8_t*>(AlignedMalloc16(static_cast<int32_t>(need)));
        if (!buffer) return false;
        AlignedFree16(m_pStreamBuf);
        m_pStreamBuf = buffer;
        m_iStreamBufSize = static_cast<int>(need);
    }
    int n = 0;
    if (!hasAud) {
        static const uint8_t kAud[4] = {0, 0, 0, 1};
        std::memcpy(m_pStreamBuf, kAud, 4);
        m_pStreamBuf[4] = 0x09;
        m_pStreamBuf[5] = bKeyFrame ? 0x10 : 0x30;
        n = kAudBytes;
    }
    std::memcpy(m_pStreamBuf + n, pData, static_cast<size_t>(iLen));
    m_iStreamLen = n + iLen;
    return true;
}

void CMp4Recorder::OnH264EncDataOK(uint8_t* pData, int iLen, int iWidth, int iHeight, bool bKeyFrame,
                                   uint32_t dwDuration, uint32_t dwStreamTime, uint32_t dwTimeStamp,
                                   bool bNewFile) {
    (void)dwTimeStamp;
    if (!pData || iLen <= 0) return;
    // The parameter-set buffers and the stream copy belong to this thread; the
    // file lock covers them against the file writes below.
    {
        AutoSyncLock guard(&m_fileLock);
        if (bKeyFrame && m_writer.m_iSpsPpsLen < 1 && !m_writer.GetSpsPpsData(pData, iLen))
            LogError("lumo >CMp4Recorder::OnH264EncDataOK() GetSpsPpsData error");
        if (m_writer.m_iSpsPpsLen < 1) {
            LogError("lumo >CMp4Recorder::OnH264EncDataOK() GetSpsPpsData error");
            return;
        }
    }
    if (!AddAccessUnitDelimiter(pData, iLen, bKeyFrame)) {
        LogError("lumo - %s() no memory for an access unit of %d bytes", LOG_FN, iLen);
        return;
    }
    OnStreamVideoData(dwStreamTime, iWidth, iHeight, m_pStreamBuf, m_iStreamLen, bKeyFrame);

    bool failed = false;
    {
        AutoSyncLock guard(&m_fileLock);
        m_writer.m_nVideoLenMS += dwDuration;
        if (m_bRecorderError) return;
        if (m_writer.m_bSplitRequest && bNewFile) failed = SplitToNextFile();
        if (!m_bRecorderError) {
            if (!m_writer.m_videoTrackId && bKeyFrame) {
                if (!m_writer.GetSpsPpsData(m_pStreamBuf, m_iStreamLen))
                    LogError("lumo >CMp4Recorder::OnH264EncDataOK() GetSpsPpsData error");
                if (m_writer.m_iSpsLen > 0 && m_writer.m_iPpsLen > 0)
                    m_writer.AddH264Track(m_iFps, m_iEncWidth, m_iEncHeight);
            }
            if (m_writer.m_videoTrackId) {
                // Picture times lie on the frame grid: the sample lasts from
                // its tick to the next picture's, exactly.
                const uint64_t from = TickAt(dwStreamTime, m_iFps);
                const uint64_t to = TickAt(dwStreamTime + dwDuration, m_iFps);
                const uint64_t duration =
                    m_iFps > 0 && to > from
                        ? TickMovieTime(to, m_iFps) - TickMovieTime(from, m_iFps)
                        : static_cast<uint64_t>(dwDuration) * CMp4TrackWriter::kMovieTimeScale / 1000;
                if (m_writer.WriteVideoSample(m_pStreamBuf, m_iStreamLen, duration, 0, bKeyFrame)) {
                    ++m_iPicturesWritten;
                } else if (m_writer.m_bWriteFailed) {
                    failed = Fail(kFailWrite);
                }
            }
            if (m_writer.CheckFileLength()) m_bFirstFrameOK = 0;
        }
    }
    if (failed) ReportFailure();
}

void CMp4Recorder::OnAacEncDataOK(uint8_t* pData, int iLen, uint32_t dwSamples, uint32_t dwStreamTime,
                                  uint32_t dwTimeStamp) {
    (void)dwTimeStamp;
    if (!pData || iLen <= 0) return;
    OnStreamAudioData(dwStreamTime, pData, iLen);

    bool failed = false;
    {
        AutoSyncLock guard(&m_fileLock);
        m_writer.m_nAudioLenSample += dwSamples;
        if (m_bRecorderError) return;
        if (m_writer.m_bSplitRequest && !m_bHasVideo) failed = SplitToNextFile();
        if (!m_bRecorderError) {
            if (!m_writer.m_audioTrackId && m_pAacEncThread) {
                unsigned len = 0;
                if (m_pAacEncThread->GetDecoderSpecificInfo(m_decInfo, &len) && len > 0) {
                    m_iDecInfoLen = len;
                    m_writer.AddAudioTrack(m_iSampleRate, m_decInfo, m_iDecInfoLen);
                }
            }
            if (m_writer.m_audioTrackId && iLen > 7 && !m_writer.WriteAudioSample(pData + 7, iLen - 7, dwSamples) &&
                m_writer.m_bWriteFailed)
                failed = Fail(kFailWrite);
            if (m_writer.CheckFileLength()) m_bFirstFrameOK = 0;
        }
    }
    if (failed) ReportFailure();
}
