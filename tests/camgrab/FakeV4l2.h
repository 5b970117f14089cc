#pragma once

// A simulated V4L2 driver behind the capture layer's system-call table:
// cameras with chosen formats, sizes and rates, inputs and analog standards,
// timed pictures, and unplugging (ENODEV on every open descriptor).

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/v4l2/V4l2Ops.h"

namespace fakev4l2 {

struct Format {
    uint32_t fourcc = 0;
    std::vector<std::pair<int, int>> sizes;
    std::vector<int> rates;  // frames per second it lists; empty: no interval list
};

struct Input {
    std::string name = "Camera 1";
    int type = 2;  // 1 tuner, 2 camera
    uint32_t audioSet = 0;
    uint64_t stdSet = 0;
};

struct Camera {
    std::string node;
    std::string id;
    std::string card = "Fake Camera";
    std::vector<Format> formats;
    std::vector<uint32_t> refused;  // S_FMT substitutes the first format for these
    int forcedWidth = 0;            // S_FMT always answers with this size
    int forcedHeight = 0;
    bool rateControl = true;
    int forcedRate = 0;             // G_PARM always reports this rate
    bool listsSizes = true;
    std::vector<Input> inputs = {Input{}};
    std::vector<uint64_t> standards;  // ENUMSTD ids
    uint64_t detectedStd = 0;         // QUERYSTD / initial G_STD
    std::vector<uint8_t> dvFrame;     // payload of every DV picture
    // Fills a BGR24 picture of width x height (top row first, 3 bytes a
    // pixel) for the frame of that sequence number; unset: the picture below.
    std::function<void(int width, int height, uint32_t sequence, uint8_t* bgr)> picture;
};

struct Stats {
    uint32_t framesDequeued = 0;
    int openFds = 0;
    int setInputCalls = 0;
    int lastInput = -1;
    int lastAudio = -1;
    uint64_t lastStd = 0;
    uint32_t lastFourcc = 0;
    int lastWidth = 0;
    int lastHeight = 0;
    int streamingRate = 0;  // frames per second of the last STREAMON
};

// Process-wide; every entry is thread-safe.
void Reset();
void AddCamera(const Camera& camera);
void Unplug(const std::string& node);
Stats GetStats();
const plat::V4l2Ops& Ops();

// The picture a BGR24 camera without its own delivers: B = x, G = y, R = sequence.
inline uint8_t PixelB(int x, int) { return uint8_t(x); }
inline uint8_t PixelG(int, int y) { return uint8_t(y); }

}  // namespace fakev4l2
