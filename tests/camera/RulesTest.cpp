// The arithmetic of the local-camera preview and the panel's overlap rule:
// format choice, sizes and places, pointer regions, drag and resize limits,
// the overlay area and the in-place conversion of a frame.

#include <gtest/gtest.h>

#include <vector>

#include "app/camera/CameraListWidget.h"
#include "app/camera/CameraWidgetRules.h"

using namespace camrules;

TEST(CameraRules, PreferredFormat) {
    const std::vector<Format> formats = {{320, 240}, {1280, 720}, {640, 480}, {800, 600}};
    struct Case {
        const char* what;
        std::vector<Format> formats;
        bool remembered;
        int w, h;
        int expected;
    } cases[] = {
        {"remembered and offered", formats, true, 1280, 720, 1},
        {"remembered, no longer offered: nearest to 640x480", formats, true, 1920, 1080, 2},
        {"nothing remembered", formats, false, 1280, 720, 2},
        // |640-600|+|480-440| = 80 = |640-680|+|480-520|: the earlier wins.
        {"equal distances", {{1280, 720}, {600, 440}, {680, 520}}, false, 0, 0, 1},
        {"equal distances, other order", {{680, 520}, {600, 440}}, false, 0, 0, 0},
        {"duplicates: the first", {{640, 480}, {640, 480}}, true, 640, 480, 0},
        {"empty list", {}, true, 640, 480, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PreferredFormat(c.formats, c.remembered, c.w, c.h), c.expected) << c.what;
    }
}

TEST(CameraRules, SizeAndPlaceOfAFirstStart) {
    const QRect frame(100, 50, 900, 600);  // right 999, bottom 649
    const QSize four3 = StartSize(AspectRatio(640, 480));
    EXPECT_EQ(four3, QSize(208, 157));  // the single-precision ratio lies just above 4/3
    EXPECT_EQ(StartPosition(frame, four3), QPoint(frame.right() - 228, frame.bottom() - 177));
    EXPECT_EQ(StartSize(AspectRatio(1280, 720)), QSize(208, 120));
    EXPECT_EQ(StartSize(AspectRatio(352, 288)).height(), 171);  // 200 / 1.2222 + 8
}

TEST(CameraRules, SwitchToWideFormatWidensAndStaysOnScreen) {
    const QRect screen(0, 0, 1024, 768);
    const float wide = AspectRatio(1280, 720);
    // 157 high: (157 - 8) * 16/9 + 8 = 272.
    EXPECT_EQ(SwitchWidth(157, wide), 272);
    EXPECT_EQ(SwitchWidth(157, AspectRatio(640, 480)), 206);
    struct Case {
        QRect window;
        QPoint expected;
    } cases[] = {
        {QRect(100, 100, 272, 157), QPoint(100, 100)},
        {QRect(900, 100, 272, 157), QPoint(1024 - 272, 100)},   // past the right edge
        {QRect(100, 700, 272, 157), QPoint(100, 768 - 157)},    // past the bottom
        {QRect(980, 650, 272, 157), QPoint(1024 - 272, 768 - 157)},
    };
    for (const Case& c : cases) {
        const QRect r = KeepOnScreen(c.window, screen);
        EXPECT_EQ(r.topLeft(), c.expected) << c.window.x() << "," << c.window.y();
        EXPECT_EQ(r.size(), c.window.size());
    }
}

TEST(CameraRules, PointerRegions) {
    const QRect w(100, 200, 208, 157);  // right 307, bottom 356
    struct Case {
        QPoint p;
        Region region;
    } cases[] = {
        {{100, 200}, kRegionTopLeft},
        {{110, 205}, kRegionTopLeft},  // top band, within 10 px of the left edge
        {{111, 205}, kRegionTop},
        {{200, 210}, kRegionTop},
        {{200, 211}, kRegionInside},
        {{307, 356}, kRegionBottomRight},
        {{105, 350}, kRegionBottomLeft},
        {{300, 205}, kRegionTopRight},
        {{105, 280}, kRegionLeft},
        {{297, 280}, kRegionRight},
        {{296, 280}, kRegionInside},
        {{200, 346}, kRegionBottom},
        {{200, 345}, kRegionInside},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PointerRegion(c.p, w), c.region) << c.p.x() << "," << c.p.y();
    }
}

TEST(CameraRules, DragKeeps24PixelsInside) {
    const QRect a(0, 0, 1024, 740);  // right 1023, bottom 739
    const QSize s(208, 157);
    struct Case {
        QPoint wanted, expected;
    } cases[] = {
        {{300, 300}, {300, 300}},
        {{-500, 300}, {24 - 208, 300}},
        {{2000, 300}, {1023 - 24, 300}},
        {{300, -900}, {300, 24 - 157}},
        {{300, 2000}, {300, 739 - 24}},
    };
    for (const Case& c : cases) EXPECT_EQ(ClampDrag(c.wanted, s, a), c.expected);
}

