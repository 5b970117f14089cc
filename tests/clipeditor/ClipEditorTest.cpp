// The clip editor window under Xvfb with the test PulseAudio: opening a file
// paused at its first picture, playing between the range handles, still
// frames of a paused drag, cuts skipped while playing, undo, the time tip,
// the more menu and the volume dialog with the cubic volume of the player,
// bad files, and closing while playing.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QUndoStack>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "ClipEditorFixtures.h"
#include "app/clip/ClipDialog.h"
#include "app/clip/ClipMoreWidget.h"
#include "app/clip/ClipVolSetDialog.h"
#include "app/clip/ToolTipWidget.h"
#include "app/widgets/MyFrameWidget.h"
#include "app/clip/NodeButton.h"
#include "platform/player/AVPlayer.h"
#include "platform/player/AudioOutput.h"
#include "platform/player/VideoOutput.h"
#include "tests/clipexport/ClipExportUtil.h"
#include "tests/support/Screens.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

using namespace clipeditor;
using testsupport::SaveRootScreen;
using testsupport::SaveScreen;
using testsupport::WaitFor;
using testsupport::WhenShown;

namespace {

QPoint InWindow(QWidget* w, const QPoint& pos) { return w->mapTo(w->window(), pos); }
void Press(QWidget* w, const QPoint& pos) {
    QTest::mousePress(w->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, InWindow(w, pos));
}
void Release(QWidget* w, const QPoint& pos) {
    QTest::mouseRelease(w->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, InWindow(w, pos));
}
void MoveTo(QWidget* w, const QPoint& pos) { QTest::mouseMove(w->window()->windowHandle(), InWindow(w, pos)); }
void Click(QWidget* w, const QPoint& pos) {
    Press(w, pos);
    Release(w, pos);
}
void Click(QWidget* w) { Click(w, w->rect().center()); }
// A cut on the bar: hover, press and release sent straight to it, so that no
// crossing event from the X server's own pointer can clear the hover between.
void CutAt(QWidget* bar, const QPoint& pos) {
    const QPoint global = bar->mapToGlobal(pos);
    QMouseEvent move(QEvent::MouseMove, pos, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QMouseEvent press(QEvent::MouseButtonPress, pos, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, pos, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &move);
    QCoreApplication::sendEvent(bar, &press);
    QCoreApplication::sendEvent(bar, &release);
}


int Threads() { return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

QImage VideoFrame(ClipDialog* editor) { return static_cast<VideoOutputWidget*>(editor->videoWidget())->frame(); }

int MaxDiff(const QImage& a, const QImage& b, const QRect& area) {
    int worst = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return worst;
}

class ClipEditorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testsupport::TestApp();
        editor_ = new ClipDialog(nullptr);
        editor_->move(0, 0);
    }
    static void TearDownTestSuite() {
        delete editor_;
        editor_ = nullptr;
    }
    void TearDown() override {
        if (editor_->isVisible()) Close();
        testsupport::FlushDeferredDeletes();
    }

    static const Ui_ClipDialog& ui() { return editor_->form(); }
    static AVPlayer* player() { return editor_->player(); }

    // Opens the file as the main window does and waits for the first start
    // and the first still frame.
    static bool Open(const QString& path) {
        const qint64 before = ui().frameLabel->pixmap().cacheKey();
        editor_->initDialog(path);
        editor_->show();
        if (!QTest::qWaitForWindowExposed(editor_, 10000)) return false;
        return WaitFor(
            [before] {
                return player()->isPlaying() && player()->isPaused() && editor_->mediaDurationMs() > 0 &&
                       ui().frameLabel->isVisible() && ui().frameLabel->pixmap().cacheKey() != before;
            },
            30000);
    }
    static void Close() {
        Click(ui().closeButton);
        WaitFor([] { return !editor_->isVisible(); }, 5000);
    }
    // Frame number in the still-frame picture.
    static int StillNumber() { return ReadFrameNumber(ui().frameLabel->grab().toImage()); }
    static int FrameOf(qint64 ms) { return int(ms * kCodedFps / 1000); }
    static bool WaitStill(int number, int slack = 1) {
        return WaitFor([&] { return std::abs(StillNumber() - number) <= slack && ui().frameLabel->isVisible(); },
                       10000);
    }
    // Drags a range handle so that its left edge lands on x.
    static void DragHandle(QWidget* handle, int x) {
        Press(handle, QPoint(5, 10));
        MoveTo(handle->parentWidget(), QPoint(x + 5, handle->y() + 10));
        Release(handle->parentWidget(), QPoint(x + 5, handle->y() + 10));
    }
    // A press and release on the play slider's groove at the x of value.
    static void SeekSlider(int value) {
        Slider* slider = ui().horizontalSlider;
        const int x = int(double(value) / 10000 * (slider->width() - 20)) + 10;
        Press(slider, QPoint(x, 40));
        Release(slider, QPoint(x, 40));
    }
    static bool WaitStopped() {
        return WaitFor([] { return !player()->isPlaying(); }, 30000);
    }

    static ClipDialog* editor_;
};

ClipDialog* ClipEditorTest::editor_ = nullptr;

}  // namespace

