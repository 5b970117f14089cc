// The login dialog against the local platform: every refusal and transport
// failure shows its text, a success fills the session and the store and asks
// for the main window, and the remembered login fills the next dialog (the
// password only when it was to be remembered, never in clear, never logged).

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QValidator>

#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "app/core/DataFolder.h"
#include "app/core/DataProtect.h"
#include "app/core/IniStores.h"
#include "app/core/StringHelpers.h"
#include "app/core/UserInfo.h"
#include "app/core/UserInfoJson.h"
#include "app/portal/LoginDialog.h"
#include "app/portal/NetSettings.h"
#include "app/portal/PlatformDialog.h"
#include "tests/login/LoginTestEnv.h"
#include "tests/support/HeldPort.h"

namespace {

using logintest::Find;
using logintest::G;
using logintest::U;

// The query is expected to carry the digest in lower case, while the helper gives it in upper
// case. The cast to unsigned char is needed because tolower is undefined for negative values.
std::string LowerMd5(const std::string& text) {
    std::string digest = Md5HexUpper(text);
    for (char& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return digest;
}

// Opened in binary mode, so the text searched later is byte for byte what the store wrote.
std::string ReadFile(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class LoginDialogTest : public ::testing::Test {
protected:
    // Each test talks to a platform of its own (its own path prefix), made the
    // current platform of the store with no remembered account.
    void UsePlatform(const std::string& prefix) {
        base = logintest::HttpBase(prefix);
        // Call this before building a dialog, which fills its fields from the stores. The empty
        // account and the cleared remember flag keep the login of an earlier test from showing up,
        // and both stores get the same address.
        UserInfoJson::Instance().WriteLoginJson("", "", false, base, "kelvo", G("测试学校"));
        NetIni::Instance().SetInfo(base, "kelvo", G("测试学校"));
        // The prefix has to end with a slash: "ok/" gives "/ok/ws/xfLumora/checkLogin", the path
        // under which a reply is scripted.
        loginPath = "/" + prefix + "ws/xfLumora/checkLogin";
    }

    // Shown and active: the account edit has taken the focus it is given at
    // start, so that focus-in (which clears the field errors) cannot come
    // after a reply.
    std::unique_ptr<LoginDialog> NewDialog() {
        auto dialog = std::make_unique<LoginDialog>();
        dialog->show();
        dialog->activateWindow();
        // EXPECT is used because the fatal ASSERT macros return without a value and so do not
        // compile in a function that returns the dialog.
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        return dialog;
    }

    // click() runs the dialog's handler before it returns, so refusals of empty fields can be read
    // at once. The platform's answer arrives through the event loop, and callers have to wait for
    // it.
    static void Login(LoginDialog* dialog, const QString& account, const QString& password) {
        Find<QLineEdit>(dialog, "userNameLineEdit")->setText(account);
        Find<QLineEdit>(dialog, "passordLineEdit")->setText(password);
        Find<QPushButton>(dialog, "loginButton")->click();
    }

    static bool WaitForFailure(LoginDialog* dialog) {
        QPushButton* button = Find<QPushButton>(dialog, "loginButton");
        // The button's changed text marks the end of a failed attempt. The wait is limited, so a
        // login that succeeds or hangs gives false instead of blocking the run.
        return logintest::WaitUntil([button] { return button->text() == U("重新登录"); });
    }

    // Both are set by UsePlatform: base is the full address as the stores keep it, loginPath only
    // the path part that the server matches and records.
    std::string base;
    std::string loginPath;
};

// Takes a fresh dialog and a path of its own through one failed login per row, then checks the
// three error labels, the icon and that the dialog stayed open.
TEST_F(LoginDialogTest, EveryRefusalAndTransportFailureShowsItsText) {
    struct Case {
        const char* what;
        int status;
        const char* body;  // UTF-8 reply
        int delayMs;
        bool unreachable;
        const char* accountError;
        const char* passwordError;
        const char* generalError;
        bool errorIcon;
    };
    // Code 20103 puts the message under the password, but the one known wrong-password text is
    // replaced by a friendlier one. Codes 20102 and 20101 have fixed texts under the account, so
    // their message "x" must not appear. With 30001 or no code at all the message goes to the
    // general label with the icon.
    const Case cases[] = {
        {"wrong password", 200, R"({"code":"20103","message":"密码错误，请重新输入"})", 0, false, "", "账号或密码错误哦~", "",
         false},
        {"other 20103 text", 200, R"({"code":"20103","message":"账号已冻结"})", 0, false, "", "账号已冻结", "", false},
        {"wrong user type", 200, R"({"code":"20102","message":"x"})", 0, false, "用户类型错误", "", "", false},
        {"no such user", 200, R"({"code":"20101","message":"x"})", 0, false, "用户不存在", "", "", false},
        {"other code", 200, R"({"code":"30001","message":"服务繁忙"})", 0, false, "", "", "服务繁忙", true},
        {"no code", 200, R"({"message":"m"})", 0, false, "", "", "m", true},
        {"status 404", 404, "<html>missing</html>", 0, false, "", "", "连接不上服务器", true},
        {"status 500", 500, "<html>broken</html>", 0, false, "", "", "500", true},
        {"success without user data", 200, R"({"code":"10000","message":"ok"})", 0, false, "", "", "登录失败", true},
        {"success without user id", 200, R"({"code":"10000","infos":{"name":"张老师","waterMarkPath":"w/"}})", 0,
         false, "", "", "登录失败", true},
        {"time-out", 200, R"({"code":"10000"})", 1500, false, "", "", "连接超时", true},
        {"refused connection", 0, "", 0, true, "", "", "连接不上服务器", true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The index is raised here, so further down it counts from one: 4 is the "no such user"
        // row and 9 "success without user data". A separate prefix per row keeps a late answer,
        // such as the delayed one, away from the other rows.
        UsePlatform("err" + std::to_string(index++) + "/");
        auto dialog = NewDialog();
        // Held for the whole row: no other server can be given the port.
        const testsupport::HeldPort refusing;
        if (c.unreachable) {
            ASSERT_NE(refusing.port(), 0);
            // Changed after the dialog was built, so the row works only because the address is
            // looked up in this store when the login starts.
            NetIni::Instance().SetInfo("http://127.0.0.1:" + std::to_string(refusing.port()) + "/", "kelvo", "x");
        } else {
            ASSERT_TRUE(logintest::AddReply({loginPath, c.status, c.body, c.delayMs}));
        }
        // The delayed row answers after 1500 ms but may wait only 300 ms, so it is certain to time
        // out. The other rows get 10 seconds, which a slow machine should not exceed.
        NetSettings::Instance().SetRequestTimeoutMs(c.delayMs ? 300 : 10000);
        // The spy has to exist before the login, or a signal sent early would go uncounted and the
        // zero below would prove nothing.
        QSignalSpy shown(dialog.get(), &LoginDialog::OnShowMainWindow);
        Login(dialog.get(), U("teacher01"), U("pw-123"));
        ASSERT_TRUE(WaitForFailure(dialog.get()));
        // The refusal is posted to the GUI thread apart from the button's
        // animation: under load it may come a little later.
        logintest::WaitUntil([&] {
            // All three labels are awaited together. The outcome of the wait is ignored on
            // purpose, because the single checks that follow tell which label is wrong.
            return Find<QLabel>(dialog.get(), "userNameErrorLabel")->text() == U(c.accountError) &&
                   Find<QLabel>(dialog.get(), "passordErrorLabel")->text() == U(c.passwordError) &&
                   Find<QLabel>(dialog.get(), "errorLabel")->text() == U(c.generalError);
        });
        EXPECT_EQ(Find<QLabel>(dialog.get(), "userNameErrorLabel")->text(), U(c.accountError));
        EXPECT_EQ(Find<QLabel>(dialog.get(), "passordErrorLabel")->text(), U(c.passwordError));
        EXPECT_EQ(Find<QLabel>(dialog.get(), "errorLabel")->text(), U(c.generalError));
        EXPECT_EQ(Find<QLabel>(dialog.get(), "errorIconLabel")->isVisible(), c.errorIcon);
        // A failed attempt must also take the progress icon off the button, not just change its
        // text.
        EXPECT_TRUE(Find<QPushButton>(dialog.get(), "loginButton")->icon().isNull());
        EXPECT_EQ(shown.count(), 0);
        EXPECT_TRUE(dialog->isVisible());
        if (index == 4) logintest::SaveScreenshot(dialog.get(), "login_refused");
        if (index == 9) logintest::SaveScreenshot(dialog.get(), "login_no_user_data");
        // The account edit gaining the focus (as the one focused at start does
        // once the window is activated, which may come after the reply)
        // clears the field errors only.
        QFocusEvent focusIn(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
        // sendEvent delivers the event before it returns and does not take ownership, so an event
        // on the stack will do and the labels can be read on the next line.
        QApplication::sendEvent(Find<QLineEdit>(dialog.get(), "userNameLineEdit"), &focusIn);
        EXPECT_TRUE(Find<QLabel>(dialog.get(), "userNameErrorLabel")->text().isEmpty());
        EXPECT_TRUE(Find<QLabel>(dialog.get(), "passordErrorLabel")->text().isEmpty());
        // The general error has to survive the focus change, otherwise the user could lose the
        // only explanation of a failed connection.
        EXPECT_EQ(Find<QLabel>(dialog.get(), "errorLabel")->text(), U(c.generalError));
        EXPECT_EQ(Find<QLabel>(dialog.get(), "errorIconLabel")->isVisible(), c.errorIcon);
    }
    // The settings object is shared by the process, so the short limit must not reach the tests
    // that follow.
    NetSettings::Instance().SetRequestTimeoutMs(10000);
}

TEST_F(LoginDialogTest, TheMainWindowFollowsTheSuccessWithoutWaitingForTheProgressIcon) {
    UsePlatform("prompt/");
    ASSERT_TRUE(logintest::ResetServer());
    ASSERT_TRUE(logintest::AddReply(
        {loginPath, 200,
         R"({"code":"10000","message":"","infos":{"userId":"u7","name":"n","icon":"","waterMarkPath":"wm/u7/",)"
         R"("userType":"1"}})",
         0}));
    auto dialog = NewDialog();
    QSignalSpy shown(dialog.get(), &LoginDialog::OnShowMainWindow);
    Login(dialog.get(), U("teacher_07"), U("pw-7"));
    // The icon's turns stand still: the success alone brings the main window.
    int stopped = 0;
    // The scan comes straight after the click, with no wait between, so the icon's timer is still
    // running. It is known only by its interval of 100 ms and by being a direct child of the
    // dialog; changing either in the dialog means changing this search.
    for (QTimer* timer : dialog->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (timer->isActive() && timer->interval() == 100) {
            timer->stop();
            ++stopped;
        }
    }
    // Without exactly one stopped timer the test would prove nothing: the icon might still be
    // turning and bring up the main window itself.
    ASSERT_EQ(stopped, 1);
    ASSERT_TRUE(logintest::WaitUntil([&shown] { return shown.count() == 1; }));
    EXPECT_FALSE(dialog->isVisible());
    // With its timer stopped the icon cannot clear itself, so the button must have been reset by
    // the success.
    EXPECT_TRUE(Find<QPushButton>(dialog.get(), "loginButton")->icon().isNull());
    EXPECT_EQ(Find<QPushButton>(dialog.get(), "loginButton")->text(), U("登录"));
}

TEST_F(LoginDialogTest, SuccessFillsSessionAndStoreAndTheNextStartRemembersIt) {
    UsePlatform("ok/");
    // Empties the request list, so the single request expected further down is the one of this
    // login.
    ASSERT_TRUE(logintest::ResetServer());
    ASSERT_TRUE(logintest::AddReply(
        {loginPath, 200,
         R"({"code":"10000","message":"","infos":{"userId":"u42","name":"张老师","icon":"http://i/h.png",)"
         R"("waterMarkPath":"wm/u42/","userType":"1"}})",
         0}));
    // Mixes ASCII and Chinese on purpose: the Chinese part shows that the digest is taken over the
    // UTF-8 bytes, and the ASCII part can be searched for as it stands in the file and the log.
    const QString password = U("Secr3t-密码");
    {
        // The block destroys this dialog before the store is read, so the later one has nothing
        // but the stored data to fill its fields from.
        auto dialog = NewDialog();
        logintest::SaveScreenshot(dialog.get(), "login");
        QSignalSpy shown(dialog.get(), &LoginDialog::OnShowMainWindow);
        // Ticked before the login, since the success decides by this box whether the password is
        // stored.
        Find<QCheckBox>(dialog.get(), "checkBox")->setChecked(true);
        Login(dialog.get(), U("teacher_01"), password);
        EXPECT_TRUE(Find<QPushButton>(dialog.get(), "loginButton")->text().isEmpty());  // the progress icon runs
        ASSERT_TRUE(logintest::WaitUntil([&shown] { return shown.count() == 1; }));
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(Find<QPushButton>(dialog.get(), "loginButton")->text(), U("登录"));
    }
    CUserInfo& session = CUserInfo::Instance();
    EXPECT_EQ(session.GetUserId(), "u42");
    EXPECT_EQ(session.GetRealName(), U("张老师").toStdWString());
    EXPECT_EQ(session.GetIconUrl(), "http://i/h.png");
    EXPECT_EQ(session.GetWaterMarkPath(), "wm/u42/");
    // The reply carries the type as the text "1"; the session keeps it as a number.
    EXPECT_EQ(session.GetUserType(), 1);

    // The platform saw the digests it checks, never the password itself.
    const std::vector<logintest::Seen> seen = logintest::Requests();
    ASSERT_EQ(seen.size(), 1u);
    // The streamed part is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(seen[0].problems.empty()) << seen[0].problems.front();
    const std::string typed = password.toUtf8().toStdString();
    const std::string digest = LowerMd5(typed);
    // The digest is compared in the raw query, where hexadecimal digits need no escaping and
    // appear unchanged.
    EXPECT_NE(seen[0].query.find("password=" + digest), std::string::npos);

    // Stored protected: the file holds neither the password nor its Base64.
    QString account;
    QString stored;
    bool remember = false;
    std::string url;
    std::string name;
    std::string display;
    std::vector<PlatformEntry> platforms;
    ASSERT_TRUE(UserInfoJson::Instance().ReadLoginMsg(&account, &stored, &remember, &url, &name, &display,
                                                      &platforms));
    EXPECT_EQ(url, base);
    EXPECT_EQ(account, U("teacher_01"));
    EXPECT_TRUE(remember);
    // Checks the form of the stored value; that it can be turned back into the password is shown
    // by the next dialog at the end.
    EXPECT_TRUE(IsProtectedSecret(stored.toStdString()));
    const std::string file = ReadFile(GetDataDirRuleB() + QStringLiteral("/UserInfo.json"));
    EXPECT_EQ(file.find("Secr3t"), std::string::npos);
    EXPECT_EQ(file.find(QString::fromLatin1(password.toUtf8().toBase64()).toStdString()), std::string::npos);

    // No log line carries the password or its digest.
    for (const std::string& line : logintest::LoggedLines()) {
        EXPECT_EQ(line.find("Secr3t"), std::string::npos) << line;
        EXPECT_EQ(line.find(digest), std::string::npos) << line;
    }

    // The next start fills account, password and the box.
    auto next = NewDialog();
    EXPECT_EQ(Find<QLineEdit>(next.get(), "userNameLineEdit")->text(), U("teacher_01"));
    // Closes the circle: the protected value from the store is back in its typed form, Chinese
    // characters included.
    EXPECT_EQ(Find<QLineEdit>(next.get(), "passordLineEdit")->text(), password);
    EXPECT_TRUE(Find<QCheckBox>(next.get(), "checkBox")->isChecked());
    EXPECT_EQ(Find<QPushButton>(next.get(), "platformNameButton")->text(), U("测试学校"));
}

TEST_F(LoginDialogTest, WithoutRememberNoPasswordIsStoredAndAMissingWatermarkPathIsReported) {
    UsePlatform("norem/");
    ASSERT_TRUE(logintest::AddReply(
        {loginPath, 200, R"({"code":"10000","infos":{"userId":"u7","name":"n","icon":"i"}})", 0}));
    // The session outlives single tests and may still hold the type of an earlier login, so the
    // check is against this value and not a fixed number.
    const int typeBefore = CUserInfo::Instance().GetUserType();
    QString boxText;
    QTimer closer;
    // A modal message box holds up the code that opened it, so nothing after the login could close
    // it. The timer keeps firing inside the box's own event loop, notes title and text and accepts
    // it.
    QObject::connect(&closer, &QTimer::timeout, [&boxText] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxText = box->windowTitle() + QLatin1Char('|') + box->text();
            box->accept();
        }
    });
    closer.start(20);
    {
        auto dialog = NewDialog();
        QSignalSpy shown(dialog.get(), &LoginDialog::OnShowMainWindow);
        Find<QCheckBox>(dialog.get(), "checkBox")->setChecked(false);
        Login(dialog.get(), U("t2"), U("not-kept"));
        // Waits for both the signal and the box, so the test does not depend on which comes first.
        ASSERT_TRUE(logintest::WaitUntil([&] { return shown.count() == 1 && !boxText.isEmpty(); }));
    }
    EXPECT_EQ(boxText, U("提示|获取水印路径失败"));
    EXPECT_EQ(CUserInfo::Instance().GetUserType(), typeBefore);  // no userType in the reply

    QString account;
    // The start values are the opposite of what is expected, so the checks pass only if the read
    // really overwrites them.
    QString stored = U("unset");
    bool remember = true;
    std::string url;
    std::string name;
    std::string display;
    std::vector<PlatformEntry> platforms;
    ASSERT_TRUE(UserInfoJson::Instance().ReadLoginMsg(&account, &stored, &remember, &url, &name, &display,
                                                      &platforms));
    EXPECT_EQ(account, U("t2"));  // the entry is written, without the password
    EXPECT_TRUE(stored.isEmpty());
    EXPECT_FALSE(remember);

    auto next = NewDialog();
    // The account "t2" is in the store, yet the field stays empty: without the remember flag not
    // even the account is filled in.
    EXPECT_TRUE(Find<QLineEdit>(next.get(), "userNameLineEdit")->text().isEmpty());
    EXPECT_TRUE(Find<QLineEdit>(next.get(), "passordLineEdit")->text().isEmpty());
    EXPECT_FALSE(Find<QCheckBox>(next.get(), "checkBox")->isChecked());
}

TEST_F(LoginDialogTest, EmptyFieldsAreRefusedWithoutARequest) {
    UsePlatform("empty/");
    ASSERT_TRUE(logintest::ResetServer());
    auto dialog = NewDialog();
    struct Case {
        const char* account;
        const char* password;
        const char* accountError;
        const char* passwordError;
    };
    // The account is checked first, so with both fields empty only its error appears. The rows
    // share one dialog, so the last one also shows that the account error of the row before is
    // cleared.
    for (const Case& c : {Case{"", "", "用户名不能为空哦~", ""}, Case{"", "pw", "用户名不能为空哦~", ""},
                          Case{"name", "", "", "密码不能为空哦~"}}) {
        Login(dialog.get(), U(c.account), U(c.password));
        EXPECT_EQ(Find<QLabel>(dialog.get(), "userNameErrorLabel")->text(), U(c.accountError));
        EXPECT_EQ(Find<QLabel>(dialog.get(), "passordErrorLabel")->text(), U(c.passwordError));
    }
    // Both empty: the password underline is light grey, the account one red.
    Login(dialog.get(), QString(), QString());
    EXPECT_NE(Find<QFrame>(dialog.get(), "userNameLine")->styleSheet().indexOf(QLatin1String("rgb(252, 57, 51)")), -1);
    EXPECT_NE(Find<QFrame>(dialog.get(), "passordLine")->styleSheet().indexOf(QLatin1String("rgb(153, 153, 153)")),
              -1);
    // A filled pair afterwards is the first to reach the platform.
    Login(dialog.get(), U("name"), U("pw"));
    ASSERT_TRUE(WaitForFailure(dialog.get()));
    const std::vector<logintest::Seen> requests = logintest::Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, loginPath);
}

TEST_F(LoginDialogTest, AccountValidatorAndLengthLimit) {
    UsePlatform("valid/");
    auto dialog = NewDialog();
    QLineEdit* account = Find<QLineEdit>(dialog.get(), "userNameLineEdit");
    struct Case {
        const char* text;
        bool accepted;
    };
    // The characters from "(" to "." are neighbours in ASCII, which is why "*+," passes, while "/"
    // comes right after them and is refused. Chinese characters pass, but an accented Latin letter
    // and half-width katakana do not.
    for (const Case& c : {Case{"a(1)-b.c", true}, Case{"教师_01", true}, Case{"*+,", true}, Case{"a b", false},
                          Case{"a@b", false}, Case{"a/b", false}, Case{"ü", false}, Case{"ｱ", false}}) {
        // validate() takes text and position by reference and may change them, so each row needs
        // variables of its own.
        QString text = U(c.text);
        int pos = 0;
        EXPECT_EQ(account->validator()->validate(text, pos) == QValidator::Acceptable, c.accepted) << c.text;
    }
    QString empty;
    int pos = 0;
    // Intermediate means not yet acceptable but not forbidden either, so the field can be emptied
    // while editing.
    EXPECT_EQ(account->validator()->validate(empty, pos), QValidator::Intermediate);
    for (const char* name : {"userNameLineEdit", "passordLineEdit"}) {
        QLineEdit* edit = Find<QLineEdit>(dialog.get(), name);
        edit->clear();
        // Types 23 characters: ten letters, ten digits and XYZ. With the limit of 20 the last
        // three are dropped.
        QTest::keyClicks(edit, QStringLiteral("abcdefghij0123456789XYZ"));
        EXPECT_EQ(edit->text().size(), 20) << name;
    }
}

TEST_F(LoginDialogTest, LoginWithoutPlatformOpensTheAddressDialogWithoutList) {
    UsePlatform("noaddr/");
    auto dialog = NewDialog();
    // Removed only after the dialog was built, so it is the click on login that finds no address.
    NetIni::Instance().SetInfo("", "", "");
    bool sawDialog = false;
    // This and the width below start with values the checks would reject, so they pass only if the
    // poll really saw the address dialog.
    bool listShown = true;
    int maskWidth = -1;
    // Both timers are the test's own: neither may outlive it and reach the
    // modal window of a later test.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* platform = qobject_cast<PlatformDialog*>(QApplication::activeModalWidget());
        // The modal dialog may be registered before it is on screen, and visibility inside it
        // means nothing until then, so the poll simply tries again 10 ms later.
        if (sawDialog || !platform || !platform->isVisible()) return;
        sawDialog = true;
        poll.stop();
        listShown = platform->findChild<QWidget*>(QStringLiteral("scrollArea_2"))->isVisible();
        // Has to be read while the address dialog is open: the mask is 400 wide then and back to 0
        // once the dialog has closed.
        maskWidth = dialog->findChild<QWidget*>(QStringLiteral("maskWidget"))->width();
        // Cancelling ends the modal loop, which lets the Login call below return.
        platform->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    });
    poll.start(10);
    QTimer guard;  // never leave the test hanging in the modal loop
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) modal->reject();
    });
    guard.start(40000);
    // Does not return until the address dialog has closed, so the poll and the guard must be
    // running before this line.
    Login(dialog.get(), U("t"), U("p"));
    EXPECT_TRUE(sawDialog);
    EXPECT_FALSE(listShown);
    EXPECT_EQ(maskWidth, 400);
    EXPECT_EQ(dialog->findChild<QWidget*>(QStringLiteral("maskWidget"))->width(), 0);
}

