#include "app/shell/StartupWindows.h"

#include <QApplication>
#include <QByteArray>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QString>

#include <initializer_list>
#include <memory>
#include <vector>

#include "app/core/Log.h"
#include "app/core/TextCoding.h"
#include "app/core/StringHelpers.h"
#include "app/core/UserInfo.h"
#include "app/core/UserInfoJson.h"
#include "app/portal/LicenseDialog.h"
#include "app/portal/LoginDialog.h"
#include "app/portal/NetApi.h"
#include "app/portal/NetSettings.h"
#include "app/record/Mp4RecordMgr.h"
#include "app/widgets/AppFonts.h"
#include "app/shell/RECMainWindow.h"
#include "app/shell/SessionEnd.h"
#include "app/shell/SingleInstance.h"
#include "platform/stacking/HiddenMapNotice.h"
#include "platform/xerrors/ForeignWindowErrors.h"

namespace {

// The toolkit version the program was made for, handed to the application
// object as its version argument.
constexpr int kToolkitVersion = QT_VERSION_CHECK(5, 8, 0);

// Runs the consent-version check synchronously and decides.
bool CheckConsent() {
    QString storedPrivacy;
    QString storedUser;
    UserInfoJson::Instance().ReadJson(QStringLiteral("privacyVersions"), &storedPrivacy);
    UserInfoJson::Instance().ReadJson(QStringLiteral("userVersions"), &storedUser);
    std::string code = "unknow";
    std::string message = "unknow";
    std::string serverPrivacy = "unknow";
    std::string serverUser = "unknow";
    auto api = std::make_shared<NetApi>();
    const bool ok = api->checkProtocolWinhttp(code, message, serverPrivacy, serverUser);
    return NeedConsentDialog(ok, code, QStringToAnsi(storedPrivacy), QStringToAnsi(storedUser), serverPrivacy,
                             serverUser);
}

// The main window takes forwarded command lines for the whole run; the
// login dialog opens it once a login succeeds. The window handles a
// forwarded text after the sender has had its answer, since its handling may
// run a modal tip.
std::unique_ptr<RECMainWindow> CreateMainWindow() {
    auto window = std::make_unique<RECMainWindow>();
    RECMainWindow* target = window.get();
    InstanceServer::Instance().AddReceiver(window.get(), [target](const plat::CopyDataStruct& record) {
        const QByteArray text(static_cast<const char*>(record.lpData), static_cast<int>(record.cbData));
        QTimer::singleShot(0, target, [target, text] { target->OnForwardedCommandLine(text); });
    });
    return window;
}

// Ends the event loop once one of the program's top-level windows (main
// window, login dialog, consent dialog) has been closed and none of them is
// shown any more, unless a recording runs or is paused: then only the user's
// yes to the quit tip ends the program. Qt's own last-window rule stays off:
// it also fires when a child window (a tool bar's popup, a tip) closes while
// its parent is hidden, as while the mini bar stands in for the main window,
// and then closes every window, the mini bar and the recording frame
// included.
class QuitWhenWindowsClosed : public QObject {
public:
    explicit QuitWhenWindowsClosed(std::initializer_list<QWidget*> windows) {
        for (QWidget* window : windows) {
            if (!window) continue;
            m_windows.emplace_back(window);
            window->installEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Looked at once the close has been answered.
        if (event->type() == QEvent::Close) QTimer::singleShot(0, this, [this] { QuitWhenNoneShown(); });
        return false;
    }

private:
    void QuitWhenNoneShown() {
        // A refused close leaves its window as it was, which is hidden for
        // the main window while the mini bar stands in for it.
        if (CMp4RecordMgr::Instance()->GetRecordState() != RECORD_STATE_STOPED) return;
        for (const QPointer<QWidget>& window : m_windows) {
            if (window && window->isVisible()) return;
        }
        QCoreApplication::quit();
    }

    std::vector<QPointer<QWidget>> m_windows;
};

}  // namespace

void DisableDpiAwareness() {}

bool NeedConsentDialog(bool requestOk, const std::string& code, const std::string& storedPrivacy,
                       const std::string& storedUser, const std::string& serverPrivacy,
                       const std::string& serverUser) {
    if (!requestOk || code != "10000") return false;
    if (serverPrivacy == storedPrivacy && serverUser == storedUser) return false;
    return !serverPrivacy.empty() && !serverUser.empty();
}

int OpenMainWindow(int& argc, char** argv) {
    DisableDpiAwareness();
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv, kToolkitVersion);
    QApplication::setQuitOnLastWindowClosed(false);
    plat::QuietGoneForeignWindows();
    plat::IgnoreMapsOfHiddenWindows();
    InstallFontSubstitutions();
    QApplication::setFont(QFont(QString::fromUtf8("微软雅黑"), 10));

    const std::string userId = CUserInfo::Instance().GetUserId();
    CRtmpConnection::SetCaFile(NetSettings::Instance().GetCaFile());
    CMp4RecordMgr::Instance()->InitRecordMgr();
    std::unique_ptr<RECMainWindow> window = CreateMainWindow();
    std::unique_ptr<LoginDialog> login;
    std::unique_ptr<LicenseDialog> consent;

    if (!userId.empty()) {
        LogInfo("lumo - OpenMainWindow userId not empty");
        window->ShowMainWindow();
    } else {
        LogInfo("lumo - OpenMainWindow userId is empty");
        login = std::make_unique<LoginDialog>();
        QObject::connect(login.get(), &LoginDialog::OnShowMainWindow, window.get(), &RECMainWindow::ShowMainWindow);
        consent = std::make_unique<LicenseDialog>();
        if (CheckConsent() && PrepareConsentDialog(consent.get())) {
            QObject::connect(consent.get(), &LicenseDialog::showLoginDialog, login.get(), &QWidget::show);
            consent->show();
        } else {
            login->show();
        }
    }
    QuitWhenWindowsClosed quitRule{window.get(), login.get(), consent.get()};
    SessionEnd sessionEnd(window.get());
    return app.exec();
}
