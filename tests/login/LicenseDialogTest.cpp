// The consent dialog: the start-up decision against the local platform's
// consent check, the three notices, accepting writes only the versions that
// changed (then the login dialog follows), declining ends the program, the
// terms pages and a forwarded command line.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>

#include "app/core/UserInfo.h"
#include "app/core/UserInfoJson.h"
#include "app/portal/LicenseDialog.h"
#include "tests/login/LoginTestEnv.h"

namespace {

using logintest::Find;
using logintest::U;

// The one path the consent check may ask for: rows script their reply under it and then compare
// the recorded request with it.
const char kConsentPath[] = "/ws/newTeacher/personal/checkProtocol";

// The marker for an unreadable key differs from an empty string, so a check can tell an entry that
// was never written from one that was stored empty.
QString Stored(const char* key) {
    QString value;
    if (!UserInfoJson::Instance().ReadJson(QString::fromLatin1(key), &value)) return QStringLiteral("<absent>");
    return value;
}

// Both entries sit in the store shared by the whole process, so a test sets the pair itself before
// it builds its dialog instead of relying on what an earlier test left.
void Store(const char* privacy, const char* user) {
    UserInfoJson::Instance().WriteUserInfo(QStringLiteral("privacyVersions"), QString::fromUtf8(privacy));
    UserInfoJson::Instance().WriteUserInfo(QStringLiteral("userVersions"), QString::fromUtf8(user));
}

// Catches the pages the dialog hands to the desktop's browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Qt finds the receiver's method by this name at run time, so Open must stay a slot and keep
    // its spelling: a rename would still compile, but no page would arrive here.
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "Open"); }
    // The registration holds for the whole process, so it has to go before this receiver does.
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> opened;
public slots:
    void Open(const QUrl& url) { opened.push_back(url); }
};

// Runs the start-up decision once per row against the local platform. The dialog itself is never
// shown here; only the returned decision, the recorded request and the state of one button are
// looked at.
TEST(ConsentDecision, ShownOnlyForAChangedNonEmptyPublishedVersion) {
    struct Case {
        const char* what;
        const char* storedPrivacy;
        const char* storedUser;
        int status;
        const char* reply;  // empty: the platform's default (privacy "2", user "3")
        bool shown;
    };
    // The platform's default versions are "2" and "3". Stored "2" and "1" differ in the user
    // agreement alone, which is enough to show the dialog. In the refused and empty-version rows
    // the stored "1" differs from the published privacy "2" as well, yet the dialog must stay
    // away.
    const Case cases[] = {
        {"user agreement changed", "2", "1", 200, "", true},
        {"never accepted", "", "", 200, "", true},
        {"nothing changed", "2", "3", 200, "", false},
        {"refused check", "1", "1", 200, R"({"code":"20000","data":{"privacyVersions":"2","userVersions":"3"}})",
         false},
        {"empty published version", "1", "1", 200, R"({"code":"10000","data":{"privacyVersions":"2","userVersions":""}})",
         false},
        {"no JSON", "1", "1", 200, "<html></html>", false},
        {"server error", "1", "1", 500, R"({"code":"10000"})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Exactly one request is expected per row, so the requests and replies of the row before
        // must be gone first.
        ASSERT_TRUE(logintest::ResetServer());
        if (*c.reply) {
            ASSERT_TRUE(logintest::AddReply({kConsentPath, c.status, c.reply}));
        }
        Store(c.storedPrivacy, c.storedUser);
        LicenseDialog dialog;
        // The request list is read right after this call without any waiting, so the check has to
        // be finished when the function returns.
        EXPECT_EQ(PrepareConsentDialog(&dialog), c.shown);
        const std::vector<logintest::Seen> seen = logintest::Requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].path, kConsentPath);
        // Of the rows that show the dialog, only the first has the published privacy version
        // stored. The button is asked with isVisibleTo because isVisible would be false for every
        // child of a dialog that was not shown.
        if (c.shown && std::string(c.storedPrivacy) == "2") {
            EXPECT_FALSE(Find<QPushButton>(&dialog, "privacyButton")->isVisibleTo(&dialog));  // user notice only
        }
    }
}

