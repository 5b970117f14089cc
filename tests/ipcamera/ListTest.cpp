// The network tab of the camera panel with real previews under Xvfb: rows,
// the limit of four, the test start that goes beyond it, selection and
// resolution picks, editing, deletion, default names, the two tips and the
// add dialog's looks and bad input, against a private nginx fed by ffmpeg
// (many clients of one stream), ffmpeg serving HTTP (one client), refused
// and silent addresses, and an HTTP peer that asks for credentials. The store
// (RtmpInfo.json) is checked after every step. Screenshots in test-tmp/screens.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDirIterator>
#include <QFile>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/camera/IPCameraAddress.h"
#include "app/camera/Ui_IPCameraAddDialog.h"
#include "app/core/RtmpInfoJson.h"
#include "app/core/StringHelpers.h"
#include "app/shell/RECAreaWidget.h"
#include "app/widgets/DynamicShowMicLabel.h"
#include "app/widgets/ResolutionItem.h"
#include "tests/camera/CameraTestAccess.h"
#include "tests/ipcamera/StreamPeers.h"
#include "tests/support/HeldPort.h"
#include "tests/support/Screens.h"
#include "tests/support/ShellPortStub.h"
#include "tests/support/TestApp.h"
#include "tests/support/TlsPeer.h"
#include "tests/support/Waits.h"

class IPCameraWidgetTestAccess {
public:
    explicit IPCameraWidgetTestAccess(IPCameraWidget* w) : w_(w) {}
    // A packet of n bytes, every sample value.
    void push(int bytes, short value) {
        CIPCameraFeed::Block block;
        block.data.reset(new uint8_t[bytes]);
        for (int i = 0; i + 1 < bytes; i += 2) std::memcpy(block.data.get() + i, &value, 2);
        if (bytes % 2) block.data[bytes - 1] = 0x7f;
        block.length = bytes;
        block.timeStamp = 20;
        w_->m_feed.PushAudio(std::move(block));
    }
    size_t queued() { return w_->m_feed.m_sound.Lock()->blocks.size(); }
    // Taken by the render thread for each frame and by the camera's end.
    auto& sound() { return w_->m_feed.m_sound; }

private:
    IPCameraWidget* w_;
};

