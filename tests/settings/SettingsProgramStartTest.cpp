// A new start of the program after a save: the recording settings beside the
// program ("setting.ini", only read) give the saved quality its frame rate and
// divisor, and the folder and quality come from the stores the save wrote.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/DataFolder.h"
#include "app/settings/SetDialog.h"
#include "tests/oss/LocalStore.h"
#include "tests/settings/SettingsWorld.h"
#include "tests/startup/StartupTestSupport.h"
#include "tests/support/MainWindowTestAccess.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

// Distinct numbers, so that each quality's pair can be told apart.
const char kSettingIni[] =
    "[conf]\n"
    "fpsSuperQuality=21\nfpsHighQuality=13\nfpsStandardQuality=7\n"
    "bpsScaleSuperQuality=111\nbpsScaleHighQuality=222\nbpsScaleStandardQuality=444\n"
    "useH264Hw=1\n";

// Matches by substring, so the wanted text may sit anywhere in a trace line. An empty list gives
// false, which lets a caller poll before any trace exists.
bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// Saves quality and folder in a session, then starts the program with the
// stores that save wrote.
TEST(SettingsProgramStart, TheSavedQualityGetsItsFrameRateAndDivisor) {
    settingstest::ResetPeers();
    // The slash is added here because the file name is appended directly when the store is copied.
    const QString data = GetDataDirRuleB() + QLatin1Char('/');
    const QString folder = TestTmpDir() + QStringLiteral("/program-start-videos");
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));

    struct Case {
        const char* button;
        const char* quality;
        const char* numbers;
    };
    // Each row's numbers are that quality's pair in kSettingIni: highQuality takes
    // fpsHighQuality=13 and bpsScaleHighQuality=222, so a mix-up between qualities cannot match.
    const Case cases[] = {
        {"highRadioButton", "highQuality", "m_fps=13 m_bpsScale=222"},
        {"standardRadioButton", "standardQuality", "m_fps=7 m_bpsScale=444"},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        {
            TestMainWindow w;
            w.on_ShowMainWindow();
            SetDialog* dialog = RECMainWindowTestAccess(&w).setDialog();
            ASSERT_TRUE(WaitFor([&] { return dialog->IsServerDataLoaded(); }, 30000));
            // The other quality first, so that the case's one is a change.
            w.SetQualityName(QString::fromLatin1(c.quality) == QLatin1String("highQuality")
                                 ? QStringLiteral("standardQuality")
                                 : QStringLiteral("highQuality"));
            w.SetRecordQualityLabel();
            // Queued before the dialog opens, because the clicks have to run while it is modal.
            // Clicking save is what ends it.
            WhenModal([&](QWidget* modal) {
                auto* d = qobject_cast<SetDialog*>(modal);
                ASSERT_NE(d, nullptr);
                d->findChild<QRadioButton*>(QLatin1String(c.button))->click();
                d->findChild<QPushButton*>(QStringLiteral("saveButtonOutput"))->click();
            });
            w.on_openSetDialog();
            // A save that leaves the settings open, as a refused hot key does, fails here instead
            // of going on to copy a store.
            ASSERT_TRUE(WaitFor([&] { return !dialog->isVisible(); }, 30000));
            EXPECT_EQ(w.GetQualityName(), QLatin1String(c.quality));
            // Written straight to the store, without the folder chooser, so that UserInfo.json
            // holds both the folder and the quality before it is copied.
            w.WriteUserInfo(QStringLiteral("defaultVideoPath"), folder);
            // Resources are released and pending deletes run while the window still exists; the
            // flush after the block handles what its destruction queues.
            w.ReleaseResource();
            FlushDeferredDeletes();
        }
        FlushDeferredDeletes();

        ProgramRun run;
        // The serial gives every case its own root, start1 and then start2, so no trace or store
        // carries over.
        const fs::path root = oss_test::FreshDir("start" + std::to_string(++serial));
        ASSERT_TRUE(run.Prepare(root, {"Lumora"}));
        const fs::path ini = run.AppDir() / "setting.ini";
        {
            // The inner block closes the stream, so the whole text is on disk before the launch.
            // Binary mode keeps the bytes equal to kSettingIni for the comparison at the end.
            std::ofstream out(ini, std::ios::binary | std::ios::trunc);
            out << kSettingIni;
        }
        const fs::path programData = root / "data" / "Zentro" / "Lumora";
        fs::create_directories(programData);
        // Has to come before the launch: this copy is how the saved quality and folder reach the
        // new process.
        fs::copy_file((data + QStringLiteral("UserInfo.json")).toStdString(), programData / "UserInfo.json",
                      fs::copy_options::overwrite_existing);
        QProcess* program = run.Launch("Lumora", {QStringLiteral("refuse#lumora://open?userId=5")});
        // For the first case this is "lumo - SetRecordQualityLabel highQuality m_fps=13
        // m_bpsScale=222".
        const std::string wanted = std::string("lumo - SetRecordQualityLabel ") + c.quality + " " + c.numbers;
        std::vector<std::string> lines;
        EXPECT_TRUE(WaitFor(
            [&] {
                // Each poll replaces the whole list, so the two checks after the wait look at the
                // last trace read, and their lines must be in it by then.
                lines = startup_test::TraceLines(run.AppDir(), "Lumora", program->processId());
                return HasLine(lines, wanted);
            },
            30000, 20))
            << wanted;
        // Covers all six values, including the super quality pair, which no case selects.
        EXPECT_TRUE(HasLine(lines, "m_fpsSuperQuality=21 m_fpsHighQuality=13 m_fpsStandardQuality=7 "
                                   "m_bpsScaleSuperQuality=111 m_bpsScaleHighQuality=222 m_bpsScaleStandardQuality=444"));
        EXPECT_TRUE(HasLine(lines, "lumo - ReadUserInfoIni defaultVideoPath=" + folder.toStdString() +
                                       " recordQuality=" + c.quality));
        // Stopped before the file is compared, so that a write made any time up to the stop would
        // show.
        run.StopAll();
        // Only read: the file is as the test wrote it.
        EXPECT_EQ(oss_test::ReadFile(ini), kSettingIni);
    }
}

}  // namespace
