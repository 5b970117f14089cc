// The platform address dialog: how a typed address is normalised and
// screened, the https-then-http check against the local platform reaching
// the store, the platform settings and the login dialog, the failure display,
// and the list of remembered platforms.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <functional>
#include <memory>

#include "app/core/IniStores.h"
#include "app/core/UserInfoJson.h"
#include "app/platform/LoginDialog.h"
#include "app/platform/PlatformDialog.h"
#include "platform/text/GbkCodec.h"
#include "tests/login/LoginTestEnv.h"

namespace {

using logintest::U;

std::string G(const char* utf8) {
    return plat::Utf8ToGbk(utf8);
}

template <typename T>
T* Find(QWidget* dialog, const char* name) {
    T* widget = dialog->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

std::vector<UrlInfoButton*> Entries(PlatformDialog* dialog) {
    std::vector<UrlInfoButton*> shown;
    for (UrlInfoButton* entry : dialog->findChildren<UrlInfoButton*>()) {
        if (entry->isVisibleTo(dialog)) shown.push_back(entry);
    }
    return shown;
}

// Opens the platform dialog of login from its settings icon and runs step on
// it once it is on screen; returns when the dialog has closed.
void RunPlatformDialog(LoginDialog* login, const std::function<void(PlatformDialog*)>& step) {
    // The step runs once the dialog is up and active: the focus it takes on
    // activation (which clears its error) is then behind it.
    bool ran = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* platform = qobject_cast<PlatformDialog*>(QApplication::activeModalWidget());
        if (ran || !platform || QApplication::activeWindow() != platform) return;
        ran = true;
        poll.stop();
        step(platform);
    });
    poll.start(10);
    QTimer guard;  // never leave a test hanging in the modal loop
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) modal->reject();
    });
    guard.start(40000);
    Find<QPushButton>(login, "setIconButton")->click();
    EXPECT_TRUE(ran);
}

TEST(PlatformAddress, NormalisedAndScreenedBeforeUse) {
    struct Case {
        const char* typed;
        const char* checked;
        bool usable;
    };
    const Case cases[] = {
        {"school.example.cn", "https://school.example.cn/", true},
        {"school.example.cn/", "https://school.example.cn/", true},
        {"http://a.cn", "http://a.cn/", true},
        {"https://a.cn/lumo/", "https://a.cn/lumo/", true},
        {"127.0.0.1:8080", "https://127.0.0.1:8080/", true},
        {"HTTP://a.cn", "https://HTTP://a.cn/", false},  // case-sensitive scheme test
        {"   ", "https://   /", false},
        {"https://a.cn/?x=1", "https://a.cn/?x=1/", false},
        {"https://a.cn/#top", "https://a.cn/#top/", false},
        {"https://user@a.cn", "https://user@a.cn/", false},
        {"https://a.cn:99999", "https://a.cn:99999/", false},
        {"ftp://a.cn", "https://ftp://a.cn/", false},
        {"a.cn/p q", "https://a.cn/p q/", false},
        {"https://a.cn/%zz", "https://a.cn/%zz/", false},
    };
    for (const Case& c : cases) {
        const QString checked = NormalisePlatformAddress(U(c.typed));
        EXPECT_EQ(checked, U(c.checked)) << c.typed;
        EXPECT_EQ(IsUsablePlatformAddress(checked), c.usable) << c.typed;
    }
}

class PlatformDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserInfoJson::Instance().WriteLoginJson("", "", false, logintest::HttpBase("start/"), "kelvo", G("起始"));
        login = std::make_unique<LoginDialog>();
        login->show();
    }

    std::unique_ptr<LoginDialog> login;
};

TEST_F(PlatformDialogTest, AddressWithoutSchemeFallsBackToHttpAndReachesStoreAndLoginDialog) {
    ASSERT_TRUE(logintest::ResetServer());
    ASSERT_TRUE(logintest::AddReply({"/p2/ws/xfLumora/checkUrl", 200,
                                     R"({"code":"10000","message":"ok","appName":"kelvo","displayName":"第二学校"})"}));
    const QString typed = QStringLiteral("127.0.0.1:%1/p2").arg(logintest::HttpPort());
    const std::string expected = "http://127.0.0.1:" + std::to_string(logintest::HttpPort()) + "/p2/";
    bool stayedOpen = false;
    RunPlatformDialog(login.get(), [&](PlatformDialog* platform) {
        EXPECT_EQ(login->findChild<QWidget*>(QStringLiteral("maskWidget"))->width(), 400);
        Find<QTextEdit>(platform, "urlEdit")->setPlainText(typed);
        Find<QPushButton>(platform, "ensureButton")->click();
        EXPECT_TRUE(Find<QLabel>(platform, "loadTextLabel")->isVisible());
        // Close and cancel are ignored while the check runs.
        Find<QPushButton>(platform, "cancelButton")->click();
        Find<QPushButton>(platform, "CloseButton")->click();
        QTest::keyClick(platform, Qt::Key_Escape);
        stayedOpen = platform->isVisible();
    });
    EXPECT_TRUE(stayedOpen);

    EXPECT_EQ(NetIni::Instance().GetAddress(), expected);
    EXPECT_EQ(NetIni::Instance().GetName(), "kelvo");
    EXPECT_EQ(NetIni::Instance().GetDisplayName(), G("第二学校"));
    QString account;
    QString password;
    bool remember = false;
    std::string url;
    std::string name;
    std::string display;
    std::vector<PlatformEntry> platforms;
    UserInfoJson::Instance().ReadLoginMsg(&account, &password, &remember, &url, &name, &display, &platforms);
    EXPECT_EQ(url, expected);
    EXPECT_EQ(display, G("第二学校"));
    EXPECT_EQ(Find<QPushButton>(login.get(), "platformNameButton")->text(), U("第二学校"));
    EXPECT_EQ(login->findChild<QWidget*>(QStringLiteral("maskWidget"))->width(), 0);
    const std::vector<logintest::Seen> seen = logintest::Requests();
    ASSERT_EQ(seen.size(), 1u);  // the https attempt never got past the handshake
    EXPECT_EQ(seen[0].path, "/p2/ws/xfLumora/checkUrl");
}