namespace {

using namespace testsupport;
constexpr int kWait = 60000;

// Holds a preview's sound lock on a thread of its own, so its render thread
// (at the next frame) and its camera's end wait, as threads held up on a busy
// machine do; let go on Release, or after 3 s at the latest.
class HeldLock {
public:
    template <typename Guarded>
    explicit HeldLock(Guarded& state) {
        std::atomic<bool> locked{false};
        m_thread = std::thread([this, &state, &locked] {
            auto held = state.Lock();
            locked = true;
            std::unique_lock<std::mutex> wait(m_mu);
            m_cv.wait_for(wait, std::chrono::seconds(3), [this] { return m_release; });
            m_released = true;
        });
        while (!locked) std::this_thread::yield();
    }
    ~HeldLock() { Release(); }
    void Release() {
        {
            std::lock_guard<std::mutex> g(m_mu);
            m_release = true;
        }
        m_cv.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }
    // Let go already (before the lock itself).
    bool Released() const { return m_released; }

private:
    std::mutex m_mu;
    std::condition_variable m_cv;
    bool m_release = false;
    std::atomic<bool> m_released{false};
    std::thread m_thread;
};

std::string Gbk(const char* utf8) { return QStringToAnsi(QString::fromUtf8(utf8)); }

void ClearStore() {
    for (const IPCameraInfo& info : RtmpInfoJson::Instance().ReadRtmpMsg()) RtmpInfoJson::Instance().DeleteRtmpMsg(info.uid);
}

std::vector<IPCameraInfo> Store() { return RtmpInfoJson::Instance().ReadRtmpMsg(); }

// The store's file as written, wherever the data folder puts it.
QByteArray StoreFileText() {
    QDirIterator it(TestTmpDir() + QStringLiteral("/data"), {QStringLiteral("RtmpInfo.json")}, QDir::Files,
                    QDirIterator::Subdirectories);
    if (!it.hasNext()) return QByteArray();
    QFile file(it.next());
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.readAll();
}

IPCameraInfo Record(const std::string& uid, const std::string& url, const char* name) {
    IPCameraInfo info;
    info.uid = uid;
    info.url = url;
    info.useTCP = true;
    info.displayName = Gbk(name);
    info.width = 640;
    info.height = 480;
    return info;
}

void Key(QWidget* w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// An HTTP peer that answers every request with 401 and a Basic challenge and
// keeps each request's head.
class AuthAskingPeer {
public:
    AuthAskingPeer() {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(m_fd, 8) == 0 &&
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~AuthAskingPeer() {
        m_stop = true;
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        m_thread.join();
    }
    int port() const { return m_port; }
    std::vector<std::string> heads() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_heads;
    }

private:
    void Serve() {
        while (!m_stop) {
            const int c = accept(m_fd, nullptr, nullptr);
            if (c < 0) return;
            std::string head;
            char buf[1024];
            while (head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                head.append(buf, static_cast<size_t>(n));
            }
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_heads.push_back(head);
            }
            const char reply[] =
                "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\nContent-Length: 0\r\n"
                "Connection: close\r\n\r\n";
            send(c, reply, sizeof reply - 1, MSG_NOSIGNAL);
            close(c);
        }
    }
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<std::string> m_heads;
    std::thread m_thread;
};

// ffmpeg serving the test picture over HTTP to one client.
bool StartHttpSource(ipcamtest::Child* child, int port, const std::string& url) {
    std::vector<std::string> args = ipcamtest::SourceArgs(320, 240, 15, "mpegts", url);
    args.insert(args.end() - 1, {"-listen", "1"});
    return child->Start(args) && ipcamtest::WaitListening(port, kWait);
}

class IPCameraList : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TestApp();
        s_dir = new std::string(ipcamtest::ScratchDir("list"));
        s_port = new HeldPort;
        s_nginx = new ipcamtest::PrivateNginx(*s_dir + "/rtmp", s_port->port());
        ASSERT_TRUE(s_nginx->Start());
        s_publisher = new ipcamtest::Child;
        ASSERT_TRUE(s_publisher->Start(ipcamtest::SourceArgs(320, 240, 15, "flv", RtmpUrl())));
    }
    static void TearDownTestSuite() {
        delete s_publisher;
        delete s_nginx;
        delete s_port;
        delete s_dir;
    }
    static std::string RtmpUrl() { return "rtmp://127.0.0.1:" + std::to_string(s_port->port()) + "/live/cam"; }

    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr);
        ClearStore();
        m_area = std::make_unique<RECAreaWidget>(nullptr);
        m_area->setGeometry(300, 200, 1200, 800);
        m_shell.area = m_area.get();
    }
    void TearDown() override {
        if (m_panel) {
            for (int i = 0; i < rows(); ++i)
                if (row(i)->isSwitchOn()) m_panel->switchIPCamera(row(i));
        }
        m_panel.reset();
        m_area.reset();
        FlushDeferredDeletes();
        ClearStore();
    }
    void MakePanel() {
        m_panel = std::make_unique<CameraListWidget>(nullptr, &m_shell, &m_shell);
        m_panel->move(100, 100);
        m_panel->show();
        ASSERT_TRUE(WaitShown(m_panel.get()));
        ui()->IPButton->click();
    }
    CameraListWidgetTestAccess access() { return CameraListWidgetTestAccess(m_panel.get()); }
    Ui_CameraListWidget* ui() { return access().ui(); }
    int rows() { return ui()->IPCamListWidget->count(); }
    IPCameraItem* row(int i) { return dynamic_cast<IPCameraItem*>(ui()->IPCamListWidget->item(i)); }
    IPCameraWidget* preview(const std::string& uid) {
        for (IPCameraWidget* p : access().ipPreviews())
            if (p->GetCameraUid() == uid) return p;
        return nullptr;
    }
    bool Opened(const std::string& uid) {
        IPCameraWidget* p = preview(uid);
        return p && p->GetCameraState() == 1 && p->isVisible();
    }
    QString column() { return ui()->IPEmptyLabel->isHidden() ? QString() : ui()->IPEmptyLabel->text(); }
    int checkedResolutionRow() {
        QListWidget* list = ui()->IPResListWidget;
        auto* item = dynamic_cast<ResolutionItem*>(list->currentItem());
        return item ? list->row(item) : -1;
    }
    // Runs the add dialog (from the "添加" button) and fn on it.
    void RunAddDialog(const std::function<void(IPCameraAddDialog*, Ui_IPCameraAddDialog*)>& fn) {
        bool ran = false;
        WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<IPCameraAddDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            ran = true;
            fn(dialog, dialog->form());
            if (dialog->isVisible()) dialog->form()->closeButton->click();
        });
        (ui()->IPListWidget->isVisible() ? ui()->AddIPCamButton : ui()->IPErrButton)->click();
        EXPECT_TRUE(ran);
    }
    // Runs the row menu's entry (0 "编辑", 1 "删除") of row r and fn on its dialog.
    void RunMenuEntry(int r, int entry, const std::function<void(QWidget*)>& fn) {
        const QPoint point = row(r)->moreButton()->mapToGlobal(QPoint(0, 0));
        row(r)->moreButton()->click();
        EXPECT_EQ(access().editItem(), row(r));
        EXPECT_EQ(access().editMenu()->pos(), point - QPoint(0, 23));
        access().editMenu()->hide();
        bool ran = false;
        WhenModal([&](QWidget* modal) {
            ran = true;
            fn(modal);
            if (modal->isVisible()) static_cast<QDialog*>(modal)->close();
        });
        access().editMenu()->actions().at(entry)->trigger();
        EXPECT_TRUE(ran);
    }

    static std::string* s_dir;
    static HeldPort* s_port;
    static ipcamtest::PrivateNginx* s_nginx;
    static ipcamtest::Child* s_publisher;
    testsupport::ShellPortStub m_shell;
    std::unique_ptr<RECAreaWidget> m_area;
    std::unique_ptr<CameraListWidget> m_panel;
};

std::string* IPCameraList::s_dir = nullptr;
HeldPort* IPCameraList::s_port = nullptr;
ipcamtest::PrivateNginx* IPCameraList::s_nginx = nullptr;
ipcamtest::Child* IPCameraList::s_publisher = nullptr;

TEST(IPCameraRows, LongNamesEndInAnEllipsisAtSetUpAndRename) {
    TestApp();
    QListWidget list;
    IPCameraItem item;
    list.addItem(&item);
    const QString wide = QString::fromUtf8("一二三四五六七八九十一二三四五六七八九十一二三");
    item.initItemWidget(&list, wide);
    const QFontMetrics metrics(QFont(QString::fromUtf8("微软雅黑"), 14));
    ASSERT_GE(metrics.horizontalAdvance(wide), IPCameraItem::kElideWidth);
    EXPECT_TRUE(item.shownName().endsWith(QChar(0x2026)));
    EXPECT_LE(metrics.horizontalAdvance(item.shownName()), IPCameraItem::kElideWidth);
    item.setName(QString::fromUtf8("讲台"));
    EXPECT_EQ(item.shownName(), QString::fromUtf8("讲台"));
    item.setName(wide + wide);
    EXPECT_TRUE(item.shownName().endsWith(QChar(0x2026)));
    EXPECT_FALSE(item.isSwitchOn());
    list.takeItem(0);
}

