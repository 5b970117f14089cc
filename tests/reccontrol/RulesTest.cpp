// The recording road's rules: capture rectangle, bit rate, file names, clock
// and size texts, setting values and the qualities' numbers, the frame's
// resize regions and the placement of the main window and of watermarks.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <climits>

#include "app/shell/RECAreaWidget.h"
#include "app/shell/RECMainWindow.h"
#include "app/shell/RecordSettings.h"
#include "tests/support/TestApp.h"

namespace {

TEST(CaptureRect, MovedInShrunkAndEven) {
    struct Row {
        QRect frame;
        QRect expected;
    };
    const Row rows[] = {
        {QRect(400, 100, 960, 560), QRect(406, 106, 950, 550)},  // the stand-in without a frame
        {QRect(0, 0, 1921, 1081), QRect(6, 6, 1910, 1070)},      // odd sizes made even
        {QRect(-20, 30, 104, 104), QRect(-14, 36, 94, 94)},       // the frame's minimum
        {QRect(0, 0, 3840, 2160), QRect(6, 6, 3830, 2150)},
    };
    for (const Row& r : rows) {
        const QRect got = CaptureRectFromFrame(r.frame);
        EXPECT_EQ(got, r.expected);
        EXPECT_EQ(got.width() % 2, 0);
        EXPECT_EQ(got.height() % 2, 0);
    }
}

TEST(Bitrate, SixtyFourBitProductAndDivisorFallback) {
    struct Row {
        int w, h, fps, scale;
        int expected;
    };
    const Row rows[] = {
        {950, 550, 10, 300, 209000},
        // 3840 x 2160 x 12 x 25 passes 32 bits: 2 488 320 000 / 300.
        {3840, 2160, 25, 300, 8294400},
        // 4K at 60 frames per second and a divisor of 1: limited to INT_MAX.
        {3840, 2160, 60, 1, INT_MAX},
        // A divisor of 0 or less counts as 300; a frame rate of 0 or less as 10.
        {950, 550, 10, 0, 209000},
        {950, 550, 10, -7, 209000},
        {950, 550, 0, 300, 209000},
        {0, 550, 10, 300, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << " fps " << r.fps << " scale " << r.scale);
        EXPECT_EQ(ComputeRecordBitrate(r.w, r.h, r.fps, r.scale), r.expected);
    }
}

TEST(FileName, TimeTextAndSanitisedTeacher) {
    const QDateTime when(QDate(2024, 3, 9), QTime(7, 5, 3));
    struct Row {
        const char* teacher;
        const char* expected;
    };
    const Row rows[] = {
        {"", "20240309_070503"},
        {"张老师", "张老师_20240309_070503"},
        {"../../etc/x", "etcx_20240309_070503"},
        {"a/b\\c:d*e?f\"g<h>i|j", "abcdefghij_20240309_070503"},
        {"  .hidden. ", "hidden_20240309_070503"},
        {"..", "20240309_070503"},
        {"tab\tnew\nline", "tabnewline_20240309_070503"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.teacher);
        EXPECT_EQ(RecordBaseName(QString::fromUtf8(r.teacher), when), QString::fromUtf8(r.expected));
    }
    EXPECT_EQ(SanitiseFileNamePart(QString(200, QLatin1Char('x'))).size(), 64);
    // The current time gives the documented shape.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{8}_\\d{6}$"))
                    .match(RecordBaseName(QString(), QDateTime::currentDateTime()))
                    .hasMatch());
}

TEST(ClockLabels, TimeWrapsAndSizeSteps) {
    EXPECT_EQ(FormatRecordClock(0), QStringLiteral("00:00:00"));
    EXPECT_EQ(FormatRecordClock(8999), QStringLiteral("00:00:08"));
    EXPECT_EQ(FormatRecordClock(90061000), QStringLiteral("01:01:01"));
    EXPECT_EQ(FormatRecordClock(3723000), QStringLiteral("01:02:03"));
    const std::pair<qint64, const char*> sizes[] = {
        {0, "0.0KB"}, {1024, "0.0KB"}, {1536, "1.5KB"}, {832000, "812.5KB"}, {1572864, "1.5MB"}};
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(FormatRecordSizeLabel(bytes), QLatin1String(text)) << bytes;
}

TEST(SettingValues, WholeIntegersOnly) {
    EXPECT_EQ(RECMainWindow::ParseSettingValue(QStringLiteral("15"), true), 15);
    EXPECT_EQ(RECMainWindow::ParseSettingValue(QStringLiteral("12abc"), true), 10);
    EXPECT_EQ(RECMainWindow::ParseSettingValue(QStringLiteral(""), false), 300);
    EXPECT_EQ(RECMainWindow::ParseSettingValue(QStringLiteral("x"), false), 300);
    // Kept as written; the bit-rate rule falls back for them.
    EXPECT_EQ(RECMainWindow::ParseSettingValue(QStringLiteral("0"), false), 0);
    EXPECT_EQ(RECMainWindow::ParseSettingValue(QStringLiteral("-3"), false), -3);
}

