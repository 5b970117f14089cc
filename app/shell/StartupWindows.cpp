#include "app/shell/StartupWindows.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QString>

#include <memory>

#include "app/core/Log.h"
#include "app/core/TextCoding.h"
#include "app/core/StringHelpers.h"
#include "app/core/UserInfo.h"
#include "app/core/UserInfoJson.h"
#include "app/platform/NetApi.h"
#include "app/shell/AppFonts.h"
#include "app/shell/SingleInstance.h"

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

// Stand-in for the program's first windows until they are wired in here: one
// top-level window with the title every receiver of forwarded command lines
// carries.
std::unique_ptr<QMainWindow> CreateFirstWindow() {
    auto window = std::make_unique<QMainWindow>();
    window->setWindowTitle(QString::fromUtf8(kInstanceWindowTitle));
    auto* label = new QLabel(QString::fromUtf8(kInstanceWindowTitle), window.get());
    label->setAlignment(Qt::AlignCenter);
    window->setCentralWidget(label);
    window->resize(800, 520);
    InstanceServer::Instance().AddReceiver(window.get(), [](const plat::CopyDataStruct& record) {
        LogInfo("lumo - RECMainWindow::nativeEvent() receive WM_COPYDATA cmdLine=%s",
                static_cast<const char*>(record.lpData));
    });
    return window;
}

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
    InstallFontSubstitutions();
    QApplication::setFont(QFont(QString::fromUtf8("微软雅黑"), 10));

    const std::string userId = CUserInfo::Instance().GetUserId();
    std::unique_ptr<QMainWindow> window = CreateFirstWindow();

    if (!userId.empty()) {
        LogInfo("lumo - OpenMainWindow userId not empty");
    } else {
        LogInfo("lumo - OpenMainWindow userId is empty");
        CheckConsent();
    }
    window->show();
    return app.exec();
}