TEST(IPCameraAddressTest, CredentialsComeOutOfTheAddress) {
    struct Case {
        const char *in, *address, *user, *password;
        bool found;
    } cases[] = {
        {"rtsp://teacher:s3cret@10.0.0.5:554/live", "rtsp://10.0.0.5:554/live", "teacher", "s3cret", true},
        {"http://a%40b:p%3Aw@cam/x.ts?u=1@2", "http://cam/x.ts?u=1@2", "a@b", "p:w", true},
        {"rtmp://only@host/app", "rtmp://host/app", "only", "", true},
        {"rtsp://host/path@x", "rtsp://host/path@x", "", "", false},
        {"not an address", "not an address", "", "", false},
    };
    for (const Case& c : cases) {
        const AddressCredentials out = SplitAddressCredentials(QString::fromUtf8(c.in));
        EXPECT_EQ(out.address.toStdString(), c.address) << c.in;
        EXPECT_EQ(out.userName.toStdString(), c.user) << c.in;
        EXPECT_EQ(out.password.toStdString(), c.password) << c.in;
        EXPECT_EQ(out.found, c.found) << c.in;
    }
}

TEST_F(IPCameraList, AddSaveDeleteWithDefaultNamesAndTheTips) {
    MakePanel();
    EXPECT_TRUE(ui()->IPListWidget->isHidden());
    Settle();
    SaveScreen(m_panel.get(), "ipcamera-list-add-page");

    const std::regex uidForm("[0-9a-f]{32}");
    RunAddDialog([&](IPCameraAddDialog* d, Ui_IPCameraAddDialog* f) {
        EXPECT_EQ(f->titleLabel->text(), QString::fromUtf8("添加网络摄像头"));
        EXPECT_EQ(f->displayNameLineEdit->text(), QString::fromUtf8("默认摄像头1"));
        EXPECT_TRUE(f->TCPBoxCtrl->isChecked());
        EXPECT_FALSE(f->audioBoxCtrl->isChecked());
        EXPECT_FALSE(f->saveButton->isEnabled());
        EXPECT_FALSE(f->startButton->isEnabled());
        Key(d, Qt::Key_Return);  // nothing to save
        EXPECT_TRUE(d->isVisible());
        f->urlLineEdit->setText("r");
        EXPECT_TRUE(f->saveButton->isEnabled() && f->startButton->isEnabled());
        f->urlLineEdit->clear();
        EXPECT_FALSE(f->saveButton->isEnabled() || f->startButton->isEnabled());
        f->displayNameLineEdit->setText(QString::fromUtf8("一二三四五六七八九十一二三四五六七"));
        EXPECT_EQ(f->displayNameLineEdit->text().size(), 15);
        f->displayNameLineEdit->clear();  // saved under the name it was filled with
        f->urlLineEdit->setText("rtsp://127.0.0.1:9/a");
        Settle();
        SaveScreen(d, "ipcamera-dialog-idle");
        Key(d, Qt::Key_Return);
        EXPECT_FALSE(d->isVisible());
    });
    std::vector<IPCameraInfo> store = Store();
    ASSERT_EQ(store.size(), 1u);
    EXPECT_TRUE(std::regex_match(store[0].uid, uidForm)) << store[0].uid;
    EXPECT_EQ(store[0].displayName, Gbk("默认摄像头1"));
    EXPECT_EQ(store[0].url, "rtsp://127.0.0.1:9/a");
    EXPECT_EQ(std::make_pair(store[0].width, store[0].height), std::make_pair(640, 480));
    EXPECT_TRUE(store[0].useTCP);
    ASSERT_EQ(rows(), 1);
    EXPECT_FALSE(row(0)->isSwitchOn());
    EXPECT_EQ(row(0)->getUid(), store[0].uid);
    EXPECT_FALSE(ui()->IPListWidget->isHidden());
    EXPECT_TRUE(access().ipPreviews().isEmpty());

    RunAddDialog([&](IPCameraAddDialog*, Ui_IPCameraAddDialog* f) {
        EXPECT_EQ(f->displayNameLineEdit->text(), QString::fromUtf8("默认摄像头2"));
        f->urlLineEdit->setText("rtsp://127.0.0.1:9/b");
        f->saveButton->click();
    });
    store = Store();
    ASSERT_EQ(store.size(), 2u);
    EXPECT_EQ(store[1].displayName, Gbk("默认摄像头2"));
    EXPECT_NE(store[0].uid, store[1].uid);

    // Cancel and Escape leave everything; Ensure deletes the menu's row.
    RunMenuEntry(0, 1, [&](QWidget* modal) {
        auto* tip = qobject_cast<IPCameraDeleteTipDialog*>(modal);
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(tip->label_2->text(), QString::fromUtf8("确定删除当前摄像头吗？"));
        Key(tip, Qt::Key_Escape);
        EXPECT_TRUE(tip->isVisible());
        Settle();
        SaveScreen(tip, "ipcamera-delete-tip");
        tip->CancelButton->click();
    });
    EXPECT_EQ(Store().size(), 2u);
    EXPECT_EQ(rows(), 2);
    RunMenuEntry(0, 1, [&](QWidget* modal) { static_cast<IPCameraDeleteTipDialog*>(modal)->EnsureButton->click(); });
    store = Store();
    ASSERT_EQ(store.size(), 1u);
    EXPECT_EQ(store[0].displayName, Gbk("默认摄像头2"));
    FlushDeferredDeletes();
    ASSERT_EQ(rows(), 1);
    EXPECT_EQ(row(0)->getUid(), store[0].uid);

    // The freed number comes back; closing the dialog stores nothing.
    RunAddDialog([&](IPCameraAddDialog* d, Ui_IPCameraAddDialog* f) {
        EXPECT_EQ(f->displayNameLineEdit->text(), QString::fromUtf8("默认摄像头1"));
        f->urlLineEdit->setText("rtsp://127.0.0.1:9/c");
        Key(d, Qt::Key_Escape);
        EXPECT_FALSE(d->isVisible());
    });
    EXPECT_EQ(Store().size(), 1u);
    EXPECT_EQ(rows(), 1);
}

