/*
 * Checks two screen grabbers behind one interface by drawing known windows on an X server and
 * comparing the grabbed pixels with a computed picture. A test places windows and pointer through
 * the fixture's x, creates a grabber by number, sets its rectangle with InitScreenCapture and then
 * calls Grab, which fails before that set-up and after release. Grabber 0 must return the screen's
 * own colours with the cursor and an optional highlight drawn in. Grabber 1 returns altered
 * colours without a cursor, and reports -1 when nothing has changed since its last frame.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/record/ScreenCapture.h"
#include "app/record/ScreenCaptureDxgi.h"
#include "app/record/ScreenCaptureGdi.h"
#include "tests/support/TestX.h"

namespace {

using testsupport::TestX;
using testsupport::kRootColour;
using testsupport::FramePixel;
using testsupport::ColourDistance;
using testsupport::BlendOver;
using testsupport::CursorOver;
using testsupport::Channel;

// A pattern of plain windows: red 101 x 51 at (300, 200), green on top of it,
// one blue pixel in red's bottom-right corner.
struct Pattern {
    static constexpr uint32_t kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff;
    explicit Pattern(TestX& x) {
        x.Window(300, 200, 101, 51, kRed);
        // The handle is kept so that a test can recolour this window later.
        green = x.Window(340, 220, 30, 20, kGreen);
        x.Window(400, 250, 1, 1, kBlue);
    }
    // Model of the green window's present colour. Whoever recolours the window must set this too,
    // or At() goes on expecting the old colour.
    uint32_t greenColour = kGreen;
    xcb_window_t green = 0;
    // Tests the windows from the topmost down, because they overlap: (400, 250) is also the last
    // pixel of red, which spans 300 to 400 and 200 to 250.
    uint32_t At(int x, int y) const {
        if (x == 400 && y == 250) return kBlue;
        if (x >= 340 && x < 370 && y >= 220 && y < 240) return greenColour;
        if (x >= 300 && x < 401 && y >= 200 && y < 251) return kRed;
        return kRootColour;
    }
};

// The grabs' picture: rows padded to 4 bytes.
struct Frame {
    std::vector<uint8_t> data;
    int size = 0, width = 0, height = 0;
    // The buffer is sized here, while width and height stay 0 until a grab fills them in, so At()
    // is of use only after a grab. A fill value other than 0 lets a test see whether the buffer
    // was written at all.
    explicit Frame(int w, int h, uint8_t fill = 0) : data(size_t(ScreenRowBytes(w)) * h, fill) {}
    uint32_t At(int x, int y) const { return FramePixel(data.data(), width, height, x, y); }
};

// Gives 0 for a new picture and -1 for none. The grabber is not told how large the buffer is, so
// the Frame must be built with the same width and height as were given to InitScreenCapture.
int Grab(IScreenCapture* cap, Frame* f) { return cap->CaptureScreenFrame(f->data.data(), &f->size, &f->width, &f->height); }

// The duplication grabber's correction of a screen colour.
uint32_t Corrected(uint32_t rgb) {
    // Each channel is scaled by 1.25, cut to a whole number and clamped, with green lowered by 40
    // beforehand. For 0x808080, red and blue go from 128 to 160 and green from 88 to 110, giving
    // 0xa06ea0. A green of 0 becomes -50 and is clamped to 0.
    auto c = [](int v) { return uint32_t(std::clamp(int(v * 1.25), 0, 255)); };
    return c(Channel(rgb, 16)) << 16 | c(Channel(rgb, 8) - 40) << 8 | c(Channel(rgb, 0));
}

class ScreenCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp keeps the test body from running, so the tests can use x
        // without checking it again.
        ASSERT_TRUE(x.Ok());
        x.Warp(1900, 1000);  // away from every rectangle below
    }
    TestX x;
};

TEST_F(ScreenCaptureTest, FactoryMakesTheTwoGrabbers) {
    std::unique_ptr<IScreenCapture> gdi(CreateScreenCapture(0));
    std::unique_ptr<IScreenCapture> dup(CreateScreenCapture(1));
    EXPECT_NE(dynamic_cast<CGdiScreenCapture*>(gdi.get()), nullptr);
    EXPECT_NE(dynamic_cast<CDxgiScreenCapture*>(dup.get()), nullptr);
    // Numbers other than 0 and 1 give a null pointer, so callers must check before use.
    EXPECT_EQ(CreateScreenCapture(2), nullptr);
    EXPECT_EQ(CreateScreenCapture(-1), nullptr);
}

TEST_F(ScreenCaptureTest, GrabWithoutSetUpFails) {
    for (int type : {0, 1}) {
        std::unique_ptr<IScreenCapture> cap(CreateScreenCapture(type));
        Frame f(8, 8);
        EXPECT_EQ(Grab(cap.get(), &f), -1) << type;
        // A rectangle of zero width is refused and leaves the grabber not set up, so the next grab
        // still fails. The same object can be given a proper rectangle afterwards.
        EXPECT_EQ(cap->InitScreenCapture(0, 0, 0, 10), -1) << type;
        EXPECT_EQ(Grab(cap.get(), &f), -1) << type;
        EXPECT_EQ(cap->InitScreenCapture(0, 0, 8, 8), 0) << type;
        EXPECT_EQ(cap->ReleaseScreenCapture(), 0) << type;
        EXPECT_EQ(Grab(cap.get(), &f), -1) << type;
    }
}

TEST_F(ScreenCaptureTest, GdiGrabIsPixelExactBottomUp) {
    Pattern pattern(x);
    std::unique_ptr<IScreenCapture> cap(CreateScreenCapture(0));
    // The rectangle leaves 10 root pixels on each side of red (290 to 410 and 190 to 260), so a
    // picture shifted by one pixel or an edge cut short gives mismatches.
    const int gx = 290, gy = 190, gw = 121, gh = 71;
    ASSERT_EQ(cap->InitScreenCapture(gx, gy, gw, gh), 0);
    Frame f(gw, gh);
    ASSERT_EQ(Grab(cap.get(), &f), 0);
    EXPECT_EQ(f.width, gw);
    EXPECT_EQ(f.height, gh);
    EXPECT_EQ(f.size, 364 * gh);  // 363 bytes of pixels padded to 364
    int wrong = 0;
    for (int y = 0; y < gh; ++y)
        for (int x0 = 0; x0 < gw; ++x0)
            if (f.At(x0, y) != pattern.At(gx + x0, gy + y) && ++wrong < 5)
                ADD_FAILURE() << "pixel " << x0 << "," << y << " is " << std::hex << f.At(x0, y);
    EXPECT_EQ(wrong, 0);
    // The first bytes of the buffer are the bottom row: root colour at its left.
    EXPECT_EQ(f.data[0], 0xa5);
    EXPECT_EQ(f.data[1], 0x6e);
    EXPECT_EQ(f.data[2], 0x3a);
}

TEST_F(ScreenCaptureTest, RowsArePaddedToFourBytes) {
    // Three bytes a pixel, rounded up to a multiple of 4: width 2 gives 6 and becomes 8, width 4
    // gives exactly 12 and needs no padding, width 1366 gives 4098 and becomes 4100.
    struct Case { int width, height, rowBytes; } cases[] = {
        {1, 3, 4}, {2, 3, 8}, {3, 3, 12}, {4, 3, 12}, {5, 3, 16}, {121, 2, 364}, {1366, 768, 4100}};
    for (int type : {0, 1})
        for (const Case& c : cases) {
            std::unique_ptr<IScreenCapture> cap(CreateScreenCapture(type));
            ASSERT_EQ(cap->InitScreenCapture(10, 10, c.width, c.height), 0);
            Frame f(c.width, c.height);
            ASSERT_EQ(Grab(cap.get(), &f), 0) << type << " " << c.width;
            EXPECT_EQ(f.size, c.rowBytes * c.height) << type << " " << c.width;
            EXPECT_EQ(f.width, c.width);
            EXPECT_EQ(f.height, c.height);
            // The last pixel of the top row lies farthest from the start of the buffer's last row,
            // so a wrong row length would move it.
            EXPECT_EQ(f.At(c.width - 1, 0), type == 0 ? kRootColour : Corrected(kRootColour));
        }
}

TEST_F(ScreenCaptureTest, PartOutsideTheRootIsBlack) {
    std::unique_ptr<IScreenCapture> cap(CreateScreenCapture(0));
    ASSERT_EQ(cap->InitScreenCapture(x.RootWidth() - 10, x.RootHeight() - 5, 40, 20), 0);
    Frame f(40, 20);
    ASSERT_EQ(Grab(cap.get(), &f), 0);
    // Only columns 0 to 9 and rows 0 to 4 lie on the root. This is the last pixel inside, and the
    // next two checks step just over each edge. The grab itself still succeeds at full size.
    EXPECT_EQ(f.At(9, 4), kRootColour);
    EXPECT_EQ(f.At(10, 4), 0u);
    EXPECT_EQ(f.At(9, 5), 0u);
    EXPECT_EQ(f.At(39, 19), 0u);
}

// Expected grab of the pattern with the cursor at the pointer drawn over it.
uint32_t WithCursor(const TestX::Cursor& c, uint32_t under, int sx, int sy) {
    // The cursor image begins at the pointer minus the hot spot. With the pointer at 320 and a hot
    // spot of 4 it begins at 316, so screen column 318 is image column 2.
    const int cx = sx - (c.x - c.hotX), cy = sy - (c.y - c.hotY);
    if (cx < 0 || cy < 0 || cx >= c.width || cy >= c.height) return under;
    const uint32_t argb = c.argb[size_t(cy) * c.width + cx];
    // Fully transparent cursor pixels leave the picture exactly as it was.
    return (argb >> 24) ? CursorOver(argb, under) : under;
}

TEST_F(ScreenCaptureTest, GdiDrawsTheCursorAtThePointer) {
    Pattern pattern(x);
    x.Warp(320, 212);
    // Read after the warp, so that the position, shape and hot spot are those the grab will meet.
    const TestX::Cursor cursor = x.ReadCursor();
    ASSERT_GT(cursor.width, 0);
    std::unique_ptr<IScreenCapture> cap(CreateScreenCapture(0));
    const int gx = 290, gy = 190, gw = 121, gh = 71;
    ASSERT_EQ(cap->InitScreenCapture(gx, gy, gw, gh), 0);
    Frame f(gw, gh);
    ASSERT_EQ(Grab(cap.get(), &f), 0);
    int wrong = 0, changed = 0;
    for (int y = 0; y < gh; ++y)
        for (int x0 = 0; x0 < gw; ++x0) {
            const uint32_t under = pattern.At(gx + x0, gy + y);
            const uint32_t want = WithCursor(cursor, under, gx + x0, gy + y);
            if (want != under) ++changed;
            // A difference of 1 is allowed for rounding in the blend.
            if (ColourDistance(f.At(x0, y), want) > 1 && ++wrong < 5)
                ADD_FAILURE() << "pixel " << x0 << "," << y << " is " << std::hex << f.At(x0, y) << " not " << want;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(changed, 20);  // the cursor really is in the picture
}

TEST_F(ScreenCaptureTest, HighlightIsAYellowCircleUnderTheCursor) {
    // Pointer on the root left of the red window, so the circle lies on both.
    Pattern pattern(x);
    // With a radius of 15 the circle reaches from about 290 to 320, and red begins at 300, so both
    // backgrounds are covered.
    const int px = 305, py = 215;
    x.Warp(px, py);
    const TestX::Cursor cursor = x.ReadCursor();
    ASSERT_GT(cursor.width, 0);
    std::unique_ptr<IScreenCapture> cap(CreateScreenCapture(0));
    const int gx = 250, gy = 170, gw = 120, gh = 90;
    ASSERT_EQ(cap->InitScreenCapture(gx, gy, gw, gh), 0);
    cap->SetMouseHighlight(true, 50, 255, 255, 0);
    // The origin is the same corner as in InitScreenCapture, so the pointer's screen position and
    // the picture agree on where the circle belongs.
    cap->SetCaptureOrigin(gx, gy);
    Frame f(gw, gh);
    ASSERT_EQ(Grab(cap.get(), &f), 0);
    auto at = [&](int sx, int sy) { return f.At(sx - gx, sy - gy); };
    // Expected colour inside the circle: the highlight's yellow blended over whatever the pattern
    // has at that point, so one formula serves red and root alike.
    auto lit = [&](int sx, int sy) { return BlendOver(0xffff00, pattern.At(sx, sy), 127); };

    // 30 pixels across: 14 from the centre inside, 16 outside, every way.
    for (auto [dx, dy] : {std::pair{-14, 0}, {14, 0}, {0, -14}, {0, 14}, {-10, 10}, {10, -10}}) {
        // The diagonal points follow the same limit of 15: (10, 10) is about 14.1 from the centre
        // and inside, (12, 12) about 17 and outside. The expected colours leave out the cursor, so
        // its image must not reach these points.
        EXPECT_LE(ColourDistance(at(px + dx, py + dy), lit(px + dx, py + dy)), 1) << dx << "," << dy;
    }
    for (auto [dx, dy] : {std::pair{-16, 0}, {16, 0}, {0, -16}, {0, 16}, {-12, 12}})
        EXPECT_EQ(at(px + dx, py + dy), pattern.At(px + dx, py + dy)) << dx << "," << dy;

    // Inside the cursor's box the cursor is drawn over the circle.
    int wrong = 0;
    // Every pixel of the cursor's box is expected to have the circle beneath it, which holds only
    // for a cursor small enough to fit inside the circle.
    for (int cy = 0; cy < cursor.height; ++cy)
        for (int cx = 0; cx < cursor.width; ++cx) {
            const int sx = px - cursor.hotX + cx, sy = py - cursor.hotY + cy;
            const uint32_t want = WithCursor(cursor, lit(sx, sy), sx, sy);
            if (ColourDistance(at(sx, sy), want) > 1) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(ScreenCaptureTest, CursorCornerOutsideTheRectangleIsNotDrawnButTheCircleIs) {
    const int px = 600, py = 500;
    x.Warp(px, py);
    const TestX::Cursor cursor = x.ReadCursor();
    // With a hot spot at column 0 the rectangle below would begin right of the pointer itself, and
    // the case would be a different one.
    ASSERT_GT(cursor.hotX, 0);
    std::unique_ptr<IScreenCapture> cap(CreateScreenCapture(0));
    // The rectangle starts right of the cursor's top-left corner.
    const int gx = px - cursor.hotX + 1, gy = py - 20;
    ASSERT_EQ(cap->InitScreenCapture(gx, gy, 60, 60), 0);
    cap->SetMouseHighlight(true, 50, 255, 255, 0);
    cap->SetCaptureOrigin(gx, gy);
    Frame f(60, 60);
    ASSERT_EQ(Grab(cap.get(), &f), 0);
    const uint32_t lit = BlendOver(0xffff00, kRootColour, 127);
    for (int cy = 0; cy < cursor.height; ++cy)
        for (int cx = 0; cx < cursor.width; ++cx) {
            const int sx = px - cursor.hotX + cx, sy = py - cursor.hotY + cy;
            // With a hot spot of 4 the cursor begins at 596 and the rectangle at 597, so this
            // column has no place in the frame. All other pixels must show the plain circle: the
            // cursor is left out as a whole, not clipped.
            if (sx < gx) continue;
            EXPECT_LE(ColourDistance(f.At(sx - gx, sy - gy), lit), 1) << cx << "," << cy;
        }
}

TEST_F(ScreenCaptureTest, DuplicationGrabsWholeThenOnlyChanges) {
    Pattern pattern(x);
    x.Warp(320, 212);  // it draws no cursor
    std::unique_ptr<IScreenCapture> cap(CreateScreenCapture(1));
    const int gx = 290, gy = 190, gw = 121, gh = 71;
    ASSERT_EQ(cap->InitScreenCapture(gx, gy, gw, gh), 0);
    // The pointer is inside the rectangle, so a highlight that was drawn after all would spoil the
    // comparison.
    cap->SetMouseHighlight(true, 50, 255, 255, 0);  // ignored

    // Holds the pattern by reference, so the same check follows the later change of greenColour.
    auto expectPattern = [&](const Frame& f) {
        int wrong = 0;
        for (int y = 0; y < gh; ++y)
            for (int x0 = 0; x0 < gw; ++x0)
                if (f.At(x0, y) != Corrected(pattern.At(gx + x0, gy + y)) && ++wrong < 5)
                    ADD_FAILURE() << "pixel " << x0 << "," << y << " is " << std::hex << f.At(x0, y);
        return wrong == 0;
    };
    Frame first(gw, gh);
    ASSERT_EQ(Grab(cap.get(), &first), 0);
    EXPECT_EQ(first.size, 364 * gh);
    EXPECT_TRUE(expectPattern(first));

    // A still screen: "no change", the caller's buffer untouched. Other
    // clients of this server may draw elsewhere meanwhile, which counts as a
    // frame, so a few tries are allowed.
    bool sawStill = false;
    for (int i = 0; i < 20 && !sawStill; ++i) {
        Frame still(gw, gh, 0xcd);
        if (Grab(cap.get(), &still) == -1) {
            sawStill = true;
            // The size is reported even when there is no new picture, so it cannot serve as a sign
            // of success.
            EXPECT_EQ(still.size, 364 * gh);
            for (uint8_t b : still.data) ASSERT_EQ(b, 0xcd);
        }
    }
    EXPECT_TRUE(sawStill);

    // One window changes colour: the next grab brings it, the rest stays.
    x.SetColour(pattern.green, 0xffffff);
    pattern.greenColour = 0xffffff;
    // This buffer starts out as zeros, yet the whole picture is expected in it: the unchanged
    // pixels must come from what the grabber itself has kept, not from the caller's earlier frame.
    Frame next(gw, gh);
    int result = -1;
    // The change may not have reached the grabber by the first call, so -1 is retried and the loop
    // ends at the first frame.
    for (int i = 0; i < 20 && result != 0; ++i) result = Grab(cap.get(), &next);
    ASSERT_EQ(result, 0);
    EXPECT_TRUE(expectPattern(next));
}

TEST_F(ScreenCaptureTest, DuplicationCopiesOnlyChangedRegions) {
    // A window over the rectangle's right part: its pixels arrive corrected
    // once, the untouched ones keep their earlier (corrected) values.
    std::unique_ptr<IScreenCapture> cap(CreateScreenCapture(1));
    const int gx = 600, gy = 400, gw = 50, gh = 40;
    ASSERT_EQ(cap->InitScreenCapture(gx, gy, gw, gh), 0);
    Frame f(gw, gh);
    ASSERT_EQ(Grab(cap.get(), &f), 0);
    EXPECT_EQ(f.At(0, 0), Corrected(kRootColour));

    // Overlapping the rectangle's right part only.
    x.Window(gx + 30, gy + 10, 100, 10, 0x808080);
    int result = -1;
    for (int i = 0; i < 20 && result != 0; ++i) result = Grab(cap.get(), &f);
    ASSERT_EQ(result, 0);
    for (int y = 0; y < gh; ++y)
        for (int x0 = 0; x0 < gw; ++x0) {
            // The window is 100 wide but only columns 30 to 49 of the frame can show it, in rows
            // 10 to 19.
            const bool inWin = x0 >= 30 && y >= 10 && y < 20;
            // Exact equality also shows that kept pixels are not corrected again with each frame:
            // a channel of 128 becomes 160 once, and a second pass would make it 200.
            ASSERT_EQ(f.At(x0, y), Corrected(inWin ? 0x808080 : kRootColour)) << x0 << "," << y;
        }
}

}  // namespace
