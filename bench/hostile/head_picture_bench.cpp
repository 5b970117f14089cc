// The head picture against picture bombs, for two builds of the program side
// by side: the one in LUMORA_BIN_DIR and the one in LUMORA_BEFORE_BIN_DIR
// (for instance a build without these mends). For each of a PNG declaring
// 20000 x 20000 (1.2 MB), an SVG declaring 22000 x 22000 (122 bytes) named by
// the launch link, and the same PNG stored whole by an earlier version and
// read at the next start, it reports the program's peak RSS (VmHWM), the
// longest round trip of the window manager's ping to its main window (the
// GUI thread's longest gap), pinged without pause for 30 s from the moment
// the window shows, and the time to that moment; a start without a head
// picture gives the start's own figures. Runs on the test display (LUMORA_TEST_DISPLAY) against
// the local platform server of the tests, which serves the pictures.
//
//   LUMORA_BEFORE_BIN_DIR=DIR head_picture_bench

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/netapi/PlatformServer.h"
#include "tests/support/PictureBombs.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/Waits.h"
#include "tests/support/XPing.h"

namespace {

namespace fs = std::filesystem;
using nettest::World;

constexpr char kTitle[] = "星帆录制工具";
constexpr int kPingMs = 30000;

std::string VisibleWindow(qint64 pid) {
    QProcess search;
    search.start("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid), "--name", kTitle});
    if (!search.waitForFinished(5000) || search.exitCode() != 0) return std::string();
    return search.readAllStandardOutput().split('\n').value(0).trimmed().toStdString();
}

long PeakRssKb(qint64 pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}


struct Figures {
    long peakRssKb = -1;
    qint64 longestGapMs = -1;
    qint64 windowMs = -1;  // launch to a visible window
};

// One launch of the program of binDir naming the picture name (served by the
// local server); stored: bytes an earlier version left as the stored picture.
Figures Launch(const std::string& binDir, int serial, const std::string& name, const std::string& stored) {
    Figures f;
    const fs::path root = nettest::TestRoot() / ("run" + std::to_string(serial));
    fs::remove_all(root);
    fs::create_directories(root);
    setenv("LUMORA_BIN_DIR", binDir.c_str(), 1);
    testsupport::ProgramRun run;
    if (!run.Prepare(root, {"Lumora"})) return f;
    std::ofstream(run.AppDir() / "net.ini") << "[XfAddress]\nxfaddress=" << World().server.HttpBase()
                                             << "\nname=kelvo\ndisplayName=Test\n[Client]\nsignSuffix="
                                             << World().signSuffix << "\ncaFile=" << World().certs.ca.string()
                                             << "\n";
    if (!stored.empty()) {
        const fs::path kept = root / "config" / "Zentro" / "Lumora";
        fs::create_directories(kept);
        std::ofstream(kept / ("5_" + name), std::ios::binary) << stored;
    }
    QElapsedTimer clock;
    clock.start();
    std::string link = "lumora://open?userId=5&appName=kelvo";
    if (!name.empty()) link += "&iconUrl=" + World().server.HttpBase() + name;
    QProcess* program = run.Launch("Lumora", {QString::fromStdString(link)});
    std::string window;
    testsupport::WaitFor([&] { return !(window = VisibleWindow(program->processId())).empty(); }, 60000, 20);
    if (window.empty()) return f;
    f.windowMs = clock.elapsed();
    const unsigned long id = std::stoul(window, nullptr, 0);
    QElapsedTimer pinging;
    pinging.start();
    while (pinging.elapsed() < kPingMs) {
        QElapsedTimer trip;
        trip.start();
        if (!testsupport::PingWindow(id, 120000)) break;
        f.longestGapMs = std::max(f.longestGapMs, trip.elapsed());
    }
    f.peakRssKb = PeakRssKb(program->processId());
    run.StopAll();
    return f;
}

}  // namespace

TEST(HeadPictureBench, PictureBombs) {
    const char* before = std::getenv("LUMORA_BEFORE_BIN_DIR");
    const char* after = std::getenv("LUMORA_BIN_DIR");
    ASSERT_TRUE(before && after) << "set LUMORA_BEFORE_BIN_DIR and LUMORA_BIN_DIR";
    const std::string afterDir = after;
    const std::string png = testsupport::BlackPng(20000, 20000);
    ASSERT_FALSE(png.empty());
    const std::string svg = testsupport::DeclaredSvg(22000);
    ASSERT_TRUE(World().server.AddFile("/bomb.png", png));
    ASSERT_TRUE(World().server.AddFile("/bomb.svg", svg));
    struct Case {
        const char* label;
        const char* name;
        std::string stored;
    } cases[] = {
        {"no head picture (the start's own)", "", ""},
        {"PNG 20000x20000 (1.2 MB) downloaded", "bomb.png", ""},
        {"SVG 22000x22000 (122 B) downloaded", "bomb.svg", ""},
        {"PNG 20000x20000 stored, next start", "stored.png", png},
    };
    std::printf("%-38s %-7s %12s %16s %12s\n", "case", "build", "peak RSS MB", "longest gap ms", "window ms");
    int serial = 0;
    for (const Case& c : cases) {
        for (const auto& [build, dir] : {std::make_pair("before", std::string(before)), std::make_pair("after", afterDir)}) {
            const Figures f = Launch(dir, ++serial, c.name, c.stored);
            std::printf("%-38s %-7s %12.0f %16lld %12lld\n", c.label, build, f.peakRssKb / 1024.0,
                        static_cast<long long>(f.longestGapMs), static_cast<long long>(f.windowMs));
            std::fflush(stdout);
        }
    }
    setenv("LUMORA_BIN_DIR", afterDir.c_str(), 1);
}