TEST_F(IPCameraList, FourOpenThroughTheSwitchAndATestStartBeyondThem) {
    for (int i = 0; i < 5; ++i) {
        RtmpInfoJson::Instance().WriteRtmpMsg(
            Record(std::string(31, 'a') + char('0' + i), RtmpUrl(), ("讲台" + std::to_string(i)).c_str()));
    }
    MakePanel();
    ASSERT_EQ(rows(), 5);
    EXPECT_EQ(column(), QString());  // nothing selected, nothing shown

    row(0)->switchButton()->click();
    EXPECT_TRUE(row(0)->isSwitchOn());
    EXPECT_TRUE(row(0)->isSelected());
    EXPECT_EQ(access().curIPIndex(), 0);
    EXPECT_EQ(column(), QString::fromUtf8("摄像头开启中..."));
    EXPECT_TRUE(ui()->IPStateLabel->isVisible());
    EXPECT_TRUE(ui()->IPStateLabel->isAnimating());
    Settle();
    SaveScreen(m_panel.get(), "ipcamera-list-opening");
    for (int i = 1; i < 4; ++i) row(i)->switchButton()->click();
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(WaitFor([&] { return Opened(row(i)->getUid()); }, kWait)) << i;
    // The last one opened is selected: its six resolutions, the asked one checked.
    ASSERT_TRUE(WaitFor([&] { return ui()->IPResListWidget->count() == 6; }, kWait));
    EXPECT_EQ(checkedResolutionRow(), 3);
    EXPECT_EQ(column(), QString());
    Settle();
    SaveScreen(m_panel.get(), "ipcamera-list-open");
    // The previews lie side by side, never on top of each other.
    const QList<IPCameraWidget*> open = access().ipPreviews();
    ASSERT_EQ(open.size(), 4);
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            EXPECT_FALSE(open[a]->geometry().intersects(open[b]->geometry())) << a << " " << b;

    bool tipShown = false;
    WhenModal([&](QWidget* modal) {
        auto* tip = qobject_cast<IPCameraLimitTipDialog*>(modal);
        ASSERT_NE(tip, nullptr);
        tipShown = true;
        EXPECT_EQ(tip->label_5->text(), QString::fromUtf8("最多同时打开4个网络摄像头"));
        Key(tip, Qt::Key_Escape);
        EXPECT_TRUE(tip->isVisible());
        Settle();
        SaveScreen(tip, "ipcamera-limit-tip");
        tip->EnsureButton->click();
    });
    row(4)->switchButton()->click();
    EXPECT_TRUE(tipShown);
    EXPECT_FALSE(row(4)->isSwitchOn());
    EXPECT_EQ(access().ipPreviews(), open);
    EXPECT_EQ(access().curIPIndex(), 3);
    EXPECT_EQ(Store().size(), 5u);

    // A test start of the add dialog opens a sixth camera past the limit.
    std::string testUid;
    RunAddDialog([&](IPCameraAddDialog* d, Ui_IPCameraAddDialog* f) {
        f->urlLineEdit->setText(QString::fromStdString(RtmpUrl()));
        f->startButton->click();
        EXPECT_EQ(d->openState(), IPCameraAddDialog::kStarting);
        EXPECT_EQ(f->startButton->text(), QString::fromUtf8("     启动中"));
        EXPECT_EQ(f->startButton->width(), 93);
        EXPECT_TRUE(f->loadLabel->isVisible());
        EXPECT_FALSE(f->errTextLabel->isVisible());
        Settle();
        SaveScreen(d, "ipcamera-dialog-starting");
        f->saveButton->click();  // ignored while starting
        Key(d, Qt::Key_Return);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(Store().size(), 5u);
        ASSERT_TRUE(WaitFor([&] { return d->openState() == IPCameraAddDialog::kRunning; }, kWait));
        EXPECT_EQ(f->startButton->text(), QString::fromUtf8("停止"));
        EXPECT_FALSE(f->loadLabel->isVisible());
        testUid = d->GetCameraUid();
        const std::vector<IPCameraInfo> store = Store();
        ASSERT_EQ(store.size(), 6u);
        EXPECT_EQ(store[5].uid, testUid);
        EXPECT_EQ(store[5].displayName, Gbk("默认摄像头1"));
        f->saveButton->click();
    });
    const std::vector<IPCameraInfo> store = Store();
    ASSERT_EQ(store.size(), 6u);
    EXPECT_EQ(store[5].uid, testUid);
    ASSERT_EQ(rows(), 6);
    EXPECT_TRUE(row(5)->isSwitchOn());
    EXPECT_EQ(row(5)->getUid(), testUid);
    EXPECT_TRUE(Opened(testUid));
    EXPECT_EQ(access().ipPreviews().size(), 5);
    EXPECT_EQ(access().curIPIndex(), 3);  // the new row is not selected

    // A resolution pick restarts the selected camera at that size and stores it.
    ui()->IPCamListWidget->setCurrentRow(0);
    ASSERT_EQ(ui()->IPResListWidget->count(), 6);
    EXPECT_EQ(checkedResolutionRow(), 3);
    IPCameraWidget* first = preview(row(0)->getUid());
    ui()->IPResListWidget->setCurrentRow(1);
    EXPECT_EQ(first->GetNeedWH(), std::make_pair(320, 240));
    EXPECT_EQ(Store()[0].width, 320);
    EXPECT_EQ(Store()[0].height, 240);
    EXPECT_EQ(Store()[1].width, 640);
    EXPECT_EQ(checkedResolutionRow(), 1);
    ASSERT_TRUE(WaitFor([&] { return first->GetCameraState() == 1; }, kWait));
    EXPECT_EQ(preview(row(0)->getUid()), first);

    // Selecting a closed row asks for it to be opened.
    ui()->IPCamListWidget->setCurrentRow(4);
    EXPECT_EQ(column(), QString::fromUtf8("请先开启摄像头"));
    EXPECT_EQ(ui()->IPResListWidget->count(), 0);

    row(5)->switchButton()->click();
    EXPECT_FALSE(row(5)->isSwitchOn());
    EXPECT_EQ(preview(testUid), nullptr);
    EXPECT_EQ(access().ipPreviews().size(), 4);
}

