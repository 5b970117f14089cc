// The update prompt: the version label from the version information, one
// paragraph per notes line in a fresh label of width 410, and the close and
// cancel buttons that only close it. Grabbed as shown (screens/).

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

#include <sys/stat.h>

#include <QFileInfo>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "app/core/FolderHelpers.h"
#include "app/core/UserInfo.h"
#include "platform/text/GbkCodec.h"

#include "app/shell/UpdateDialog.h"
#include "tests/support/Scratch.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

namespace {

class UpdatePrompt : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testsupport::TestApp();
        QApplication::setQuitOnLastWindowClosed(false);
    }
};

TEST_F(UpdatePrompt, VersionAndNotes) {
    struct Case {
        const char* versionInfo;
        const char* label;
    };
    UpdateDialog dialog(nullptr);
    for (const Case& c : {Case{"Lumora&2.1.0&Zentro", "云雀课堂v2.1.0"}, Case{"Lumora", "云雀课堂v"},
                          Case{"&3.0&", "云雀课堂v3.0"}}) {
        dialog.SetUpdateInfo({}, QString::fromUtf8(c.versionInfo));
        EXPECT_EQ(dialog.versionLabel()->text(), QString::fromUtf8(c.label)) << c.versionInfo;
    }
    // No lines: an empty label of width 410 all the same.
    QPointer<QWidget> before = dialog.scrollArea()->widget();
    dialog.SetUpdateInfo({}, QStringLiteral("a&1"));
    EXPECT_TRUE(before.isNull());  // the scroll area dropped the old contents
    auto* empty = qobject_cast<QLabel*>(dialog.scrollArea()->widget());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), QString());
    EXPECT_EQ(empty->width(), 410);

    const QStringList lines = {QString::fromUtf8("修复了长时间录制后声音与画面不同步的问题"),
                               QString::fromUtf8("白板新增直线、箭头和荧光笔工具"),
                               QString::fromUtf8("上传失败时可以断点续传"), QString::fromUtf8("优化启动速度")};
    dialog.SetUpdateInfo(lines, QString::fromUtf8("Lumora&2.1.0&Zentro"));
    auto* notes = qobject_cast<QLabel*>(dialog.scrollArea()->widget());
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->text(), QString::fromUtf8("<p style='margin:9px'>修复了长时间录制后声音与画面不同步的问题</p>"
                                               "<p style='margin:9px'>白板新增直线、箭头和荧光笔工具</p>"
                                               "<p style='margin:9px'>上传失败时可以断点续传</p>"
                                               "<p style='margin:9px'>优化启动速度</p>"));
    EXPECT_EQ(notes->width(), 410);
    EXPECT_TRUE(notes->wordWrap());

    dialog.show();
    ASSERT_TRUE(testsupport::WaitShown(&dialog));
    EXPECT_EQ(dialog.size(), QSize(450, 338));
    const QString screens = testsupport::TestTmpDir() + QStringLiteral("/screens");
    QDir().mkpath(screens);
    EXPECT_TRUE(dialog.grab().save(screens + QStringLiteral("/update_dialog.png")));
}

TEST_F(UpdatePrompt, CloseAndCancelOnlyClose) {
    for (const char* button : {"cancelButton", "CloseButton"}) {
        UpdateDialog dialog(nullptr);
        dialog.show();
        ASSERT_TRUE(testsupport::WaitShown(&dialog));
        dialog.findChild<QPushButton*>(QString::fromLatin1(button))->click();
        EXPECT_FALSE(dialog.isVisible()) << button;
    }
}

// "确定" starts the updater beside the program with "UAC_REGISTER_FLAG", '#'
// and the session's whole command line as its one argument (here a stub in
// the test program's folder stands for the updater).
TEST_F(UpdatePrompt, EnsureHandsTheCommandLineToTheUpdater) {
    const std::string folder = plat::WideToUtf8(GetAppDirectory());
    const std::string stub = folder + "Lumora_update";
    ASSERT_FALSE(QFileInfo::exists(QString::fromStdString(stub))) << "a real updater lies beside the test";
    const std::string out = testsupport::ScratchRoot().string() + "/updater.args";
    std::remove(out.c_str());
    {
        std::ofstream script(stub);
        script << "#!/bin/sh\nprintf '[%s]' \"$@\" > '" << out << ".part'; mv '" << out << ".part' '" << out << "'\n";
    }
    ::chmod(stub.c_str(), 0755);
    CUserInfo::Instance().SetCommandLine(plat::Utf8ToWide("lumora://open?userId=5&realName=张#x"));
    UpdateDialog dialog(nullptr);
    dialog.ensureButton()->click();
    const bool started = testsupport::WaitFor([&] { return QFileInfo::exists(QString::fromStdString(out)); }, 20000);
    std::remove(stub.c_str());
    ASSERT_TRUE(started);
    std::ifstream in(out);
    std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(args, "[UAC_REGISTER_FLAG#lumora://open?userId=5&realName=张#x]");
}

}  // namespace
