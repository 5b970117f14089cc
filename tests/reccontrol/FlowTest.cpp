// Whole recordings driven through the main window on the test Xvfb screen
// with the test PulseAudio: start, pause, resume and end by its buttons, the
// optimise step and its retries, the recordings list, quitting while a
// recording exists, the record hot key sent by xdotool, and the frame letting
// clicks through to the window under it while recording.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTime>
#include <QWidget>
#include <QWidgetAction>

#include <memory>

#include "app/core/IniStores.h"
#include "app/files/InfoListWidget.h"
#include "app/record/Mp4RecordMgr.h"
#include "app/shell/RECAreaWidget.h"
#include "app/shell/SelectWidget.h"
#include "app/shell/Ui_RECMainWindow.h"
#include "app/shell/MiniRecordWidget.h"
#include "app/widgets/MyTrayMenu.h"
#include "app/widgets/MyWidgetAction.h"
#include "tests/support/MainWindowTestAccess.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/Screens.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"
#include "tests/support/XInput.h"

using namespace testsupport;

namespace {

struct Probe {
    QStringList codecs;
    double duration = 0;
};

Probe FfProbe(const QString& file) {
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "stream=codec_name:format=duration", "-of",
                                        "default=nw=1", file});
    p.waitForFinished(30000);
    Probe probe;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith("codec_name=")) probe.codecs << line.mid(11).trimmed();
        if (line.startsWith("duration=")) probe.duration = line.mid(9).toDouble();
    }
    return probe;
}

// Top-level box types of an MP4 file, in file order.
QStringList TopBoxes(const QString& file) {
    QFile f(file);
    QStringList types;
    if (!f.open(QIODevice::ReadOnly)) return types;
    qint64 pos = 0;
    while (pos + 8 <= f.size()) {
        f.seek(pos);
        const QByteArray head = f.read(16);
        quint64 size = (quint8(head[0]) << 24) | (quint8(head[1]) << 16) | (quint8(head[2]) << 8) | quint8(head[3]);
        types << QString::fromLatin1(head.mid(4, 4));
        if (size == 1) {
            size = 0;
            for (int i = 8; i < 16; ++i) size = (size << 8) | quint8(head[i]);
        }
        if (size < 8) break;
        pos += static_cast<qint64>(size);
    }
    return types;
}

// A plain window that counts the presses it receives.
class ClickTarget : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

QString QuitTipText(QWidget* modal) {
    QString all;
    for (QLabel* label : modal->findChildren<QLabel*>()) all += label->text();
    return all;
}

class FlowTest : public RecordingWindowTest {
protected:
    void SetUp() override {
        RecordingWindowTest::SetUp();
        if (HasFatalFailure()) return;
        OpenWindow(QRect(200, 150, 646, 486));
        ASSERT_TRUE(WaitShown(m_window.get()));
    }

    QStringList Files(const QString& pattern) const {
        return QDir(m_dir).entryList({pattern}, QDir::Files, QDir::Name);
    }
};