TEST_F(PlatformDialogTest, FailedOrRefusedCheckShowsTheErrorAndStoresNothing) {
    ASSERT_TRUE(logintest::ResetServer());
    ASSERT_TRUE(logintest::AddReply(
        {"/bad/ws/xfLumora/checkUrl", 200, R"({"code":"20000","message":"no platform"})", 300}));
    const std::string addressBefore = NetIni::Instance().GetAddress();
    RunPlatformDialog(login.get(), [&](PlatformDialog* platform) {
        QTextEdit* edit = Find<QTextEdit>(platform, "urlEdit");
        QLabel* error = Find<QLabel>(platform, "errTextLabel");
        edit->setPlainText(QStringLiteral("http://127.0.0.1:%1/bad").arg(logintest::HttpPort()));
        Find<QPushButton>(platform, "ensureButton")->click();
        ASSERT_TRUE(logintest::WaitUntil([error] { return error->isVisible(); }));
        EXPECT_EQ(error->text(), U("无法连接服务器或网址错误"));
        EXPECT_NE(edit->styleSheet().indexOf(QLatin1String("rgb(245, 35, 45)")), -1);
        EXPECT_FALSE(Find<QLabel>(platform, "loadLabel")->isVisible());
        logintest::SaveScreenshot(platform, "platform_error");

        // Focus back in the field clears the error.
        QFocusEvent focusIn(QEvent::FocusIn);
        QApplication::sendEvent(edit, &focusIn);
        EXPECT_FALSE(error->isVisible());

        // An address that is no plain http(s) address is refused unsent.
        edit->setPlainText(QStringLiteral("http://127.0.0.1:%1/q?b=c").arg(logintest::HttpPort()));
        Find<QPushButton>(platform, "ensureButton")->click();
        ASSERT_TRUE(logintest::WaitUntil([error] { return error->isVisible(); }));
        EXPECT_TRUE(platform->isVisible());
        Find<QPushButton>(platform, "cancelButton")->click();
    });
    const std::vector<logintest::Seen> seen = logintest::Requests();
    ASSERT_EQ(seen.size(), 1u);  // http: no second attempt; the refused address: none
    EXPECT_EQ(seen[0].path, "/bad/ws/xfLumora/checkUrl");
    EXPECT_EQ(NetIni::Instance().GetAddress(), addressBefore);
    EXPECT_EQ(login->findChild<QWidget*>(QStringLiteral("maskWidget"))->width(), 0);
}

TEST_F(PlatformDialogTest, RememberedPlatformsAreListedAndPicked) {
    PlatformDialog dialog;
    dialog.SetUrlInfo("", {}, true);
    std::vector<UrlInfoButton*> entries = Entries(&dialog);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(entries[0]->isEnabled());
    EXPECT_EQ(entries[0]->findChild<QLabel*>(QStringLiteral("nameLabel"))->text(), U("暂无"));

    const std::string longAddress = "https://a-very-long-host-name.of-some-institution.example.edu.cn/lumora/app/";
    dialog.SetUrlInfo("https://one.example/",
                      {{"https://one.example/", "kelvo", G("一中")}, {longAddress, "kelvo", G("二中")}}, true);
    dialog.show();
    entries = Entries(&dialog);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]->size(), QSize(360, 60));
    EXPECT_EQ(entries[1]->size(), QSize(360, 78));  // two lines for the long address
    QTextEdit* edit = Find<QTextEdit>(&dialog, "urlEdit");
    EXPECT_EQ(Find<QLabel>(&dialog, "label_2")->isVisible(), true);

    entries[1]->click();
    EXPECT_EQ(edit->toPlainText(), QString::fromStdString(longAddress));
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_TRUE(entries[1]->findChild<QLabel*>(QStringLiteral("selectedIcon"))->isVisible());
    entries[0]->click();
    EXPECT_FALSE(entries[1]->findChild<QLabel*>(QStringLiteral("selectedIcon"))->isVisible());
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("https://one.example/"));
    logintest::SaveScreenshot(&dialog, "platform_list");
    entries[0]->click();  // the selected entry again: editable again, address kept
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("https://one.example/"));
}

TEST_F(PlatformDialogTest, FieldGrowsForALongAddressAndEnablesConfirmOnlyWithText) {
    PlatformDialog dialog;
    dialog.SetUrlInfo("", {}, false);
    dialog.show();
    QTextEdit* edit = Find<QTextEdit>(&dialog, "urlEdit");
    QPushButton* ensure = Find<QPushButton>(&dialog, "ensureButton");
    edit->clear();
    EXPECT_FALSE(ensure->isEnabled());
    edit->setPlainText(QStringLiteral("  "));
    EXPECT_TRUE(ensure->isEnabled());
    edit->setPlainText(QStringLiteral("https://a-very-long-host-name.of-some-institution.example.edu.cn/lumora/"));
    EXPECT_EQ(edit->height(), 56);
    EXPECT_NE(edit->styleSheet().indexOf(QLatin1String("padding-top:8px")), -1);
    edit->setPlainText(QStringLiteral("https://short.cn/"));
    EXPECT_EQ(edit->height(), 32);
    EXPECT_NE(edit->styleSheet().indexOf(QLatin1String("padding-top:0px")), -1);
    EXPECT_FALSE(Find<QWidget>(&dialog, "scrollArea_2")->isVisible());
}

}  // namespace
