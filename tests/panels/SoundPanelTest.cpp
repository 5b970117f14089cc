// The sound-source panel: its three modes with their layouts and first-row
// states, the meters a level goes to, modes that are ignored, a real
// recording's levels reaching the meter (the pipe-source microphone fed by
// sox), and that only a choice made while the panel is shown goes back to the
// platform (the local platform's request log).

#include <gtest/gtest.h>

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/record/Mp4RecordMgr.h"
#include "app/core/SoundModeLink.h"
#include "app/settings/SetDialog.h"
#include "app/shell/Ui_RECMainWindow.h"
#include "app/widgets/MicroCheckWidget.h"
#include "app/shell/MiniRecordWidget.h"
#include "app/widgets/MyProgressWidget.h"
#include "tests/login/LoginTestEnv.h"
#include "tests/panels/PanelsSession.h"
#include "tests/support/Waits.h"

using namespace testsupport;
using panelstest::Session;

namespace {

QWidget* Body(MicroCheckWidget* panel) { return panel->findChild<QWidget*>(QStringLiteral("widget")); }

QString FirstRowText(MicroCheckWidget* panel) {
    return panel->findChild<QLabel*>(QStringLiteral("labelState"))->text();
}

bool FirstRowOk(MicroCheckWidget* panel) {
    const QString look = panel->findChild<QLabel*>(QStringLiteral("labelIcon"))->styleSheet();
    EXPECT_TRUE(look.contains(QStringLiteral("vo_img_ok.png")) || look.contains(QStringLiteral("vo_img_error.png")))
        << look.toStdString();
    return look.contains(QStringLiteral("vo_img_ok.png"));
}

int LitFor(int level) {
    MyProgressWidget reference;
    reference.setValue(level);
    return reference.litBars();
}

TEST(SoundPanel, ModesSetTheirLayoutFirstRowAndMeters) {
    panelstest::InitOnce();
    MicroCheckWidget panel(nullptr);
    EXPECT_EQ(GetMicroCheckWidget(), &panel);
    EXPECT_EQ(panel.getRecordModel(), 0);
    EXPECT_EQ(ReadSoundMode(), 0);
    EXPECT_TRUE(panel.findChild<QRadioButton*>(QStringLiteral("radioButton"))->isChecked());
    EXPECT_EQ(panel.size(), QSize(640, 284));

    struct Row {
        int mode;
        bool mic;
        int height;
        bool second;
        bool ok;
        const char* text;
    };
    const Row rows[] = {
        {1, false, 146, false, true, "系统声音接入"},  // no microphone: the system sound is still fine
        {2, false, 234, true, false, "麦克风未接入"},
        {2, true, 234, true, true, "麦克风接入"},
        {0, true, 146, false, true, "麦克风接入"},
        {0, false, 146, false, false, "麦克风未接入"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode * 10 + r.mic);
        panel.setMicroState(r.mic);
        panel.setRecordModel(r.mode);
        EXPECT_EQ(panel.getRecordModel(), r.mode);
        EXPECT_EQ(ReadSoundMode(), r.mode);
        EXPECT_EQ(Body(&panel)->height(), r.height);
        EXPECT_TRUE(Body(&panel)->styleSheet().contains(QStringLiteral("height:%1").arg(r.height)));
        EXPECT_EQ(panel.secondMeter()->isVisibleTo(&panel), r.second);
        EXPECT_EQ(FirstRowOk(&panel), r.ok);
        EXPECT_EQ(FirstRowText(&panel), QString::fromUtf8(r.text));
    }

    // In mode 1 a lost microphone keeps the row; mode 0 shows it then.
    panel.setRecordModel(1);
    panel.setMicroState(false);
    EXPECT_TRUE(FirstRowOk(&panel));
    EXPECT_EQ(FirstRowText(&panel), QString::fromUtf8("系统声音接入"));
    panel.setRecordModel(0);
    EXPECT_FALSE(FirstRowOk(&panel));

    // Where the levels go: mode 0 the microphone's, mode 1 the system
    // sound's on the first meter, mode 2 one each; 11 is shown as 10.
    struct Level {
        int mode;
        int mic;
        int system;
        int first;
        int second;
    };
    const Level levels[] = {{0, 4, 9, 4, 0}, {1, 4, 9, 9, 0}, {2, 3, 7, 3, 7}, {2, 11, 11, 10, 10}};
    for (const Level& l : levels) {
        SCOPED_TRACE(l.mode * 100 + l.mic);
        panel.setRecordModel(l.mode);
        panel.secondMeter()->setValue(0);
        panel.setVolumeLevel(l.mic, l.system);
        EXPECT_EQ(panel.firstMeter()->litBars(), LitFor(l.first));
        EXPECT_EQ(panel.secondMeter()->litBars(), LitFor(l.second));
    }
    EXPECT_EQ(LitFor(10), MyProgressWidget::kBars);

    // Unknown modes and the current one change nothing and run no slot.
    panel.setRecordModel(2);
    QSignalSpy toggles0(panel.findChild<QRadioButton*>(QStringLiteral("radioButton")), &QRadioButton::toggled);
    QSignalSpy toggles2(panel.findChild<QRadioButton*>(QStringLiteral("radioButton_3")), &QRadioButton::toggled);
    for (int bad : {3, -1, 2}) {
        SCOPED_TRACE(bad);
        panel.setRecordModel(bad);
        EXPECT_EQ(panel.getRecordModel(), 2);
        EXPECT_EQ(Body(&panel)->height(), 234);
    }
    EXPECT_EQ(toggles0.count() + toggles2.count(), 0);
}

TEST(SoundPanel, ScreenshotsOfTheThreeModes) {
    panelstest::InitOnce();
    MicroCheckWidget panel(nullptr);
    panel.move(100, 100);
    panel.show();
    const char* names[] = {"sound_panel_micro", "sound_panel_system", "sound_panel_both"};
    for (int mode = 0; mode < 3; ++mode) {
        panel.setMicroState(mode != 0);
        panel.setRecordModel(mode);
        panel.setVolumeLevel(6, 3);
        WaitShown(&panel);
        EXPECT_TRUE(logintest::SaveScreenshot(&panel, names[mode]));
    }
}

// Writes bytes into a fifo at the pace of 48 kHz 16-bit mono, 20 ms a chunk,
// as a microphone would deliver them.
class PacedFifo {
public:
    PacedFifo(const char* path, QByteArray data) : m_data(std::move(data)) {
        m_fd = ::open(path, O_WRONLY | O_NONBLOCK);
        if (m_fd >= 0) m_thread = std::thread([this] { Run(); });
    }
    ~PacedFifo() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_fd >= 0) ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }

