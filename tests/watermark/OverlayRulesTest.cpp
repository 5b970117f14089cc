// The geometry rules of the watermark overlays, as tables: drag bounds and
// clamping, keep-inside, the corner report, minimum sizes, the resize regions
// and the eight resize rules.

#include <gtest/gtest.h>

#include "app/watermark/MarkOverlayRules.h"

namespace {

using namespace markrules;

// A frame at (100, 50) of 800 x 600: right 899, bottom 649.
const QRect kFrame(100, 50, 800, 600);

TEST(OverlayRules, DragStopsAtTheFrameForTextAndTwoPixelsOutForPictures) {
    struct Case {
        bool image;
        QPoint candidate;
        QSize size;
        QPoint expected;
    };
    const Case cases[] = {
        {false, {90, 100}, {100, 50}, {100, 100}},  // left edge
        {true, {90, 100}, {100, 50}, {98, 100}},
        {false, {850, 100}, {100, 50}, {799, 100}},  // right: B.right - width
        {true, {850, 100}, {100, 50}, {801, 100}},
        {false, {200, 10}, {100, 50}, {200, 50}},  // top
        {true, {200, 10}, {100, 50}, {200, 48}},
        {false, {200, 640}, {100, 50}, {200, 599}},  // bottom
        {true, {200, 640}, {100, 50}, {200, 601}},
        {false, {300, 300}, {100, 50}, {300, 300}},  // inside: unchanged
        // Wider than the bounds: the right test comes last and wins.
        {false, {150, 100}, {900, 50}, {-1, 100}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClampDrag(c.candidate, c.size, DragBounds(kFrame, c.image)), c.expected)
            << c.image << " " << c.candidate.x() << "," << c.candidate.y();
    }
}

TEST(OverlayRules, KeepInsidePutsAnOversizeOverlayAtTheLeftAndTop) {
    struct Case {
        QRect geometry;
        QPoint expected;
    };
    const Case cases[] = {
        {{300, 300, 100, 50}, {300, 300}},   // inside
        {{20, 300, 100, 50}, {100, 300}},    // left of the frame
        {{850, 300, 100, 50}, {799, 300}},   // beyond the right
        {{300, 620, 100, 50}, {300, 599}},   // below the bottom
        {{150, 100, 900, 50}, {100, 100}},   // wider than the frame
        {{150, 100, 100, 700}, {150, 50}},   // taller than the frame
        {{-500, -500, 100, 50}, {100, 50}},  // far outside: pulled in
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeepInside(c.geometry, DragBounds(kFrame, false)), c.expected) << c.geometry.x();
    }
    // The image bounds reach 2 px further.
    EXPECT_EQ(KeepInside(QRect(20, 300, 100, 50), DragBounds(kFrame, true)), QPoint(98, 300));
}

TEST(OverlayRules, CornerReportMeasuresFromTheNearestCornerAndCountsTheCentreLinesBottomRight) {
    struct Case {
        QPoint pos;
        const char* corner;
        int disW;
        int disH;
    };
    // Frame centre (500, 350); overlays of 100 x 50.
    const Case cases[] = {
        {{120, 70}, "topLeft", 20, 20},
        {{700, 60}, "topRight", 100, 10},
        {{120, 500}, "bottomLeft", 20, 100},
        {{770, 570}, "bottomRight", 30, 30},
        {{450, 325}, "bottomRight", 350, 275},  // centred on both centre lines
        {{449, 324}, "topLeft", 349, 274},      // one pixel up and left of them
    };
    for (const Case& c : cases) {
        const Placement p = CornerReport(kFrame.topLeft(), kFrame.size(), c.pos, QSize(100, 50));
        EXPECT_EQ(p.markPos, c.corner) << c.pos.x();
        EXPECT_EQ(p.markDisW, c.disW) << c.pos.x();
        EXPECT_EQ(p.markDisH, c.disH) << c.pos.x();
        EXPECT_EQ(p.markWidth, 100);
        EXPECT_EQ(p.markHeight, 50);
    }
}