TEST(SettingValues, EachQualityTakesItsNumbersFromTheIni) {
    const QString dir = testsupport::TestTmpDir() + QStringLiteral("/quality-ini");
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    QFile ini(dir + QStringLiteral("/setting.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[conf]\nfpsSuperQuality=25\nfpsHighQuality=12\nfpsStandardQuality=6\nbpsScaleSuperQuality=150\n"
              "bpsScaleHighQuality=250\nbpsScaleStandardQuality=x\nuseH264Hw=0\n");
    ini.close();

    RecordSettings settings;
    settings.ReadIni(ini.fileName());
    struct Row {
        const char* name;
        const char* label;
        int fps, scale;
    };
    const Row rows[] = {
        {"superQuality", "原画", 25, 150},
        {"highQuality", "高清", 12, 250},
        {"standardQuality", "标清", 6, 300},  // a divisor that is no number
        {"", "高清", 12, 250},                // none chosen yet
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        settings.SetQualityName(QString::fromLatin1(r.name));
        EXPECT_EQ(settings.ApplyQuality(), QString::fromUtf8(r.label));
        const RecordQuality q = settings.Current();
        EXPECT_EQ(q.fps, r.fps);
        EXPECT_EQ(q.bitrateScale, r.scale);
        EXPECT_EQ(q.standardFps, 6);
        EXPECT_FALSE(q.wantHardware);
    }

    // A new session starts from the built-in values.
    settings.Reset();
    EXPECT_TRUE(settings.QualityName().isEmpty());
    const RecordQuality q = settings.Current();
    EXPECT_EQ(q.fps, 10);
    EXPECT_EQ(q.bitrateScale, 300);
    EXPECT_EQ(q.standardFps, 5);
    EXPECT_TRUE(q.wantHardware);
}

TEST(Placement, MainWindowBesideTheFrame) {
    const QRect screen(0, 0, 1920, 1080);
    // Below the frame, centred by the 640-pixel rule.
    EXPECT_EQ(RECAreaWidget::MainWindowPosFor(QRect(100, 100, 960, 560), 640, 260, screen), QPoint(260, 710));
    // Left and right screen edges.
    EXPECT_EQ(RECAreaWidget::MainWindowPosFor(QRect(-400, 100, 200, 200), 640, 260, screen).x(), 0);
    EXPECT_EQ(RECAreaWidget::MainWindowPosFor(QRect(1800, 100, 400, 200), 640, 260, screen).x(), 1280);
    // Reaching the bottom: above the frame when there is room ...
    EXPECT_EQ(RECAreaWidget::MainWindowPosFor(QRect(0, 500, 960, 560), 640, 260, screen).y(), 500 - 260 - 50);
    // ... else over the frame's lower part.
    EXPECT_EQ(RECAreaWidget::MainWindowPosFor(QRect(0, 0, 1920, 1040), 640, 260, screen).y(), 1040 + 50 - 260 - 100);
}

TEST(Placement, WatermarkPositions) {
    UsrSettingInfo image;
    image.markWidth = 400;
    image.markHeight = 100;
    EXPECT_EQ(RECAreaWidget::MarkPositionIn(&image, 300, 200, true, false, 0, 0), QPoint(60, 78));
    EXPECT_EQ(image.markWidth, 180);
    EXPECT_EQ(image.markHeight, 45);

    UsrSettingInfo corner;
    corner.markPos = "bottomRight";
    corner.markDisW = 20;
    corner.markDisH = 30;
    corner.markWidth = 200;
    corner.markHeight = 100;
    EXPECT_EQ(RECAreaWidget::MarkPositionIn(&corner, 800, 600, false, false, 0, 0), QPoint(580, 470));
    corner.markDisW = 700;
    EXPECT_EQ(RECAreaWidget::MarkPositionIn(&corner, 800, 600, false, false, 0, 0).x(), 0);

    UsrSettingInfo text;
    text.markWidth = 80;
    text.markHeight = 20;
    EXPECT_EQ(RECAreaWidget::MarkPositionIn(&text, 800, 600, true, true, 20, 4).x(), 373);
}

TEST(Placement, NewWatermarksClearOfTheMoveButtonAndEachOther) {
    const QRect area(0, 0, 800, 600);
    const QRect centred(369, 269, 62, 62);
    const QRect low(369, 400, 62, 62);
    const QRect textBelow(360, 339, 80, 20);
    struct Case {
        const char* name;
        QRect wanted;
        QRect button;
        std::vector<QRect> taken;
        QPoint place;
    };
    const std::vector<Case> cases = {
        {"clear: kept", QRect(10, 10, 80, 20), centred, {}, QPoint(10, 10)},
        {"on the button: just below it", QRect(360, 290, 80, 20), centred, {}, QPoint(360, 339)},
        {"below the button taken: below that too", QRect(350, 250, 100, 100), centred, {textBelow}, QPoint(350, 367)},
        {"no room below: just above", QRect(300, 380, 200, 200), low, {}, QPoint(300, 192)},
        {"no room either way: as wanted", QRect(300, 100, 200, 400), centred, {}, QPoint(300, 100)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RECAreaWidget::FreeMarkPlace(c.wanted, area, c.button, c.taken), c.place) << c.name;
    }
}

TEST(FrameRegions, BorderBandsAndCorners) {
    testsupport::TestApp();
    RECAreaWidget frame(nullptr);
    frame.setGeometry(100, 100, 400, 300);
    const QPoint tl = frame.frameGeometry().topLeft();
    const QPoint br = frame.frameGeometry().bottomRight();
    struct Row {
        QPoint p;
        RECAreaWidget::ResizeRegion region;
    };
    const Row rows[] = {
        {tl + QPoint(10, 10), RECAreaWidget::LeftTop},
        {tl + QPoint(11, 10), RECAreaWidget::Up},
        {br, RECAreaWidget::RightBottom},
        {QPoint(tl.x(), br.y() - 10), RECAreaWidget::LeftBottom},
        {QPoint(br.x() - 10, tl.y()), RECAreaWidget::RightTop},
        {QPoint(tl.x() + 5, tl.y() + 150), RECAreaWidget::Left},
        {QPoint(br.x() - 3, tl.y() + 150), RECAreaWidget::Right},
        {QPoint(tl.x() + 200, br.y() - 10), RECAreaWidget::Down},
        {tl + QPoint(11, 11), RECAreaWidget::None},
    };
    for (const Row& r : rows) {
        frame.UpdateResizeRegion(r.p);
        EXPECT_EQ(frame.GetRegion(), r.region) << r.p.x() << "," << r.p.y();
    }
    // The input region is the 10-pixel band: the inside lets clicks through.
    EXPECT_TRUE(frame.mask().contains(QPoint(3, 150)));
    EXPECT_FALSE(frame.mask().contains(QPoint(200, 150)));
}

// Without a compositing manager the frame is its opaque marks alone: none of
// them lies in the recorded rectangle, for odd and even sizes, and each
// corner has its bracket.
TEST(FrameRegions, OpaqueMarksLieOutsideTheRecordedRectangle) {
    for (const QSize size : {QSize(104, 104), QSize(400, 300), QSize(1207, 707), QSize(1920, 1080)}) {
        const QRegion marks = RECAreaWidget::OpaqueMarks(size);
        const QRect recorded = CaptureRectFromFrame(QRect(QPoint(0, 0), size));
        EXPECT_TRUE(marks.intersected(recorded).isEmpty()) << size.width() << "x" << size.height();
        EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(marks.boundingRect()));
        for (const QPoint corner : {QPoint(0, 0), QPoint(size.width() - 1, 0), QPoint(0, size.height() - 1),
                                    QPoint(size.width() - 1, size.height() - 1)}) {
            EXPECT_TRUE(marks.contains(corner)) << size.width() << "x" << size.height();
        }
    }
}