TEST_F(FlowTest, FiveSecondsPauseTwoResumeThreeGiveOneEightSecondFile) {
    TestMainWindow& w = *m_window;
    RECMainWindowTestAccess a(&w);

    const auto clickedAt = std::chrono::steady_clock::now();
    w.ui->startAndPauseButton->click();
    ASSERT_EQ(State(), RECORD_STATE_STARTED);
    EXPECT_TRUE(a.hasClock());
    // The recording layout and the tray rows.
    EXPECT_EQ(w.ui->startAndPauseButton->geometry(), QRect(82, 26, 60, 60));
    EXPECT_EQ(w.ui->endRecordButton->geometry(), QRect(296, 26, 60, 60));
    EXPECT_TRUE(w.ui->recordArrowButton->isHidden());
    EXPECT_FALSE(w.ui->screenshotButton->isHidden());
    EXPECT_FALSE(w.ui->menuPushbutton->isEnabled());
    EXPECT_FALSE(a.recArea()->IsMovable());
    EXPECT_TRUE(a.trayStopAction()->isVisible());
    EXPECT_EQ(a.trayStartRow()->text(), QString::fromUtf8("暂停录制"));
    const QString path = w.GetCurrentRecordPath();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/\\d{8}_\\d{6}\\.mp4$")).match(path).hasMatch())
        << path.toStdString();

    // The lengths of the recording and of its pause.
    Spin(2500);  // the recording's first half
    SaveScreen(&w, QStringLiteral("mainwindow_recording"));
    Spin(2500);  // and its second
    const QString shown = w.ui->recordTimeLabel->text();
    // The whole seconds since the key (which came after the click), or a
    // second less while the label waits for its next tick.
    const int sinceClick = static_cast<int>(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - clickedAt).count());
    const int shownSeconds = QTime::fromString(shown, QStringLiteral("hh:mm:ss")).msecsSinceStartOfDay() / 1000;
    EXPECT_GE(shownSeconds, 4) << shown.toStdString();
    EXPECT_LE(shownSeconds, sinceClick) << shown.toStdString();
    EXPECT_GE(shownSeconds, sinceClick - 2) << shown.toStdString();
    EXPECT_TRUE(w.ui->recordSizeLabel->text().endsWith("KB") || w.ui->recordSizeLabel->text().endsWith("MB"));

    const auto pausedAt = std::chrono::steady_clock::now();
    w.ui->startAndPauseButton->click();
    ASSERT_EQ(State(), RECORD_STATE_PAUSED);
    EXPECT_EQ(a.trayStartRow()->text(), QString::fromUtf8("继续录制"));
    const QString atPause = w.ui->recordTimeLabel->text();
    // The pause's length; the clock is silent while paused.
    EXPECT_TRUE(QuietFor(2000, [&] { return w.ui->recordTimeLabel->text() != atPause; }));

    const auto resumedAt = std::chrono::steady_clock::now();
    w.ui->startAndPauseButton->click();
    ASSERT_EQ(State(), RECORD_STATE_STARTED);
    Spin(3000);  // the length of the last part

    w.ui->endRecordButton->click();
    // The file lasts from key to key, the pause left out.
    const double keys = std::chrono::duration<double>(std::chrono::steady_clock::now() - clickedAt).count() -
                        std::chrono::duration<double>(resumedAt - pausedAt).count();
    EXPECT_EQ(State(), RECORD_STATE_STOPED);
    EXPECT_FALSE(a.hasClock());
    EXPECT_EQ(w.ui->recordTimeLabel->text(), QStringLiteral("00:00:00"));
    EXPECT_EQ(w.ui->startAndPauseButton->geometry(), QRect(64, 23, 78, 78));
    EXPECT_TRUE(a.recArea()->IsMovable());
    EXPECT_FALSE(a.trayStopAction()->isVisible());
    WaitOptimised();
    EXPECT_EQ(a.tryCount(), 1);

    // One file named by the rule; no optimised copy left behind.
    const QStringList all = QDir(m_dir).entryList(QDir::Files | QDir::NoDotAndDotDot);
    ASSERT_EQ(all.size(), 1) << all.join(',').toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{8}_\\d{6}\\.mp4$")).match(all[0]).hasMatch());
    EXPECT_EQ(m_dir + "/" + all[0], path);

    const Probe probe = FfProbe(path);
    EXPECT_TRUE(probe.codecs.contains("h264")) << probe.codecs.join(',').toStdString();
    EXPECT_TRUE(probe.codecs.contains("aac")) << probe.codecs.join(',').toStdString();
    EXPECT_GE(probe.duration, 7.9);
    EXPECT_LE(probe.duration, keys + 0.1);
    const QStringList boxes = TopBoxes(path);
    ASSERT_TRUE(boxes.contains("moov") && boxes.contains("mdat")) << boxes.join(',').toStdString();
    EXPECT_LT(boxes.indexOf("moov"), boxes.indexOf("mdat"));

    // Listed with its duration and size, and stored for the next start.
    ASSERT_EQ(a.infoList()->LocalCount(), 1);
    MyQListWidgetItem* row = a.infoList()->LocalItem(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetVideoName() + ".mp4", all[0]);
    const QString rowTime = a.infoList()
                                ->localList()
                                ->itemWidget(row)
                                ->findChild<QLabel*>(QStringLiteral("videoTimeLabel"))
                                ->text();
    const int keySeconds = static_cast<int>(std::lround(keys));
    EXPECT_TRUE(rowTime == QString::asprintf("00:00:%02d", keySeconds) ||
                rowTime == QString::asprintf("00:00:%02d", keySeconds - 1) ||
                rowTime == QString::asprintf("00:00:%02d", keySeconds + 1))
        << rowTime.toStdString() << " for " << keys << " s";
    const QString rowSize = row->GetVideoSize();
    EXPECT_TRUE(rowSize.endsWith("KB") || rowSize.endsWith("MB")) << rowSize.toStdString();
    QString duration;
    QString size;
    ASSERT_TRUE(VideoFilesIni::Instance().ReadVideoInfo(path, &duration, &size));
    EXPECT_NEAR(duration.toInt(), keys, 1.0);
    EXPECT_EQ(size.toLongLong(), QFileInfo(path).size());
}

TEST_F(FlowTest, FailedOptimiseIsRetriedSixTimesThenTheRecordingStays) {
    RECMainWindowTestAccess a(m_window.get());
    const QString junk = m_dir + "/20240101_000000.mp4";
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    const int listed = a.infoList()->LocalCount();
    a.optimise(junk);
    ASSERT_TRUE(WaitFor([&] { return a.optimisePath().isEmpty(); }, 30000));
    EXPECT_EQ(a.tryCount(), 6);
    EXPECT_TRUE(QFile::exists(junk));
    EXPECT_FALSE(QFile::exists(junk + ".mp4"));
    // No duration can be read from it: listed all the same, with its size.
    EXPECT_EQ(a.infoList()->LocalCount(), listed + 1);
    a.infoList()->show();
    EXPECT_TRUE(WaitShown(a.infoList()));
    SaveScreen(a.infoList(), QStringLiteral("list_unreadable_recording"));
}