TEST(OverlayRules, MinimumSizeKeepsTheRatioWithTheLongerSideAt100) {
    EXPECT_EQ(MinimumSizeFor(300.0f / 150.0f), QSize(100, 50));
    EXPECT_EQ(MinimumSizeFor(150.0f / 300.0f), QSize(50, 100));
    EXPECT_EQ(MinimumSizeFor(1.0f), QSize(100, 100));
    EXPECT_EQ(MinimumSizeFor(3.0f), QSize(100, 33));
}

TEST(OverlayRules, RegionsFollowTheTenPixelBandCornersFirst) {
    const QRect window(100, 100, 200, 100);  // right 299, bottom 199
    struct Case {
        QPoint c;
        Region region;
    };
    const Case cases[] = {
        {{110, 110}, TopLeft},     {{111, 110}, Top},        {{289, 189}, BottomRight},
        {{100, 199}, BottomLeft},  {{299, 100}, TopRight},   {{100, 150}, Left},
        {{299, 150}, Right},       {{200, 100}, Top},        {{200, 199}, Bottom},
        {{200, 150}, Inside},      {{111, 111}, Inside},     {{99, 150}, Inside},
    };
    for (const Case& c : cases) EXPECT_EQ(RegionAt(c.c, window, 10), c.region) << c.c.x() << "," << c.c.y();
}

TEST(OverlayRules, ResizeRulesKeepTheRatioWithinTheBounds) {
    // Overlay L 100, T 100, R 299, Bm 199 at ratio 2 with minimum 100 x 50;
    // bounds of the frame (0, 0, 800, 600) grown by 2: right 801, bottom 601.
    const QRect bounds = DragBounds(QRect(0, 0, 800, 600), true);
    const QRect current(100, 100, 200, 100);
    const QRect low(100, 400, 200, 100);  // near the bottom of the bounds
    struct Case {
        const char* what;
        Region region;
        QRect start;
        QPoint c;
        QRect expected;
    };
    const Case cases[] = {
        {"right edge", Right, current, {349, 150}, QRect(100, 100, 249, 124)},
        {"right edge held at the bottom", Right, low, {749, 450}, QRect(100, 400, 402, 201)},
        {"bottom edge", Bottom, current, {150, 249}, QRect(100, 100, 298, 149)},
        {"top edge", Top, current, {150, 50}, QRect(100, 50, 300, 150)},
        {"left edge", Left, current, {50, 150}, QRect(50, 100, 250, 125)},
        {"left edge below the minimum keeps the left", Left, current, {250, 150}, current},
        {"top-left corner", TopLeft, current, {50, 75}, QRect(QPoint(49, 75), QPoint(299, 199))},
        {"top-left below the minimum keeps left and top", TopLeft, current, {250, 180},
         QRect(QPoint(99, 100), QPoint(299, 199))},
        {"top-right corner", TopRight, current, {399, 50}, QRect(100, 50, 300, 150)},
        {"top-right below the minimum: unchanged", TopRight, current, {150, 180}, current},
        {"bottom-left corner", BottomLeft, current, {50, 150}, QRect(50, 100, 250, 125)},
        {"bottom-left below the minimum: unchanged", BottomLeft, current, {250, 150}, current},
        {"bottom-right corner", BottomRight, current, {349, 150}, QRect(100, 100, 249, 124)},
        {"bottom-right held at the bottom", BottomRight, low, {749, 590}, QRect(100, 400, 402, 201)},
        // The pointer is confined to the bounds: a cursor far right counts
        // as at their right edge.
        {"cursor beyond the bounds", Right, current, {5000, 150}, QRect(100, 100, 701, 350)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResizeRect(c.region, c.start, bounds, 2.0f, QSize(100, 50), c.c), c.expected) << c.what;
    }
}

}  // namespace
