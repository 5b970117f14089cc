#pragma once

// The picture and sound layout a recording starts with, for the two MP4
// writers (CMp4Recorder, CMp4FileMuxer), which name these fields alike: which
// tracks it has (pictures need a size and a frame rate, m_iFps set before),
// and the encoded picture size, each side a multiple of 4 when the recording
// encodes H.264 (m_bNeedH264Enc set before), with the offset that centres the
// captured picture in it.

#include <cstdint>

template <typename Writer>
void SetRecordFormat(Writer& w, uint32_t dwWidth, uint32_t dwHeight, int nSampleRate, int nChannels,
                     bool bWantH264EncHw) {
    w.m_nWidth = w.m_iEncWidth = static_cast<int>(dwWidth);
    w.m_nHeight = w.m_iEncHeight = static_cast<int>(dwHeight);
    w.m_iOffsetX = w.m_iOffsetY = 0;
    w.m_iSampleRate = nSampleRate;
    w.m_iChannels = nChannels;
    w.m_bWantH264EncHw = bWantH264EncHw;
    w.m_bHasVideo = w.m_nWidth > 0 && w.m_nHeight > 0 && w.m_iFps > 0;
    w.m_bHasAudio = nSampleRate > 0 && nChannels > 0;
    if (w.m_bNeedH264Enc && (w.m_iEncWidth % 4 != 0 || w.m_iEncHeight % 4 != 0)) {
        w.m_iEncWidth = (w.m_iEncWidth + 3) / 4 * 4;
        w.m_iEncHeight = (w.m_iEncHeight + 3) / 4 * 4;
        w.m_iOffsetX = (w.m_iEncWidth - w.m_nWidth) / 2;
        w.m_iOffsetY = (w.m_iEncHeight - w.m_nHeight) / 2;
    }
}
