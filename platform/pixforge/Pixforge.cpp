// Factories and colour converters of the codec library.

#include "platform/pixforge/Pixforge.h"

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>

#include <cstdlib>

#include "platform/pixforge/PixforgeEngines.h"

namespace pixforge {

// U follows Y directly and V follows U. Odd sizes round the chroma planes up: 5 x 3 gives chroma
// planes of 3 x 2, so U starts at byte 15, V at 21, and the picture ends at 27, as
// PixforgeI420Size counts it. The caller passes positive sizes; nothing is checked here.
I420Planes PlanesOf(uint8_t* data, int width, int height) {
    I420Planes planes;
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    planes.y = data;
    planes.u = data + width * height;
    planes.v = planes.u + chromaWidth * chromaHeight;
    planes.strideY = width;
    planes.strideUV = chromaWidth;
    return planes;
}

}  // namespace pixforge

using pixforge::I420Planes;
using pixforge::PlanesOf;

IPixforgeCodec* CreateVCodecExt(uint32_t codecId, int parameter) {
    if (codecId != PIXFORGE_CODEC_H264) return nullptr;  // no H.265 engine
    // Parameter 102 means a decoder with engine 2; 111 leaves engine 11, which falls to the
    // default and gives null, as a negative parameter does.
    const bool decoder = parameter >= PIXFORGE_PARAM_DECODER;
    const int engine = decoder ? parameter - PIXFORGE_PARAM_DECODER : parameter;
    uint32_t engineType;
    switch (engine) {
    case PIXFORGE_PARAM_IPP_SOFT:
        engineType = PIXFORGE_ENGINE_IPP;
        break;
    case PIXFORGE_PARAM_INTEL_SOFT:
        engineType = PIXFORGE_ENGINE_QSVS;
        break;
    default:  // the hardware engine (1, 11) and unknown engines
        return nullptr;
    }
    // Both engine numbers lead to the same two classes; the engine type passed on is just what
    // GetEngineType reports back.
    return decoder ? pixforge::NewAvcDecoder(engineType) : pixforge::NewX264Encoder(engineType);
}

IPixforgeCodec* CreateVCodec(int type) {
    return CreateVCodecExt(PIXFORGE_CODEC_H264, type);
}

int IPP_RGB24ToYUV420(const uint8_t* rgb, uint8_t* yuv, int width, int height) {
    if (!rgb || !yuv || width <= 0 || height == 0) return -1;
    // The planes are laid out for the absolute height, while libyuv gets the signed one and takes
    // the minus as a vertical flip.
    const int rows = std::abs(height);
    I420Planes dst = PlanesOf(yuv, width, rows);
    return libyuv::RGB24ToI420(rgb, width * 3, dst.y, dst.strideY, dst.u, dst.strideUV, dst.v,
                               dst.strideUV, width, height) == 0
               ? 0
               : -1;
}

int IPP_YUV420ToRGB24(const uint8_t* yuv, uint8_t* rgb, int width, int height) {
    if (!yuv || !rgb || width <= 0 || height == 0) return -1;
    const int rows = std::abs(height);
    // The cast is needed because PlanesOf takes a writable pointer; the source planes are only
    // read.
    I420Planes src = PlanesOf(const_cast<uint8_t*>(yuv), width, rows);
    return libyuv::I420ToRGB24(src.y, src.strideY, src.u, src.strideUV, src.v, src.strideUV, rgb,
                               width * 3, width, height) == 0
               ? 0
               : -1;
}

int IPP_YUV420_Scale(const uint8_t* src, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth,
                     int dstHeight) {
    // No flipping here: PlanesOf gets both heights as they are, so a negative one is refused.
    if (!src || !dst || srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0) return -1;
    I420Planes s = PlanesOf(const_cast<uint8_t*>(src), srcWidth, srcHeight);
    I420Planes d = PlanesOf(dst, dstWidth, dstHeight);
    return libyuv::I420Scale(s.y, s.strideY, s.u, s.strideUV, s.v, s.strideUV, srcWidth, srcHeight,
                             d.y, d.strideY, d.u, d.strideUV, d.v, d.strideUV, dstWidth, dstHeight,
                             libyuv::kFilterBilinear) == 0
               ? 0
               : -1;
}
