#pragma once

// The engines behind CreateVCodecExt. Internal to the library.

#include <stdint.h>

#include "common/LogFunction.h"
#include "platform/pixforge/Pixforge.h"

namespace pixforge {

// A new x264 encoder object reporting engineType; null when out of memory.
IPixforgeCodec* NewX264Encoder(uint32_t engineType);

// Slice threads of the x264 encoder for that picture size and rate on the
// cores this process may use.
int SliceThreads(int width, int height, int frameRate);

// A new libavcodec H.264 decoder object reporting engineType; null when out of
// memory.
IPixforgeCodec* NewAvcDecoder(uint32_t engineType);

// Pointers to the three planes of an I420 picture at data.
struct I420Planes {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    int strideY;
    int strideUV;
};
I420Planes PlanesOf(uint8_t* data, int width, int height);

}  // namespace pixforge