TEST(TipPlace, OutsideTheRecordedRectangleAndOffTheBarNearTheBar) {
    const QRect screen(0, 0, 1920, 1080);
    const QRect shown(50, 50, 300, 120);  // the tip's panel inside its 400 x 220 window
    struct Row {
        const char* name;
        QRect recorded;
        QRect bar;  // empty: no bar
        QPoint near;
        QRect expected;  // the panel on the screen
        bool outside;    // the panel lies outside the recorded rectangle
    };
    const Row rows[] = {
        // The bar under the area: below the bar, centred on it.
        {"below_bar", QRect(206, 156, 1194, 694), QRect(960, 857, 446, 36), QPoint(1182, 874),
         QRect(1032, 901, 300, 120), true},
        // No room below the bar: right of the area, level with the bar.
        {"beside_bar", QRect(206, 156, 1194, 794), QRect(960, 957, 446, 36), QPoint(1182, 974),
         QRect(1408, 914, 300, 120), true},
        // No bar, the near point right of the area: centred on it.
        {"right", QRect(106, 6, 1200, 1068), QRect(), QPoint(1500, 500), QRect(1350, 440, 300, 120), true},
        // Room above only, the near point off to the left: held on the screen.
        {"above", QRect(0, 300, 1920, 780), QRect(), QPoint(40, 1000), QRect(0, 172, 300, 120), true},
        // The whole screen recorded, the bar a tab at the right edge that
        // opens leftwards: above where the bar opens, on the screen.
        {"no_room", QRect(6, 6, 1910, 1068), QRect(1474, 1034, 446, 36), QPoint(1908, 1052),
         QRect(1620, 906, 300, 120), false},
    };
    for (const Row& r : rows) {
        const QPoint at = RECMainWindow::TipPlaceOutside(r.recorded, shown, screen, r.near, r.bar);
        const QRect panel = shown.translated(at);
        EXPECT_EQ(panel, r.expected) << r.name;
        EXPECT_TRUE(screen.contains(panel)) << r.name;
        EXPECT_FALSE(panel.intersects(r.bar)) << r.name << ": over the bar";
        EXPECT_EQ(!panel.intersects(r.recorded), r.outside) << r.name;
    }
}

}  // namespace
