// The updater window built from our skin on the test display: the notes of
// one to six pieces, the mandatory update, fitting long lines, the views the
// update run switches to (also from a worker thread), the ways out, the
// start of the recording program, and screenshots of the views.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>
#include <QWindow>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "platform/text/GbkCodec.h"
#include "tests/oss/LocalStore.h"
#include "tests/oss/UpdateSigning.h"
#include "app/core/FolderHelpers.h"
#include "updater/UpdateInfo.h"
#include "updater/UpdateMain.h"
#include "updater/UploadUpdate.h"
#include "updater/ui/GlobalManager.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

namespace {

namespace fs = std::filesystem;

// Builds real updater windows with CreateUpdateWindow and checks them through their named
// controls. The suite setup prepares what the windows read: the data folder, the signed update
// information, the public key and the skin loaded by GlobalManager::Startup. Each test then gets
// its own window, whose exit callback counts calls instead of ending the process. The information
// file and the loaded skin are shared by the whole suite, so a test that removes or replaces one
// puts it back. Changes made by a worker thread or another process are awaited with WaitFor.
bool WaitFor(const std::function<bool()>& condition, int ms = 20000) {
    return testsupport::WaitFor(condition, ms, 10);
}

std::wstring U(const std::string& utf8) {
    return plat::Utf8ToWide(utf8);
}

class UpdateWindow : public ::testing::Test {
protected:
    // The order matters: the application object comes before any window or skin, and XDG_DATA_HOME
    // is set before a window looks for its information.
    static void SetUpTestSuite() {
        testsupport::TestApp();
        const fs::path data = oss_test::FreshDir("data");
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        // The update information the windows show unless a test gives its own.
        fs::create_directories(data / "Zentro" / "Lumora" / "update");
        const fs::path info = data / "Zentro" / "Lumora" / "update" / "lumora_update_info.ini";
        oss_test::WriteFile(info,
                            plat::Utf8ToGbk("[files]\nLumora=2\n[update_content]\n"
                                            "content=修复了长时间录制后声音与画面不同步的问题&"
                                            "白板新增直线、箭头和荧光笔工具&上传失败时可以断点续传&"
                                            "摄像头窗口支持圆形和方形两种样式，录制时可随意拖动到屏幕任意位置而不会遮挡课件内容&"
                                            "优化启动速度\n"));
        // Signed, with the key beside this program, as installed.
        const oss_test::SigningKey key = oss_test::MakeSigningKey();
        // Signs the bytes read back from disk, which are the GBK text and not the UTF-8 literal
        // above. The file must therefore be complete before this line, and a later change to it
        // needs a new signature.
        oss_test::WriteFile(info.string() + ".sig", oss_test::SignEd25519(key, oss_test::ReadFile(info)));
        oss_test::InstallPublicKey(key, plat::WideToUtf8(GetAppDirectory()));
        // LUMORA_BIN_DIR must be set for this test program; building a std::string from a null
        // pointer is undefined.
        const std::string themes = std::string(std::getenv("LUMORA_BIN_DIR")) + "/themes/default";
        ASSERT_TRUE(ui::GlobalManager::Startup(QString::fromStdString(themes)));
    }

    // The key was written beside the test program, outside the test folders, so it has to be
    // removed by hand.
    static void TearDownTestSuite() { fs::remove(plat::WideToUtf8(GetAppDirectory()) + "update_key.pem"); }

    void SetUp() override {
        // The address has its own '#' and query on purpose; RecorderGetsWordHashAndSubCommand
        // expects it to reach the recorder unchanged.
        m_window = CreateUpdateWindow(L"lumora://open?userId=5#x", [this] { ++m_exits; });
        ASSERT_TRUE(m_window);
        ASSERT_TRUE(QTest_WaitExposed());
    }

    // windowHandle() is null until the native window exists, so it is tested before isExposed().
    // Tests that check visibility or take screenshots depend on the window being on the display.
    bool QTest_WaitExposed() {
        return WaitFor([this] { return m_window->isVisible() && m_window->windowHandle() &&
                                       m_window->windowHandle()->isExposed(); });
    }