TEST_F(ClipEditorTest, OpensPausedAtTheFirstFrame) {
    const QString coded = CodedFixture();
    const QString recorded = QString::fromStdString(clipx::RecorderFixture());
    ASSERT_FALSE(coded.isEmpty());
    ASSERT_FALSE(recorded.isEmpty());
    for (const QString& path : {coded, recorded}) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(Open(path));
        EXPECT_EQ(ui().horizontalSlider->value(), 0);
        EXPECT_EQ(ui().curTimeLabel->text(), QStringLiteral("00:00:00"));
        EXPECT_LE(std::abs(editor_->mediaDurationMs() - DurationMs(path)), 100);
        EXPECT_EQ(ui().allTimeLabel->text(), ClipTimeline::TimeText(editor_->mediaDurationMs()));
        EXPECT_EQ(ui().durLabel->text(), ClipTimeline::DurationText(editor_->mediaDurationMs()));
        EXPECT_EQ(editor_->timeline().ranges(), (ClipRangeList{{0, editor_->mediaDurationMs()}}));
        EXPECT_EQ(ui().titleLabel->text(), QFileInfo(path).completeBaseName());
        // The still frame against ffmpeg's first picture, scaled alike.
        const QImage first = FirstFrame(path);
        ASSERT_FALSE(first.isNull());
        MyFrameWidget expected;
        expected.resize(ui().frameLabel->size());
        expected.setPixmap(QPixmap::fromImage(first).scaled(expected.size(), Qt::KeepAspectRatio,
                                                            Qt::FastTransformation));
        const QImage want = expected.grab().toImage();
        const QImage got = ui().frameLabel->grab().toImage();
        const QSize picture = first.size().scaled(expected.size(), Qt::KeepAspectRatio);
        const QRect area(QPoint((expected.width() - picture.width()) / 2, (expected.height() - picture.height()) / 2),
                         picture);
        EXPECT_LE(MaxDiff(got, want, area), 3);
        if (path == coded) {
            EXPECT_EQ(StillNumber(), 0);
            SaveScreen(editor_, QStringLiteral("clip_editor_opened"));
        }
        Close();
    }
}

TEST_F(ClipEditorTest, TitleDropsTheExtensionAndElides) {
    const QString coded = CodedFixture();
    const QString dotted = testsupport::TestTmpDir() + QStringLiteral("/lesson.01.mp4");
    const QString longName = testsupport::TestTmpDir() + QStringLiteral("/") +
                             QString::fromUtf8("很长的文件名很长的文件名很长的文件名很长的文件名很长的文件名") +
                             QStringLiteral(".mp4");
    QFile::remove(dotted);
    QFile::remove(longName);
    ASSERT_TRUE(QFile::copy(coded, dotted));
    ASSERT_TRUE(QFile::copy(coded, longName));
    ASSERT_TRUE(Open(dotted));
    EXPECT_EQ(ui().titleLabel->text(), QStringLiteral("lesson.01"));
    EXPECT_EQ(ui().titleLabel->x(), editor_->width() / 2 - ui().titleLabel->width() / 2);
    Close();
    ASSERT_TRUE(Open(longName));
    EXPECT_TRUE(ui().titleLabel->text().endsWith(QChar(0x2026)));
    EXPECT_LE(ui().titleLabel->width(), 302);
    Close();
}

