// The sound button follows the capture devices of the test PulseAudio: a
// null source loaded and unloaded with pactl. Only sources made by this test
// count, so the server's other sources do not hide the "no device" state.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QString>

#include <cstdio>
#include <string>

#include "app/record/AudioCapture.h"
#include "app/record/Mp4RecordMgr.h"
#include "app/shell/Ui_RECMainWindow.h"
#include "app/widgets/MicroCheckWidget.h"
#include "app/shell/MiniRecordWidget.h"
#include "platform/pulse/PulseAudio.h"
#include "tests/support/MainWindowTestAccess.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

using namespace testsupport;

namespace {

// Checks that the main window's sound button, its microphone widget and its mini bar agree on
// whether a capture device exists. The device query is replaced for the whole suite by one that
// hides sources without this prefix, and the test then loads and unloads such a source on the real
// server. After each change it calls the window's device-change handler itself, so the result does
// not depend on when a server notification arrives.
const char kSourcePrefix[] = "lumora_panels";

// Runs the real query and then narrows its result in place. A failed query is passed on with its
// error, so it is not mistaken for a server without devices.
bool OwnSourcesOnly(pulse::ServerDevices* out, std::string* error) {
    if (!pulse::QueryDevices(out, error)) return false;
    std::vector<pulse::DeviceInfo> kept;
    for (const pulse::DeviceInfo& source : out->sources) {
        // rfind with position 0 can match just at the start, so this is a prefix test:
        // lumora_panels_src is kept, while a name with the prefix further in is not.
        if (source.name.rfind(kSourcePrefix, 0) == 0) kept.push_back(source);
    }
    out->sources = kept;
    // A default that was filtered out of the list must go as well, or the result would name a
    // source it does not contain.
    if (out->defaultSource.rfind(kSourcePrefix, 0) != 0) out->defaultSource.clear();
    return true;
}

// Returns what pactl prints, without trailing line ends and blanks. The exit status is not looked
// at: a command that fails, or cannot be started, shows up as empty text, since error messages are
// discarded.
std::string Pactl(const std::string& args) {
    std::string out;
    FILE* p = ::popen(("pactl " + args + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

class DeviceStateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TestApp();
        // Set before the record manager is initialised, so that a device query made from then on
        // already goes through the filter.
        SetAudioDeviceQuery(&OwnSourcesOnly);
        CMp4RecordMgr::Instance()->InitRecordMgr();
    }
    static void TearDownTestSuite() { SetAudioDeviceQuery(nullptr); }
    // Runs after the test's local window is destroyed, so objects that were queued for deletion go
    // before the next test.
    void TearDown() override { FlushDeferredDeletes(); }
};

TEST_F(DeviceStateTest, SoundButtonFollowsTheCaptureDevice) {
    // Without this variable, pactl would talk to the user's default server, where the test would
    // load a module and change the default source.
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("PULSE_SERVER"));
    TestMainWindow w;
    RECMainWindowTestAccess a(&w);
    w.on_ShowMainWindow();
    // The pictures expected below are those of microphone mode, so the test stops if the window
    // starts in another one.
    ASSERT_EQ(a.microCheck()->getRecordModel(), 0);

    // No capture device: the error picture in microphone mode.
    EXPECT_FALSE(w.HasAudioDevices());
    EXPECT_TRUE(w.ui->miccoCheckButton->styleSheet().contains(QStringLiteral("index_icon_voice_error.png")));
    EXPECT_FALSE(a.microCheck()->microPresent());
    EXPECT_EQ(a.miniBar()->microPicture(), QStringLiteral(":/mini_widget/images/index_icon_voice_white_error.png"));

    const std::string module = Pactl(std::string("load-module module-null-source source_name=") + kSourcePrefix +
                                     "_src description=PanelsMic");
    // On success pactl prints the index of the new module. It is needed for the unload below, so
    // there is no point in going on without it.
    ASSERT_FALSE(module.empty()) << "pactl load-module failed";
    Pactl(std::string("set-default-source ") + kSourcePrefix + "_src");
    w.on_AVDeviceChanged();
    EXPECT_TRUE(w.HasAudioDevices());
    const QString present = w.ui->miccoCheckButton->styleSheet();
    EXPECT_FALSE(present.contains(QStringLiteral("error")));
    // Either picture is accepted, as both stand for a present device.
    EXPECT_TRUE(present.contains(QStringLiteral("icon_user_voice00.png")) ||
                present.contains(QStringLiteral("index_icon_voice.png")))
        << present.toStdString();
    EXPECT_TRUE(a.microCheck()->microPresent());
    EXPECT_NE(a.miniBar()->microPicture(), QStringLiteral(":/mini_widget/images/index_icon_voice_white_error.png"));

    // Unloading the module removes its source. If the server then falls back to a default of its
    // own, the filter clears it, and the window is back in the state without a device.
    Pactl("unload-module " + module);
    w.on_AVDeviceChanged();
    EXPECT_FALSE(w.HasAudioDevices());
    EXPECT_TRUE(w.ui->miccoCheckButton->styleSheet().contains(QStringLiteral("index_icon_voice_error.png")));
    EXPECT_FALSE(a.microCheck()->microPresent());
    w.ReleaseResource();
}

}  // namespace