    template <typename T>
    T* Find(const char* name) {
        return m_window->FindControl<T>(QString::fromLatin1(name));
    }

    QString Label(int i) {
        // The temporary byte array lives until the end of the full expression, so the pointer
        // stays valid while Find uses it.
        return Find<ui::Label>(QString("label%1").arg(i).toLatin1().constData())->GetText();
    }

    void Shot(const std::string& name) {
        // Lets pending layout and paint events run first, so that the picture shows the view just
        // switched to.
        QApplication::processEvents();
        const fs::path file = oss_test::TestRoot() / (name + ".png");
        ASSERT_TRUE(m_window->grab().save(QString::fromStdString(file.string())));
        std::printf("screenshot: %s\n", file.c_str());
    }

    std::shared_ptr<UploadUpdate> m_window;
    // Exit callbacks so far. It starts at 0 for each test, since gtest builds a new fixture each
    // time.
    int m_exits = 0;
};


TEST_F(UpdateWindow, NotesViewAtStart) {
    EXPECT_EQ(m_window->windowTitle(), QStringLiteral("星帆录制更新工具"));
    EXPECT_TRUE(Find<ui::Box>("first_box")->isVisible());
    EXPECT_FALSE(Find<ui::Box>("second_box")->isVisible());
    EXPECT_FALSE(Find<ui::Box>("thirdAndFourBox")->isVisible());
    EXPECT_TRUE(Find<ui::Button>("btn_refuse")->isVisible());
    EXPECT_EQ(Label(1), QStringLiteral("修复了长时间录制后声音与画面不同步的问题"));
    // The fourth line is too wide: shortened, its whole text in the tooltip.
    const QString fourth = QString::fromStdWString(U("摄像头窗口支持圆形和方形两种样式，录制时可随意拖动到屏幕任意位置而不会遮挡课件内容"));
    EXPECT_TRUE(Label(4).endsWith("..."));
    // 320 is the widest a note line may be, the same limit FittingLongLines uses.
    EXPECT_LE(static_cast<int>(UploadUpdate::MeasureTextWidth(Label(4))), 320);
    EXPECT_EQ(Find<ui::Label>("label4")->toolTip(), fourth);
    EXPECT_EQ(Label(5), QStringLiteral("优化启动速度"));
    Shot("notes_view");
}

// Pieces are separated by '&' and go to label1 onwards; a label without a piece keeps its text. So
// "a&b" leaves label3 to label5 alone, the sixth and seventh pieces of "a&b&c&d&e&f&g" are
// dropped, and "&&" is three empty pieces that clear three labels. "no find" is shown like any
// other text.
TEST_F(UpdateWindow, NotesPiecesFillTheLabels) {
    struct Case {
        const char* content;
        std::vector<const char*> labels;  // label1..label5; null where unchanged
    };
    const Case cases[] = {
        {"one line", {"one line", nullptr, nullptr, nullptr, nullptr}},
        {"no find", {"no find", nullptr, nullptr, nullptr, nullptr}},
        {"a&b", {"a", "b", nullptr, nullptr, nullptr}},
        {"a&b&c", {"a", "b", "c", nullptr, nullptr}},
        {"a&b&c&d&e", {"a", "b", "c", "d", "e"}},
        {"a&b&c&d&e&f&g", {"a", "b", "c", "d", "e"}},
        {"&&", {"", "", "", nullptr, nullptr}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        // A new window for each case, because labels filled by the previous case would otherwise
        // count as the unchanged text of this one.
        auto window = CreateUpdateWindow(L"", [] {});
        ASSERT_TRUE(window);
        // Takes an index from 0, while the control names count from label1.
        auto label = [&](int i) { return window->FindControl<ui::Label>(QString("label%1").arg(i + 1)); };
        QString before[5];
        // Taken before ShowNotes, as the reference for the labels the case leaves alone.
        for (int i = 0; i < 5; ++i) before[i] = label(i)->GetText();
        UpdateInfo info;
        info.content = U(c.content);
        window->ShowNotes(info);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(label(i)->GetText(), c.labels[i] ? QString::fromUtf8(c.labels[i]) : before[i]) << i;
            if (c.labels[i]) {
                EXPECT_EQ(label(i)->toolTip(), QString::fromUtf8(c.labels[i]));
            }
        }
    }
}

TEST_F(UpdateWindow, MandatoryUpdateHidesRefusal) {
    struct Case {
        const char* force;
        bool mandatory;
    };
    // Only the exact text "1" makes an update mandatory. A leading space, a longer number or a
    // word such as "yes" leaves the refusal button in place.
    for (const Case& c : {Case{"1", true}, Case{" 1", false}, Case{"yes", false}, Case{"no find", false},
                          Case{"11", false}}) {
        SCOPED_TRACE(c.force);
        auto window = CreateUpdateWindow(L"", [] {});
        ASSERT_TRUE(window);
        UpdateInfo info;
        info.content = L"x";
        info.forceUpdate = U(c.force);
        window->ShowNotes(info);
        // The new padding reaches the button's geometry only when the layout has run, so events
        // are processed before the position is read.
        QApplication::processEvents();
        auto* update = window->FindControl<ui::Button>("btn_update");
        EXPECT_EQ(window->FindControl<ui::Button>("btn_refuse")->isVisible(), !c.mandatory);
        // Without the refusal button beside it, the update button moves from 40 to 105 pixels.
        // Both the padding and the resulting position are checked, since one could change without
        // the other.
        EXPECT_EQ(update->Padding().left(), c.mandatory ? 105 : 40);
        EXPECT_EQ(update->geometry().x(), c.mandatory ? 105 : 40);  // inside its row
        if (c.mandatory) {
            window->grab().save(QString::fromStdString((oss_test::TestRoot() / "notes_mandatory.png").string()));
        }
    }
}

TEST_F(UpdateWindow, FittingLongLines) {
    const QString shortText = QStringLiteral("优化启动速度");
    EXPECT_EQ(UploadUpdate::FitLabelText(shortText), shortText);
    // The cast drops the fraction, so a width just above 320 counts as 320 here.
    auto width = [](const QString& t) { return static_cast<int>(UploadUpdate::MeasureTextWidth(t)); };
    // Too wide, yet narrow enough after halving: the first L/2 + 6 units and "...".
    bool halved = false;
    // Text widths depend on the font of the machine, so the length is searched for instead of
    // fixed: the first n whose full text is over 320 and whose cut is not. For n = 60 the cut
    // would be the first 36 letters and three dots.
    for (int n = 20; n < 400 && !halved; ++n) {
        const QString text(n, 'a');
        const QString cut = text.left(n / 2 + 6) + "...";
        if (width(text) <= 320 || width(cut) > 320) continue;
        halved = true;
        EXPECT_EQ(UploadUpdate::FitLabelText(text), cut) << n;
    }
    // Without this, a font for which no length qualifies would let the loop pass without testing
    // anything.
    EXPECT_TRUE(halved);
    // Still too wide after halving: halved again from the first cut's length,
    // without measuring again.
    const QString wide(100, QChar(0x5B57));  // 字
    // The first cut of 100 characters: 100 / 2 + 6 = 56, plus the three dots, makes 59.
    const QString first = wide.left(56) + "...";
    // Fatal, because the expectation below holds only if the first cut is still too wide.
    ASSERT_GT(width(first), 320);
    // The second halving counts the dots of the first cut: 59 / 2 + 6 = 35, so 35 characters and
    // new dots remain.
    EXPECT_EQ(UploadUpdate::FitLabelText(wide), wide.left(first.size() / 2 + 6) + "...");
}

TEST_F(UpdateWindow, ViewsOfTheRunAlsoFromAWorker) {
    m_window->ShowProgressView();
    QApplication::processEvents();
    EXPECT_FALSE(Find<ui::Box>("first_box")->isVisible());
    EXPECT_TRUE(Find<ui::Box>("second_box")->isVisible());
    // join() blocks the GUI thread until the worker returns, so SetProgress must not wait for that
    // thread or both would hang. The value may therefore arrive only after join, which is why it
    // is awaited.
    std::thread([this] { m_window->SetProgress(43); }).join();
    EXPECT_TRUE(WaitFor([this] { return Find<ui::Progress>("update_progress")->GetValue() == 43; }));
    EXPECT_EQ(Find<ui::Label>("progress_value")->GetText(), "43%");
    Shot("progress_view");

    std::thread([this] { m_window->ShowFailureView(); }).join();
    EXPECT_TRUE(WaitFor([this] { return Find<ui::Box>("four_box")->isVisible(); }));
    EXPECT_FALSE(Find<ui::Box>("firstAndSecondBox")->isVisible());
    EXPECT_FALSE(Find<ui::Box>("third_box")->isVisible());
    EXPECT_EQ(Find<ui::Label>("fail_text")->GetText(), QStringLiteral("下载升级包失败,请手动安装更新"));
    Shot("failure_view");

    // Follows a failure view in the same window, so it also checks that the failure box is taken
    // away again.
    m_window->ShowSuccessView();
    QApplication::processEvents();
    EXPECT_TRUE(Find<ui::Box>("third_box")->isVisible());
    EXPECT_FALSE(Find<ui::Box>("four_box")->isVisible());
    Shot("success_view");
}

// Without usable update information: no notes and no update button, the
// header and the view say there is no update, and its close button ends.
TEST_F(UpdateWindow, NoUpdateViewOffersOnlyClose) {
    m_window->ShowNoUpdateView();
    QApplication::processEvents();
    EXPECT_TRUE(Find<ui::Box>("none_box")->isVisible());
    EXPECT_FALSE(Find<ui::Box>("firstAndSecondBox")->isVisible());
    EXPECT_FALSE(Find<ui::Box>("thirdAndFourBox")->isVisible());
    EXPECT_FALSE(Find<ui::Button>("btn_update")->isVisible());
    EXPECT_FALSE(Find<ui::Button>("btn_refuse")->isVisible());
    EXPECT_EQ(Find<ui::Label>("header_text")->GetText(), QStringLiteral("当前为最新版本"));
    EXPECT_TRUE(Find<ui::Button>("btn_none_close")->isVisible());
    Shot("no_update_view");
    // The exit count is checked right after Click, so the button must call the callback directly
    // and not through a queued event.
    Find<ui::Button>("btn_none_close")->Click();
    EXPECT_EQ(m_exits, 1);
}

// The callback only counts here, so the window outlives the first exit and one window can try all
// three ways in turn.
TEST_F(UpdateWindow, EveryWayOutCallsTheExitCallback) {
    m_window->close();  // the title bar's close, Alt+F4
    EXPECT_EQ(m_exits, 1);
    EXPECT_TRUE(m_window->isVisible());  // the callback ends the process, not the window
    Find<ui::Button>("btn_cancel")->Click();
    Find<ui::Button>("btn_close")->Click();
    EXPECT_EQ(m_exits, 3);
}

TEST_F(UpdateWindow, RefusalRemovesTheDownloadedInformation) {
    const fs::path info = fs::path(std::getenv("XDG_DATA_HOME")) / "Zentro" / "Lumora" / "update" / "lumora_update_info.ini";
    // Kept so that the file can be put back below; it was written once for the suite, and the
    // tests after this one need it.
    const std::string kept = oss_test::ReadFile(info);
    ASSERT_FALSE(kept.empty());
    Find<ui::Button>("btn_refuse")->Click();
    EXPECT_EQ(m_exits, 1);
    EXPECT_FALSE(fs::exists(info));
    oss_test::WriteFile(info, kept);
}

TEST_F(UpdateWindow, RecorderGetsWordHashAndSubCommand) {
    const fs::path dir = oss_test::FreshDir("recorder");
    const fs::path script = dir / "Lumora";
    const fs::path out = dir / "args";
    // The script stands in for the recorder and puts each argument in brackets, so a split
    // argument would show as two pairs. It writes to a ".part" file and renames it, so that the
    // wait below never sees a half-written file.
    oss_test::WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"" + out.string() +
                                    ".part\"\nmv \"" + out.string() + ".part\" \"" + out.string() + "\"\n");
    fs::permissions(script, fs::perms::owner_all);
    m_window->OpenLumoraExe(plat::Utf8ToWide(script.string()), L"restart");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(out); }));
    // One single argument: the command word, '#', then the whole address given in SetUp with its
    // own '#x'.
    EXPECT_EQ(oss_test::ReadFile(out), "[restart#lumora://open?userId=5#x]");
}