TEST_F(LoginDialogTest, ForwardedCommandLineOpensTheMainWindowForThatSession) {
    UsePlatform("fwd/");
    auto dialog = NewDialog();
    QSignalSpy shown(dialog.get(), &LoginDialog::OnShowMainWindow);
    // The user id is taken from the query part behind the leading "#". No reply is scripted and no
    // field is filled: the forwarded session stands in for a login, and the signal comes within
    // the call.
    dialog->HandleForwardedCmdLine("#lumora://open?userId=fw77&userType=0");
    EXPECT_EQ(shown.count(), 1);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(CUserInfo::Instance().GetUserId(), "fw77");
}

TEST_F(LoginDialogTest, LongPlatformNameIsElidedWithTheIconBehindIt) {
    UsePlatform("name/");
    auto dialog = NewDialog();
    // The name is passed as GBK bytes, the form in which the stores keep it, while the button
    // shows it as Unicode text.
    dialog->SetPlatformName(G("一个名字非常非常非常非常非常非常非常非常长的教育机构学校"));
    QPushButton* name = Find<QPushButton>(dialog.get(), "platformNameButton");
    EXPECT_TRUE(name->text().endsWith(QChar(0x2026))) << name->text().toStdString();
    EXPECT_EQ(name->height(), 18);
    // The icon's place depends on the width the name takes after it was shortened, so it has to be
    // set after the name.
    EXPECT_EQ(Find<QPushButton>(dialog.get(), "setIconButton")->x(), name->x() + name->width());
    // A short name after a long one must appear whole, without a leftover ellipsis.
    dialog->SetPlatformName(G("短名"));
    EXPECT_EQ(name->text(), U("短名"));
}