TEST(CameraRules, ResizeFollowsTheRatioWithinLimits) {
    const QRect a(0, 0, 1024, 740);
    const float k = AspectRatio(640, 480);
    const QRect cur(300, 300, 208, 157);  // L 300, T 300, R 507, B 456
    QRect r;

    ASSERT_TRUE(ResizeRect(kRegionBottomRight, cur, QPoint(608, 500), k, a, &r));
    EXPECT_EQ(r, QRect(300, 300, 308, 233));  // (308 - 8) / k + 8 = 233
    ASSERT_TRUE(ResizeRect(kRegionRight, cur, QPoint(408, 400), k, a, &r));
    EXPECT_EQ(r.size(), QSize(108, 83));  // the window's minimum size then holds
    ASSERT_TRUE(ResizeRect(kRegionTop, cur, QPoint(350, 250), k, a, &r));
    EXPECT_EQ(r.top(), 250);
    EXPECT_EQ(r.bottom(), 456);
    EXPECT_EQ(r.left(), 300);
    EXPECT_EQ(r.width(), 273);  // (207 - 8) * k + 8
    ASSERT_TRUE(ResizeRect(kRegionTopLeft, cur, QPoint(250, 250), k, a, &r));
    EXPECT_EQ(r.right(), 507);
    EXPECT_EQ(r.bottom(), 456);
    EXPECT_EQ(r.left(), 233);  // R - (207 - 8) * k - 8

    // The corner regions refuse a size below the minimum.
    EXPECT_FALSE(ResizeRect(kRegionBottomRight, cur, QPoint(400, 500), k, a, &r));
    EXPECT_FALSE(ResizeRect(kRegionBottomLeft, cur, QPoint(450, 500), k, a, &r));
    EXPECT_FALSE(ResizeRect(kRegionTopRight, cur, QPoint(600, 400), k, a, &r));
    // As wide as the available area, or beyond its 24-pixel allowance: not applied.
    EXPECT_FALSE(ResizeRect(kRegionBottomRight, cur, QPoint(300 + 1024, 500), k, a, &r));
    EXPECT_TRUE(ResizeRect(kRegionBottomRight, cur, QPoint(300 + 1023, 500), k, a, &r));
    EXPECT_EQ(r.width(), 1023);
    const QRect low(300, 730, 208, 157);
    EXPECT_FALSE(ResizeRect(kRegionRight, low, QPoint(600, 800), k, a, &r));  // top below bottom - 24
    const QRect left(-300, 300, 208, 157);                                      // right -93
    EXPECT_FALSE(ResizeRect(kRegionLeft, left, QPoint(-320, 350), k, a, &r));
    EXPECT_FALSE(ResizeRect(kRegionInside, cur, QPoint(0, 0), k, a, &r));
}

TEST(CameraRules, OverlayAreaKeepsFourToThree) {
    // 4:3: the single-precision ratio lies above 1.33333, so the picture
    // area is narrowed by the rounding of 149 * 1.33333 = 198.67.
    EXPECT_EQ(OverlayArea(QSize(208, 157), AspectRatio(640, 480)), QRect(5, 4, 198, 149));
    // 16:9: narrowed to 4:3 and centred: d = (264 - int(149 * 1.33333)) / 2 = 33.
    EXPECT_EQ(OverlayArea(QSize(272, 157), AspectRatio(1280, 720)), QRect(37, 4, 198, 149));
    // Taller than 4:3: shortened and centred.
    EXPECT_EQ(OverlayArea(QSize(208, 208), AspectRatio(1, 1)), QRect(4, 29, 200, 150));
}

TEST(CameraRules, FrameTurnedTopDownRgbInEveryRow) {
    for (int height : {1, 2, 3, 5}) {
        const int width = 3;
        std::vector<uint8_t> frame(size_t(width) * height * 3);
        // Bottom-up BGR: stored row r shows picture row height - 1 - r.
        for (int r = 0; r < height; ++r) {
            for (int x = 0; x < width; ++x) {
                uint8_t* p = &frame[(size_t(r) * width + x) * 3];
                const int row = height - 1 - r;
                p[0] = uint8_t(10 * row + x);  // blue
                p[1] = uint8_t(100 + row);     // green
                p[2] = uint8_t(200 + row);     // red
            }
        }
        BottomUpBgrToRgb(frame.data(), width, height);
        for (int row = 0; row < height; ++row) {
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = &frame[(size_t(row) * width + x) * 3];
                EXPECT_EQ(p[0], 200 + row) << "height " << height << " row " << row;
                EXPECT_EQ(p[1], 100 + row);
                EXPECT_EQ(p[2], 10 * row + x);
            }
        }
    }
}

TEST(CameraRules, RectOverlapWithInclusiveEdges) {
    struct Case {
        QRect a, b;
        bool overlap;
    } cases[] = {
        {QRect(0, 0, 100, 100), QRect(50, 50, 100, 100), true},
        {QRect(50, 50, 100, 100), QRect(0, 0, 100, 100), true},
        {QRect(0, 0, 100, 100), QRect(99, 0, 100, 100), true},   // b starts on a's last column
        {QRect(0, 0, 100, 100), QRect(100, 0, 100, 100), false},  // side by side
        {QRect(99, 0, 100, 100), QRect(0, 0, 100, 100), false},   // a starts on b's last column
        {QRect(0, 0, 100, 100), QRect(0, 100, 100, 100), false},
        {QRect(0, 0, 100, 100), QRect(200, 200, 10, 10), false},
    };
    for (const Case& c : cases) EXPECT_EQ(CameraListWidget::isRectOverlap(c.a, c.b), c.overlap);
}