TEST_F(ClipEditorTest, PlayStopsAtTheRightHandleAndPlaysAgainFromTheLeft) {
    ASSERT_TRUE(Open(CodedFixture()));
    DragHandle(ui().leftButton, 100);
    DragHandle(ui().rightButton, 250);
    const qint64 left = editor_->leftValue(), right = editor_->rightValue();
    EXPECT_EQ(ui().leftButton->x(), 100);
    EXPECT_EQ(ui().rightButton->x(), 250);
    EXPECT_NEAR(double(left), 100.0 / 1004 * editor_->mediaDurationMs(), 40);
    EXPECT_NEAR(double(right), (1004.0 - (1014 - 250)) / 1004 * editor_->mediaDurationMs(), 40);
    EXPECT_EQ(ui().durLabel->text(), ClipTimeline::DurationText(right - left));
    // The right handle sends the play position back to the left one.
    EXPECT_EQ(ui().horizontalSlider->value(), editor_->leftSliderPosition());
    // The left handle cannot pass the right one's time.
    DragHandle(ui().leftButton, 300);
    EXPECT_EQ(ui().leftButton->x(), 100);
    EXPECT_EQ(editor_->leftValue(), left);
    // Escape does not close the editor.
    QTest::keyClick(editor_, Qt::Key_Escape);
    EXPECT_TRUE(editor_->isVisible());

    Click(ui().playButton);
    ASSERT_TRUE(WaitFor([] { return !player()->isPaused() && player()->position() > 0; }, 20000));
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(ui().horizontalSlider->value(), editor_->rightSliderPosition());
    EXPECT_EQ(ui().curTimeLabel->text(), ClipTimeline::TimeText(right));
    EXPECT_TRUE(WaitStill(FrameOf(right), 2));

    Click(ui().playButton);
    int firstShown = -1;
    ASSERT_TRUE(WaitFor(
        [&] {
            // The live picture, once it is no longer covered by the still one.
            if (!player()->isPlaying() || player()->isPaused() || !ui().frameLabel->isHidden()) return false;
            firstShown = ReadFrameNumber(VideoFrame(editor_));
            return firstShown >= 0;
        },
        20000));
    EXPECT_GE(firstShown, FrameOf(left) - 1);
    EXPECT_LE(firstShown, FrameOf(left) + 25);
    Close();
}

TEST_F(ClipEditorTest, PausedDragShowsTheFrameOfItsTimeWithinTheHandles) {
    ASSERT_TRUE(Open(CodedFixture()));
    DragHandle(ui().leftButton, 100);
    ASSERT_TRUE(WaitStill(FrameOf(editor_->leftValue())));
    // More than 200 ms later, though the process has been all but idle (its
    // CPU time has hardly grown), the next drag shows its picture.
    QElapsedTimer since;
    since.start();
    WaitFor([&] { return since.elapsed() > 260; }, 5000);
    DragHandle(ui().leftButton, 200);
    const int leftPos = editor_->leftSliderPosition();
    EXPECT_TRUE(WaitStill(FrameOf(editor_->leftValue())));
    // Below the left handle: held at it.
    SeekSlider(leftPos / 2);
    EXPECT_EQ(ui().horizontalSlider->value(), leftPos);
    EXPECT_TRUE(WaitStill(FrameOf(editor_->leftValue())));
    // In the middle: the picture of that time.
    SeekSlider(6000);
    const qint64 t = editor_->SliderToVedio(ui().horizontalSlider->value());
    EXPECT_NEAR(double(t), 0.6 * editor_->mediaDurationMs(), 30);
    EXPECT_EQ(ui().curTimeLabel->text(), ClipTimeline::TimeText(t));
    EXPECT_TRUE(WaitStill(FrameOf(t)));
    // Beyond the right handle: held at it.
    DragHandle(ui().rightButton, 800);
    SeekSlider(9900);
    EXPECT_EQ(ui().horizontalSlider->value(), editor_->rightSliderPosition());
    EXPECT_TRUE(WaitStill(FrameOf(editor_->rightValue())));
    Close();
}

