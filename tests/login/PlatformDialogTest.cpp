// The platform address dialog: how a typed address is normalised and
// screened, the check against the local platform reaching the store, the
// platform settings and the login dialog, the one case that may go over http
// (https refused for an address typed without a scheme) and the TLS failures
// that never do, the failure display, and the list of remembered platforms.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTextEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "app/core/IniStores.h"
#include "app/core/UserInfoJson.h"
#include "app/portal/LoginDialog.h"
#include "app/portal/PlatformDialog.h"
#include "tests/login/LoginTestEnv.h"

namespace {

using logintest::Find;
using logintest::G;
using logintest::U;

// Drives the real login and platform dialogs through their widgets and then checks what was
// displayed, sent and stored. Tests that go through the login dialog first write a known login
// record, then open the platform dialog by its icon. That click blocks in a modal loop, so a timer
// runs the test's step from inside it. The servers stand on loopback: the shared test server, a
// bound port that refuses, or a small server on the default http port. The settings are singletons
// that outlive a test, so the failure cases compare the stored address with the one read just
// before. The last two tests build the platform dialog directly and need no modal loop.
std::vector<UrlInfoButton*> Entries(PlatformDialog* dialog) {
    std::vector<UrlInfoButton*> shown;
    // findChildren also returns hidden entries, so these are filtered out. isVisibleTo(dialog)
    // asks whether an entry would show once the dialog does, which lets a test count entries
    // before show() is called.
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
    // The click below does not return while the dialog is open, so the step has to be started by a
    // timer that fires inside the modal loop. The lambdas capture locals by reference; these stay
    // alive because this function is still waiting in that click.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* platform = qobject_cast<PlatformDialog*>(QApplication::activeModalWidget());
        // Ticks before the dialog is both the modal and the active window do nothing, and the next
        // one, 10 ms later, tries again. A modal widget of another type gives a null cast and is
        // passed over in the same way.
        if (ran || !platform || QApplication::activeWindow() != platform) return;
        // Both the flag and the stop come before the step: the step may run the event loop while
        // it waits, and a further tick would otherwise start it a second time inside itself.
        ran = true;
        poll.stop();
        step(platform);
    });
    poll.start(10);
    QTimer guard;  // never leave a test hanging in the modal loop
    guard.setSingleShot(true);
    // Casts to QDialog rather than PlatformDialog, so another dialog that came up modal instead is
    // rejected too. The step has then not run, and the check of ran at the end reports it.
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) modal->reject();
    });
    guard.start(40000);
    Find<QPushButton>(login, "setIconButton")->click();
    EXPECT_TRUE(ran);
}

// Checks the two stages together: normalising gives a string for each input, even a hopeless one,
// and the screening then judges that string. A case therefore lists both the exact normalised text
// and the verdict on it.
TEST(PlatformAddress, NormalisedAndScreenedBeforeUse) {
    struct Case {
        const char* typed;
        const char* checked;
        bool usable;
    };
    // Normalising is plain text work. Without a lower-case http or https scheme in front, https is
    // prefixed, which is how the ftp case ends up with two schemes; a slash is then added unless
    // one ends the text, even after a query or fragment. Blanks are not trimmed. The screening has
    // to catch what results: port 99999 is above 65535, and %zz is no hex escape.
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

// Gives each test a login dialog on screen that starts from the same stored login record.
class PlatformDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Written before the dialog is constructed, so that a record left by an earlier test is
        // not what the new dialog finds.
        UserInfoJson::Instance().WriteLoginJson("", "", false, logintest::HttpBase("start/"), "kelvo", G("起始"));
        login = std::make_unique<LoginDialog>();
        login->show();
    }

    std::unique_ptr<LoginDialog> login;
};

// A port of 127.0.0.1 bound but not listening: connections are refused.
class RefusingPort {
public:
    // With port 0 the kernel picks a free port; another value asks for exactly that one. Since
    // listen() is never called, a connection attempt is refused at once instead of timing out, and
    // the port stays reserved as long as the object lives.
    explicit RefusingPort(int port = 0) {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        socklen_t length = sizeof address;
        // getsockname overwrites address with the port really bound, which is the way to learn the
        // kernel's choice after asking for 0. If the socket, the bind or this query fails, m_port
        // keeps its 0, which callers must test for.
        if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            m_port = ntohs(address.sin_port);
        }
    }
    ~RefusingPort() {
        if (m_fd >= 0) close(m_fd);
    }
    int Port() const { return m_port; }  // 0: not had

