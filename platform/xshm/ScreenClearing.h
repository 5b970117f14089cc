#pragma once

// The screen seen clear of windows being hidden, on an X connection of its
// own. What shows a window on the screen is the window standing on the root
// for it: the window itself, or the frame a window manager put it in, which
// the manager unmaps or destroys only once it has seen the window hidden. The
// watch reports, in the order the server made them, each window that leaves
// the root's shown children and each rectangle of the screen drawn (a
// compositing manager's repaints among them), from Open on.
//
// Use from one thread at a time; the object may be handed to another thread
// between calls.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/xshm/XShmScreen.h"

namespace xshm {

class ScreenClearing {
public:
    // Connects to $DISPLAY and starts the reports. Null, with the reason in
    // *error, when there is no server or it lacks DAMAGE.
    static std::unique_ptr<ScreenClearing> Open(std::string* error);
    ~ScreenClearing();
    ScreenClearing(const ScreenClearing&) = delete;
    ScreenClearing& operator=(const ScreenClearing&) = delete;

    int RootWidth() const;
    int RootHeight() const;

    // The window standing on the root for window (itself when the root is
    // its parent); 0 when there is none or window is gone.
    uint32_t StandingFor(uint32_t window);
    // Whether window is mapped (shown, or waiting for its parents to be).
    bool Mapped(uint32_t window);

    struct Notice {
        uint32_t gone = 0;  // a child of the root unmapped, destroyed or taken off it
        Rect drawn;         // else a rectangle of the screen drawn
    };
    enum class Result { kNotices, kTimeout, kFailed };
    // Waits up to timeoutMs for the reports since the last call (or Open),
    // oldest first. kFailed when the connection is lost.
    Result Wait(int timeoutMs, std::vector<Notice>* notices);

private:
    struct Impl;
    explicit ScreenClearing(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

}  // namespace xshm
