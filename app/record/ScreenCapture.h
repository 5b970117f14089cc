#pragma once

// Screen grabbers of the recording engine. A grab is one rectangle of the
// screen (root-window pixels) as a bottom-up 24-bit picture: rows of
// width x 3 bytes in the order B, G, R, each row padded to a multiple of 4
// bytes, the bottom row first.
//
// A grabber is used by one thread at a time; it holds no lock.

#include <cstdint>

// Destination of a grab converted straight to I420 (BT.601 limited range, top
// row first): three planes of the picture's own size, chroma halved (rounded
// up) in both directions. The planes belong to the caller.
struct I420Picture {
    uint8_t* y = nullptr;
    uint8_t* u = nullptr;
    uint8_t* v = nullptr;
    int strideY = 0;
    int strideUV = 0;
    int width = 0;
    int height = 0;
    void* token = nullptr;  // the lender's own handle of the buffer
};

class IScreenCapture {
public:
    // 0 on success, -1 on failure. Runs ReleaseScreenCapture first.
    virtual int InitScreenCapture(int x, int y, int width, int height) = 0;
    // Frees buffers and the display connection; 0.
    virtual int ReleaseScreenCapture() = 0;
    // Fills pBuffer (at least ScreenRowBytes(width) x height bytes) and sets
    // the byte size and the picture size; 0 on success, -1 on failure.
    virtual int CaptureScreenFrame(uint8_t* pBuffer, int* piSize, int* piWidth, int* piHeight) = 0;
    // Translucent circle under the cursor: iTransparency 0..100 is its opacity.
    virtual void SetMouseHighlight(bool bHighlight, int iTransparency, int r, int g, int b) = 0;
    // Screen point that is (0, 0) of the picture, for the highlight.
    virtual void SetCaptureOrigin(int x, int y) = 0;
    // Whether CaptureScreenFrameI420 is offered.
    virtual bool CanCaptureI420() const { return false; }
    // The same grab (cursor and highlight drawn in) converted straight into
    // dst, whose size must be the rectangle's; nothing else is written. 0 on
    // success, -1 when the grab failed (dst is then left as it was).
    virtual int CaptureScreenFrameI420(const I420Picture& dst) {
        (void)dst;
        return -1;
    }
    // One grab that is thrown away: the display server's first reply and
    // the first touch of the grab's memory are slow, so a caller that must
    // have its first picture at once warms the grabber beforehand.
    virtual void WarmUp() {}
    virtual ~IScreenCapture() = default;
};

// 0: a new CGdiScreenCapture (plain grabs with cursor and highlight);
// 1: a new CDxgiScreenCapture (grabs only what changed); else null.
// The caller owns the object.
IScreenCapture* CreateScreenCapture(int iType);

// Bytes of one picture row: width x 3 rounded up to a multiple of 4.
inline int ScreenRowBytes(int width) { return (width * 3 + 3) / 4 * 4; }
