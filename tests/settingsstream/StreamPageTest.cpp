// The settings dialog's streaming-address test and the main window's stream
// controls, against the test nginx-rtmp: a relay in front of nginx counts the
// connections a test makes, a held port refuses, and a listener that never
// answers keeps a connection attempt (a test or a start) under way for as
// long as a case needs it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidgetAction>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/core/RtmpInfoJson.h"
#include "app/record/Mp4RecordMgr.h"
#include "app/record/RtmpWorkThread.h"
#include "app/settings/SetDialog.h"
#include "app/shell/RECAreaWidget.h"
#include "app/shell/Ui_RECMainWindow.h"
#include "app/shell/MiniRecordWidget.h"
#include "app/widgets/DynamicShowMicLabel.h"
#include "app/widgets/MyWidgetAction.h"
#include "app/widgets/RtmpStateWidget.h"
#include "app/widgets/RtmpTipDialog.h"
#include "tests/sound/LogLines.h"
#include "tests/support/HeldPort.h"
#include "tests/support/MainWindowTestAccess.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/TlsPeer.h"
#include "tests/support/Screens.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

using namespace testsupport;

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

int ListenOnAnyPort(int backlog, int* port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

// Relays every connection on its port to a port of 127.0.0.1 and counts them.
class CountingRelay {
public:
    explicit CountingRelay(int targetPort) : m_target(targetPort) {
        m_listen = ListenOnAnyPort(8, &m_port);
        if (m_listen >= 0) m_thread = std::thread([this] { Run(); });
    }
    ~CountingRelay() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        for (const auto& pair : m_pairs) {
            close(pair.first);
            close(pair.second);
        }
        if (m_listen >= 0) close(m_listen);
    }
    int port() const { return m_listen >= 0 ? m_port : 0; }
    int connections() const { return m_count; }

private:
    void Run() {
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
            for (const auto& pair : m_pairs) {
                fds.push_back({pair.first, POLLIN, 0});
                fds.push_back({pair.second, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), 50) <= 0) continue;
            if (fds[0].revents & POLLIN) Accept();
            // Back to front, so that removing a pair leaves the rest in place.
            for (size_t i = m_pairs.size(); i-- > 0;) {
                const short in = fds[1 + 2 * i].revents, out = fds[2 + 2 * i].revents;
                const bool ok = (!in || Forward(m_pairs[i].first, m_pairs[i].second)) &&
                                (!out || Forward(m_pairs[i].second, m_pairs[i].first));
                if (ok) continue;
                close(m_pairs[i].first);
                close(m_pairs[i].second);
                m_pairs.erase(m_pairs.begin() + static_cast<long>(i));
            }
        }
    }
    void Accept() {
        const int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        ++m_count;
        const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(m_target));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            if (server >= 0) close(server);
            close(client);
            return;
        }
        m_pairs.emplace_back(client, server);
    }
    // False once from is closed or either side failed.
    static bool Forward(int from, int to) {
        char buffer[16384];
        const ssize_t n = read(from, buffer, sizeof buffer);
        if (n <= 0) return false;
        for (ssize_t sent = 0; sent < n;) {
            const ssize_t w = write(to, buffer + sent, static_cast<size_t>(n - sent));
            if (w <= 0) return false;
            sent += w;
        }
        return true;
    }

    int m_target;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<int> m_count{0};
    std::atomic<bool> m_stop{false};
    std::vector<std::pair<int, int>> m_pairs;  // relay thread only
    std::thread m_thread;
};

