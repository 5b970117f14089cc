// Opening the video folder over a private session bus started by the test:
// with no file manager the folder's address reaches the desktop's URL
// handler; a file manager on the bus is asked to show the checked files. And
// the upload folder view: its form, the elided path, Escape, dragging, reuse.

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVirtualObject>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QUrl>
#include <QtTest/QTest>

#include "ListsFixture.h"
#include "app/files/OutputDilaog.h"
#include "app/files/Ui_InfoListWidget.h"
#include "app/files/Ui_outputLocationDialog.h"
#include "app/files/DeleteTipDialog.h"
#include "tests/support/Screens.h"
#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

namespace {

// Catches what QDesktopServices::openUrl is given.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Kept in arrival order, so a test that compares the whole list also notices a second opening.
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this by the name given in SetUp, through the meta-object system. It
    // therefore has to stay a slot taking one QUrl, and a new name must be repeated in that
    // string.
    void Open(const QUrl& url) { urls << url; }
};

// A file manager on the bus: answers ShowItems and Ping, remembering the
// items it was asked to show.
class FakeFileManager : public QDBusVirtualObject {
public:
    // One entry per ShowItems call, not per file: {{x, y}} is one call with two files, {{x}, {y}}
    // is two calls.
    QList<QStringList> shown;
    int pings = 0;
    QString introspect(const QString&) const override { return QString(); }
    // Returning true tells QtDBus that the message was dealt with here; false hands any other
    // member back to it. Only the member name is compared, not the interface.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == QLatin1String("ShowItems")) {
            // value(0) gives an invalid QVariant when the call carries no arguments, so such a
            // call is recorded as an empty list instead of reading out of range.
            shown << message.arguments().value(0).toStringList();
        } else if (message.member() == QLatin1String("Ping")) {
            ++pings;
        } else {
            return false;
        }
        // The empty reply finishes the caller's pending call. RoundTrip depends on it: without an
        // answer its watcher would not finish successfully.
        connection.send(message.createReply());
        return true;
    }
};

// Shared by the whole suite, because Qt's session bus connection is made once per process and the
// tests reuse it.
QProcess* g_bus = nullptr;

class FolderTest : public ListsTest {
protected:
    // Hides the base's static method of the same name, so the base set-up has to be called by
    // hand. The order matters: the daemon runs, its address goes into the environment, and only
    // then may anything touch sessionBus(), which reads the variable when it first connects.
    static void SetUpTestSuite() {
        // The session bus is the test's own, in place before any use of it.
        g_bus = new QProcess;
        // --nofork keeps the daemon as this QProcess's own child, so that kill() reaches it later.
        // --print-address=1 makes it write its address to standard output, from where it is read
        // below.
        g_bus->start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(g_bus->waitForStarted(10000));
        ASSERT_TRUE(g_bus->waitForReadyRead(20000));
        // The address is one line of output; trimmed() takes off the newline, which would
        // otherwise become part of the variable's value.
        const QByteArray address = g_bus->readLine().trimmed();
        ASSERT_FALSE(address.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        ListsTest::SetUpTestSuite();
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    }
    static void TearDownTestSuite() {
        // Set-up that failed before the process was created leaves nothing to stop.
        if (!g_bus) return;
        g_bus->kill();
        // Waiting lets the killed daemon end before its QProcess is deleted; destroying the object
        // of a running process makes Qt warn and block.
        g_bus->waitForFinished(10000);
        delete g_bus;
        g_bus = nullptr;
    }
    void SetUp() override {
        ListsTest::SetUp();
        // From here every file: address given to QDesktopServices::openUrl lands in catcher_, and
        // no program is started on the desktop.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher_, "Open");
    }
    void TearDown() override {
        // The handler and the virtual object both refer to members of this fixture, so both are
        // withdrawn before the fixture is destroyed. The bus connection lives on, and a service
        // name left behind would give the next test a file manager it did not register. Tests that
        // registered none pass through here as well; the calls then find nothing to remove.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        ListsTest::TearDown();
    }
    bool RegisterFileManager() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The object goes first, so the name appears on the bus only when something can answer
        // under it. If the object can't be registered, && stops there and the name isn't claimed.
        return bus.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager_) &&
               bus.registerService(QStringLiteral("org.freedesktop.FileManager1"));
    }
    // One round trip to the file manager; replies come back in order, so the
    // answers to earlier calls have been handled when this one's has.
    bool RoundTrip() {
        // Ping changes nothing but a counter, so it can follow any call without adding an entry to
        // shown.
        QDBusMessage ping = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("Ping"));
        QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(ping));
        // True only for a real answer: a timeout or an error reply, such as the one for a name
        // nobody owns, gives false.
        return testsupport::WaitFor([&] { return watcher.isFinished(); }, 20000) && !watcher.isError();
    }
    void CheckRows(const QStringList& names) {
        // Row gives null for an unknown name and the result is used directly, so AddRows must have
        // run for each name first.
        for (const QString& name : names) Row(name)->SetCheckState(list_->localList(), Qt::Checked);
    }

    UrlCatcher catcher_;
    FakeFileManager fileManager_;
};

}  // namespace