private:
    int m_fd = -1;
    int m_port = 0;
};

// A platform on 127.0.0.1:80 that answers every request with one JSON reply,
// with 127.0.0.1:443 held bound so that https connections there are refused.
// Valid only when both ports could be had.
class DefaultPortsPlatform {
public:
    explicit DefaultPortsPlatform(const QByteArray& json) : m_json(json), m_refusing(443) {
        // Port 443 is checked first, and if it was not had, port 80 is not opened at all. Ports
        // below 1024 often need extra rights, so a false result is an expected outcome that the
        // test answers by skipping.
        m_valid = m_refusing.Port() == 443 && m_server.listen(QHostAddress::LocalHost, 80);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One newConnection signal may stand for several waiting connections, so the queue is
            // drained until it returns null.
            while (QTcpSocket* peer = m_server.nextPendingConnection()) {
                // The peer is also the context object, so this connection ends when the socket is
                // deleted and the lambda cannot run with a stale pointer.
                QObject::connect(peer, &QTcpSocket::readyRead, peer, [this, peer] { Serve(peer); });
                QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
            }
        });
    }
    bool Valid() const { return m_valid; }
    QStringList Paths() const { return m_paths; }

private:
    // Called on each readyRead, which may bring just a piece of a request. The pieces are gathered
    // per socket, and nothing is answered until the blank line after the headers and the whole
    // body have come.
    void Serve(QTcpSocket* peer) {
        QByteArray& seen = m_pending[peer];
        seen += peer->readAll();
        const int end = seen.indexOf("\r\n\r\n");
        if (end < 0) return;
        int length = 0;
        for (const QByteArray& line : seen.left(end).split('\n')) {
            // The name with its colon is 15 characters long, so mid(15) leaves the value;
            // trimmed() removes the blank before it and the carriage return that splitting at the
            // line feed leaves behind. Without such a header the length stays 0 and the request
            // counts as complete after its headers.
            if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toInt();
        }
        // The 4 is the blank-line separator itself. With end at 100 and a body of 20 bytes, the
        // reply waits until 124 bytes have come.
        if (seen.size() < end + 4 + length) return;
        // Keeps the whole request line, with method and version, so a test can compare these as
        // well as the path.
        m_paths << QString::fromLatin1(seen.left(seen.indexOf("\r\n")));
        // The length is that of the UTF-8 bytes, not of the characters, which matters for the
        // Chinese display name in the reply.
        peer->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                    QByteArray::number(m_json.size()) + "\r\n\r\n" + m_json);
        peer->disconnectFromHost();
        // Must stay last: seen refers to this map entry and is invalid once the entry is removed.
        m_pending.remove(peer);
    }

    QByteArray m_json;
    QTcpServer m_server;
    RefusingPort m_refusing;
    bool m_valid = false;
    QStringList m_paths;
    QMap<QTcpSocket*, QByteArray> m_pending;
};

// The typed text has neither scheme nor port, so the first attempt goes to https on 443, where it
// is refused, and the second to http on 80, where the platform answers. The test then follows the
// resulting http address into both stores and the login dialog.
TEST_F(PlatformDialogTest, AddressWithoutSchemeWhoseHttpsPortRefusesIsStoredOverHttpAndShownSo) {
    DefaultPortsPlatform platform(R"({"code":"10000","message":"ok","appName":"kelvo","displayName":"第二学校"})");
    if (!platform.Valid()) GTEST_SKIP() << "ports 80 and 443 of 127.0.0.1 are in use";
    const std::string expected = "http://127.0.0.1/p2/";
    QString shown;
    bool stayedOpen = false;
    RunPlatformDialog(login.get(), [&](PlatformDialog* dialog) {
        // The login window's mask is 400 wide while the platform dialog is open, and the last
        // check finds it back at 0.
        EXPECT_EQ(login->findChild<QWidget*>(QStringLiteral("maskWidget"))->width(), 400);
        QTextEdit* edit = Find<QTextEdit>(dialog, "urlEdit");
        edit->setPlainText(QStringLiteral("127.0.0.1/p2"));
        Find<QPushButton>(dialog, "ensureButton")->click();
        // Visible directly after the click, which shows that the check runs in the background and
        // the dialog can still take the clicks that follow.
        EXPECT_TRUE(Find<QLabel>(dialog, "loadTextLabel")->isVisible());
        // Close and cancel are ignored while the check runs.
        Find<QPushButton>(dialog, "cancelButton")->click();
        Find<QPushButton>(dialog, "CloseButton")->click();
        QTest::keyClick(dialog, Qt::Key_Escape);
        stayedOpen = dialog->isVisible();
        // A successful check closes the dialog without a further click. A failing ASSERT here
        // leaves just the lambda, so shown stays empty and the comparison after the loop fails as
        // well.
        ASSERT_TRUE(logintest::WaitUntil([dialog] { return !dialog->isVisible(); }));
        shown = edit->toPlainText();
    });
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(shown, QString::fromStdString(expected));  // the field tells it went in the clear
    // A single request line proves that the http attempt was made once, with the check path
    // appended to the typed /p2.
    EXPECT_EQ(platform.Paths(), QStringList{QStringLiteral("POST /p2/ws/xfLumora/checkUrl HTTP/1.1")});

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
}

