// The settings against a session of the main window: the user settings from
// the local platform, saving every page (hot keys on the test display, the
// record sent to the platform, the local stores), closing without saving, the
// folder chooser, the hot-key tips and a second session after a save.

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>

#include <X11/keysym.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/DataProtect.h"
#include "app/core/RtmpInfoJson.h"
#include "app/core/TextCoding.h"
#include "app/core/UserInfoJson.h"
#include "app/record/Mp4RecordMgr.h"
#include "app/record/RecordUiLinks.h"
#include "app/settings/HotkeyTips.h"
#include "app/core/DataFolder.h"
#include "app/settings/SetDialog.h"
#include "app/shell/MyGlobalShortCut.h"
#include "app/shell/RECAreaWidget.h"
#include "app/shell/Ui_RECMainWindow.h"
#include "app/widgets/ChangeDirErrorDialog.h"
#include "app/widgets/MicroCheckWidget.h"
#include "tests/hotkeys/OtherXClient.h"
#include "tests/settings/SettingsWorld.h"
#include "tests/sound/LogLines.h"
#include "tests/support/MainWindowTestAccess.h"
#include "tests/support/Screens.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

namespace {

using namespace testsupport;

template <typename W = QWidget>
W* Child(QWidget* dialog, const char* name) {
    W* widget = dialog->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

const char kScheme[] =
    R"([{"id":7,"markType":1,"transparency":80,"text":"版权所有","color":"ff0000","fontType":0,"fontSize":20,"isBold":0},)"
    R"({"id":9,"markType":1,"transparency":60,"text":"第二","color":"00ff00","fontType":1,"fontSize":16,"isBold":1}])";

void ScriptUsrSettings(const std::string& members) {
    nettest::Script script;
    script.path = "/ws/xfLumora/getUsrSettings";
    script.body = R"({"code":"10000","message":"ok")" + (members.empty() ? std::string() : "," + members) + "}";
    ASSERT_TRUE(settingstest::TheWorld().platform.Add(script));
}

void ScriptUsrSettingsFailure() {
    nettest::Script script;
    script.path = "/ws/xfLumora/getUsrSettings";
    script.body = R"({"code":"20001","message":"refused"})";
    ASSERT_TRUE(settingstest::TheWorld().platform.Add(script));
}

// Answers the next folder chooser with folder.
void ChooseInNextChooser(const QString& folder) {
    WhenModal([folder](QWidget* m) {
        auto* chooser = qobject_cast<QFileDialog*>(m);
        ASSERT_NE(chooser, nullptr);
        EXPECT_EQ(chooser->windowTitle(), QString::fromUtf8("选择文件夹"));
        chooser->setDirectory(folder);
        chooser->selectFile(folder);
        static_cast<QDialog*>(chooser)->accept();
    });
}

class Session : public ::testing::Test {
protected:
    void SetUp() override {
        settingstest::ResetPeers();
        settingstest::ScriptMarkList(kScheme);
        // Every test starts from the same stores (which keep their text in
        // memory: written, not removed).
        const QString videos = TestTmpDir() + QStringLiteral("/videos");
        QDir().mkpath(videos);
        UserInfoJson::Instance().WriteUserInfo(QStringLiteral("defaultVideoPath"), videos);
        UserInfoJson::Instance().WriteUserInfo(QStringLiteral("recordQuality"), QStringLiteral("standardQuality"));
        UserInfoJson::Instance().WriteUserInfo(QStringLiteral("hideMiniWidget"), false);
        RtmpInfoJson::Instance().WriteRtmpInfo("streamingAddress", "");
    }
    void TearDown() override { EndSession(); }

    // A logged-in main window whose settings dialog has the platform's
    // replies and whose saved hot keys were registered.
    void StartSession() {
        m_window = std::make_unique<TestMainWindow>();
        m_window->on_ShowMainWindow();
        RECMainWindowTestAccess a(m_window.get());
        ASSERT_NE(a.setDialog(), nullptr);
        ASSERT_TRUE(WaitFor([&] { return a.setDialog()->IsServerDataLoaded(); }, 30000));
        ASSERT_TRUE(WaitFor([&] { return a.recordHotKey() != nullptr; }, 30000));
        Settle();
    }
    void EndSession() {
        if (!m_window) return;
        m_window->ReleaseResource();
        FlushDeferredDeletes();
        m_window.reset();
        FlushDeferredDeletes();
    }
    SetDialog* Dialog() { return RECMainWindowTestAccess(m_window.get()).setDialog(); }
    RECAreaWidget* Area() { return RECMainWindowTestAccess(m_window.get()).recArea(); }

    // Opens the settings the way the settings menu does and runs steps in
    // the open dialog; the dialog must be closed by them.
    void WithSettings(const std::function<void(SetDialog*)>& steps) {
        bool ran = false;
        WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<SetDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            ran = true;
            steps(dialog);
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the steps left the settings open";
                dialog->CloseSettings();
            }
        });
        m_window->on_openSetDialog();
        EXPECT_TRUE(WaitFor([&] { return ran && !Dialog()->isVisible(); }, 30000));
    }

    static void SetStartKey(SetDialog* d, const char* key) {
        Child<QTabWidget>(d, "tabWidget")->setCurrentIndex(3);
        Child<QRadioButton>(d, "StEdRadioButton")->click();
        auto* keys = Child<QComboBox>(d, "comboBox");
        keys->setCurrentIndex(keys->findText(QStringLiteral("  ") + QLatin1String(key)));
    }

    std::vector<nettest::Recorded> Saves() { return settingstest::RequestsOf("saveUsrSettings"); }
    static std::string Field(const nettest::Recorded& save, const char* name) {
        for (const auto& field : save.fields) {
            if (field.first == name) return field.second;
        }
        ADD_FAILURE() << "no field " << name;
        return std::string();
    }
    static void DrainCurl() { settingstest::DrainRequests(); }

    std::unique_ptr<TestMainWindow> m_window;
};

