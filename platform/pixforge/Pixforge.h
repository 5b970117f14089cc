#pragma once

// Pixforge: the video codec library of the recording program. H.264 encoding
// runs over x264, decoding over libavcodec, the colour conversions and the
// scaler over libyuv. There is no hardware engine and no H.265 engine: asking
// for either gives no codec object.
//
// Pictures are I420: the Y plane (width x height), then U and V
// (((width + 1) / 2) x ((height + 1) / 2) each), rows without padding, top row
// first. RGB24 pictures are rows of width x 3 bytes in the order B, G, R,
// without padding, top row first.
//
// Threads: a codec object belongs to one thread at a time. The factories and
// the converters may be called from any thread.

#include <stdint.h>

// Codec identifiers (GetCodecType, CreateVCodecExt).
#define PIXFORGE_CODEC_H264 0x00495050u  // 'IPP'
#define PIXFORGE_CODEC_H265 0x48323635u  // 'H265'

// Engine types (GetEngineType). These four values are the software engines;
// any other value would be a hardware engine.
#define PIXFORGE_ENGINE_NONE 0u
#define PIXFORGE_ENGINE_IPP 0x00495050u   // 'IPP'
#define PIXFORGE_ENGINE_IPP2 0x49505032u  // 'IPP2'
#define PIXFORGE_ENGINE_QSVS 0x51535653u  // 'QSVS'

// Engine parameters of CreateVCodecExt: an encoder is asked for with the
// engine's number, a decoder with the number + 100. The hardware engine (1, and
// 11 / 111 as the probes ask for it) is never present.
#define PIXFORGE_PARAM_IPP_SOFT 0
#define PIXFORGE_PARAM_HARDWARE 1
#define PIXFORGE_PARAM_INTEL_SOFT 2
#define PIXFORGE_PARAM_DECODER 100

// Frame types reported by Encode.
#define PIXFORGE_FRAME_KEY 1    // an IDR picture, preceded by SPS and PPS
#define PIXFORGE_FRAME_OTHER 2  // a P picture

class IPixforgeCodec {
public:
    // PIXFORGE_CODEC_H264.
    virtual uint32_t GetCodecType() = 0;
    // Frees the object.
    virtual void Release() = 0;
    // One of the PIXFORGE_ENGINE_ values.
    virtual uint32_t GetEngineType() = 0;

    // Encoder set-up (again after a set-up: the old encoder is replaced). Width
    // and height even and above 0; frameRate in pictures per second; an IDR
    // picture at least every keyFrameInterval pictures; kbps the average bit
    // rate in kbit/s. rateMode 0: average bit rate; any other value also caps
    // the rate at kbps over a two-second buffer. False for bad values or on a
    // decoder object.
    virtual bool InitEncoder(int width, int height, int frameRate, int keyFrameInterval, int kbps,
                             int rateMode) = 0;

    // Encodes one I420 picture of the set-up size into one whole access unit
    // (Annex B with start codes: SPS and PPS in front of every IDR picture, one
    // slice per picture, no B pictures), written to out, which must hold
    // width x height x 3 / 2 bytes; *pOutLen is its length. Every call gives
    // out the picture it was given. bForceKeyFrame makes it an IDR picture;
    // *pFrameType (when given) is a PIXFORGE_FRAME_ value. False with *pOutLen
    // -1 when the encoder is broken and must be set up again; false with
    // *pOutLen 0 for bad arguments, no set-up, or an access unit larger than out.
    virtual bool Encode(const uint8_t* yuv, uint8_t* out, int* pOutLen, bool bForceKeyFrame,
                        int* pFrameType) = 0;

    // Decoder set-up: pictures come out at width x height (above 0), scaled
    // when the stream has another size. False on an encoder object.
    virtual bool InitDecoder(int width, int height) = 0;

    // Decodes one access unit (Annex B). A picture, when one is complete, goes
    // to yuv as I420 of the set-up size with *pOutLen its byte count; *pOutLen
    // 0 when the unit completed none (true) or could not be decoded (false:
    // broken data, or a stream not in 4:2:0). At most one picture per call;
    // when a unit completes more, the newest is given. False with *pOutLen -1
    // when the decoder is broken and must be set up again.
    virtual bool Decode(const uint8_t* data, int len, uint8_t* yuv, int* pOutLen) = 0;

protected:
    virtual ~IPixforgeCodec() = default;
};

extern "C" {

// A codec object for codecId and an engine parameter (see above), or null when
// that codec or engine is not present. The caller releases it.
IPixforgeCodec* CreateVCodecExt(uint32_t codecId, int parameter);

// CreateVCodecExt(PIXFORGE_CODEC_H264, type): 0 the software encoder, 100 the
// software decoder; 11 (hardware encoder) and 111 (hardware decoder) give null.
IPixforgeCodec* CreateVCodec(int type);

// RGB24 (width x 3 bytes per row) to I420, BT.601 limited range. A negative
// height reads the RGB rows bottom-up. 0 on success, -1 for bad arguments.
int IPP_RGB24ToYUV420(const uint8_t* rgb, uint8_t* yuv, int width, int height);

// I420 to RGB24; a negative height writes the picture upside down. 0 on
// success, -1 for bad arguments.
int IPP_YUV420ToRGB24(const uint8_t* yuv, uint8_t* rgb, int width, int height);

// Bilinear scaling of an I420 picture to another size (src and dst must not
// overlap). 0 on success, -1 for bad arguments.
int IPP_YUV420_Scale(const uint8_t* src, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth,
                     int dstHeight);

}  // extern "C"

// Bytes of an I420 picture of that size (0 for a size that is not positive).
inline int PixforgeI420Size(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    return width * height + 2 * ((width + 1) / 2) * ((height + 1) / 2);
}