TEST(ConsentDialog, NoticeFollowsWhatChangedAndAcceptingWritesOnlyThat) {
    struct Case {
        const char* what;
        const char* localPrivacy;
        const char* localUser;
        const char* storedPrivacy;  // what the store holds meanwhile
        const char* storedUser;
        const char* afterPrivacy;
        const char* afterUser;
        QPoint userButton;  // (-1, -1): hidden
        QPoint privacyButton;
        QPoint privacyButton2;
        int ensureY;
        int panelHeight;
        const char* shot;
    };
    // The stored "s" matches neither a local nor a published version, so an entry that was not
    // written can be recognised. For "user only" the local p2 equals the published p2 while u1
    // differs from u2: the privacy entry stays "s" and the user entry becomes "u2".
    const Case cases[] = {
        {"both", "p1", "u1", "s", "s", "p2", "u2", {118, 81}, {244, 81}, {397, -18}, 166, 248, "consent_both"},
        {"user only", "p2", "u1", "s", "s", "s", "u2", {20, 81}, {-1, -1}, {397, -18}, 166, 248, "consent_user"},
        {"privacy only", "p1", "u2", "s", "s", "p2", "s", {-1, -1}, {18, 81}, {397, 61}, 148, 230, "consent_privacy"},
    };
    // Gives a widget's position within its parent, or (-1, -1) when it is hidden. Lying outside
    // the parent does not count as hidden, so a place such as (397, -18) is still reported.
    auto placed = [](QWidget* dialog, const char* name) {
        auto* widget = Find<QWidget>(dialog, name);
        return widget->isVisibleTo(dialog) ? widget->pos() : QPoint(-1, -1);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Store(c.storedPrivacy, c.storedUser);
        LicenseDialog dialog;
        dialog.SetVersions(c.localPrivacy, c.localUser, "p2", "u2");
        dialog.show();
        EXPECT_EQ(placed(&dialog, "userButton"), c.userButton);
        EXPECT_EQ(placed(&dialog, "privacyButton"), c.privacyButton);
        EXPECT_EQ(placed(&dialog, "privacyButton_2"), c.privacyButton2);
        EXPECT_EQ(Find<QWidget>(&dialog, "EnsureButton")->y(), c.ensureY);
        EXPECT_EQ(Find<QWidget>(&dialog, "shadowWidget")->height(), c.panelHeight);
        logintest::SaveScreenshot(&dialog, c.shot);

        // Set inside the signal's handler, because by the time click() returns the dialog has
        // closed and the order could no longer be seen.
        bool visibleAtSignal = false;
        QObject::connect(&dialog, &LicenseDialog::showLoginDialog,
                         [&dialog, &visibleAtSignal] { visibleAtSignal = dialog.isVisible(); });
        Find<QPushButton>(&dialog, "EnsureButton")->click();
        EXPECT_TRUE(visibleAtSignal);  // the login dialog is asked for before this one closes
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(Stored("privacyVersions"), U(c.afterPrivacy));
        EXPECT_EQ(Stored("userVersions"), U(c.afterUser));
    }
}

TEST(ConsentDialog, DecliningEndsTheProgramWithoutStoring) {
    // Both buttons must behave alike, so each gets a fresh dialog and a fresh run of the event
    // loop.
    for (const char* button : {"CancelButton", "closeButton"}) {
        SCOPED_TRACE(button);
        Store("old", "old");
        LicenseDialog dialog;
        dialog.SetVersions("old", "old", "new", "new");
        QSignalSpy login(&dialog, &LicenseDialog::showLoginDialog);
        bool escapeKeptIt = false;
        // The steps wait for the loop below to start, since a request to quit made before exec()
        // runs would be lost. Capturing by reference is fine here because the locals live until
        // exec() has returned.
        QTimer::singleShot(0, [&] {
            dialog.show();
            QTest::keyClick(&dialog, Qt::Key_Escape);
            // Read before the click, which takes the dialog off the screen whatever Escape did.
            escapeKeptIt = dialog.isVisible();
            Find<QPushButton>(&dialog, button)->click();
        });
        QTimer guard;  // the loop's own: it cannot end a later one
        guard.setSingleShot(true);
        // Exit code 1 keeps a run that hung apart from the 0 of an ordinary end.
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        guard.start(40000);
        EXPECT_EQ(QApplication::exec(), 0);  // the last window closed: the event loop ended
        EXPECT_TRUE(escapeKeptIt);
        EXPECT_EQ(login.count(), 0);
        EXPECT_EQ(Stored("privacyVersions"), U("old"));
        EXPECT_EQ(Stored("userVersions"), U("old"));
    }
}

TEST(ConsentDialog, LinksOpenTheTermsPages) {
    // Declared before the dialog, so the handler is in place for every click and is removed only
    // after the dialog is gone.
    UrlCatcher catcher;
    LicenseDialog dialog;
    dialog.SetVersions("1", "1", "2", "2");
    // The clicks run in the order in which the pages are checked: type 0 is the user agreement,
    // type 1 the privacy terms, and both privacy buttons lead to the same page. The host comes
    // from the terms host set in the test environment.
    Find<QPushButton>(&dialog, "userButton")->click();
    Find<QPushButton>(&dialog, "privacyButton")->click();
    Find<QPushButton>(&dialog, "privacyButton_2")->click();
    ASSERT_EQ(catcher.opened.size(), 3);
    EXPECT_EQ(catcher.opened[0].toString(), QStringLiteral("https://terms.example/companion/protocol?type=0"));
    EXPECT_EQ(catcher.opened[1].toString(), QStringLiteral("https://terms.example/companion/protocol?type=1"));
    EXPECT_EQ(catcher.opened[2], catcher.opened[1]);
}

TEST(ConsentDialog, ForwardedCommandLineOpensTheMainWindowWithoutConsent) {
    Store("old", "old");
    LicenseDialog dialog;
    dialog.SetVersions("old", "old", "new", "new");
    dialog.show();
    QSignalSpy main(&dialog, &LicenseDialog::showMainWindowFromWeb);
    // Handled within the call: the signal, the hidden dialog and the session's user id are checked
    // at once. The versions differ here, so an accept would have changed the stored "old".
    dialog.HandleForwardedCmdLine("#?userId=web5");
    EXPECT_EQ(main.count(), 1);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(CUserInfo::Instance().GetUserId(), "web5");
    EXPECT_EQ(Stored("userVersions"), U("old"));
}

}  // namespace

#include "LicenseDialogTest.moc"