// The row is checked, as in the next test, but nothing owns the file manager's name. Exactly one
// address is expected, that of the folder and not of the file.
TEST_F(FolderTest, WithoutAFileManagerTheFolderOpens) {
    Touch(QString::fromUtf8("课堂 录像"));
    AddRows({QString::fromUtf8("课堂 录像")});
    CheckRows({QString::fromUtf8("课堂 录像")});
    QTest::mouseClick(list_->form()->openFolderButton, Qt::LeftButton);
    ASSERT_TRUE(testsupport::WaitFor([&] { return !catcher_.urls.isEmpty(); }, 30000));
    EXPECT_EQ(catcher_.urls, QList<QUrl>{QUrl::fromLocalFile(Folder())});
}

TEST_F(FolderTest, AFileManagerShowsTheCheckedFiles) {
    ASSERT_TRUE(RegisterFileManager());
    const QStringList names{QString::fromUtf8("课堂 录像"), QStringLiteral("b"), QStringLiteral("c")};
    for (const QString& name : names) Touch(name);
    AddRows(names);
    // The unchecked row lies between the two checked ones, so a range from first to last would be
    // caught as well as a full list.
    CheckRows({names[0], names[2]});
    QTest::mouseClick(list_->form()->openFolderButton, Qt::LeftButton);
    ASSERT_TRUE(testsupport::WaitFor([&] { return !fileManager_.shown.isEmpty(); }, 30000));
    // Waiting for one entry doesn't rule out a second call or a late opening of the folder. After
    // the round trip earlier calls have been handled, which gives the exact comparison and the
    // empty urls below their meaning.
    ASSERT_TRUE(RoundTrip());
    // Rows in list order: the last added stands first.
    const QStringList expected{QUrl::fromLocalFile(PathOf(names[2])).toString(QUrl::FullyEncoded),
                               QUrl::fromLocalFile(PathOf(names[0])).toString(QUrl::FullyEncoded)};
    EXPECT_EQ(fileManager_.shown, QList<QStringList>{expected});
    // expected[1] belongs to the name with a space. This makes sure that the comparison above
    // really covered an encoded address.
    EXPECT_TRUE(expected[1].contains(QStringLiteral("%20")));
    EXPECT_TRUE(catcher_.urls.isEmpty());

    // The menu entry shows the current row's file alone.
    list_->localList()->setCurrentItem(Row(QStringLiteral("b")));
    // The first and third rows are still checked here, so an entry that used the checks instead of
    // the current row would send two addresses and not one.
    MenuEntry("打开文件夹")->trigger();
    ASSERT_TRUE(testsupport::WaitFor([&] { return fileManager_.shown.size() == 2; }, 30000));
    EXPECT_EQ(fileManager_.shown[1],
              QStringList{QUrl::fromLocalFile(PathOf(QStringLiteral("b"))).toString(QUrl::FullyEncoded)});
}

TEST_F(FolderTest, NoCheckedRowOpensTheFolderItself) {
    ASSERT_TRUE(RegisterFileManager());
    Touch(QStringLiteral("a"));
    AddRows({QStringLiteral("a")});
    // A file manager is there but has no file to show, so the folder goes to the address handler
    // after all.
    QTest::mouseClick(list_->form()->openFolderButton, Qt::LeftButton);
    ASSERT_TRUE(testsupport::WaitFor([&] { return !catcher_.urls.isEmpty(); }, 30000));
    EXPECT_EQ(catcher_.urls, QList<QUrl>{QUrl::fromLocalFile(Folder())});
    // Lets a ShowItems call that may be under way arrive before the list is found empty.
    ASSERT_TRUE(RoundTrip());
    EXPECT_TRUE(fileManager_.shown.isEmpty());
}