TEST_F(ClipEditorTest, CutsAreSkippedWhilePlayingAndUndone) {
    ASSERT_TRUE(Open(CodedFixture()));
    const qint64 duration = editor_->mediaDurationMs();
    auto addNodeAt = [](int value) {
        SeekSlider(value);
        Click(ui().addNodeMaskButton);
    };
    // Nodes at 5 s and 8 s, then cut the part between them.
    addNodeAt(2500);
    addNodeAt(4000);
    ASSERT_EQ(editor_->nodeList().size(), 2u);
    EXPECT_TRUE(ui().clipPartButton->isEnabled());
    // Not within one slider unit of another node.
    Click(ui().addNodeMaskButton);
    EXPECT_EQ(editor_->nodeList().size(), 2u);
    const qint64 cutStart = editor_->nodeList()[0]->getTime(), cutEnd = editor_->nodeList()[1]->getTime();
    EXPECT_NEAR(double(cutStart), duration * 0.25, 30);
    EXPECT_NEAR(double(cutEnd), duration * 0.4, 30);
    Click(ui().clipPartMaskButton);
    ASSERT_TRUE(editor_->inCutMode());
    QWidget* bar = ui().selectWidget;
    const int between = (editor_->nodeList()[0]->x() + editor_->nodeList()[1]->x()) / 2 + 6 - bar->x();
    CutAt(bar, QPoint(between, 10));
    EXPECT_EQ(editor_->timeline().ranges(), (ClipRangeList{{0, cutStart}, {cutEnd, duration}}));
    EXPECT_TRUE(editor_->nodeList().empty());
    EXPECT_EQ(ui().allTimeLabel->text(), ClipTimeline::TimeText(duration - (cutEnd - cutStart)));
    EXPECT_TRUE(ui().undoMaskButton->isEnabled());
    // A press on the window ends cut mode.
    Click(ui().durTextLabel);
    EXPECT_FALSE(editor_->inCutMode());

    // Play from 4 s: the pictures jump from about 5 s to 8 s.
    SeekSlider(int(4000.0 / (duration - (cutEnd - cutStart)) * 10000));
    Click(ui().playButton);
    std::set<int> shown;
    ASSERT_TRUE(WaitFor(
        [&] {
            const int n = ReadFrameNumber(VideoFrame(editor_));
            if (n >= 0 && player()->isPlaying() && !player()->isPaused()) shown.insert(n);
            return n >= FrameOf(cutEnd) + 25;
        },
        30000));
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                            [&](int n) { return n > FrameOf(cutStart) - 25 && n <= FrameOf(cutStart); }));
    // A few pictures may pass before the player has taken the seek (more on
    // a loaded machine), none from 6 s on.
    for (int n : shown) {
        EXPECT_FALSE(n >= FrameOf(cutStart) + 25 && n < FrameOf(cutEnd)) << "frame " << n << " of the cut part";
    }
    Click(ui().playButton);  // pause

    // A second cut, then undo back to the first.
    addNodeAt(6000);
    addNodeAt(7000);
    const ClipRangeList afterFirst = editor_->timeline().ranges();
    const std::vector<qint64> nodeTimes = {editor_->nodeList()[0]->getTime(), editor_->nodeList()[1]->getTime()};
    const qint64 leftBefore = editor_->leftValue(), rightBefore = editor_->rightValue();
    Click(ui().clipPartMaskButton);
    const int second = (editor_->nodeList()[0]->x() + editor_->nodeList()[1]->x()) / 2 + 6 - bar->x();
    CutAt(bar, QPoint(second, 10));
    ASSERT_EQ(editor_->timeline().ranges().size(), 3u);
    // The cut bar hovers the part now under the mouse: the whole span.
    MoveTo(bar, QPoint(second + 40, 10));
    SaveScreen(editor_, QStringLiteral("clip_editor_two_cuts"));
    Click(ui().durTextLabel);

    Click(ui().undoMaskButton);
    testsupport::FlushDeferredDeletes();
    EXPECT_EQ(editor_->timeline().ranges(), afterFirst);
    ASSERT_EQ(editor_->nodeList().size(), 2u);
    EXPECT_EQ(editor_->nodeList()[0]->getTime(), nodeTimes[0]);
    EXPECT_EQ(editor_->nodeList()[1]->getTime(), nodeTimes[1]);
    EXPECT_TRUE(editor_->nodeList()[0]->isVisible());
    EXPECT_EQ(editor_->leftValue(), leftBefore);
    EXPECT_EQ(editor_->rightValue(), rightBefore);
    EXPECT_TRUE(ui().undoMaskButton->isEnabled());
    EXPECT_TRUE(ui().undoLabel->styleSheet().contains(QStringLiteral("#787878")));
    Click(ui().undoMaskButton);
    EXPECT_EQ(editor_->timeline().ranges(), (ClipRangeList{{0, duration}}));
    EXPECT_FALSE(ui().undoMaskButton->isEnabled());
    EXPECT_TRUE(ui().undoLabel->styleSheet().contains(QStringLiteral("#525252")));
    Close();
}

