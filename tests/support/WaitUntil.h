#pragma once

// Waiting on a condition without an event loop (header only, for the tests
// without Qt as well). Tests with a Qt application use WaitFor (Waits.h),
// which serves the GUI thread's events while it waits.

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// Polls pred every pollMs until it holds (true) or timeoutMs have passed
// (false).
inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs, int pollMs = 5) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    return true;
}

}  // namespace testsupport