// Takes connections into its backlog and never answers them: an RTMP connect
// there waits in its handshake until Close, which resets every one.
class SilentListener {
public:
    SilentListener() { m_fd = ListenOnAnyPort(8, &m_port); }
    ~SilentListener() { Close(); }
    int port() const { return m_fd >= 0 ? m_port : 0; }
    void Close() {
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

std::string LocalUrl(int port, const std::string& stream) {
    return "rtmp://127.0.0.1:" + std::to_string(port) + "/live/" + stream;
}

CMp4RecordMgr* Mgr() { return CMp4RecordMgr::Instance(); }

// Returns once a whole pass of the live-stream worker, begun after the call,
// has ended: every operation queued by then has run and reported. An idle
// worker makes one pass per wake, so it is woken until then.
bool WaitWorkerPass() {
    CRtmpWorkThread& worker = CRtmpWorkThread::Instance();
    const uint64_t seen = worker.Passes();
    return WaitFor(
        [&] {
            worker.SignalEvent();
            return worker.Passes() >= seen + 2;
        },
        10000);
}

// Trace-log lines holding marker, as (level tag, text).
using soundtest::FindLines;

// Counts the stream question's showings, closing each: a press that asked
// would otherwise wait in the question's own event loop.
class TipCounter {
public:
    explicit TipCounter(QWidget* tip) {
        QObject::connect(&m_timer, &QTimer::timeout, [this, tip] {
            if (!tip->isVisible()) return;
            ++shown;
            tip->close();
        });
        m_timer.start(20);
    }
    void Stop() { m_timer.stop(); }
    int shown = 0;

private:
    QTimer m_timer;
};

std::atomic<int> g_testResults{0};

class StreamPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TestApp();
        Mgr()->InitRecordMgr();
        QObject::connect(Mgr(), &CMp4RecordMgr::RtmpTestRet, [](bool) { ++g_testResults; });
    }

    void SetUp() override {
        const char* port = std::getenv("LUMORA_TEST_RTMP_PORT");
        ASSERT_NE(port, nullptr);
        m_nginxPort = std::atoi(port);
        // A stream key only this run uses: no log line may hold it.
        m_key = "sk" + std::to_string(getpid()) + "x" + std::to_string(++s_case);
        m_window = std::make_unique<TestMainWindow>();
        m_window->on_ShowMainWindow();
        m_window->show();
        ASSERT_TRUE(WaitShown(m_window.get()));
        RECMainWindowTestAccess access(m_window.get());
        m_dialog = access.setDialog();
        ASSERT_NE(m_dialog, nullptr);
        m_trayAction = access.trayStreamAction();
        ASSERT_NE(m_trayAction, nullptr);
        m_trayRow = access.trayStreamRow();
        ASSERT_NE(m_trayRow, nullptr);
        m_url = m_dialog->findChild<QLineEdit*>(QStringLiteral("rtmpUrlLineEdit"));
        m_check = m_dialog->findChild<QPushButton*>(QStringLiteral("rtmpCheckButton"));
        m_icon = m_dialog->findChild<DynamicShowMicLabel*>(QStringLiteral("rtmpLoadLabel"));
        m_message = m_dialog->findChild<QLabel*>(QStringLiteral("rtmpMsglabel"));
        ASSERT_TRUE(m_url && m_check && m_icon && m_message);
        g_testResults = 0;
    }

    void TearDown() override {
        if (m_dialog) m_dialog->hide();
        Mgr()->StopRtmpStream();
        EXPECT_TRUE(WaitWorkerPass());
        // Results still queued for the GUI thread reach this window, not the next.
        Settle();
        if (m_window) {
            m_window->SetStreamingAddress(QByteArray());
            m_window->ReleaseResource();
        }
        m_window.reset();
        FlushDeferredDeletes();
        for (const auto& line : FindLines(m_key)) ADD_FAILURE() << "stream key logged: " << line.second;
    }

    // The dialog open on its streaming page, the address field showing the
    // main window's address.
    void OpenStreamPage() {
        m_dialog->InitSettingValues(TestTmpDir(), 1, false);
        m_dialog->SetCurrentTab(5);
        m_dialog->show();
        ASSERT_TRUE(WaitShown(m_dialog));
    }

    // The display's icon picture ("ok", "error", "orange" while testing) and text.
    std::pair<std::string, QString> Display() const {
        if (m_icon->isHidden() && m_message->isHidden()) return {"cleared", QString()};
        const QString sheet = m_icon->styleSheet();
        std::string icon = sheet.contains(QLatin1String("box_icon_ok")) ? "ok"
                           : sheet.contains(QLatin1String("box_icon_error")) ? "error"
                           : sheet.contains(QLatin1String("load16orange")) ? "orange"
                                                                            : sheet.toStdString();
        return {icon, m_message->isHidden() ? QString() : m_message->text()};
    }

    bool WaitMessage(const char* text, int ms = 30000) {
        return WaitFor([&] { return m_message->isVisible() && m_message->text() == U(text); }, ms);
    }