TEST_F(ClipEditorTest, HandleCutAfterTheFirstRangeSnapsTheLeftHandle) {
    ASSERT_TRUE(Open(CodedFixture()));
    const qint64 duration = editor_->mediaDurationMs();
    // A node at a quarter; cutting from the left handle to it.
    SeekSlider(2500);
    Click(ui().addNodeMaskButton);
    const qint64 node = editor_->nodeList()[0]->getTime();
    Click(ui().clipPartMaskButton);
    QWidget* bar = ui().selectWidget;
    CutAt(bar, QPoint(30, 10));
    EXPECT_EQ(editor_->timeline().ranges(), (ClipRangeList{{node, duration}}));
    EXPECT_EQ(editor_->leftValue(), node);
    EXPECT_EQ(editor_->leftSliderPosition(), 0);
    EXPECT_EQ(ui().leftButton->x(), 0);
    // With no node left a click cuts the whole span: nothing is kept.
    CutAt(bar, QPoint(500, 10));
    EXPECT_EQ(editor_->timeline().Total(), 0);
    Close();
}

TEST_F(ClipEditorTest, TimeTipOverANode) {
    ASSERT_TRUE(Open(CodedFixture()));
    SeekSlider(3000);
    Click(ui().addNodeMaskButton);
    NodeButton* node = editor_->nodeList().back();
    MoveTo(ui().mainWidget, QPoint(500, 300));
    MoveTo(node, QPoint(6, 8));
    ToolTipWidget* tip = editor_->timeTip();
    ASSERT_TRUE(WaitFor([&] { return tip->isVisible(); }, 5000));
    EXPECT_EQ(tip->tipText(), ClipTimeline::TimeText(node->getTime()));
    const QPoint top = node->mapToGlobal(QPoint(node->width() / 2, 0));
    EXPECT_LE(std::abs(tip->geometry().center().x() - top.x()), 1);
    EXPECT_EQ(tip->geometry().bottom(), top.y() - 2);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tip, 5000));
    SaveRootScreen(QStringLiteral("clip_editor_node_tip"));
    MoveTo(ui().mainWidget, QPoint(500, 300));
    EXPECT_FALSE(tip->isVisible());
    Close();
}

