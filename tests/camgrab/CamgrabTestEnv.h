#pragma once

// Shared pieces of the capture-library tests: a scratch settings folder, a
// frame recorder, message pumping and camera descriptions for the simulated
// driver.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <linux/videodev2.h>

#include "FakeV4l2.h"
#include "media/include/IFramefeed.h"
#include "platform/msgwin/MsgWindow.h"
#include "platform/sys/SysInfo.h"
#include "tests/support/Scratch.h"
#include "tests/support/WaitUntil.h"

namespace camtest {

// Points the per-user folder at the test's scratch folder (once per process).
inline std::string ScratchDir() {
    static const std::string dir = [] {
        const std::string d = (testsupport::ScratchRoot() / "xdg").string();
        std::filesystem::create_directories(d);
        setenv("XDG_DATA_HOME", d.c_str(), 1);
        return d;
    }();
    return dir;
}

inline std::string SettingsDir() { return ScratchDir() + "/Zentro/Orbique/ConveneIni"; }
inline std::string CamgrabIni() { return SettingsDir() + "/Camgrab.ini"; }
inline std::string ConveneIni() { return SettingsDir() + "/Convene.ini"; }
inline std::string ObsetDat() { return plat::ExeDir() + "/obset.dat"; }

inline void RemoveSettings() {
    std::error_code ec;
    std::filesystem::remove(CamgrabIni(), ec);
    std::filesystem::remove(ConveneIni(), ec);
    std::filesystem::remove(ObsetDat(), ec);
}

// Runs the calling thread's messages until none is queued, those that the
// handled ones post included.
inline void PumpPending() {
    plat::Msg msg;
    while (plat::PeekMessage(&msg, true)) {
        plat::DispatchMessage(msg);
    }
}

// Runs the calling thread's messages for ms milliseconds: only for a quiet
// spell in which nothing may happen.
inline void Pump(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        PumpPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
}

// Runs the calling thread's messages until one numbered message has been
// handled (true) or ms have passed (false); then runs those still queued.
inline bool PumpUntilHandled(uint32_t message, int ms) {
    bool handled = false;
    testsupport::WaitUntil([&] {
        plat::Msg msg;
        while (plat::PeekMessage(&msg, true)) {
            plat::DispatchMessage(msg);
            handled = handled || msg.message == message;
        }
        return handled;
    }, ms);
    PumpPending();
    return handled;
}

// Polls every 5 ms until the condition holds (true) or ms have passed (false).
using testsupport::WaitUntil;

// Waits until the simulated driver has handed out n more pictures than it had
// at the call; the streaming thread takes the next one only once it is done
// with the one before.
inline bool WaitDequeuedMore(uint32_t n, int ms = 10000) {
    const uint32_t from = fakev4l2::GetStats().framesDequeued;
    return WaitUntil([&] { return fakev4l2::GetStats().framesDequeued >= from + n; }, ms);
}

struct Frame {
    uint32_t timeMs = 0;
    int width = 0;
    int height = 0;
    int frameRate = 0;
    int traffic = 0;
    int bitCount = 0;
    uint32_t size = 0;
};

class FrameRecorder : public IVideoFrameCallback {
public:
    void OnVideoFrame(uint32_t timeMs, int width, int height, int frameRate, int traffic, int bitCount,
                      uint8_t* data, uint32_t size) override {
        std::lock_guard<std::mutex> lock(m_mu);
        m_frames.push_back({timeMs, width, height, frameRate, traffic, bitCount, size});
        m_last.assign(data, data + size);
    }
    std::vector<Frame> Frames() {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_frames;
    }
    std::vector<uint8_t> LastPicture() {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_last;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mu);
        m_frames.clear();
        m_last.clear();
    }
    // Waits up to timeoutMs for at least n frames.
    bool WaitFrames(size_t n, int timeoutMs) {
        return WaitUntil([&] { return Frames().size() >= n; }, timeoutMs);
    }

private:
    std::mutex m_mu;
    std::vector<Frame> m_frames;
    std::vector<uint8_t> m_last;
};

inline fakev4l2::Camera BgrCamera(const std::string& node, const std::string& id,
                                  std::vector<std::pair<int, int>> sizes, std::vector<int> rates = {5, 10, 15, 30}) {
    fakev4l2::Camera c;
    c.node = node;
    c.id = id;
    c.formats.push_back({V4L2_PIX_FMT_BGR24, std::move(sizes), std::move(rates)});
    return c;
}

}  // namespace camtest