    QString ButtonSheet() const { return m_window->ui->streamButton->styleSheet(); }

    static int s_case;
    int m_nginxPort = 0;
    std::string m_key;
    std::unique_ptr<TestMainWindow> m_window;
    SetDialog* m_dialog = nullptr;
    QWidgetAction* m_trayAction = nullptr;
    MyWidgetAction* m_trayRow = nullptr;
    QLineEdit* m_url = nullptr;
    QPushButton* m_check = nullptr;
    DynamicShowMicLabel* m_icon = nullptr;
    QLabel* m_message = nullptr;
};

int StreamPageTest::s_case = 0;

// "检测" follows the address text, the text set at an opening included.
TEST_F(StreamPageTest, CheckButtonFollowsTheAddressText) {
    OpenStreamPage();
    EXPECT_EQ(m_url->text(), QString());
    EXPECT_FALSE(m_check->isEnabled());
    EXPECT_EQ(Display().first, "cleared");
    m_url->setFocus();
    struct Step {
        const char* what;
        std::function<void()> act;
        bool enabled;
    } steps[] = {
        {"one character typed", [&] { QTest::keyClick(m_url, Qt::Key_R); }, true},
        {"more typed", [&] { QTest::keyClicks(m_url, "tmp://"); }, true},
        {"all deleted", [&] { m_url->selectAll(); QTest::keyClick(m_url, Qt::Key_Delete); }, false},
        {"set", [&] { m_url->setText(QStringLiteral("rtmp://h/live/a")); }, true},
        {"cleared", [&] { m_url->clear(); }, false},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(m_check->isEnabled(), step.enabled) << step.what;
    }
    // An opening with a stored address.
    m_dialog->hide();
    m_window->SetStreamingAddress(QByteArray::fromStdString(LocalUrl(m_nginxPort, m_key)));
    OpenStreamPage();
    EXPECT_EQ(m_url->text().toStdString(), LocalUrl(m_nginxPort, m_key));
    EXPECT_TRUE(m_check->isEnabled());
}