// What a reply of the platform leaves in the dialog, the sound panel, the
// record area and the scheme ticks.
TEST_F(Session, UserSettingsFillTheWindowsAndFallBackToDefaults) {
    struct Case {
        const char* what;
        bool fails;
        std::string members;
        bool highlight;
        int colour;
        int trans;
        const char* start;
        const char* board;
        const char* camera;
        int soundMode;
        bool needTip;
        std::vector<std::string> ticked;
        size_t echoes;
    };
    const Case cases[] = {
        {"no highlight keys: on, yellow, 50; no hot keys: the defaults", false,
         R"("soundModel":1,"needTip":1)", true, 3, 50, "Ctrl+B", "Ctrl+E", "Ctrl+N", 1, true, {}, 1},
        {"every value given; a bare letter becomes F1", false,
         R"("soundModel":2,"needTip":0,"useHighlight":0,"lightColor":0,"lightTrans":80,)"
         R"("hotkeyStart":"Ctrl+Shift+F5","hotkeyWhiteBoard":"F11","hotkeyCamera":"Q")",
         false, 0, 80, "Ctrl+Shift+F5", "F11", "F1", 2, false, {}, 1},
        {"two placements tick both schemes with the stored sizes", false,
         R"("soundModel":0,"needTip":0,"settingInfo":[)"
         R"({"id":"9","markPos":"bottomRight","markDisW":"12","markDisH":"34","markWidth":"120","markHeight":"40"},)"
         R"({"id":7,"markPos":"topLeft","markDisW":"5","markDisH":"6","markWidth":"200","markHeight":"50"},)"
         R"({"id":"99","markPos":"topLeft","markDisW":"1","markDisH":"1","markWidth":"1","markHeight":"1"}])",
         true, 3, 50, "Ctrl+B", "Ctrl+E", "Ctrl+N", 0, false, {"7", "9"}, 2},
        {"a refused reply: microphone, no drag tip, no ticks, the dialog's defaults", true, "", false, 3, 50,
         "Ctrl+B", "Ctrl+E", "Ctrl+N", 0, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settingstest::ResetPeers();
        settingstest::ScriptMarkList(kScheme);
        if (c.fails) {
            ScriptUsrSettingsFailure();
        } else {
            ScriptUsrSettings(c.members);
        }
        StartSession();
        SetDialog* d = Dialog();
        EXPECT_EQ(d->GetUseHighlight(), c.highlight);
        EXPECT_EQ(d->GetLightColor(), c.colour);
        EXPECT_EQ(d->GetLightTrans(), c.trans);
        EXPECT_EQ(d->GetHotkeyStart(), QLatin1String(c.start));
        EXPECT_EQ(d->GetHotkeyWhiteBoard(), QLatin1String(c.board));
        EXPECT_EQ(d->GetHotkeyCamera(), QLatin1String(c.camera));
        EXPECT_EQ(GetMicroCheckWidget()->getRecordModel(), c.soundMode);
        EXPECT_EQ(Area()->IsNeedTip(), c.needTip);
        std::vector<std::string> ticked;
        for (int i = 0; i < d->GetMarkCount(); ++i) {
            if (d->GetMarkAt(i).isSelected) ticked.push_back(d->GetMarkAt(i).id);
        }
        EXPECT_EQ(ticked, c.ticked);
        if (!c.ticked.empty()) {
            EXPECT_EQ(d->GetMarkAt(0).imageWidth, 200);
            EXPECT_EQ(d->GetMarkAt(1).imageHeight, 40);
            // The record area lays the stored placements out, unfitted, in
            // the order of the ticked schemes; a text overlay then reports
            // its text's own size from the corner it was placed at.
            const std::vector<UsrSettingInfo> marks = Area()->GetSelectedMarks();
            ASSERT_EQ(marks.size(), 2u);
            EXPECT_EQ(marks[0].id, "7");
            EXPECT_EQ(marks[0].markPos, "topLeft");
            // 5 px from the frame's left edge would be in its band, which is
            // not recorded: held at the recorded rectangle's edge, 6 px in.
            EXPECT_EQ(marks[0].markDisW, 6);
            EXPECT_EQ(marks[0].markDisH, 6);
            EXPECT_EQ(marks[1].markPos, "bottomRight");
            EXPECT_EQ(marks[1].markDisW + marks[1].markWidth, 12 + 120);
            EXPECT_EQ(marks[1].markDisH + marks[1].markHeight, 34 + 40);
            EXPECT_FALSE(marks[0].needFit || marks[1].needFit);
        } else {
            EXPECT_TRUE(Area()->GetSelectedMarks().empty());
        }
        // The recording engine reads the saved highlight.
        const CursorHighlightSettings light = ReadCursorHighlight();
        EXPECT_EQ(light.bUse, c.highlight);
        EXPECT_EQ(light.iTransparency, c.trans);
        EXPECT_EQ(light.color, d->GetLightQColor());
        if (c.colour == 0) {
            EXPECT_EQ(d->GetLightQColor(), QColor(255, 0, 0, 255));
        }
        // Laying the overlays out reports each placement (an empty list
        // saves once); every report carries the whole record as received,
        // never a half-applied one.
        DrainCurl();
        const std::vector<nettest::Recorded> saves = Saves();
        EXPECT_EQ(saves.size(), c.echoes);
        for (const nettest::Recorded& save : saves) {
            EXPECT_EQ(Field(save, "soundModel"), std::to_string(c.soundMode));
            EXPECT_EQ(Field(save, "needTip"), c.needTip ? "1" : "0");
            EXPECT_EQ(Field(save, "useHighlight"), c.highlight ? "1" : "0");
            EXPECT_EQ(Field(save, "lightTrans"), std::to_string(c.trans));
            EXPECT_EQ(Field(save, "hotkeyStart"), c.start);
            EXPECT_EQ(Field(save, "hotkeyWhiteBoard"), c.board);
            EXPECT_EQ(Field(save, "hotkeyCamera"), c.camera);
        }
        if (c.echoes == 2) {
            EXPECT_NE(Field(saves.back(), "settingInfo").find(R"("id":"9","markPos":"bottomRight")"),
                      std::string::npos);
        }
        EndSession();
    }
}

// A start/stop key equal to the whiteboard's is refused while the
// whiteboard holds it: the tip shows over the open dialog, the previous key
// comes back, the refused key never reaches the platform, but the other
// pages are applied.
TEST_F(Session, ARefusedHotKeyKeepsTheDialogOpenAndIsNeverSent) {
    ScriptUsrSettings(R"("settingInfo":[{"id":"7","markPos":"topRight","markDisW":"3","markDisH":"4","markWidth":"90","markHeight":"30"}])");
    StartSession();
    const QString folder = TestTmpDir() + QStringLiteral("/refused-videos");
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    const std::vector<UsrSettingInfo> before = Area()->GetSelectedMarks();
    ASSERT_EQ(before.size(), 1u);
    OtherXClient other;
    ASSERT_TRUE(other.Ok());
    int tips = 0;
    WithSettings([&](SetDialog* d) {
        SetStartKey(d, "E");
        ASSERT_EQ(d->GetEditHotkeyStart(), QStringLiteral("Ctrl+E"));
        // Other pages changed too, and a second scheme ticked.
        Child<QRadioButton>(d, "highRadioButton")->click();
        Child<QCheckBox>(d, "checkBoxHideMini")->click();
        Child<QLineEdit>(d, "rtmpUrlLineEdit")->setText(QStringLiteral("rtmp://127.0.0.1:19350/live/k-refused"));
        ChooseInNextChooser(folder);
        Child<QPushButton>(d, "changeDirButton")->click();
        EXPECT_EQ(d->GetChosenVideoPath(), folder);
        d->ToggleMarkSelection(1);
        WhenModal([&](QWidget* m) {
            auto* tip = qobject_cast<HotkeyFailedDialog*>(m);
            ASSERT_NE(tip, nullptr);
            ++tips;
            EXPECT_EQ(tip->label_2->text(), QString::fromUtf8("快捷键设置失败，请重新设置"));
            EXPECT_EQ(tip->ensureButton->text(), QString::fromUtf8("重新设置"));
            EXPECT_TRUE(d->isVisible());
            // Centred over the settings.
            EXPECT_EQ(tip->frameGeometry().center().x() / 4, d->frameGeometry().center().x() / 4);
            WaitShown(tip);
            SaveScreen(tip, QStringLiteral("settings_hotkey_failed_tip"));
            tip->ensureButton->click();
        });
        Child<QPushButton>(d, "saveButtonHotkey")->click();
        EXPECT_EQ(tips, 1);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->GetHotkeyStart(), QStringLiteral("Ctrl+B"));
        EXPECT_EQ(d->GetEditHotkeyStart(), QStringLiteral("Ctrl+E"));
        EXPECT_EQ(Child<QLabel>(d, "hotkeyStEdLabel")->text(), QStringLiteral("Ctrl+E"));
        // Ctrl+B is ours again, Ctrl+E still the whiteboard's.
        EXPECT_FALSE(other.IsFree(XK_b, XCB_MOD_MASK_CONTROL));
        EXPECT_FALSE(other.IsFree(XK_e, XCB_MOD_MASK_CONTROL));
        // The ticked schemes went to the record area with the save.
        EXPECT_EQ(Area()->GetSelectedMarks().size(), 2u);
        // Quality, bar, folder and address are applied and stored.
        EXPECT_EQ(m_window->GetQualityName(), QStringLiteral("highQuality"));
        EXPECT_TRUE(m_window->IsHideMiniWidget());
        EXPECT_EQ(m_window->GetDefaultVideoPath(), folder);
        EXPECT_EQ(m_window->GetStreamingAddress(), QByteArray("rtmp://127.0.0.1:19350/live/k-refused"));
        QString stored;
        EXPECT_TRUE(UserInfoJson::Instance().ReadJson(QStringLiteral("defaultVideoPath"), &stored));
        EXPECT_EQ(stored, folder);
        std::string address;
        EXPECT_TRUE(RtmpInfoJson::Instance().ReadRtmpInfo("streamingAddress", &address));
        EXPECT_EQ(address, "rtmp://127.0.0.1:19350/live/k-refused");
        // Cancel: the record area's placements are those of the opening.
        Child<QPushButton>(d, "cancelButtonHotkey")->click();
    });
    EXPECT_EQ(tips, 1);
    const std::vector<UsrSettingInfo> after = Area()->GetSelectedMarks();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].id, "7");
    EXPECT_EQ(after[0].markPos, "topRight");
    EXPECT_TRUE(Dialog()->GetMarkAt(0).isSelected);
    EXPECT_FALSE(Dialog()->GetMarkAt(1).isSelected);
    // Only the overlays' placement reports went out (at the take-in and when
    // the ticks were laid out), all with the previous key.
    DrainCurl();
    const std::vector<nettest::Recorded> saves = Saves();
    EXPECT_FALSE(saves.empty());
    for (const nettest::Recorded& save : saves) EXPECT_EQ(Field(save, "hotkeyStart"), "Ctrl+B");
    // The address never reaches the log in the clear.
    for (const std::string& line : soundtest::LoggedLines()) {
        EXPECT_EQ(line.find("k-refused"), std::string::npos) << line;
    }
}