TEST_F(IPCameraList, ClosingAPreviewNeverWaitsForItsThreads) {
    // Each way a preview is closed: with its render thread and its camera's
    // end held up, the window goes at once and the call returns; the preview
    // is deleted once they have ended.
    struct Way {
        const char* name;
        bool testStart;  // the add dialog's test preview, closed with the dialog
        std::function<void(IPCameraWidget*)> close;
    };
    const Way ways[] = {
        {"the preview's close button", false,
         [](IPCameraWidget* p) { QMetaObject::invokeMethod(p->findChild<QPushButton*>("closeButton"), "pressed"); }},
        {"the row's switch", false, [this](IPCameraWidget*) { row(0)->switchButton()->click(); }},
        {"the add dialog closed during its test start", true, nullptr},
    };
    RtmpInfoJson::Instance().WriteRtmpMsg(Record(std::string(32, 'c'), RtmpUrl(), "讲台"));
    MakePanel();
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        if (way.testStart) {
            RunAddDialog([&](IPCameraAddDialog* d, Ui_IPCameraAddDialog* f) {
                f->urlLineEdit->setText(QString::fromStdString(RtmpUrl()));
                f->startButton->click();
                QPointer<IPCameraWidget> test = d->testCamera();
                ASSERT_FALSE(test.isNull());
                HeldLock held(IPCameraWidgetTestAccess(test).sound());
                f->closeButton->click();
                EXPECT_FALSE(held.Released());
                EXPECT_FALSE(d->isVisible());
                EXPECT_EQ(d->testCamera(), nullptr);
                held.Release();
                EXPECT_TRUE(WaitFor([&] { return test.isNull(); }, kWait));
            });
            EXPECT_EQ(Store().size(), 1u);  // nothing stored
            continue;
        }
        row(0)->switchButton()->click();
        ASSERT_TRUE(WaitFor([&] { return Opened(row(0)->getUid()); }, kWait));
        QPointer<IPCameraWidget> open = preview(row(0)->getUid());
        ASSERT_FALSE(open.isNull());
        HeldLock held(IPCameraWidgetTestAccess(open).sound());
        way.close(open);
        EXPECT_FALSE(held.Released());
        EXPECT_FALSE(row(0)->isSwitchOn());
        EXPECT_FALSE(open->isVisible());
        EXPECT_TRUE(access().ipPreviews().isEmpty());
        held.Release();
        EXPECT_TRUE(WaitFor([&] { return open.isNull(); }, kWait));
    }
}

TEST_F(IPCameraList, DeletingTheSelectedOpenCameraLeavesTheAddPage) {
    RtmpInfoJson::Instance().WriteRtmpMsg(Record(std::string(32, 'b'), RtmpUrl(), "讲台"));
    MakePanel();
    row(0)->switchButton()->click();
    ASSERT_TRUE(WaitFor([&] { return Opened(row(0)->getUid()) && ui()->IPResListWidget->count() == 6; }, kWait));
    IPCameraWidget* open = preview(row(0)->getUid());
    ASSERT_NE(open, nullptr);
    RunMenuEntry(0, 1, [&](QWidget* modal) {
        auto* tip = qobject_cast<IPCameraDeleteTipDialog*>(modal);
        ASSERT_NE(tip, nullptr);
        tip->EnsureButton->click();
        EXPECT_TRUE(access().ipPreviews().isEmpty());
        EXPECT_EQ(column(), QString::fromUtf8("请先选择摄像头"));
        EXPECT_EQ(ui()->IPResListWidget->count(), 0);
        EXPECT_EQ(access().curIPIndex(), -1);
    });
    EXPECT_TRUE(Store().empty());
    FlushDeferredDeletes();
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(ui()->IPListWidget->isHidden());
    EXPECT_EQ(access().editItem(), nullptr);
}

TEST_F(IPCameraList, ANameEditKeepsTheStreamAndAnAddressEditRestartsIt) {
    HeldPort httpPort;
    const std::string httpUrl = "http://127.0.0.1:" + std::to_string(httpPort.port()) + "/cam.ts";
    ipcamtest::Child http;
    ASSERT_TRUE(StartHttpSource(&http, httpPort.port(), httpUrl));

    const std::string uid(32, 'c');
    RtmpInfoJson::Instance().WriteRtmpMsg(Record(uid, RtmpUrl(), "讲台"));
    MakePanel();
    row(0)->switchButton()->click();
    ASSERT_TRUE(WaitFor([&] { return Opened(uid); }, kWait));
    IPCameraWidget* open = preview(uid);
    const std::string opens = "CLmStreamcam::StartCamera() open ";
    const size_t before = Count(ipcamtest::ReadOwnLog(), opens);

    RunMenuEntry(0, 0, [&](QWidget* modal) {
        auto* d = qobject_cast<IPCameraAddDialog*>(modal);
        ASSERT_NE(d, nullptr);
        Ui_IPCameraAddDialog* f = d->form();
        EXPECT_EQ(f->titleLabel->text(), QString::fromUtf8("编辑网络摄像头"));
        EXPECT_EQ(d->openState(), IPCameraAddDialog::kRunning);
        EXPECT_EQ(f->startButton->text(), QString::fromUtf8("停止"));
        EXPECT_EQ(f->urlLineEdit->text().toStdString(), RtmpUrl());
        f->displayNameLineEdit->setText(QString::fromUtf8("黑板"));
        f->saveButton->click();
    });
    EXPECT_EQ(Store()[0].displayName, Gbk("黑板"));
    EXPECT_EQ(row(0)->shownName(), QString::fromUtf8("黑板"));
    EXPECT_EQ(preview(uid), open);
    EXPECT_EQ(open->GetCameraState(), 1);
    EXPECT_TRUE(open->isVisible());
    EXPECT_EQ(Count(ipcamtest::ReadOwnLog(), opens), before);

    RunMenuEntry(0, 0, [&](QWidget* modal) {
        auto* d = static_cast<IPCameraAddDialog*>(modal);
        d->form()->urlLineEdit->setText(QString::fromStdString(httpUrl));
        d->form()->saveButton->click();
    });
    EXPECT_EQ(Store()[0].url, httpUrl);
    EXPECT_EQ(Store()[0].displayName, Gbk("黑板"));
    EXPECT_EQ(preview(uid), open);
    ASSERT_TRUE(WaitFor([&] { return Opened(uid); }, kWait));
    const std::string log = ipcamtest::ReadOwnLog();
    EXPECT_EQ(Count(log, opens), before + 1);
    EXPECT_NE(log.find(opens + httpUrl), std::string::npos);
}