// A reachable address: the testing display at once, the field locked, the
// manager asked 1000 ms after the press; a second quick press makes no
// second test; then "流媒体畅通" with the field free again.
TEST_F(StreamPageTest, AReachableAddressIsConnectedAfterOneSecondAndOneTest) {
    CountingRelay relay(m_nginxPort);
    ASSERT_NE(relay.port(), 0);
    OpenStreamPage();
    const std::string address = LocalUrl(relay.port(), m_key);
    m_url->setText(QString::fromStdString(address));
    const size_t checksBefore = FindLines("SetDialog::on_rtmpCheck()").size();

    QElapsedTimer sincePress;
    sincePress.start();
    m_check->click();
    m_check->click();
    EXPECT_EQ(Display(), std::make_pair(std::string("orange"), U("流媒体检测中...")));
    EXPECT_TRUE(m_icon->isAnimating());
    EXPECT_FALSE(m_url->isEnabled());
    EXPECT_TRUE(m_check->isEnabled());
    EXPECT_NE(Mgr()->GetRtmpState(), RTMP_STATE_TESTING);
    SaveScreen(m_dialog, QStringLiteral("settings_rtmp_testing"));

    ASSERT_TRUE(WaitMessage("流媒体畅通"));
    EXPECT_GE(sincePress.elapsed(), 1000);
    EXPECT_EQ(Display(), std::make_pair(std::string("ok"), U("流媒体畅通")));
    EXPECT_FALSE(m_icon->isAnimating());
    EXPECT_TRUE(m_url->isEnabled());
    EXPECT_EQ(m_url->text().toStdString(), address);
    ASSERT_TRUE(WaitWorkerPass());
    Settle();
    EXPECT_EQ(Mgr()->GetRtmpState(), RTMP_STATE_IDLE);
    EXPECT_EQ(relay.connections(), 1);
    EXPECT_EQ(g_testResults.load(), 1);
    // One test logged, the address without its key.
    const auto checks = FindLines("SetDialog::on_rtmpCheck()");
    ASSERT_EQ(checks.size(), checksBefore + 1);
    EXPECT_NE(checks.back().second.find("url=rtmp://127.0.0.1:" + std::to_string(relay.port()) + "/live/***"),
              std::string::npos)
        << checks.back().second;
    SaveScreen(m_dialog, QStringLiteral("settings_rtmp_ok"));

    // Clicking into the address field clears the result.
    QFocusEvent focusIn(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(m_url, &focusIn);
    EXPECT_EQ(Display().first, "cleared");
    EXPECT_FALSE(m_icon->isAnimating());
}

// A closed port: "流媒体地址无法连接", and the stored address stays as it was.
TEST_F(StreamPageTest, AClosedPortCannotBeConnectedAndNothingIsStored) {
    HeldPort closed;
    ASSERT_NE(closed.port(), 0);
    const QByteArray stored = QByteArray::fromStdString(LocalUrl(m_nginxPort, m_key));
    m_window->SetStreamingAddress(stored);
    OpenStreamPage();
    m_url->setText(QString::fromStdString(LocalUrl(closed.port(), m_key + "c")));
    m_check->click();
    ASSERT_TRUE(WaitMessage("流媒体地址无法连接"));
    EXPECT_EQ(Display(), std::make_pair(std::string("error"), U("流媒体地址无法连接")));
    EXPECT_TRUE(m_url->isEnabled());
    SaveScreen(m_dialog, QStringLiteral("settings_rtmp_failed"));
    ASSERT_TRUE(WaitWorkerPass());
    EXPECT_EQ(Mgr()->GetRtmpState(), RTMP_STATE_IDLE);
    EXPECT_EQ(m_window->GetStreamingAddress(), stored);
    std::string onDisk;
    ASSERT_TRUE(RtmpInfoJson::Instance().ReadRtmpInfo("streamingAddress", &onDisk));
    EXPECT_EQ(onDisk, stored.toStdString());
    // Pressing again tests again.
    m_check->click();
    EXPECT_EQ(Display().second, U("流媒体检测中..."));
    ASSERT_TRUE(WaitMessage("流媒体地址无法连接"));
}

// An rtmps server whose certificate fails the check (self-signed): the test
// and a start name the certificate, and the server gets nothing over TLS, so
// never the stream key.
TEST_F(StreamPageTest, AnUntrustedRtmpsServerIsNamedAndGetsNothing) {
    const char* base = std::getenv("LUMORA_TEST_TMP");
    const std::string dir = std::string(base && *base ? base : "/tmp") + "/untrusted-rtmps";
    ASSERT_TRUE(tlspeer::MakeSelfSigned(dir, "server", "IP:127.0.0.1"));
    tlspeer::Peer peer(dir + "/peer", dir + "/server.pem", dir + "/server.key", "raw");
    ASSERT_GT(peer.port(), 0);
    const std::string url = "rtmps://127.0.0.1:" + std::to_string(peer.port()) + "/live/" + m_key;
    OpenStreamPage();
    m_url->setText(QString::fromStdString(url));
    m_check->click();
    ASSERT_TRUE(WaitMessage("流媒体证书无效"));
    EXPECT_EQ(Display(), std::make_pair(std::string("error"), U("流媒体证书无效")));
    m_dialog->close();

    m_window->SetStreamingAddress(QByteArray::fromStdString(url));
    auto* notice = m_window->findChild<RtmpStateWidget*>();
    ASSERT_TRUE(notice);
    m_trayAction->trigger();
    ASSERT_TRUE(WaitFor([&] { return notice->isVisible(); }, 30000));
    EXPECT_EQ(notice->message(), U("流媒体证书无效"));
    ASSERT_TRUE(peer.WaitConnections(2, 10000));
    for (const std::string& handshake : peer.handshakes()) EXPECT_EQ(handshake, "failed");
    EXPECT_TRUE(peer.received().empty());
}

// The tray row starts a real stream on nginx and stops it; the button shows
// its on look while the stream runs.
TEST_F(StreamPageTest, TheTrayRowStartsAndStopsARealStream) {
    const std::string stream = m_key + "tray";
    m_window->SetStreamingAddress(QByteArray::fromStdString(LocalUrl(m_nginxPort, stream)));
    EXPECT_TRUE(m_trayAction->isVisible());
    EXPECT_EQ(m_trayRow->text(), U("开启流媒体"));
    m_trayAction->trigger();
    ASSERT_TRUE(WaitFor([&] { return m_trayRow->text() == U("关闭流媒体"); }, 30000));
    EXPECT_EQ(Mgr()->GetRtmpState(), RTMP_STATE_STREAMING);
    EXPECT_TRUE(ButtonSheet().contains(QLatin1String("index_icon_liumeiti.png")));
    EXPECT_TRUE(ButtonSheet().contains(QLatin1String("index_icon_liumeiti_hover.png")));
    // nginx took the publisher: its recorder opened the stream's file.
    const char* rec = std::getenv("LUMORA_TEST_RTMP_REC");
    ASSERT_NE(rec, nullptr);
    EXPECT_TRUE(WaitFor([&] { return QFile::exists(QString::fromStdString(std::string(rec) + "/" + stream + ".flv")); },
                        10000));
    SaveScreen(m_window.get(), QStringLiteral("mainwin_stream_on"));

    m_trayAction->trigger();
    EXPECT_EQ(m_trayRow->text(), U("开启流媒体"));
    EXPECT_EQ(Mgr()->GetRtmpState(), RTMP_STATE_IDLE);
    EXPECT_TRUE(ButtonSheet().contains(QLatin1String("index_icon_liumeiti_close.png")));
    ASSERT_TRUE(WaitWorkerPass());
    Settle();
    EXPECT_EQ(Mgr()->GetRtmpState(), RTMP_STATE_IDLE);
    EXPECT_EQ(m_trayRow->text(), U("开启流媒体"));
}

// Kept as the design has it: a test while a stream runs takes over the
// manager's connection, and afterwards the manager is idle.
TEST_F(StreamPageTest, ATestDuringALiveStreamReplacesTheStream) {
    m_window->SetStreamingAddress(QByteArray::fromStdString(LocalUrl(m_nginxPort, m_key + "live")));
    m_trayAction->trigger();
    ASSERT_TRUE(WaitFor([&] { return Mgr()->GetRtmpState() == RTMP_STATE_STREAMING; }, 30000));
    OpenStreamPage();
    m_check->click();
    ASSERT_TRUE(WaitMessage("流媒体畅通"));
    ASSERT_TRUE(WaitWorkerPass());
    EXPECT_EQ(Mgr()->GetRtmpState(), RTMP_STATE_IDLE);
}

// A start that fails: while it is pending the tray row and the button do
// nothing but log; then the failed look, the notice, and the button asks to
// open again.
TEST_F(StreamPageTest, AFailedStartShowsTheFailedLookAndPendingPressesDoNothing) {
    SilentListener silent;
    ASSERT_NE(silent.port(), 0);
    m_window->SetStreamingAddress(QByteArray::fromStdString(LocalUrl(silent.port(), m_key)));
    auto* tip = m_window->findChild<RtmpTipDialog*>();
    auto* notice = m_window->findChild<RtmpStateWidget*>();
    ASSERT_TRUE(tip && notice);
    TipCounter tips(tip);

    const size_t trayWarnings = FindLines("RECMainWindow::on_trayRtmpStream() return").size();
    const size_t buttonWarnings = FindLines("RECMainWindow::on_streamBtnClick() return").size();
    m_trayAction->trigger();
    EXPECT_EQ(Mgr()->GetRtmpState(), RTMP_STATE_IDLE);
    m_trayAction->trigger();
    m_window->ui->streamButton->click();
    Settle();
    EXPECT_EQ(tips.shown, 0);
    EXPECT_EQ(m_trayRow->text(), U("开启流媒体"));
    const auto tray = FindLines("RECMainWindow::on_trayRtmpStream() return");
    const auto button = FindLines("RECMainWindow::on_streamBtnClick() return");
    ASSERT_EQ(tray.size(), trayWarnings + 1);
    ASSERT_EQ(button.size(), buttonWarnings + 1);
    EXPECT_EQ(tray.back(), std::make_pair(std::string("WAR"),
                                          std::string("lumo - RECMainWindow::on_trayRtmpStream() return "
                                                      "rtmpState=10, bWaiting=1")));
    EXPECT_EQ(button.back().first, "WAR");
    EXPECT_NE(button.back().second.find("rtmpState=10, bWaiting=1"), std::string::npos);

    silent.Close();
    ASSERT_TRUE(WaitFor([&] { return notice->isVisible(); }, 30000));
    EXPECT_EQ(notice->message(), U("流媒体开启失败"));
    EXPECT_EQ(m_trayRow->text(), U("开启流媒体"));
    EXPECT_TRUE(ButtonSheet().contains(QLatin1String("index_icon_liumeiti_wrong.png")));
    EXPECT_TRUE(ButtonSheet().contains(QLatin1String("index_icon_liumeiti_wrong_hover.png")));
    EXPECT_EQ(Mgr()->GetRtmpState(), RTMP_STATE_RETRYING);
    SaveScreen(m_window.get(), QStringLiteral("mainwin_stream_failed"));

    // From the failed look the button asks to open again.
    tips.Stop();
    bool asksToOpen = false;
    WhenShown(tip, [&] {
        asksToOpen = tip->openMode();
        tip->close();
    });
    m_window->ui->streamButton->click();
    EXPECT_TRUE(asksToOpen);
}

// While the dialog tests an address the button and the tray row do nothing.
TEST_F(StreamPageTest, DuringATestTheStreamControlsDoNothing) {
    SilentListener silent;
    ASSERT_NE(silent.port(), 0);
    m_window->SetStreamingAddress(QByteArray::fromStdString(LocalUrl(m_nginxPort, m_key)));
    auto* tip = m_window->findChild<RtmpTipDialog*>();
    ASSERT_NE(tip, nullptr);
    TipCounter tips(tip);
    OpenStreamPage();
    m_url->setText(QString::fromStdString(LocalUrl(silent.port(), m_key + "t")));
    m_check->click();
    ASSERT_TRUE(WaitFor([] { return Mgr()->GetRtmpState() == RTMP_STATE_TESTING; }, 10000));

    const size_t trayWarnings = FindLines("RECMainWindow::on_trayRtmpStream() return rtmpState=13").size();
    const size_t buttonWarnings = FindLines("RECMainWindow::on_streamBtnClick() return rtmpState=13").size();
    m_trayAction->trigger();
    m_window->ui->streamButton->click();
    Settle();
    EXPECT_EQ(tips.shown, 0);
    EXPECT_EQ(Mgr()->GetRtmpState(), RTMP_STATE_TESTING);
    EXPECT_EQ(m_trayRow->text(), U("开启流媒体"));
    EXPECT_EQ(FindLines("RECMainWindow::on_trayRtmpStream() return rtmpState=13, bWaiting=0").size(), trayWarnings + 1);
    EXPECT_EQ(FindLines("RECMainWindow::on_streamBtnClick() return rtmpState=13, bWaiting=0").size(), buttonWarnings + 1);

    silent.Close();
    ASSERT_TRUE(WaitMessage("流媒体地址无法连接"));
    ASSERT_TRUE(WaitWorkerPass());
    EXPECT_EQ(Mgr()->GetRtmpState(), RTMP_STATE_IDLE);
    // Afterwards the tray row starts a stream again.
    m_trayAction->trigger();
    ASSERT_TRUE(WaitFor([&] { return m_trayRow->text() == U("关闭流媒体"); }, 30000));
}

}  // namespace

