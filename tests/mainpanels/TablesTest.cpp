// Pure rules of the main window's panels and timers: size texts, upload state
// codes, record-menu entries per screen, mini-bar placement, and the
// screenshot flash levels tick by tick.

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <QTimer>

#include "tests/support/MainWindowTestAccess.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

using namespace testsupport;

namespace {

class TablesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestApp(); }
    void TearDown() override { FlushDeferredDeletes(); }
};

TEST_F(TablesTest, FileSizeTexts) {
    const struct {
        int64_t bytes;
        const char* text;
    } cases[] = {
        {-5, "0.0KB"},           {0, "0.0KB"},
        {500, "0.0KB"},          {1024, "0.0KB"},
        {1536, "1.5KB"},         {1048576, "1024.0KB"},
        {1048577, "1.0MB"},      {5 * 1048576 + 524288, "5.5MB"},
        {3221225472LL, "3.0GB"}, {1099511627776LL, "1024.0GB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RECMainWindow::FormatFileSize(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
    }
}

TEST_F(TablesTest, UploadStateCodes) {
    const struct {
        const char* text;
        int code;
    } cases[] = {{"继续", 0}, {"暂停", 1}, {"上传目录", 2}, {"重试", 3}, {"开始", 6}, {"", -1}, {"暂停 ", -1}, {"完成", -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(RECMainWindow::UploadStateFromText(QString::fromUtf8(c.text)), c.code) << c.text;
    }
}

TEST_F(TablesTest, RecordMenuEntriesPerScreen) {
    const QString full = QString::fromUtf8("全屏");
    const QString custom = QString::fromUtf8("自定义框选");
    const QString p720 = QStringLiteral("1280*720 (720P)");
    const QString p480 = QStringLiteral("850*480 (480P)");
    const QString xga = QStringLiteral("1024*768");
    const struct {
        QSize screen;
        QStringList entries;
    } cases[] = {
        {{1280, 1024}, {full, custom, p480, xga}},
        {{1366, 768}, {full, custom, p720, p480}},
        {{1920, 1080}, {full, custom, p720, p480, xga}},
        {{1290, 730}, {full, custom, p480}},   // the limits themselves are not enough
        {{1291, 731}, {full, custom, p720, p480}},
        {{860, 490}, {full, custom}},
        {{1034, 779}, {full, custom, p480}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RECMainWindow::RecordMenuEntries(c.screen), c.entries)
            << c.screen.width() << "x" << c.screen.height();
    }
}

TEST_F(TablesTest, MiniBarPlacement) {
    const QSize bar(300, 48);
    const QRect available(0, 0, 1920, 1040);
    const struct {
        QRect frame;
        QPoint pos;
        const char* what;
    } cases[] = {
        // Room below: right-aligned under the frame, 2 pixels down.
        {{100, 100, 800, 600}, {600, 701}, "below the frame"},
        // Frame on the screen bottom: inside it, 10 pixels above its edge.
        {{0, 0, 1920, 1040}, {1620, 983}, "inside the frame"},
        // Frame past the available area: held at its bottom.
        {{0, 0, 1920, 1079}, {1620, 992}, "held on the available area"},
        // Just enough room: still below.
        {{0, 0, 400, 990}, {100, 991}, "exactly fits"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RECMainWindow::MiniBarPosition(c.frame, bar, available), c.pos) << c.what;
    }
}

TEST_F(TablesTest, LongNamesAreElided) {
    const QFont font(QString::fromUtf8("微软雅黑"), 10);
    EXPECT_EQ(RECMainWindow::ElideText(font, QStringLiteral("Li"), 56), QStringLiteral("Li"));
    const QString longName = QString::fromUtf8("张三丰李四光王五");
    const QString shown = RECMainWindow::ElideText(font, longName, 56);
    EXPECT_NE(shown, longName);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(shown), 56);
}

// After a screenshot the frame gets each level for two ticks, then nothing
// until the next screenshot.
TEST_F(TablesTest, ScreenshotFlashLevelsPerTick) {
    TestMainWindow w;
    RECMainWindowTestAccess a(&w);
    a.updateTimer()->stop();
    w.ScreenShot();
    EXPECT_EQ(a.flashCount(), 24);
    const int expected[] = {255, 255, 170, 85, 0, 85, 170, 255, 255, 170, 85, 0};
    std::vector<int> seen;
    for (int tick = 0; tick < 24; ++tick) {
        w.timerUpDate();
        seen.push_back(a.flashLevel());
    }
    for (int i = 0; i < 24; ++i) EXPECT_EQ(seen[i], expected[i / 2]) << "tick " << i;
    EXPECT_EQ(a.flashCount(), 0);
    w.timerUpDate();
    EXPECT_EQ(a.flashCount(), 0);
    EXPECT_EQ(a.flashLevel(), 0);
    // A second screenshot in the middle of a flash starts it again.
    w.ScreenShot();
    for (int tick = 0; tick < 5; ++tick) w.timerUpDate();
    w.ScreenShot();
    w.timerUpDate();
    EXPECT_EQ(a.flashLevel(), 255);
    EXPECT_EQ(a.flashCount(), 23);
}

}  // namespace