TEST_F(Session, SavingSendsTheRecordOnlyWhenEveryHotKeyWasTaken) {
    ScriptUsrSettings(R"("soundModel":1,"needTip":1,"useHighlight":1,"lightColor":3,"lightTrans":50,)"
                      R"("settingInfo":[{"id":"7","markPos":"bottomRight","markDisW":"12","markDisH":"34","markWidth":"120","markHeight":"40"}])");
    StartSession();
    // The overlay's report at the take-in holds the placement as laid out.
    DrainCurl();
    ASSERT_EQ(Saves().size(), 1u);
    const std::string placed = Field(Saves()[0], "settingInfo");
    EXPECT_EQ(placed.rfind(R"([{"id":"7","markPos":"bottomRight",)", 0), 0u) << placed;
    WithSettings([&](SetDialog* d) {
        // Highlight: green at 80, off.
        d->findChild<QButtonGroup*>(QStringLiteral("colorGroup"))->button(13)->click();
        Child<QSlider>(d, "horizontalSlider")->setValue(80);
        Child<QRadioButton>(d, "highlightRadioButton")->click();
        // Whiteboard Alt+Q; start/stop stays Ctrl+B.
        Child<QTabWidget>(d, "tabWidget")->setCurrentIndex(3);
        Child<QRadioButton>(d, "WhiteBoardRadioButton")->click();
        Child<QCheckBox>(d, "checkBoxAlt")->click();
        Child<QCheckBox>(d, "checkBoxCtrl")->click();
        auto* keys = Child<QComboBox>(d, "comboBox");
        keys->setCurrentIndex(keys->findText(QStringLiteral("  Q")));
        ASSERT_EQ(d->GetEditHotkeyWhiteBoard(), QStringLiteral("Alt+Q"));
        Child<QPushButton>(d, "saveButtonMouseset")->click();
        EXPECT_FALSE(d->isVisible());
    });
    // The ticks laid out again (one report), then the record.
    ASSERT_TRUE(WaitFor([&] { return Saves().size() >= 3; }, 30000));
    DrainCurl();
    const std::vector<nettest::Recorded> saves = Saves();
    ASSERT_EQ(saves.size(), 3u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"userId", settingstest::kUserId},
        {"soundModel", "1"},
        {"needTip", "1"},
        {"useHighlight", "0"},
        {"lightColor", "2"},
        {"lightTrans", "80"},
        {"hotkeyStart", "Ctrl+B"},
        {"hotkeyWhiteBoard", "Alt+Q"},
        {"hotkeyCamera", "Ctrl+N"},
        {"settingInfo", placed},
        {"version", "1.0.0"},
        {"appName", "kelvo"},
    };
    EXPECT_EQ(saves[2].fields, expected);
    EXPECT_EQ(Field(saves[1], "hotkeyWhiteBoard"), "Ctrl+E");
    SetDialog* d = Dialog();
    EXPECT_FALSE(d->GetUseHighlight());
    EXPECT_EQ(d->GetLightColor(), 2);
    EXPECT_EQ(d->GetHotkeyWhiteBoard(), QStringLiteral("Alt+Q"));
    // Alt+Q is registered now, Ctrl+E is free again.
    OtherXClient other;
    EXPECT_FALSE(other.IsFree(XK_q, XCB_MOD_MASK_1));
    EXPECT_TRUE(other.IsFree(XK_e, XCB_MOD_MASK_CONTROL));
}