namespace {

// Every way a live stream ends, with and without a recording running: the
// button's look, the tray row and the mini bar follow the manager's state
// afterwards, and the notice tells the user.
TEST_F(StreamPageTest, EveryEndOfAStreamLeavesTheControlsAsTheManagerIsAndTellsTheUser) {
    enum End { kTrayStop, kBreak, kAddressTest, kRecordingStop };
    struct Row {
        const char* name;
        End end;
        // A recording runs while the stream ends; only then does the stream
        // send, so that a dropped connection is noticed.
        bool recording;
        int state;       // the manager's stream state afterwards
        const char* look;
        const char* notice;
    };
    const Row rows[] = {
        {"tray stop", kTrayStop, false, RTMP_STATE_IDLE, "index_icon_liumeiti_close.png", "流媒体已结束"},
        {"tray stop while recording", kTrayStop, true, RTMP_STATE_IDLE, "index_icon_liumeiti_close.png",
         "流媒体已结束"},
        {"break while recording", kBreak, true, RTMP_STATE_IDLE, "index_icon_liumeiti_wrong.png", "流媒体未生效"},
        {"address test", kAddressTest, false, RTMP_STATE_IDLE, "index_icon_liumeiti_close.png", "流媒体已结束"},
        {"recording stop", kRecordingStop, true, RTMP_STATE_STREAMING, "index_icon_liumeiti.png", nullptr},
    };
    RECMainWindowTestAccess access(m_window.get());
    auto* notice = m_window->findChild<RtmpStateWidget*>();
    ASSERT_NE(notice, nullptr);
    const QString videos = TestTmpDir() + QStringLiteral("/stream-ends");
    QDir(videos).removeRecursively();
    QDir().mkpath(videos);
    m_window->SetDefaultVideoPath(videos);
    access.setQualityNumbers(10, 300, 10);
    access.recArea()->setGeometry(200, 150, 646, 486);
    auto recordState = [] { return Mgr()->GetRecordState(); };

    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Through a relay, which a break takes away.
        auto relay = std::make_unique<CountingRelay>(m_nginxPort);
        ASSERT_NE(relay->port(), 0);
        m_window->SetStreamingAddress(
            QByteArray::fromStdString(LocalUrl(relay->port(), m_key + "e" + std::to_string(++n))));
        m_trayAction->trigger();
        ASSERT_TRUE(WaitFor([&] { return m_trayRow->text() == U("关闭流媒体"); }, 30000));
        ASSERT_EQ(Mgr()->GetRtmpState(), RTMP_STATE_STREAMING);
        if (r.recording) {
            m_window->ui->startAndPauseButton->click();
            ASSERT_EQ(recordState(), RECORD_STATE_STARTED);
            ASSERT_TRUE(WaitFor([&] { return access.miniBar()->isVisible(); }, 10000));
        }
        notice->on_hideWidget();

        switch (r.end) {
            case kTrayStop:
                m_trayAction->trigger();
                break;
            case kBreak:
                relay.reset();  // the connection drops and the reconnect finds no port
                ASSERT_TRUE(WaitFor([&] { return notice->isVisible(); }, 30000));
                break;
            case kAddressTest:
                OpenStreamPage();
                m_url->setText(QString::fromStdString(LocalUrl(m_nginxPort, m_key + "t")));
                m_check->click();
                ASSERT_TRUE(WaitMessage("流媒体畅通"));
                m_dialog->hide();
                break;
            case kRecordingStop:
                m_window->on_trayStopRecord();
                ASSERT_TRUE(OptimiseDone(*m_window));
                break;
        }
        ASSERT_TRUE(WaitWorkerPass());
        Settle();

        EXPECT_EQ(Mgr()->GetRtmpState(), r.state);
        const bool live = Mgr()->GetRtmpState() == RTMP_STATE_STREAMING;
        EXPECT_EQ(m_trayRow->text(), live ? U("关闭流媒体") : U("开启流媒体"));
        EXPECT_TRUE(ButtonSheet().contains(QLatin1String(r.look))) << ButtonSheet().toStdString();
        if (r.notice) {
            EXPECT_TRUE(notice->isVisible());
            EXPECT_EQ(notice->message(), U(r.notice));
        } else {
            EXPECT_FALSE(notice->isVisible()) << notice->message().toStdString();
        }
        // The mini bar stands for the recording, which the stream's end leaves alone.
        const bool recording = r.recording && r.end != kRecordingStop;
        EXPECT_EQ(recordState(), recording ? RECORD_STATE_STARTED : RECORD_STATE_STOPED);
        EXPECT_EQ(access.miniBar()->isRecordClockRunning(), recording);
        EXPECT_TRUE(WaitFor([&] { return access.miniBar()->isVisible() == recording; }, 5000));
        // The button asks to open unless a stream runs.
        auto* tip = m_window->findChild<RtmpTipDialog*>();
        ASSERT_NE(tip, nullptr);
        if (!recording) {
            bool asksToOpen = false;
            WhenShown(tip, [&] {
                asksToOpen = tip->openMode();
                tip->close();
            });
            m_window->ui->streamButton->click();
            EXPECT_EQ(asksToOpen, !live);
        }

        if (recording) {
            m_window->on_trayStopRecord();
            ASSERT_TRUE(OptimiseDone(*m_window));
        }
        Mgr()->StopRtmpStream();
        ASSERT_TRUE(WaitWorkerPass());
        Settle();
        m_window->on_closeStream();
        notice->on_hideWidget();
    }
}

}  // namespace
