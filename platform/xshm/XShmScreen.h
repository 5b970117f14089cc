#pragma once

// Grabs of the X root window for the screen recorder. Coordinates are root
// coordinates: with several monitors the root spans them all. Pixels come as
// 32-bit 0x00RRGGBB words (bytes B, G, R, X), rows top first.
//
// A ScreenSource is one connection to the X server of $DISPLAY. Use it from one
// thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace xshm {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The cursor the pointer shows now.
struct CursorImage {
    int x = 0;  // pointer position, root coordinates
    int y = 0;
    int hotX = 0;  // hot spot inside the image
    int hotY = 0;
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;  // premultiplied 0xAARRGGBB, width x height
};

// One monitor: its place in the root and the size of the picture it shows
// (its CRTC in root pixels, or the monitor's own size when it has none).
struct MonitorInfo {
    Rect bounds;
    int modeWidth = 0;
    int modeHeight = 0;
};

class ScreenSource {
public:
    // Connects to $DISPLAY. Null, with the reason in *error, when there is no
    // server or its root is not 24/32-bit true colour.
    static std::unique_ptr<ScreenSource> Open(std::string* error);
    ~ScreenSource();
    ScreenSource(const ScreenSource&) = delete;
    ScreenSource& operator=(const ScreenSource&) = delete;

    int RootWidth() const;
    int RootHeight() const;
    // False when grabs go through plain GetImage (no MIT-SHM for this client).
    bool UsesShm() const;

    // Makes room for grabs of up to width x height pixels now, so later grabs
    // of that size allocate nothing. False when the memory cannot be had.
    bool Reserve(int width, int height);

    // Copies the rectangle of the root into a buffer of width x 4 bytes per
    // row and returns it; the part outside the root is black. The buffer is
    // the caller's to change and stays valid until the next Grab. Null for an
    // empty rectangle or when the server refuses or the connection is lost.
    uint8_t* Grab(const Rect& rect);

    // The pointer's position and cursor picture. False when the server gives
    // none (the cursor is then not drawn).
    bool QueryCursor(CursorImage* cursor);
    // Sends the request QueryCursor answers now and lets the next QueryCursor
    // take its reply: asked before a Grab, both replies come in one wait.
    void RequestCursor();

    // The monitor a desktop-wide window would be placed on: the primary one,
    // else the one holding the root's origin, else the first; the whole root
    // when the server lists none.
    MonitorInfo NearestMonitor();

    // Starts reporting changes of the root and everything on it. False when
    // the server lacks DAMAGE or XFixes.
    bool EnableDamage();

    enum class Change { kChanged, kTimeout, kFailed };
    // Waits up to timeoutMs for changes since the last call (or since
    // EnableDamage) and returns them as rectangles, clipped to the root; a
    // kChanged result may carry no rectangle. kFailed when damage is not
    // enabled or the connection is lost.
    Change WaitForChanges(int timeoutMs, std::vector<Rect>* regions);

private:
    struct Impl;
    explicit ScreenSource(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

}  // namespace xshm