TEST_F(ClipEditorTest, MoreMenuAndVolumeDialog) {
    ASSERT_TRUE(Open(CodedFixture()));
    ClipMoreWidget* more = editor_->moreWidget();
    Click(ui().moreMaskButton);
    ASSERT_TRUE(WaitFor([&] { return more->isVisible(); }, 5000));
    // The popup hides when the dialog takes the focus from it: a click before
    // it has the focus would race its own activation.
    ASSERT_TRUE(WaitFor([&] { return more->isActiveWindow(); }, 5000));
    const QPoint button = ui().moreButton->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(more->pos(), button - QPoint(13, 52));
    SaveScreen(more, QStringLiteral("clip_more_menu"));
    SaveRootScreen(QStringLiteral("clip_more_menu_over_editor"));

    ClipVolSetDialog* dialog = editor_->volumeDialog();
    struct Label {
        int vol;
        int x;
    };
    bool checked = false;
    WhenShown(dialog, [&]() {
        EXPECT_TRUE(WaitFor([&] { return !more->isVisible(); }, 5000));
        EXPECT_EQ(dialog->slider()->value(), 100);
        EXPECT_EQ(dialog->valueLabel()->text(), QStringLiteral("100%"));
        EXPECT_EQ(dialog->valueLabel()->x(), 81);
        for (const Label& l : {Label{0, -5}, Label{300, 255}, Label{100, 81}}) {
            dialog->slider()->setValue(l.vol);
            EXPECT_EQ(dialog->valueLabel()->x(), l.x) << l.vol;
            EXPECT_EQ(dialog->valueLabel()->text(), QString::number(l.vol) + QLatin1Char('%'));
        }
        // Escape leaves it open.
        QTest::keyClick(dialog, Qt::Key_Escape);
        EXPECT_TRUE(dialog->isVisible());
        dialog->slider()->setValue(200);
        SaveScreen(dialog, QStringLiteral("clip_volume_dialog"));
        Click(dialog->cancelButton());
        checked = true;
    });
    Click(more->setVolButton());
    ASSERT_TRUE(checked);
    EXPECT_EQ(editor_->clipVolume(), 100);
    EXPECT_DOUBLE_EQ(player()->audio()->volume(), 1.0);

    checked = false;
    WhenShown(dialog, [&]() {
        EXPECT_EQ(dialog->slider()->value(), 100);
        EXPECT_EQ(dialog->valueLabel()->x(), 81);
        dialog->slider()->setValue(150);
        Click(dialog->ensureButton());
        checked = true;
    });
    editor_->OpenVolumeDialog();
    ASSERT_TRUE(checked);
    EXPECT_EQ(editor_->clipVolume(), 150);
    EXPECT_DOUBLE_EQ(player()->audio()->volume(), 1.5);
    Close();
    // Opening a file puts the volume back to 100.
    ASSERT_TRUE(Open(CodedFixture()));
    EXPECT_EQ(editor_->clipVolume(), 100);
    EXPECT_DOUBLE_EQ(player()->audio()->volume(), 1.0);
    Close();
}

TEST_F(ClipEditorTest, PreviewVolumeIsLinearOnTheSound) {
    ASSERT_TRUE(Open(CodedFixture()));
    MonitorRecorder recorder;
    auto levelAt = [&](int percent) {
        editor_->SetClipVolume(percent);
        if (player()->isPaused()) Click(ui().playButton);
        // Past what the sound server still holds from before.
        const qint64 from = player()->position();
        EXPECT_TRUE(WaitFor([&] { return player()->position() > from + 1500; }, 20000));
        bool ok = false;
        std::thread capture([&] { ok = recorder.Record(1000); });
        WaitFor([&] { return ok; }, 15000);
        capture.join();
        EXPECT_TRUE(ok);
        return recorder.LevelRms();
    };
    const double unit = levelAt(100);
    ASSERT_GT(unit, 1000);
    EXPECT_NEAR(levelAt(150) / unit, 1.5, 0.075);
    EXPECT_NEAR(levelAt(300) / unit, 3.0, 0.15);
    Close();
}

