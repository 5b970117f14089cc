#pragma once

// Test material for the codec library, the AAC encoder and the video codec
// wrapper: synthetic pictures and sound, picture comparison, NAL parsing and
// shell access to ffmpeg/ffprobe.

#include <stdint.h>

#include <string>
#include <vector>

#include "tests/support/MediaProbe.h"
#include "tests/support/Scratch.h"

namespace codectest {

// RGB24 (B, G, R; top row first) picture of a pattern that moves with the
// frame index: a colour gradient scrolling right, a bright square moving
// diagonally and some text-like stripes.
std::vector<uint8_t> MovingPatternRgb(int width, int height, int frame);
// The same picture as I420 through the library's converter.
std::vector<uint8_t> MovingPatternI420(int width, int height, int frame);

// Peak signal-to-noise ratio in dB of two byte planes of equal size (99 when
// equal).
double Psnr(const uint8_t* a, const uint8_t* b, size_t bytes);
// PSNR of the Y planes of two I420 pictures of that size.
double PsnrY(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int height);

struct Nal {
    int type;
    std::vector<uint8_t> bytes;  // without start code
};
// NAL units of an Annex B byte stream.
std::vector<Nal> SplitAnnexB(const uint8_t* data, size_t size);

// 16-bit interleaved sine: channel c gets frequencies[c], amplitude 0.5 of
// full scale; samplesPerChannel from sample offset `start`.
std::vector<int16_t> Sine(int sampleRate, const std::vector<double>& frequencies, int64_t start,
                          int samplesPerChannel);

// The scratch folder of this test (created).
inline std::string TestDir() { return testsupport::ScratchRoot().string(); }

using testsupport::Shell;

std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace codectest