// Only an https address goes to the desktop's opener; anything else is text.
TEST_F(UpdateWindow, ManualInstallOpensOnlyHttpsAddresses) {
    struct Case {
        const char* text;
        bool opened;
    };
    for (const Case& c : {Case{"https://www.example.com/lumora/setup.deb", true}, Case{"https://example.com", true},
                          Case{"http://www.example.com/setup.deb", false}, Case{"file:///etc/passwd", false},
                          Case{"/usr/bin/xterm", false}, Case{"https://example.com/a b", false},
                          Case{"https://", false}, Case{"--help", false}, Case{"no find", false},
                          Case{" https://example.com", false}, Case{"HTTPS://example.com", false}}) {
        EXPECT_EQ(UploadUpdate::IsDownloadAddress(QString::fromUtf8(c.text)), c.opened) << c.text;
    }
}

// Skins that lack a control or hold what the layer does not know give no
// window (the updater then shows its resource box).
TEST_F(UpdateWindow, BrokenSkinsGiveNoWindow) {
    const fs::path themes = fs::path(std::getenv("LUMORA_BIN_DIR")) / "themes" / "default";
    const std::string skin = oss_test::ReadFile(themes / "update" / "update.xml");
    // Replaces the first occurrence only, in a copy of the skin. If the text is absent the case
    // fails here, since an unchanged skin would not test the fault it names.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = skin;
        const size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? s : s.replace(at, from.size(), to);
    };
    struct Case {
        const char* what;
        std::string xml;
    };
    // Each case makes one change to a working skin, so a refused window can be put down to that
    // change. The last one keeps only the first half of the text, which leaves elements unclosed.
    const Case cases[] = {
        {"a control missing", replaced("name=\"btn_refuse\"", "name=\"btn_other\"")},
        {"a control of another kind", replaced("<Label name=\"fail_text\" height=\"26\" font=\"title_16\" textcolor=\"text\" align=\"center\"/>",
                  "<Control name=\"fail_text\" height=\"26\"/>")},
        {"an unknown control", replaced("<Control/>", "<Spacer/>")},
        {"an unknown attribute", replaced("<Control/>", "<Control glow=\"1\"/>")},
        {"a missing picture", replaced("logo.svg", "nowhere.svg")},
        {"no size", replaced("size=\"430,320\"", "")},
        {"not XML", skin.substr(0, skin.size() / 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path copy = oss_test::FreshDir("skin");
        // The whole theme is copied, so pictures and other files are present and only update.xml
        // differs.
        fs::copy(themes, copy, fs::copy_options::recursive);
        oss_test::WriteFile(copy / "update" / "update.xml", c.xml);
        // Startup accepts these skins; the fault comes to light when the window is built from
        // update.xml.
        ASSERT_TRUE(ui::GlobalManager::Startup(QString::fromStdString(copy.string())));
        EXPECT_FALSE(CreateUpdateWindow(L"", [] {}));
    }
    EXPECT_FALSE(ui::GlobalManager::Startup(QString::fromStdString((themes / "absent").string())));
    // The loaded skin is global to the process, so the good one is loaded again for the tests that
    // follow. The window built next shows that the failures came from the changed skins and not
    // from a lasting state.
    ASSERT_TRUE(ui::GlobalManager::Startup(QString::fromStdString(themes.string())));
    EXPECT_TRUE(CreateUpdateWindow(L"", [] {}));
}

}  // namespace