TEST_F(ClipEditorTest, FileWithoutSoundPlaysAndTakesAVolume) {
    const QString silent = testsupport::TestTmpDir() + QStringLiteral("/silent.mp4");
    if (!QFile::exists(silent)) {
        ASSERT_EQ(QProcess::execute(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-i", CodedFixture(), "-an", "-c",
                                                               "copy", silent}),
                  0);
    }
    ASSERT_TRUE(Open(silent));
    editor_->SetClipVolume(200);
    Click(ui().playButton);
    EXPECT_TRUE(WaitFor([] { return player()->position() > 1000; }, 20000));
    EXPECT_GT(ReadFrameNumber(VideoFrame(editor_)), 0);
    Close();
}

TEST_F(ClipEditorTest, FileThePlayerCannotOpenShowsTheErrorAndStillCloses) {
    const QString bad = testsupport::TestTmpDir() + QStringLiteral("/not_a_video.mp4");
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a video file\n");
    file.close();
    editor_->initDialog(bad);
    editor_->show();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] {
            box = editor_->findChild<QMessageBox*>(QStringLiteral("playerErrorBox"));
            return box && box->isVisible();
        },
        20000));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("QtAV error"));
    EXPECT_FALSE(player()->isPlaying());
    box->accept();
    // The tools stay usable without a file that plays.
    SeekSlider(5000);
    Click(ui().addNodeMaskButton);
    Click(ui().playButton);
    // Playing the file again fails again, with the same window-modal box.
    ASSERT_TRUE(WaitFor(
        [&] {
            box = nullptr;
            for (QMessageBox* b : editor_->findChildren<QMessageBox*>(QStringLiteral("playerErrorBox")))
                if (b->isVisible()) box = b;
            return box != nullptr;
        },
        20000));
    box->accept();
    Close();
    EXPECT_FALSE(editor_->isVisible());
}

TEST_F(ClipEditorTest, ClosingWhilePlayingStopsAndLeavesNoThread) {
    // A first opening starts what lives as long as the player.
    ASSERT_TRUE(Open(CodedFixture()));
    Close();
    ASSERT_TRUE(WaitFor([] { return !player()->isPlaying(); }, 10000));
    // Settled: the same count over many polls.
    int idle = Threads(), same = 0;
    WaitFor(
        [&] {
            const int now = Threads();
            same = now == idle ? same + 1 : 0;
            idle = now;
            return same >= 40;
        },
        10000);

    ASSERT_TRUE(Open(CodedFixture()));
    Click(ui().playButton);
    ASSERT_TRUE(WaitFor([] { return player()->position() > 1000; }, 20000));
    EXPECT_GT(Threads(), idle);
    Close();
    EXPECT_FALSE(player()->isPlaying());
    // Closing shows black, for the next opening.
    const QImage still = ui().frameLabel->grab().toImage();
    EXPECT_EQ(still.pixel(still.width() / 2, still.height() / 2) & 0xffffff, 0u);
    EXPECT_FALSE(ui().frameLabel->isHidden());
    EXPECT_TRUE(WaitFor([&] { return Threads() <= idle; }, 15000)) << Threads() << " threads, " << idle << " idle";
}

// The time readout follows the play-head that a click on the slider moves,
// with the player paused as the file opens and paused after playing.
TEST_F(ClipEditorTest, ClickedPlayHeadMovesTheTimeReadoutWhilePaused) {
    ASSERT_TRUE(Open(CodedFixture()));
    const auto clickAndRead = [](int value, const char* when) {
        SeekSlider(value);
        const qint64 t = editor_->SliderToVedio(ui().horizontalSlider->value());
        EXPECT_GT(t, 1000) << when;
        EXPECT_EQ(ui().curTimeLabel->text().toStdString(), ClipTimeline::TimeText(t).toStdString()) << when;
    };
    clickAndRead(6000, "opened");
    Click(ui().playButton);
    ASSERT_TRUE(WaitFor([] { return !player()->isPaused(); }, 20000));
    Click(ui().playButton);
    ASSERT_TRUE(WaitFor([] { return player()->isPlaying() && player()->isPaused(); }, 20000));
    clickAndRead(3000, "paused after playing");
    Close();
}
