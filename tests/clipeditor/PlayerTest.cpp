// The libmpv player on its own: started and stopped once per file, a file
// replaced while it plays ends without stopped(), a stop asked for is
// reported even when the next file is already loading, and a file that
// cannot be opened reports an error before its stopped().

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "ClipEditorFixtures.h"
#include "platform/player/AVPlayer.h"
#include "platform/player/VideoOutput.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

using testsupport::WaitFor;

namespace {

class PlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::TestApp(); }
};

}  // namespace

TEST_F(PlayerTest, ReplacedFileEndsWithoutStoppedAndEachStopIsReportedOnce) {
    const QString path = clipeditor::CodedFixture();
    ASSERT_FALSE(path.isEmpty());
    AVPlayer player;
    VideoOutput output;
    player.setRenderer(&output);
    QSignalSpy started(&player, &AVPlayer::started);
    QSignalSpy stopped(&player, &AVPlayer::stopped);
    ASSERT_TRUE(player.play(path));
    EXPECT_TRUE(player.isPlaying());
    ASSERT_TRUE(WaitFor([&] { return started.count() == 1 && player.position() > 300; }, 20000));
    EXPECT_NEAR(double(player.mediaStopPosition()), 20000, 100);
    EXPECT_TRUE(player.isSeekable());

    // Another file while this one plays: its end is nobody's stop.
    ASSERT_TRUE(player.play(path));
    ASSERT_TRUE(WaitFor([&] { return started.count() == 2; }, 20000));
    WaitFor([&] { return player.position() > 300; }, 20000);
    EXPECT_EQ(stopped.count(), 0);

    // A stop, and at once a new file: the stop is reported, once.
    player.stop();
    EXPECT_FALSE(player.isPlaying());
    ASSERT_TRUE(player.play(path));
    ASSERT_TRUE(WaitFor([&] { return started.count() == 3; }, 20000));
    EXPECT_EQ(stopped.count(), 1);
    player.stop();
    player.stop();
    ASSERT_TRUE(WaitFor([&] { return stopped.count() == 2; }, 10000));
    EXPECT_TRUE(testsupport::QuietFor(300, [&] { return stopped.count() != 2; }));  // no third stop
}

TEST_F(PlayerTest, PausedAtStartAndSeekedPositionsDoNotJumpBack) {
    const QString path = clipeditor::CodedFixture();
    AVPlayer player;
    VideoOutput output;
    player.setRenderer(&output);
    QObject::connect(&player, &AVPlayer::started, &player, [&] {
        player.pause(true);
        player.seek(12000);
    });
    std::vector<qint64> positions;
    QObject::connect(&player, &AVPlayer::positionChanged, &player, [&](qint64 ms) { positions.push_back(ms); });
    ASSERT_TRUE(player.play(path));
    ASSERT_TRUE(WaitFor([&] { return !positions.empty(); }, 20000));
    // The first position reported is the sought one, not the file's start.
    EXPECT_NEAR(double(positions.front()), 12000, 50);
    EXPECT_TRUE(player.isPaused());
    player.pause(false);
    ASSERT_TRUE(WaitFor([&] { return positions.back() > 12500; }, 20000));
    for (qint64 p : positions) EXPECT_GE(p, 11950);
}

TEST_F(PlayerTest, FileThatCannotBeOpenedReportsAnErrorThenStopped) {
    const QString bad = testsupport::TestTmpDir() + QStringLiteral("/garbage.mp4");
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    AVPlayer player;
    QSignalSpy started(&player, &AVPlayer::started);
    QSignalSpy stopped(&player, &AVPlayer::stopped);
    QSignalSpy error(&player, &AVPlayer::error);
    ASSERT_TRUE(player.play(bad));
    ASSERT_TRUE(WaitFor([&] { return stopped.count() == 1; }, 20000));
    EXPECT_EQ(error.count(), 1);
    EXPECT_EQ(started.count(), 0);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(player.play(QString()));
}

// The pictures handed to the widget are opaque: a window with an alpha
// channel (a translucent frameless one, composited) shows them, not what
// lies behind it.
TEST_F(PlayerTest, FramesShownAreOpaque) {
    const QString path = clipeditor::CodedFixture();
    ASSERT_FALSE(path.isEmpty());
    AVPlayer player;
    VideoOutput output;
    output.widget()->resize(320, 180);
    player.setRenderer(&output);
    auto* widget = static_cast<VideoOutputWidget*>(output.widget());
    ASSERT_TRUE(player.play(path));
    ASSERT_TRUE(WaitFor([&] { return !widget->frame().isNull(); }, 20000));
    const QImage frame = widget->frame();
    ASSERT_EQ(frame.format(), QImage::Format_RGB32);
    int seeThrough = 0;
    for (int y = 0; y < frame.height(); ++y) {
        const auto* row = reinterpret_cast<const quint32*>(frame.constScanLine(y));
        for (int x = 0; x < frame.width(); ++x) seeThrough += (row[x] >> 24) != 0xff;
    }
    EXPECT_EQ(seeThrough, 0) << "of " << frame.width() * frame.height() << " pixels";
    player.stop();
}

TEST(OpaquePadBytes, SetsOnlyThePadByteOfEachPixelAndLeavesTheRowTailAlone) {
    // Two rows of three pixels, 16 bytes apart: the last 4 bytes of a row are no pixel.
    std::vector<uchar> pixels(32, 0);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uchar(i % 4 == 3 ? 0 : i);
    OpaquePadBytes(pixels.data(), 3, 2, 16);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const bool pad = i % 4 == 3 && i % 16 < 12;
        EXPECT_EQ(pixels[i], pad ? 0xff : uchar(i % 4 == 3 ? 0 : i)) << "byte " << i;
    }
}