TEST_F(IPCameraList, TheEditDialogFollowsTheCameraAndLeavesStartingWhenTheLimitDeclines) {
    ipcamtest::SilentListener silent;
    HeldPort httpPort;
    const std::string httpUrl = "http://127.0.0.1:" + std::to_string(httpPort.port()) + "/cam.ts";
    ipcamtest::Child http;
    ASSERT_TRUE(StartHttpSource(&http, httpPort.port(), httpUrl));
    const std::string silentUrl = "http://127.0.0.1:" + std::to_string(silent.port()) + "/cam.ts";
    RtmpInfoJson::Instance().WriteRtmpMsg(Record(std::string(32, '1'), silentUrl, "opening"));
    RtmpInfoJson::Instance().WriteRtmpMsg(Record(std::string(32, '2'), httpUrl, "breaking"));
    RtmpInfoJson::Instance().WriteRtmpMsg(Record(std::string(32, '3'), RtmpUrl(), "open"));
    RtmpInfoJson::Instance().WriteRtmpMsg(Record(std::string(32, '4'), RtmpUrl(), "open"));
    RtmpInfoJson::Instance().WriteRtmpMsg(Record(std::string(32, '5'), RtmpUrl(), "closed"));
    MakePanel();
    struct Look {
        int row, state;
        const char* start;
        bool spinner, error;
    };
    auto expectLook = [&](const Look& look) {
        SCOPED_TRACE(look.row);
        RunMenuEntry(look.row, 0, [&](QWidget* modal) {
            auto* d = qobject_cast<IPCameraAddDialog*>(modal);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->openState(), look.state);
            EXPECT_EQ(d->form()->startButton->text(), QString::fromUtf8(look.start));
            EXPECT_EQ(d->form()->loadLabel->isVisible(), look.spinner);
            EXPECT_EQ(d->form()->errTextLabel->isVisible(), look.error);
        });
    };
    // The silent camera stays opening (for its ten seconds).
    row(0)->switchButton()->click();
    ASSERT_EQ(preview(row(0)->getUid())->GetCameraState(), 0);
    expectLook({0, IPCameraAddDialog::kStarting, "     启动中", true, false});
    for (int i = 1; i < 4; ++i) row(i)->switchButton()->click();
    for (int i = 1; i < 4; ++i) ASSERT_TRUE(WaitFor([&] { return Opened(row(i)->getUid()); }, kWait)) << i;
    expectLook({2, IPCameraAddDialog::kRunning, "停止", false, false});
    expectLook({4, IPCameraAddDialog::kIdle, "启动", false, false});

    // The stream breaks: the row stays open, the selected row's column says so.
    ui()->IPCamListWidget->setCurrentRow(1);
    ASSERT_EQ(ui()->IPResListWidget->count(), 6);
    http.Stop();
    ASSERT_TRUE(WaitFor([&] { return preview(row(1)->getUid())->GetCameraState() == 3; }, kWait));
    ASSERT_TRUE(WaitFor([&] { return column() == QString::fromUtf8("摄像头链接错误"); }, kWait));
    EXPECT_EQ(ui()->IPResListWidget->count(), 0);
    EXPECT_TRUE(row(1)->isSwitchOn());
    EXPECT_FALSE(preview(row(1)->getUid())->isVisible());
    Settle();
    SaveScreen(m_panel.get(), "ipcamera-list-broken");

    expectLook({1, IPCameraAddDialog::kIdle, "启动", false, true});

    // Starting the closed fifth camera with four open: the limit tip, then the
    // dialog is idle again, the typed values stored all the same.
    if (!row(0)->isSwitchOn()) row(0)->switchButton()->click();  // its ten seconds ran out
    ASSERT_EQ(access().ipPreviews().size(), 4);
    RunMenuEntry(4, 0, [&](QWidget* modal) {
        auto* d = static_cast<IPCameraAddDialog*>(modal);
        d->form()->displayNameLineEdit->setText(QStringLiteral("renamed"));
        bool tip = false;
        WhenModal([&](QWidget* limit) {
            tip = qobject_cast<IPCameraLimitTipDialog*>(limit) != nullptr;
            static_cast<QDialog*>(limit)->close();
        });
        d->form()->startButton->click();
        EXPECT_TRUE(tip);
        EXPECT_EQ(d->openState(), IPCameraAddDialog::kIdle);
        EXPECT_EQ(d->form()->startButton->text(), QString::fromUtf8("启动"));
        EXPECT_FALSE(d->form()->loadLabel->isVisible());
        EXPECT_FALSE(row(4)->isSwitchOn());
        EXPECT_EQ(Store()[4].displayName, "renamed");
    });
    EXPECT_EQ(access().ipPreviews().size(), 4);
}

TEST_F(IPCameraList, ARefusedCameraFailsAndItsRowCloses) {
    HeldPort refused;
    const std::string url = "http://127.0.0.1:" + std::to_string(refused.port()) + "/cam.ts";
    RtmpInfoJson::Instance().WriteRtmpMsg(Record(std::string(32, 'd'), url, "讲台"));
    MakePanel();
    row(0)->switchButton()->click();
    ASSERT_TRUE(WaitFor([&] { return !row(0)->isSwitchOn(); }, kWait));
    EXPECT_TRUE(access().ipPreviews().isEmpty());
    EXPECT_EQ(column(), QString::fromUtf8("摄像头开启失败"));
    EXPECT_TRUE(ui()->IPStateLabel->isVisible());
    EXPECT_FALSE(ui()->IPStateLabel->isAnimating());
    Settle();
    SaveScreen(m_panel.get(), "ipcamera-list-failed");
    EXPECT_EQ(Store().size(), 1u);
}