// Another program holds Ctrl+B when the session starts: the reset tip lists
// it, and "前往设置" opens the hot-key page.
TEST_F(Session, AKeyHeldByAnotherClientIsListedAfterLogin) {
    ScriptUsrSettings("");
    OtherXClient other;
    ASSERT_TRUE(other.Ok());
    ASSERT_TRUE(other.Grab(XK_b, XCB_MOD_MASK_CONTROL));
    other.Sync();
    QString text;
    int tips = 0;
    WhenModal([&](QWidget* modal) {
        auto* tip = qobject_cast<HotkeyResetDialog*>(modal);
        ASSERT_NE(tip, nullptr);
        ++tips;
        text = tip->tipText();
        EXPECT_EQ(tip->label_3->text(), QString::fromUtf8("检测到你的快捷键被其他程序注册"));
        EXPECT_EQ(tip->size(), QSize(430, 158));
        WaitShown(tip);
        SaveScreen(tip, QStringLiteral("settings_hotkey_reset_tip"));
        tip->CancelButton->click();
    });
    StartSession();
    other.Ungrab(XK_b, XCB_MOD_MASK_CONTROL);
    EXPECT_EQ(tips, 1);
    EXPECT_EQ(text, QStringLiteral("\"Ctrl+B\""));
}

TEST_F(Session, TheFolderChooserTestsWritingAndTouchesNoOtherFile) {
    ScriptUsrSettings("");
    StartSession();
    const QString kept = TestTmpDir() + QStringLiteral("/with-test-file");
    QDir(kept).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(kept));
    {
        QFile existing(kept + QStringLiteral("/test.txt"));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("keep me");
    }
    WithSettings([&](SetDialog* d) {
        const QString opening = d->GetChosenVideoPath();
        auto* field = Child<QLineEdit>(d, "videosLineEdit");
        ChooseInNextChooser(kept);
        Child<QPushButton>(d, "changeDirButton")->click();
        EXPECT_EQ(d->GetChosenVideoPath(), kept);
        EXPECT_EQ(field->text(), kept);
        EXPECT_EQ(field->toolTip(), kept);
        EXPECT_EQ(QDir(kept).entryList(QDir::Files), QStringList{QStringLiteral("test.txt")});
        QFile existing(kept + QStringLiteral("/test.txt"));
        ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
        EXPECT_EQ(existing.readAll(), QByteArray("keep me"));

        // Root writes anywhere on disk; /proc refuses it too.
        const QString refused = QStringLiteral("/proc/sys");
        ASSERT_FALSE(SetDialog::IsFolderWritable(refused));
        int errors = 0;
        ChooseInNextChooser(refused);
        WhenShown(GetChangeDirErrorDialog(d), [&errors, d]() {
            ChangeDirErrorDialog* tip = GetChangeDirErrorDialog(d);
            ++errors;
            SaveScreen(tip, QStringLiteral("settings_folder_refused_tip"));
            tip->close();
        });
        Child<QPushButton>(d, "changeDirButton")->click();
        EXPECT_EQ(errors, 1);
        EXPECT_EQ(d->GetChosenVideoPath(), kept);
        EXPECT_EQ(field->text(), kept);
        // A cancelled chooser changes nothing.
        WhenModal([](QWidget* m) { qobject_cast<QDialog*>(m)->reject(); });
        Child<QPushButton>(d, "changeDirButton")->click();
        EXPECT_EQ(d->GetChosenVideoPath(), kept);
        Child<QPushButton>(d, "cancelButtonOutput")->click();
        // Closing drops the choice.
        EXPECT_EQ(m_window->GetDefaultVideoPath(), opening);
    });
}