TEST_F(FlowTest, QuittingAsksWhileRecordingOrPausedAndClosesWhenStopped) {
    TestMainWindow& w = *m_window;
    struct Row {
        int state;
        bool asks;
    };
    const Row rows[] = {{RECORD_STATE_STARTED, true}, {RECORD_STATE_PAUSED, true}, {RECORD_STATE_STOPED, false}};
    w.ui->startAndPauseButton->click();
    ASSERT_EQ(State(), RECORD_STATE_STARTED);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.state);
        if (r.state == RECORD_STATE_PAUSED) w.ui->startAndPauseButton->click();
        if (r.state == RECORD_STATE_STOPED) {
            w.ui->endRecordButton->click();
            WaitOptimised();
            ASSERT_TRUE(WaitFor([&] { return w.isVisible(); }, 5000));  // back from the mini bar
        }
        ASSERT_EQ(State(), r.state);
        QString asked;
        bool modalSeen = false;
        if (r.asks) {
            WhenModal([&](QWidget* modal) {
                modalSeen = true;
                asked = QuitTipText(modal);
                modal->close();
            });
        }
        w.CloseApp();
        EXPECT_EQ(modalSeen, r.asks);
        if (r.asks) {
            EXPECT_TRUE(asked.contains(QString::fromUtf8("程序退出当前录制将被删除"))) << asked.toStdString();
            // Still there: behind the mini bar while the recording runs.
            EXPECT_TRUE(w.isVisible() || RECMainWindowTestAccess(&w).miniBar()->isVisible());
            EXPECT_EQ(State(), r.state);  // answering no keeps the recording
        } else {
            EXPECT_FALSE(w.isVisible());
        }
    }
    EXPECT_TRUE(w.exitCodes.empty());
}

TEST_F(FlowTest, RecordHotKeyStartsAndEndsAndTheFrameLetsClicksThrough) {
    TestMainWindow& w = *m_window;
    RECMainWindowTestAccess a(&w);
    ASSERT_TRUE(w.SetRecordHotKey(QStringLiteral("Ctrl+Alt+R")));

    // A window under the frame's inside.
    ClickTarget under;
    under.setWindowFlags(Qt::FramelessWindowHint);
    under.setGeometry(300, 250, 300, 200);
    under.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&under));
    a.recArea()->raise();
    Settle();

    ASSERT_EQ(Xdotool({"key", "ctrl+alt+r"}), 0);
    ASSERT_TRUE(WaitFor([&] { return State() == RECORD_STATE_STARTED; }, 5000));
    Settle();
    SaveScreen(a.recArea(), QStringLiteral("frame_recording"));

    ASSERT_EQ(Xdotool({"mousemove", "450", "350", "click", "1"}), 0);
    EXPECT_TRUE(WaitFor([&] { return under.presses == 1; }, 3000)) << under.presses;
    // The record hot key never pauses: a second press, a second into the
    // recording, ends it.
    EXPECT_TRUE(WaitFor([&] { return w.ui->recordTimeLabel->text() != QStringLiteral("00:00:00"); }, 10000));
    ASSERT_EQ(Xdotool({"key", "ctrl+alt+r"}), 0);
    ASSERT_TRUE(WaitFor([&] { return State() == RECORD_STATE_STOPED; }, 5000));
    WaitOptimised();
    EXPECT_EQ(Files("*.mp4").size(), 1);
    EXPECT_TRUE(Files("*.mp4.mp4").isEmpty());

    // Stopped, the inside still lets clicks through.
    ASSERT_EQ(Xdotool({"mousemove", "460", "360", "click", "1"}), 0);
    EXPECT_TRUE(WaitFor([&] { return under.presses == 2; }, 3000)) << under.presses;
}

TEST_F(FlowTest, ScreensOfFrameAndSelection) {
    TestMainWindow& w = *m_window;
    RECMainWindowTestAccess a(&w);
    a.recArea()->UpdateMoveButton(true);
    Settle();
    const QImage frame = (SaveScreen(a.recArea(), QStringLiteral("frame_idle")));
    ASSERT_FALSE(frame.isNull());
    // Blue corner brackets at the corners.
    EXPECT_EQ(frame.pixelColor(1, 1).rgb() & 0xffffff, QColor(0, 145, 255).rgb() & 0xffffff);
    SaveScreen(&w, QStringLiteral("mainwindow_stopped"));
    w.StartAreaSelect();
    ASSERT_TRUE(WaitShown(a.selector()));
    SaveScreen(a.selector(), QStringLiteral("selection"));
    QTest::keyClick(a.selector(), Qt::Key_Escape);
    EXPECT_TRUE(WaitFor([&] { return a.selector()->isHidden(); }, 5000));
    EXPECT_TRUE(a.recArea()->isVisible());
}

}  // namespace