// An https camera whose server fails the certificate check (self-signed):
// the row closes with its own text, the add dialog's test names it, and the
// server never gets a request, so never the credentials.
TEST_F(IPCameraList, AnUntrustedHttpsCameraIsRefusedByNameAndGetsNoCredentials) {
    const std::string dir = ipcamtest::ScratchDir("untrusted");
    ASSERT_TRUE(tlspeer::MakeSelfSigned(dir, "camera", "IP:127.0.0.1"));
    tlspeer::Peer peer(dir + "/peer", dir + "/camera.pem", dir + "/camera.key", "http");
    ASSERT_GT(peer.port(), 0);
    const std::string url = "https://127.0.0.1:" + std::to_string(peer.port()) + "/cam.ts";
    IPCameraInfo stored = Record(std::string(32, 'e'), url, "讲台");
    stored.userName = "teacher";
    stored.password = "s3cret";
    RtmpInfoJson::Instance().WriteRtmpMsg(stored);
    MakePanel();
    row(0)->switchButton()->click();
    ASSERT_TRUE(WaitFor([&] { return !row(0)->isSwitchOn(); }, kWait));
    EXPECT_EQ(column(), QString::fromUtf8("摄像头证书无效"));
    EXPECT_TRUE(ui()->IPStateLabel->isVisible());

    HeldPort refused;
    RunAddDialog([&](IPCameraAddDialog* d, Ui_IPCameraAddDialog* f) {
        f->urlLineEdit->setText(QString::fromStdString(url));
        f->usrNameLineEdit->setText(QStringLiteral("teacher"));
        f->pwdLineEdit->setText(QStringLiteral("s3cret"));
        f->startButton->click();
        ASSERT_TRUE(WaitFor([&] { return d->openState() == IPCameraAddDialog::kIdle; }, kWait));
        EXPECT_TRUE(f->errTextLabel->isVisible());
        EXPECT_EQ(f->errTextLabel->text(), QString::fromUtf8("证书无效"));
        // Any other failure keeps its own text.
        f->urlLineEdit->setText(QString::fromStdString("http://127.0.0.1:" + std::to_string(refused.port()) + "/a"));
        f->startButton->click();
        ASSERT_TRUE(WaitFor([&] { return d->openState() == IPCameraAddDialog::kIdle; }, kWait));
        EXPECT_EQ(f->errTextLabel->text(), QString::fromUtf8("启动失败"));
        f->closeButton->click();
    });
    EXPECT_TRUE(peer.WaitConnections(6, 10000)) << "both starts reached the server, three times each";
    for (const std::string& request : peer.received()) EXPECT_EQ(request, "");
}