TEST_F(FolderTest, AMissingFolderGivesTipFourOnly) {
    ASSERT_TRUE(RegisterFileManager());
    AddRows({QStringLiteral("a")});
    CheckRows({QStringLiteral("a")});
    // Changed after the row was added and checked, so the button has a checked row to work with
    // and only the folder is missing.
    list_->SetVideoDir(Folder() + QStringLiteral("/nowhere"));
    QTest::mouseClick(list_->form()->openFolderButton, Qt::LeftButton);
    // The menu entry works on the current row, while the button above works on the checked one.
    // Both ways are tried before the tip is looked at.
    list_->localList()->setCurrentRow(0);
    MenuEntry("打开文件夹")->trigger();
    DeleteTipDialog* tip = Tip();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->tipType(), 4);
    ASSERT_TRUE(RoundTrip());
    EXPECT_TRUE(fileManager_.shown.isEmpty());
    EXPECT_TRUE(catcher_.urls.isEmpty());
}

TEST_F(FolderTest, UploadFolderView) {
    // Long enough to exceed the line's width at 16 pixels, which the checks on the ellipsis need.
    const QString path = QString::fromUtf8("素材库/高一年级/数学/第一单元 函数/函数的概念与表示/课堂实录");
    list_->ShowUploadDirPath(path);
    auto* view = list_->findChild<OutputDilaog*>();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view, 10000));
    Ui_outputLocationDialog* f = view->form();
    // The window leaves 50 pixels on each side of the panel: 50 + 450 + 50 = 550 wide and 50 + 128
    // + 50 = 228 high. The drag test below relies on this margin.
    EXPECT_EQ(view->size(), QSize(550, 228));
    EXPECT_EQ(f->shadowWidget->geometry(), QRect(50, 50, 450, 128));
    EXPECT_EQ(f->videosLineEdit->geometry(), QRect(12, 30, 340, 32));
    EXPECT_EQ(f->closeButton->geometry(), QRect(424, 10, 16, 16));
    EXPECT_EQ(view->windowModality(), Qt::WindowModal);
    EXPECT_EQ(f->aboutLabel->text(), QString::fromUtf8("上传目录"));
    EXPECT_EQ(f->videosLineEdit->toolTip(), path);
    // The text is cut at its end with an ellipsis (U+2026), while the tool tip above keeps the
    // whole path.
    EXPECT_TRUE(f->videosLineEdit->text().endsWith(QChar(0x2026)));
    QFont measure;
    measure.setPixelSize(16);
    // Measured with the default font at 16 pixels; the limit of 335 stays below the field's width
    // of 340.
    EXPECT_LE(QFontMetrics(measure).horizontalAdvance(f->videosLineEdit->text()), 335);
    EXPECT_EQ(f->videosLineEdit->focusPolicy(), Qt::NoFocus);
    testsupport::SaveScreen(view, QStringLiteral("lists_folder_view"));

    // Escape keeps it open.
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_TRUE(view->isVisible());
    // A drag on the panel moves it; a press on the margin does not.
    const QPoint start = view->pos();
    // The global point is worked out anew for each event from where the window is at that time. A
    // move names no button of its own, as Qt expects, and shows the held one in buttons.
    auto send = [view](QEvent::Type type, const QPoint& local, Qt::MouseButtons buttons) {
        QMouseEvent event(type, local, view->mapToGlobal(local),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    };
    // (100, 60) lies on the panel, which starts at (50, 50). The move to (140, 90) is 40 right and
    // 30 down, so the window has to end at start + (40, 30); the release must not shift it
    // further.
    send(QEvent::MouseButtonPress, QPoint(100, 60), Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(140, 90), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(140, 90), Qt::NoButton);
    ASSERT_TRUE(testsupport::WaitFor([&] { return view->pos() == start + QPoint(40, 30); }, 10000));
    // (10, 10) is in the margin. The move ends on the panel at (60, 60), which shows that the
    // place of the press decides, not where the pointer goes afterwards.
    send(QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(60, 60), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(60, 60), Qt::NoButton);
    EXPECT_EQ(view->pos(), start + QPoint(40, 30));

    // The close button hides it; the next view reuses it with the new path.
    QTest::mouseClick(f->closeButton, Qt::LeftButton);
    EXPECT_FALSE(view->isVisible());
    list_->ShowUploadDirPath(QString::fromUtf8("素材库/A"));
    // A count of one proves the reuse, and with it that view and f still point to the live window.
    EXPECT_EQ(list_->findChildren<OutputDilaog*>().size(), 1);
    EXPECT_TRUE(view->isVisible());
    // A path that fits is shown whole, without an ellipsis.
    EXPECT_EQ(f->videosLineEdit->text(), QString::fromUtf8("素材库/A"));
}

#include "FolderTest.moc"