private:
    void Run() {
        constexpr int kChunk = 1920;  // 20 ms
        auto next = std::chrono::steady_clock::now();
        for (int pos = 0; !m_stop && pos < m_data.size(); pos += kChunk) {
            const int n = std::min(kChunk, static_cast<int>(m_data.size()) - pos);
            if (::write(m_fd, m_data.constData() + pos, n) < 0) {
                // A full pipe: the source is not reading; the chunk is dropped.
            }
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
        }
    }

    QByteArray m_data;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A tone and then silence made by sox, fed into the pipe source's fifo while
// a recording runs: the first meter lights with the tone and goes dark in the
// silence.
TEST(SoundPanel, MeterFollowsARealRecordingsLevels) {
    const char* fifo = std::getenv("LUMORA_TEST_MIC_FIFO");
    ASSERT_NE(fifo, nullptr);
    QProcess sox;
    sox.start(QStringLiteral("sox"), {"-n", "-r", "48000", "-b", "16", "-e", "signed-integer", "-c", "1", "-t", "raw",
                                      "-", "synth", "5", "sine", "440", "vol", "0.5", "pad", "0", "15"});
    ASSERT_TRUE(sox.waitForFinished(30000));
    const QByteArray sound = sox.readAllStandardOutput();
    ASSERT_EQ(sound.size(), 20 * 48000 * 2) << sox.readAllStandardError().toStdString();

    Session s(0);
    TestMainWindow& w = s.window();
    RECMainWindowTestAccess a = s.access();
    a.setNoMicContinue(true);
    MicroCheckWidget* panel = a.microCheck();
    ASSERT_EQ(panel->getRecordModel(), 0);
    w.ui->startAndPauseButton->click();
    ASSERT_EQ(Session::State(), RECORD_STATE_STARTED);
    // Back to the main window, so the panel can be opened over it.
    a.miniBar()->openMainWindow();
    ASSERT_TRUE(WaitFor([&] { return w.isVisible() && !a.miniBar()->isVisible(); }, 5000));
    w.on_openMicroCheckWidget();
    ASSERT_TRUE(WaitFor([&] { return panel->isVisible(); }, 3000));

    PacedFifo feed(fifo, sound);
    ASSERT_TRUE(feed.ok());
    int loudest = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
            loudest = std::max(loudest, panel->firstMeter()->litBars());
            return loudest >= LitFor(3);
        },
        15000))
        << "loudest " << loudest;
    Settle();
    EXPECT_TRUE(logintest::SaveScreenshot(panel, "sound_panel_recording"));
    EXPECT_TRUE(WaitFor([&] { return panel->firstMeter()->litBars() == 0; }, 20000));
    EXPECT_FALSE(panel->secondMeter()->isVisibleTo(panel));
    s.EndRecording();
}

// A mode that comes from the platform's saved settings while the panel is
// hidden is not sent back; one chosen on the shown panel is, with its mode.
TEST(SoundPanel, OnlyAChoiceOnTheShownPanelGoesToThePlatform) {
    Session s(0);
    TestMainWindow& w = s.window();
    RECMainWindowTestAccess a = s.access();
    MicroCheckWidget* panel = a.microCheck();
    ASSERT_FALSE(panel->isVisible());
    // The requests of the login answered.
    ASSERT_TRUE(WaitFor([&] { return a.setDialog()->IsServerDataLoaded(); }, 15000));
    const int before = s.Seen("saveUsrSettings");

    panel->setRecordModel(1);
    EXPECT_EQ(panel->getRecordModel(), 1);
    panel->setRecordModel(0);
    EXPECT_TRUE(QuietFor(2000, [&] { return s.Seen("saveUsrSettings") != before; }));

    w.on_openMicroCheckWidget();
    ASSERT_TRUE(WaitFor([&] { return panel->isVisible(); }, 3000));
    panel->findChild<QRadioButton*>(QStringLiteral("radioButton_3"))->click();
    EXPECT_EQ(panel->getRecordModel(), 2);
    ASSERT_TRUE(WaitFor([&] { return s.Seen("saveUsrSettings") == before + 1; }, 10000));
    EXPECT_EQ(s.LastField("saveUsrSettings", "soundModel"), "2");
    // The sound button follows the mode: both sources.
    EXPECT_TRUE(w.ui->miccoCheckButton->styleSheet().contains(QStringLiteral("allvoice")) ||
                w.ui->miccoCheckButton->styleSheet().contains(QStringLiteral("all_voice")))
        << w.ui->miccoCheckButton->styleSheet().toStdString();
    EXPECT_TRUE(QuietFor(1000, [&] { return s.Seen("saveUsrSettings") != before + 1; }));
}

}  // namespace
