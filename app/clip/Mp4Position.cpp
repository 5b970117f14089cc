/*
 * Finds and delivers one preview picture per request on a worker thread. PrepareMp4File opens the
 * file and gives its parameter sets to the decoder, and GetPositionFrame stores the position and
 * starts the thread. Execute then seeks to a key frame, decodes forward until a picture's interval
 * reaches the position, and passes it through Report to the sink as RGB. The parser, decoder and
 * buffers have no lock: both public calls first end the running request, so caller and worker do
 * not use them at once.
 */
#include "app/clip/Mp4Position.h"

#include "app/core/Log.h"

CMp4Position::CMp4Position(CMp4FilePositionSink* sink) : zn::CThread("clip-position"), m_sink(sink) {}

CMp4Position::~CMp4Position() {
    // The worker uses the members, so it must have ended before they are closed and destroyed.
    StopRequest();
    m_parser.StopParse();
}

void CMp4Position::StopRequest() {
    while (RunningFlag()) Stop(true, 50000);
}

bool CMp4Position::PrepareMp4File(const char* path) {
    StopRequest();
    m_parser.StopParse();
    // The path is kept because Execute reopens the file after the decoder refuses a packet.
    m_path = path ? path : "";
    m_bInitOK = m_parser.StartParse(m_path.c_str());
    if (m_bInitOK) {
        m_decoder.SetParameterSets(m_parser.ExtraData().data(), int(m_parser.ExtraData().size()));
        m_width = m_parser.GetVideoWidth();
        m_height = m_parser.GetVideoHeight();
        m_rgb.assign(size_t(m_width) * m_height * 3, 0);
    }
    return m_bInitOK;
}

int CMp4Position::GetPositionFrame(int64_t dwPosMS) {
    StopRequest();
    m_dwPosMS = dwPosMS;
    return Start();
}

bool CMp4Position::SeekToKeyBefore() {
    bool found = false;
    int64_t keyTime = 0, seekPos = 0;
    FindKeyFrameBefore(&m_parser, m_dwPosMS, &found, &keyTime, &seekPos);
    m_parser.SeekToMS(seekPos);
    // Opening the decoder anew drops pictures and times left from the previous position.
    return m_decoder.InitDecoder(m_width, m_height);
}

void CMp4Position::Report(const uint8_t* picture, const PictureLayout& layout) {
    if (!layout.IsI420()) {
        // A layout without a conversion ends the request with no callback.
        if (!PackedToI420(picture, layout, &m_i420)) return;
        picture = m_i420.data();
    }
    // The picture may have another size than the stream declared.
    const int width = layout.width, height = layout.height;
    const size_t need = size_t(width) * height * 3;
    if (m_rgb.size() != need) m_rgb.assign(need, 0);
    if (I420ToRgb24(picture, m_rgb.data(), width, height) && m_sink)
        m_sink->OnPositionFrame(m_rgb.data(), width, height);
}

void CMp4Position::Execute() {
    if (!m_bInitOK) return;
    SeekToKeyBefore();
    // The last picture decoded is kept apart: the decoder's own buffer goes
    // away when a size change reopens it.
    bool haveLast = false;
    // Copies the layout along with the bytes, since both change with the next decoded picture.
    auto keep = [&](const uint8_t* picture) {
        m_lastLayout = m_decoder.Layout();
        m_lastPicture.assign(picture, picture + m_lastLayout.Bytes());
        haveLast = true;
    };
    while (RunningFlag()) {
        bool eof = false;
        std::unique_ptr<CMp4Packet> packet = m_parser.ReadNextPacket(&eof);
        if (packet) {
            if (packet->iPacketType != 1) continue;
            uint8_t* picture = nullptr;
            int w = 0, h = 0;
            int64_t ts = 0, dur = 0;
            const bool got = m_decoder.DecodeVideo(packet.get(), &picture, &w, &h, &ts, &dur);
            // Pictures before the file's edit point are not shown.
            if (got && ts < packet->start) continue;
            if (got) {
                // Times are counted from the packet's start. With start 40, ts 1040 and dur 40 the
                // interval ends at 1040, so a position of 1030 takes this picture, and so does
                // 1040 itself.
                if (ts - packet->start + dur >= m_dwPosMS) {
                    Report(picture, m_decoder.Layout());
                    return;
                }
                keep(picture);
            } else if (ts == -1 && dur == -1) {
                // Invalid data ends this request without a picture. The file is reopened for the
                // next one, and if that fails m_bInitOK makes Execute return at once.
                m_parser.StopParse();
                m_bInitOK = m_parser.StartParse(m_path.c_str());
                LogError(m_bInitOK ? "lumo - CMp4FileClip::Execute()  StartParse succeed!"
                                   : "lumo - CMp4FileClip::Execute()  StartParse error!");
                return;
            }
            continue;
        }
        if (eof) {
            uint8_t* picture = nullptr;
            int w = 0, h = 0;
            int64_t ts = 0, dur = 0;
            // A null packet drains the decoder: each call yields one picture it still held back
            // for reordering, until none is left.
            while (m_decoder.DecodeVideo(nullptr, &picture, &w, &h, &ts, &dur)) {
                keep(picture);
                LogInfo("lumo - CMp4FileClip::GetVideoFrame()  dwTimeStamp=%lld dwTimeStamp=%lld dwPosMS=%lld",
                        static_cast<long long>(ts), static_cast<long long>(dur),
                        static_cast<long long>(m_dwPosMS));
                // The same rule as before the end: the picture whose interval
                // reaches the position, else the file's last one.
                if (ts + dur >= m_dwPosMS) break;
            }
            LogInfo("lumo - CMp4FileClip::GetVideoFrame()  return last video frame dwTimeStamp=%lld "
                    "dwDuration=%lld dwPosMS=%lld",
                    static_cast<long long>(ts), static_cast<long long>(dur), static_cast<long long>(m_dwPosMS));
            if (haveLast) Report(m_lastPicture.data(), m_lastLayout);
            return;
        }
        if (!m_parser.LastReadFailed()) continue;  // a packet passed over
        LogInfo("lumo - CMp4FileClip::GetVideoFrame() ReadNextPacket failed bEof=%d m_dwPosMS=%lld", eof ? 1 : 0,
                static_cast<long long>(m_dwPosMS));
        // A failed read near the start is tried again 50 ms later: from 0 the position climbs to
        // 1000 in 20 steps, and a failure there gives up.
        if (m_dwPosMS >= 1000) return;
        m_dwPosMS += 50;
        SeekToKeyBefore();
        // The kept picture came from the pass before the new seek.
        haveLast = false;
    }
}
