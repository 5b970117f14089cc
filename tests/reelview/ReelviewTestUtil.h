#pragma once

// Helpers of the playback-library tests: the trace log of this process, the
// two settings files the player reads, and waits that keep Qt's events going.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QImage>

#include "platform/sys/SysInfo.h"
#include "tests/support/Scratch.h"
#include "tests/support/TraceLines.h"
#include "tests/support/Waits.h"

namespace reeltest {

// Level tag ("INF", "WAR", "ERR") and text of every line this process wrote
// to its trace log so far holding marker.
inline std::vector<std::pair<std::string, std::string>> FindLines(const std::string& marker) {
    return testsupport::FindTraceLines(marker, "reelv - test flush");
}

inline size_t CountLines(const std::string& marker) { return FindLines(marker).size(); }

// "obset.dat" beside the test program: the renderer mode; -1 removes the file.
inline void SetVideoRender(int mode) {
    const std::string path = plat::ExeDirSlash() + "obset.dat";
    if (mode < 0) {
        std::filesystem::remove(path);
        return;
    }
    std::ofstream(path) << "[config]\nvideo_render=" << mode << "\n";
}

// "Convene.ini" of the per-user folder (the tests point XDG_DATA_HOME at
// their scratch folder); -1 removes the file.
inline void SetRgb32Render(int value) {
    const char* data = std::getenv("XDG_DATA_HOME");
    const std::string dir = std::string(data ? data : "") + "/Zentro/Orbique/ConveneIni";
    std::filesystem::create_directories(dir);
    if (value < 0) {
        std::filesystem::remove(dir + "/Convene.ini");
        return;
    }
    std::ofstream(dir + "/Convene.ini") << "[CONFIG]\nrgb32_render=" << value << "\n";
}

// Processes events until pred holds or timeoutMs passes; gives pred's last answer.
inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
    return testsupport::WaitFor(pred, timeoutMs, 2) || pred();
}

inline void PumpFor(int ms) {
    WaitUntil([] { return false; }, ms);
}

// A w x h RGB24 frame (blue, green, red bytes; bottom row first) whose upper
// half is top and lower half bottom, colours given as 0xRRGGBB.
inline std::vector<uint8_t> TwoBandFrame(int w, int h, uint32_t top, uint32_t bottom) {
    std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 3);
    for (int row = 0; row < h; ++row) {
        // Memory row 0 is the picture's bottom line.
        const uint32_t rgb = row < h / 2 ? bottom : top;
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &frame[(static_cast<size_t>(row) * w + x) * 3];
            p[0] = rgb & 0xFF;
            p[1] = (rgb >> 8) & 0xFF;
            p[2] = (rgb >> 16) & 0xFF;
        }
    }
    return frame;
}

inline bool Near(QRgb pixel, uint32_t rgb, int tolerance = 8) {
    return std::abs(qRed(pixel) - int((rgb >> 16) & 0xFF)) <= tolerance &&
           std::abs(qGreen(pixel) - int((rgb >> 8) & 0xFF)) <= tolerance &&
           std::abs(qBlue(pixel) - int(rgb & 0xFF)) <= tolerance;
}

// Share of the image's pixels within tolerance of rgb, in the rectangle.
inline double Coverage(const QImage& image, const QRect& area, uint32_t rgb) {
    int hits = 0;
    int total = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ++total;
            hits += Near(image.pixel(x, y), rgb) ? 1 : 0;
        }
    }
    return total ? double(hits) / total : 0;
}

inline std::string TmpDir() { return testsupport::ScratchRoot().string(); }

}  // namespace reeltest