TEST_F(LoginDialogTest, EscapeKeepsItOpenAndOnlyThePanelDrags) {
    UsePlatform("drag/");
    auto dialog = NewDialog();
    dialog->move(200, 200);
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());

    // Plays press, move and release as direct events, so no real pointer is needed. The global
    // position is worked out once before the press, because the dialog moves during the drag and a
    // later mapping would add that movement again.
    auto drag = [&dialog](QPoint from, QPoint by) {
        const QPoint global = dialog->mapToGlobal(from);
        QMouseEvent press(QEvent::MouseButtonPress, from, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dialog.get(), &press);
        // A move has no button of its own; the held left button is given only in the button state,
        // as Qt does for real moves.
        QMouseEvent move(QEvent::MouseMove, from + by, global + by, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dialog.get(), &move);
        QMouseEvent release(QEvent::MouseButtonRelease, from + by, global + by, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(dialog.get(), &release);
    };
    // Taken after the move to (200, 200) and read back from the dialog, so a window system that
    // places it elsewhere does not upset the comparison.
    const QPoint start = dialog->pos();
    drag(QPoint(10, 10), QPoint(30, 20));  // the transparent margin
    EXPECT_EQ(dialog->pos(), start);
    // The dialog must follow the pointer by exactly the distance dragged, here 30 to the right and
    // 20 down.
    drag(QPoint(100, 130), QPoint(30, 20));  // the panel
    EXPECT_EQ(dialog->pos(), start + QPoint(30, 20));
}

}  // namespace
