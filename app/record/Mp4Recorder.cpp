#include "app/record/Mp4Recorder.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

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
    for (VideoFrameRecord* p : m_videoSrcList) {
        if (m_pH264EncThread) {
            m_pH264EncThread->ReleaseFrame(p, true);
        } else {
            AlignedFree16(p->pData);
            delete p;
        }
    }
    m_videoSrcList.clear();
    for (AudioBlockRecord* p : m_audioSrcList) {
        if (m_pAacEncThread) {
            m_pAacEncThread->ReleaseAudioBlock(p, true);
        } else {
            std::free(p->pData);
            delete p;
        }
    }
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
    m_bVideoRunning = 0;
    m_dwSpanStart = 0;
    m_dwLastVideoStream = 0;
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

int CMp4Recorder::RecordAudioData(uint32_t dwTimeStamp, const uint8_t* pData, int iLen) {
    AutoSyncLock guard(&m_queueLock);
    if (!m_bStarted || !m_bHasAudio || m_bRecorderError || !m_pAacEncThread) return 0;
    if (!pData || iLen <= 0) return 0;
    if (m_bSpanLimit && static_cast<int32_t>(dwTimeStamp - m_dwSpanLimit) > 0) return 0;
    const int frameBytes = m_iChannels * 2;
    const uint32_t samples = static_cast<uint32_t>(iLen / frameBytes);
    if (!m_bClockOpen)
        OpenClockAt(dwTimeStamp - static_cast<uint32_t>(uint64_t(samples) * 1000 / uint64_t(m_iSampleRate)));
    if (static_cast<int32_t>(dwTimeStamp - m_dwLastStamp) > 0) m_dwLastStamp = dwTimeStamp;

    if (static_cast<int>(m_audioSrcList.size()) > kMaxQueuedAudio) {
        LogWarn("lumo - CMp4Recorder::RecordAudioData() m_audioSrcList.size() > 150");
    } else {
        const uint64_t before = m_soundClock.Position();
        const CSoundTrackClock::Placement place = m_soundClock.Place(dwTimeStamp, samples);
        if (place.silence > 0) {
            LogInfo("lumo - %s() %u samples of silence before the block at %u", LOG_FN,
                    place.silence, dwTimeStamp);
            QueueSilence(place.silence, before);
        }
        if (place.skip > 0 && !m_bLeavingOut) {
            LogWarn("lumo - %s() sound ahead of its time: %u samples left out of the block at %u", LOG_FN,
                    place.skip, dwTimeStamp);
        }
        m_bLeavingOut = place.skip > 0;
        const uint32_t kept = samples - place.skip;
        if (kept > 0) {
            const int bytes = static_cast<int>(kept) * frameBytes;
            AudioBlockRecord* p = m_pAacEncThread->GetFreeAudioBlock(bytes);
            if (!p) {
                LogWarn("lumo - CMp4Recorder::RecordAudioData() pAudioData == null");
            } else {
                std::memcpy(p->pData, pData + static_cast<size_t>(place.skip) * frameBytes,
                            static_cast<size_t>(bytes));
                p->iLen = bytes;
                p->dwTimeStamp = dwTimeStamp;
                p->dwStreamTime = m_soundClock.MsAt(before + place.silence);
                p->dwSamples = kept;
                m_audioSrcList.push_back(p);
            }
        }
    }
    ProcessQueues();
    return 1;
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

void CMp4Recorder::QueuePicture(VideoFrameRecord* p, uint32_t dwTimeStamp) {
    p->dwTimeStamp = dwTimeStamp;
    // The capture time on the stream clock; the first picture of a span
    // stands for its start, and times always rise.
    uint32_t stream;
    if (!m_bVideoRunning) {
        stream = m_dwSpanStart;
        m_bVideoRunning = 1;
    } else {
        const int32_t since = static_cast<int32_t>(dwTimeStamp - m_dwOrigin);
        stream = since > 0 ? static_cast<uint32_t>(since) : 0;
        if (stream <= m_dwLastVideoStream) stream = m_dwLastVideoStream + 1;
    }
    m_dwLastVideoStream = stream;
    p->dwStreamTime = stream;
    p->dwDuration = 0;
    p->bKeyFrame = 0;
    // The first picture of a file: a key frame, and a follow-up file starts
    // with it.
    p->bFirstFrame = m_bFirstFrameOK ? 0 : 1;
    m_bFirstFrameOK = 1;
    m_bBlackCheckDone = 1;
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
            QueuePicture(p, dwTimeStamp);
            iRet = 1;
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
        if (m_pH264EncThread) {
            m_pH264EncThread->ReleaseFrame(p, false);
        } else {
            AlignedFree16(p->pData);
            delete p;
        }
        return 0;
    }
    QueuePicture(p, dwTimeStamp);
    ProcessQueues();
    return 1;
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
    const int32_t sinceOrigin = static_cast<int32_t>(dwEndTimeStamp - m_dwOrigin);
    uint32_t end = sinceOrigin > 0 ? static_cast<uint32_t>(sinceOrigin) : 0;
    if (m_bVideoRunning && end <= m_dwLastVideoStream) end = m_dwLastVideoStream + 1;
    if (!m_bRecorderError) {
        if (m_bHasAudio && m_pAacEncThread) {
            const uint64_t before = m_soundClock.Position();
            QueueSilence(m_soundClock.PadTo(dwEndTimeStamp), before);
        }
        ProcessQueues();
        if (m_bHasVideo && m_pH264EncThread && m_bVideoRunning && !m_pH264EncThread->Drain(end, kDrainWaitMs))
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
    // The next span continues where this one ended.
    m_bSpanLimit = false;
    m_bVideoRunning = 0;
    m_dwSpanStart = m_bFirstFrameOK ? end : 0;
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
                const uint64_t duration =
                    static_cast<uint64_t>(dwDuration) * CMp4TrackWriter::kMovieTimeScale / 1000;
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