// After a save, a second session finds the same folder, quality, bar and
// address in the stores and the platform's record in its pages.
TEST_F(Session, ASecondSessionShowsWhatWasSaved) {
    ScriptUsrSettings("");
    StartSession();
    const QString folder = TestTmpDir() + QStringLiteral("/round-trip-videos");
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString address = QStringLiteral("rtmp://127.0.0.1:19350/live/round-trip-key");
    WithSettings([&](SetDialog* d) {
        ChooseInNextChooser(folder);
        Child<QPushButton>(d, "changeDirButton")->click();
        Child<QRadioButton>(d, "highRadioButton")->click();
        EXPECT_FALSE(Child<QCheckBox>(d, "checkBoxHideMini")->isChecked());
        Child<QCheckBox>(d, "checkBoxHideMini")->click();
        EXPECT_TRUE(Child<QCheckBox>(d, "checkBoxHideMini")->isChecked());
        Child<QLineEdit>(d, "rtmpUrlLineEdit")->setText(address);
        d->findChild<QButtonGroup*>(QStringLiteral("colorGroup"))->button(12)->click();
        Child<QSlider>(d, "horizontalSlider")->setValue(30);
        SetStartKey(d, "F6");
        Child<QCheckBox>(d, "checkBoxShift")->click();
        ASSERT_EQ(d->GetEditHotkeyStart(), QStringLiteral("Ctrl+Shift+F6"));
        d->ToggleMarkSelection(1);
        Child<QPushButton>(d, "saveButtonRtmp")->click();
    });
    // The record is the last save (after the overlay's report).
    ASSERT_TRUE(WaitFor([&] { return Saves().size() >= 3; }, 30000));
    DrainCurl();
    const nettest::Recorded save = Saves().back();
    EXPECT_EQ(Field(save, "hotkeyStart"), "Ctrl+Shift+F6");
    EXPECT_TRUE(m_window->IsHideMiniWidget());
    bool storedHide = false;
    EXPECT_TRUE(UserInfoJson::Instance().ReadJson(QStringLiteral("hideMiniWidget"), &storedHide));
    EXPECT_TRUE(storedHide);
    EndSession();
    // On disk, for the next start of the program.
    const auto onDisk = [](const char* name) {
        QFile file(GetDataDirRuleB() + QLatin1Char('/') + QLatin1String(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        rapidjson::Document doc;
        doc.Parse(file.readAll().toStdString().c_str());
        EXPECT_TRUE(doc.IsObject()) << name;
        return doc;
    };
    const rapidjson::Document user = onDisk("UserInfo.json");
    ASSERT_TRUE(user.IsObject());
    EXPECT_EQ(std::string(user["defaultVideoPath"].GetString()), folder.toStdString());
    EXPECT_EQ(std::string(user["recordQuality"].GetString()), "highQuality");
    EXPECT_TRUE(user["hideMiniWidget"].IsBool() && user["hideMiniWidget"].GetBool());
    // The address with its stream key is stored protected, never as typed.
    const rapidjson::Document rtmp = onDisk("RtmpInfo.json");
    ASSERT_TRUE(rtmp.IsObject());
    EXPECT_TRUE(IsProtectedSecret(rtmp["streamingAddress"].GetString()));
    QFile rtmpFile(GetDataDirRuleB() + QStringLiteral("/RtmpInfo.json"));
    ASSERT_TRUE(rtmpFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(rtmpFile.readAll().indexOf("round-trip-key"), -1);

    // The platform answers the next login with the record it was sent.
    std::string members;
    for (const auto& field : save.fields) {
        if (field.first == "userId" || field.first == "version" || field.first == "appName") continue;
        const bool number = field.first != "settingInfo" && field.first.rfind("hotkey", 0) != 0;
        if (!members.empty()) members += ",";
        members += "\"" + field.first + "\":";
        if (field.first == "settingInfo" || number) {
            members += field.second;
        } else {
            members += "\"" + field.second + "\"";
        }
    }
    settingstest::ResetPeers();
    settingstest::ScriptMarkList(kScheme);
    ScriptUsrSettings(members);
    StartSession();
    EXPECT_EQ(m_window->GetDefaultVideoPath(), folder);
    EXPECT_EQ(m_window->GetQualityName(), QStringLiteral("highQuality"));
    EXPECT_TRUE(m_window->IsHideMiniWidget());
    EXPECT_EQ(m_window->GetStreamingAddress(), address.toUtf8());
    EXPECT_EQ(m_window->ui->recordQualityLabel->text(), QString::fromUtf8("高清"));
    WithSettings([&](SetDialog* d) {
        EXPECT_EQ(Child<QLineEdit>(d, "videosLineEdit")->toolTip(), folder);
        EXPECT_TRUE(Child<QRadioButton>(d, "highRadioButton")->isChecked());
        EXPECT_TRUE(Child<QCheckBox>(d, "checkBoxHideMini")->isChecked());
        EXPECT_EQ(Child<QLineEdit>(d, "rtmpUrlLineEdit")->text(), address);
        EXPECT_TRUE(Child<QRadioButton>(d, "highlightRadioButton")->isChecked());
        EXPECT_EQ(Child<QLabel>(d, "checkLabel")->pos(), QPoint(34, 0));
        EXPECT_EQ(Child<QSlider>(d, "horizontalSlider")->value(), 30);
        EXPECT_EQ(Child<QLabel>(d, "hotkeyStEdLabel")->text(), QStringLiteral("Ctrl+Shift+F6"));
        EXPECT_TRUE(Child<QCheckBox>(d, "checkBoxCtrl")->isChecked());
        EXPECT_TRUE(Child<QCheckBox>(d, "checkBoxShift")->isChecked());
        EXPECT_TRUE(d->GetMarkAt(1).isSelected);
        WaitShown(d);
        const char* pages[] = {"watermark", "output", "mouse", "hotkey", "floatbar", "stream"};
        for (int page = 0; page < 6; ++page) {
            d->SetCurrentTab(page);
            Settle();
            SaveScreen(d, QStringLiteral("settings_round_trip_%1_%2").arg(page).arg(QLatin1String(pages[page])));
        }
        Child<QPushButton>(d, "closeButton")->click();
    });
    OtherXClient other;
    EXPECT_FALSE(other.IsFree(XK_F6, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
}

}  // namespace