// Each case points at a port where https cannot succeed, and then looks for traces of an http
// attempt in three places: the server's requests, the stored address and the log.
TEST_F(PlatformDialogTest, TlsFailureIsShownAsSuchAndNeverRetriedInTheClear) {
    struct Case {
        const char* name;
        QString typed;  // %1: the plain HTTP port, which fails any TLS handshake
        const char* errorText;
    };
    const QString port = QString::number(logintest::HttpPort());
    // Lives until the end of the test, so its port stays bound and refusing while the cases run.
    const RefusingPort refusing;
    ASSERT_NE(refusing.Port(), 0);
    const Case cases[] = {
        {"NoScheme", QStringLiteral("127.0.0.1:%1/p2").arg(port), "安全连接失败，证书无效"},
        {"Https", QStringLiteral("https://127.0.0.1:%1/p2").arg(port), "安全连接失败，证书无效"},
        // Refused over https with a scheme typed: no second attempt either.
        {"HttpsRefused", QStringLiteral("https://127.0.0.1:%1/p2").arg(refusing.Port()),
         "无法连接服务器或网址错误"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(logintest::ResetServer());
        // The server is given a good reply on purpose. If the dialog did fall back to http, the
        // check would succeed, and the request and the changed address would give it away.
        ASSERT_TRUE(logintest::AddReply({"/p2/ws/xfLumora/checkUrl", 200,
                                         R"({"code":"10000","message":"ok","appName":"kelvo","displayName":"x"})"}));
        const std::string addressBefore = NetIni::Instance().GetAddress();
        // A fresh login window each time: without a window manager the focus
        // does not come back to it when a platform dialog closes.
        login = std::make_unique<LoginDialog>();
        login->show();
        RunPlatformDialog(login.get(), [&](PlatformDialog* dialog) {
            QLabel* error = Find<QLabel>(dialog, "errTextLabel");
            Find<QTextEdit>(dialog, "urlEdit")->setPlainText(c.typed);
            Find<QPushButton>(dialog, "ensureButton")->click();
            // If the error does not come, the lambda returns without clicking cancel, and the
            // modal loop ends when the guard timer rejects the dialog.
            ASSERT_TRUE(logintest::WaitUntil([error] { return error->isVisible(); })) << c.name;
            EXPECT_EQ(error->text(), U(c.errorText)) << c.name;
            if (std::string(c.name) == "NoScheme") logintest::SaveScreenshot(dialog, "platform_tls_error");
            Find<QPushButton>(dialog, "cancelButton")->click();
        });
        EXPECT_TRUE(logintest::Requests().empty()) << c.name;  // nothing reached the plain listener
        EXPECT_EQ(NetIni::Instance().GetAddress(), addressBefore) << c.name;
    }
    // Looks through the log as well, because an http attempt that was started but never reached
    // the listener would be missing from its requests.
    for (const std::string& line : logintest::LoggedLines()) {
        EXPECT_EQ(line.find("checkUrl url=http://127.0.0.1:" + port.toStdString() + "/p2/"), std::string::npos)
            << line;
    }
}

// Covers two refusals in one dialog: first a reply whose code is not the one for success, then an
// address with a query, which the screening turns down before anything is sent.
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
        // The event is sent straight to the field, as asking for focus would do nothing if the
        // field had it already.
        QApplication::sendEvent(edit, &focusIn);
        // The wait further down relies on this too: an error still showing from the first failure
        // would satisfy it at once.
        EXPECT_FALSE(error->isVisible());

        // An address that is no plain http(s) address is refused unsent.
        edit->setPlainText(QStringLiteral("http://127.0.0.1:%1/q?b=c").arg(logintest::HttpPort()));
        Find<QPushButton>(platform, "ensureButton")->click();
        ASSERT_TRUE(logintest::WaitUntil([error] { return error->isVisible(); }));
        EXPECT_TRUE(platform->isVisible());
        Find<QPushButton>(platform, "cancelButton")->click();
    });
    const std::vector<logintest::Seen> seen = logintest::Requests();
    // The one request belongs to the first address. It was typed with http, so there was no other
    // scheme to try.
    ASSERT_EQ(seen.size(), 1u);  // http: no second attempt; the refused address: none
    EXPECT_EQ(seen[0].path, "/bad/ws/xfLumora/checkUrl");
    EXPECT_EQ(NetIni::Instance().GetAddress(), addressBefore);
    EXPECT_EQ(login->findChild<QWidget*>(QStringLiteral("maskWidget"))->width(), 0);
}

