/*
 * Builds the inputs and measuring tools the codec tests share. A picture depends only on its size
 * and frame number, so a test can draw frame i again later and compare it with what a decoder
 * returned. The RGB pattern is drawn first and the I420 one is converted from it; PsnrY scores the
 * luma plane through Psnr. SplitAnnexB cuts an encoded stream into units at its start codes. No
 * function keeps state between calls.
 */
#include "tests/codec/CodecTestUtil.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "platform/pixforge/Pixforge.h"

namespace codectest {

std::vector<uint8_t> MovingPatternRgb(int width, int height, int frame) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    const int boxSize = std::max(8, height / 5);
    // The modulo keeps the square inside the picture. At 320 x 240 it is 48 pixels wide, so boxX
    // stays within 0 to 271: frame 38 gives 266, frame 39 gives 273 % 272 = 1. The max keeps the
    // divisor above zero when the picture is no larger than the square.
    const int boxX = (frame * 7) % std::max(1, width - boxSize);
    const int boxY = (frame * 5) % std::max(1, height - boxSize);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            const int shifted = x + frame * 4;
            uint8_t b = static_cast<uint8_t>(shifted * 255 / (width * 2) + 40);
            uint8_t g = static_cast<uint8_t>(y * 200 / height + 30);
            uint8_t r = static_cast<uint8_t>(((shifted / 16) & 1) ? 180 : 90);
            if (y % 24 < 3 && x % 40 < 30) b = g = r = 20;  // stripes like lines of text
            if (x >= boxX && x < boxX + boxSize && y >= boxY && y < boxY + boxSize) b = g = r = 235;
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
    }
    return rgb;
}

std::vector<uint8_t> MovingPatternI420(int width, int height, int frame) {
    std::vector<uint8_t> rgb = MovingPatternRgb(width, height, frame);
    std::vector<uint8_t> yuv(static_cast<size_t>(PixforgeI420Size(width, height)));
    IPP_RGB24ToYUV420(rgb.data(), yuv.data(), width, height);
    return yuv;
}

double Psnr(const uint8_t* a, const uint8_t* b, size_t bytes) {
    double sum = 0.0;
    for (size_t i = 0; i < bytes; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    // Equal planes would divide by a zero mse below; a count of zero bytes ends here too.
    if (sum == 0.0) return 99.0;
    const double mse = sum / static_cast<double>(bytes);
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

double PsnrY(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int height) {
    const size_t bytes = static_cast<size_t>(width) * height;
    // A buffer too short for the luma plane scores 0 dB, so a lower limit fails instead of the
    // loop reading out of range.
    if (a.size() < bytes || b.size() < bytes) return 0.0;
    return Psnr(a.data(), b.data(), bytes);
}

std::vector<Nal> SplitAnnexB(const uint8_t* data, size_t size) {
    std::vector<Nal> nals;
    size_t i = 0;
    // At 00 00 00 01 the three-byte test fails and the four-byte one matches on the first zero, so
    // that zero does not end up in the unit before it.
    auto startCodeAt = [&](size_t at, size_t* length) {
        if (at + 3 <= size && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1) {
            *length = 3;
            return true;
        }
        if (at + 4 <= size && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 0 && data[at + 3] == 1) {
            *length = 4;
            return true;
        }
        return false;
    };
    size_t codeLength = 0;
    while (i < size && !startCodeAt(i, &codeLength)) ++i;
    while (i < size) {
        const size_t begin = i + codeLength;
        size_t end = begin;
        size_t next = 0;
        while (end < size && !startCodeAt(end, &next)) ++end;
        // Two start codes in a row give no unit.
        if (end > begin) {
            Nal nal;
            // The low five bits hold the H.264 unit type: 0x65 gives 5.
            nal.type = data[begin] & 0x1F;
            nal.bytes.assign(data + begin, data + end);
            nals.push_back(std::move(nal));
        }
        i = end;
        codeLength = next;
    }
    return nals;
}

std::vector<int16_t> Sine(int sampleRate, const std::vector<double>& frequencies, int64_t start,
                          int samplesPerChannel) {
    const size_t channels = frequencies.size();
    std::vector<int16_t> samples(channels * static_cast<size_t>(samplesPerChannel));
    for (int i = 0; i < samplesPerChannel; ++i) {
        // Time counts from the stream's beginning, so blocks with consecutive start offsets join
        // without a phase jump.
        const double t = static_cast<double>(start + i) / sampleRate;
        for (size_t c = 0; c < channels; ++c) {
            samples[static_cast<size_t>(i) * channels + c] =
                static_cast<int16_t>(std::lround(16383.0 * std::sin(2.0 * M_PI * frequencies[c] * t)));
        }
    }
    return samples;
}

// A file that can't be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace codectest