TEST_F(IPCameraList, TheDialogFailsRefusedAndSilentAddressesAndStoresNothing) {
    MakePanel();
    HeldPort refused;
    ipcamtest::SilentListener silent;
    RunAddDialog([&](IPCameraAddDialog* d, Ui_IPCameraAddDialog* f) {
        f->urlLineEdit->setText(QString::fromStdString("http://127.0.0.1:" + std::to_string(refused.port()) + "/a"));
        f->startButton->click();
        ASSERT_TRUE(WaitFor([&] { return d->openState() == IPCameraAddDialog::kIdle; }, kWait));
        EXPECT_TRUE(f->errTextLabel->isVisible());
        EXPECT_TRUE(f->errIconLabel->isVisible());
        EXPECT_EQ(f->errTextLabel->text(), QString::fromUtf8("启动失败"));
        EXPECT_EQ(f->startButton->text(), QString::fromUtf8("启动"));
        EXPECT_EQ(d->testCamera(), nullptr);
        Settle();
        SaveScreen(d, "ipcamera-dialog-failed");
        EXPECT_TRUE(Store().empty());
        // The window's own focus leaves the failure shown; the user's focus on a
        // field, or a click on a check box, hides it.
        QFocusEvent returning(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(f->urlLineEdit, &returning);
        EXPECT_TRUE(f->errTextLabel->isVisible());
        QFocusEvent clicked(QEvent::FocusIn, Qt::MouseFocusReason);
        QApplication::sendEvent(f->pwdLineEdit, &clicked);
        EXPECT_FALSE(f->errTextLabel->isVisible());
        EXPECT_FALSE(f->errIconLabel->isVisible());
        f->startButton->click();
        ASSERT_TRUE(WaitFor([&] { return f->errTextLabel->isVisible(); }, kWait));
        f->audioBoxCtrl->click();
        EXPECT_FALSE(f->errTextLabel->isVisible());

        // A camera that never answers: closing during the test stores nothing.
        f->urlLineEdit->setText(QString::fromStdString("http://127.0.0.1:" + std::to_string(silent.port()) + "/a"));
        f->startButton->click();
        ASSERT_NE(d->testCamera(), nullptr);
        f->closeButton->click();
        EXPECT_FALSE(d->isVisible());
        EXPECT_EQ(d->testCamera(), nullptr);
    });
    FlushDeferredDeletes();
    EXPECT_TRUE(Store().empty());
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(access().ipPreviews().isEmpty());
}

TEST_F(IPCameraList, CredentialsInTheAddressMoveToTheirFieldsAndEmptyOnesAreNone) {
    MakePanel();
    AuthAskingPeer peer;
    const std::string bare = "http://127.0.0.1:" + std::to_string(peer.port()) + "/cam.ts";
    RunAddDialog([&](IPCameraAddDialog* d, Ui_IPCameraAddDialog* f) {
        f->urlLineEdit->setText(QString::fromStdString(bare));
        f->startButton->click();
        ASSERT_TRUE(WaitFor([&] { return d->openState() == IPCameraAddDialog::kIdle; }, kWait));
        const size_t asked = peer.heads().size();
        ASSERT_GE(asked, 1u);
        for (const std::string& head : peer.heads()) EXPECT_EQ(head.find("Authorization:"), std::string::npos);

        f->urlLineEdit->setText(QString::fromStdString("http://teacher:s3cret@127.0.0.1:" +
                                                       std::to_string(peer.port()) + "/cam.ts"));
        f->startButton->click();
        EXPECT_EQ(f->urlLineEdit->text().toStdString(), bare);
        EXPECT_EQ(f->usrNameLineEdit->text(), QStringLiteral("teacher"));
        EXPECT_EQ(f->pwdLineEdit->text(), QStringLiteral("s3cret"));
        ASSERT_TRUE(WaitFor([&] { return d->openState() == IPCameraAddDialog::kIdle; }, kWait));
        const std::vector<std::string> heads = peer.heads();
        bool answered = false;
        for (size_t i = asked; i < heads.size(); ++i)
            answered |= heads[i].find("Authorization: Basic dGVhY2hlcjpzM2NyZXQ=") != std::string::npos;
        EXPECT_TRUE(answered);
        f->saveButton->click();
    });
    const std::vector<IPCameraInfo> store = Store();
    ASSERT_EQ(store.size(), 1u);
    EXPECT_EQ(store[0].url, bare);
    EXPECT_EQ(store[0].userName, "teacher");
    EXPECT_EQ(store[0].password, "s3cret");
    const QByteArray file = StoreFileText();
    EXPECT_NE(file.indexOf("teacher"), -1);
    EXPECT_EQ(file.indexOf("s3cret"), -1);
    EXPECT_EQ(ipcamtest::ReadOwnLog().find("s3cret"), std::string::npos);
}

TEST(IPCameraMix, SaturatesSkipsHiddenPreviewsAndAddsOnlyWhatAPacketHolds) {
    TestApp();
    CameraListWidget panel(nullptr);
    CameraListWidgetTestAccess access(&panel);
    IPCameraWidget a, b, hidden;
    for (IPCameraWidget* w : {&a, &b, &hidden}) {
        w->InitIPCamera(640, 480);
        access.addIPPreview(w);
    }
    a.show();
    b.show();
    ASSERT_TRUE(WaitFor([&] { return a.IsShown() && b.IsShown(); }, kWait));
    const std::shared_ptr<INetCameraSoundSource> sound = panel.ipCameraSound();
    // The block as the source leaves it, or nullopt when it had no sound; the
    // block starts filled with a marker that no case mixes.
    auto mix = [&]() -> std::optional<NetCameraSoundBlock> {
        NetCameraSoundBlock block;
        block.fill(-12345);
        if (!sound->TakeSoundBlock(&block)) {
            EXPECT_EQ(block[0], -12345);  // left as it was
            return std::nullopt;
        }
        return block;
    };
    const int full = IPCameraSoundMix::kBlockBytes;
    EXPECT_EQ(mix(), std::nullopt);  // no sound anywhere

    struct Case {
        int bytesA;
        short valueA;
        int bytesB;  // 0: b has no packet
        short valueB;
        short first, last;  // mix[0], mix[959]
        int lastOfA;        // index of the last sample a's packet covers, -1 for none
    } cases[] = {
        {full, 20000, full, 20000, 32767, 32767, -1},
        {full, -20000, full, -20000, -32768, -32768, -1},
        {full, 1200, 0, 0, 1200, 1200, -1},
        {100, 300, full, 1000, 1300, 1000, 49},   // a short first packet: zeros past its end
        {full, 1000, 101, -300, 700, 1000, -1},  // a short later packet adds its 50 samples only
        {3000, 7, 0, 0, 7, 7, -1},               // a long packet gives one block
    };
    IPCameraWidgetTestAccess ta(&a), tb(&b), th(&hidden);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytesA) + "/" + std::to_string(c.bytesB));
        ta.push(c.bytesA, c.valueA);
        if (c.bytesB) tb.push(c.bytesB, c.valueB);
        th.push(full, 5000);
        const std::optional<NetCameraSoundBlock> m = mix();
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ((*m)[0], c.first);
        EXPECT_EQ((*m)[IPCameraSoundMix::kBlockSamples - 1], c.last);
        if (c.lastOfA >= 0) {
            EXPECT_EQ((*m)[c.lastOfA], c.first);
            EXPECT_EQ((*m)[c.lastOfA + 1], c.last);
        }
        if (c.bytesB && c.bytesB < full) {
            EXPECT_EQ((*m)[49], c.first);
            EXPECT_EQ((*m)[50], static_cast<short>(c.valueA));
        }
        EXPECT_EQ(ta.queued(), 0u);
        EXPECT_EQ(tb.queued(), 0u);
    }
    // One packet per preview and call; the hidden one is neither mixed nor cleared.
    EXPECT_EQ(th.queued(), std::size(cases));
    ta.push(full, 1);
    ta.push(full, 2);
    EXPECT_EQ((*mix())[0], 1);
    EXPECT_EQ(ta.queued(), 1u);
    sound->ClearSound();
    EXPECT_EQ(ta.queued(), 0u);
    EXPECT_EQ(th.queued(), std::size(cases));
    access.clearIPPreviews();
}

// The recording manager may still hold the mix when the panel goes: it then
// has no preview to read (the panel's previews are gone with it) and no sound.
TEST(IPCameraMix, OutlivesThePanelWithoutSound) {
    TestApp();
    auto* panel = new CameraListWidget(nullptr);
    auto* preview = new IPCameraWidget();
    QPointer<IPCameraWidget> watch(preview);
    preview->InitIPCamera(640, 480);
    CameraListWidgetTestAccess(panel).addIPPreview(preview);
    preview->show();
    ASSERT_TRUE(WaitFor([&] { return preview->IsShown(); }, kWait));
    IPCameraWidgetTestAccess(preview).push(IPCameraSoundMix::kBlockBytes, 100);
    IPCameraWidgetTestAccess(preview).push(IPCameraSoundMix::kBlockBytes, 100);
    const std::shared_ptr<INetCameraSoundSource> sound = panel->ipCameraSound();
    NetCameraSoundBlock block;
    ASSERT_TRUE(sound->TakeSoundBlock(&block));
    EXPECT_EQ(block[0], 100);

    delete panel;
    EXPECT_FALSE(sound->TakeSoundBlock(&block));  // the preview is out of the list, not yet deleted
    ASSERT_TRUE(WaitFor(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return watch.isNull();
        },
        kWait));
    EXPECT_FALSE(sound->TakeSoundBlock(&block));
    sound->ClearSound();
}

}  // namespace