TEST_F(PlatformDialogTest, RememberedPlatformsAreListedAndPicked) {
    PlatformDialog dialog;
    // An empty list still yields one entry, a disabled placeholder, so the count is 1 and not 0.
    dialog.SetUrlInfo("", {}, true);
    std::vector<UrlInfoButton*> entries = Entries(&dialog);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(entries[0]->isEnabled());
    EXPECT_EQ(entries[0]->findChild<QLabel*>(QStringLiteral("nameLabel"))->text(), U("暂无"));

    const std::string longAddress = "https://a-very-long-host-name.of-some-institution.example.edu.cn/lumora/app/";
    dialog.SetUrlInfo("https://one.example/",
                      {{"https://one.example/", "kelvo", G("一中")}, {longAddress, "kelvo", G("二中")}}, true);
    dialog.show();
    // Collected again, since the second SetUrlInfo replaced the placeholder by the two platforms;
    // the pointers taken earlier must not be used after that.
    entries = Entries(&dialog);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]->size(), QSize(360, 60));
    EXPECT_EQ(entries[1]->size(), QSize(360, 78));  // two lines for the long address
    QTextEdit* edit = Find<QTextEdit>(&dialog, "urlEdit");
    EXPECT_EQ(Find<QLabel>(&dialog, "label_2")->isVisible(), true);

    entries[1]->click();
    EXPECT_EQ(edit->toPlainText(), QString::fromStdString(longAddress));
    // While an entry is selected the field just displays its address and cannot be edited.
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

// The last argument is false here, and the final check shows that the list area then stays hidden.
TEST_F(PlatformDialogTest, FieldGrowsForALongAddressAndEnablesConfirmOnlyWithText) {
    PlatformDialog dialog;
    dialog.SetUrlInfo("", {}, false);
    dialog.show();
    QTextEdit* edit = Find<QTextEdit>(&dialog, "urlEdit");
    QPushButton* ensure = Find<QPushButton>(&dialog, "ensureButton");
    edit->clear();
    EXPECT_FALSE(ensure->isEnabled());
    edit->setPlainText(QStringLiteral("  "));
    // The button looks for any text at all, so blanks enable it; it is the screening after the
    // click that turns such an address down.
    EXPECT_TRUE(ensure->isEnabled());
    edit->setPlainText(QStringLiteral("https://a-very-long-host-name.of-some-institution.example.edu.cn/lumora/"));
    EXPECT_EQ(edit->height(), 56);
    EXPECT_NE(edit->styleSheet().indexOf(QLatin1String("padding-top:8px")), -1);
    // Going back to a short address shows that the height follows the text both ways: 56 for two
    // lines, 32 again for one.
    edit->setPlainText(QStringLiteral("https://short.cn/"));
    EXPECT_EQ(edit->height(), 32);
    EXPECT_NE(edit->styleSheet().indexOf(QLatin1String("padding-top:0px")), -1);
    EXPECT_FALSE(Find<QWidget>(&dialog, "scrollArea_2")->isVisible());
}

}  // namespace
