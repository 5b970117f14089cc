#pragma once

// The clip editor's preview worker: decodes the picture at a position of the
// open file on its own thread and hands it over as 24-bit RGB.

#include <stdint.h>

#include <string>
#include <vector>

#include "app/clip/Mp4FileParser.h"
#include "app/clip/Mp4VideoDecoder.h"
#include "common/ZnThread.h"

class CMp4FilePositionSink {
public:
    // RGB picture (byte 0 red), rows of width * 3 bytes, top row first; runs
    // on the preview thread, and the buffer is overwritten by the next request.
    virtual void OnPositionFrame(const uint8_t* data, int width, int height) = 0;
    virtual ~CMp4FilePositionSink() = default;
};

class CMp4Position : public zn::CThread {
public:
    explicit CMp4Position(CMp4FilePositionSink* sink);
    ~CMp4Position();

    bool PrepareMp4File(const char* path);
    // Ends a running request, then starts one for the position (source ms).
    int GetPositionFrame(int64_t dwPosMS);

protected:
    void Execute() override;

private:
    void StopRequest();
    bool SeekToKeyBefore();
    void Report(const uint8_t* picture, const PictureLayout& layout);

    CMp4FilePositionSink* m_sink;
    uint8_t m_bInitOK = 0;
    CMp4FileParser m_parser;
    CMp4VideoDecoder m_decoder;
    int m_width = 0, m_height = 0;
    int64_t m_dwPosMS = 0;
    std::vector<uint8_t> m_rgb;
    std::vector<uint8_t> m_lastPicture;
    PictureLayout m_lastLayout;
    std::vector<uint8_t> m_i420;  // a picture of another layout, converted
    std::string m_path;
};
