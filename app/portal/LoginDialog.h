#pragma once

// The login dialog: account and password for the platform chosen in the
// platform address dialog, remembered per platform address in UserInfo.json.
// The login request runs on the HTTP worker thread; its reply reaches the
// dialog through a flag and a call posted to the GUI thread that ends the
// progress icon (success), or through OnShowError posted to the GUI thread
// (everything else). Lives on
// the GUI thread; one instance per run, reachable through GetLoginDialog.

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/UserInfoJson.h"
#include "app/widgets/FramelessDialog.h"
#include "platform/nbase/WeakCallback.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class PlatformDialog;

class Ui_LoginDialog {
public:
    QWidget* widget = nullptr;
    QLabel* logoLabel = nullptr;
    QLineEdit* userNameLineEdit = nullptr;
    QFrame* userNameLine = nullptr;
    QLabel* userNameErrorLabel = nullptr;
    QLineEdit* passordLineEdit = nullptr;
    QFrame* passordLine = nullptr;
    QLabel* passordErrorLabel = nullptr;
    QCheckBox* checkBox = nullptr;
    QPushButton* loginButton = nullptr;
    QLabel* errorIconLabel = nullptr;
    QLabel* errorLabel = nullptr;
    QPushButton* platformNameButton = nullptr;
    QPushButton* setIconButton = nullptr;
    QPushButton* minButton = nullptr;
    QPushButton* closeButton = nullptr;
    QWidget* maskWidget = nullptr;

    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);
};

class LoginDialog : public FramelessDialog, public nbase::SupportWeakCallback {
    Q_OBJECT
public:
    explicit LoginDialog(QWidget* parent = nullptr);
    ~LoginDialog() override;

    // Shows the display name (ANSI) on the platform button, elided past 267
    // pixels, with the settings icon right behind it.
    void SetPlatformName(const std::string& displayName);
    // Refills account, password and remember box from the store for the
    // current platform.
    void ResetLoginInfo();

    // A command line forwarded by a second start (the copy-data message of
    // the single-instance channel): fills the session from it, hides the
    // dialog and asks for the main window, whatever the text holds.
    void HandleForwardedCmdLine(const std::string& cmdLine);

signals:
    void OnShowError(QString code, QString message);
    void OnShowMainWindow();

public slots:
    void on_CloseApp();
    void on_MinApp();
    void on_LoginApp();
    void on_changeDynamicIcon();
    void on_ShowError(QString code, QString message);
    void on_QuitLogin();
    void on_SetPlatform();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the reply callback on the HTTP worker thread shares with the
    // dialog; held by the callback too, so a late reply never touches a
    // destroyed dialog.
    struct ReplyState {
        std::atomic<bool> loginSucceeded{false};
        std::atomic<bool> rememberChecked{false};
    };

    void ShowInputError(const QString& account, const QString& password);
    void ClearFieldErrors();
    void ShowNetError(const QString& message);
    void StartLoginAnimation();
    void StopLoginAnimation(bool succeeded);
    // The login succeeded: the icon's last frame now (hides the dialog and
    // emits OnShowMainWindow). GUI thread.
    void FinishLoginAnimation();
    void ReadLoginInfo();
    void ApplyCurrentPlatform(const std::string& address, const std::string& name, const std::string& displayName);
    void OpenPlatformDialog(bool showList);
    static QString ElidedText(const QFont& font, const QString& text, int widthLimit);
    static void SaveLoginInfo(const std::string& account, const std::string& password, bool remember);
    // The reply of the login request, on the HTTP worker thread: fills the
    // session holder and the store and sets the success flag, or hands the
    // refusal to showError (which posts it to the GUI thread).
    static void LoginAppCallback(const std::shared_ptr<ReplyState>& state,
                                 const std::function<void(QString, QString)>& showError, const std::string& account,
                                 const std::string& password, const std::string& code, const std::string& message,
                                 const std::string& name, const std::string& userId, const std::string& icon,
                                 const std::wstring& extra, const std::string& waterMarkPath, int userType);

    Ui_LoginDialog* ui;
    PlatformDialog* platformDialog = nullptr;
    QTimer* progressTimer = nullptr;
    int progressFrame = 1;
    std::shared_ptr<ReplyState> replyState;
    const int platformTopLimit = 50;
    std::vector<PlatformEntry> platformList;
    // The current platform of the store as last read.
    std::string currentAddress;
    std::string currentName;
    std::string currentDisplayName;
};

// The one login dialog of the process (set by its constructor, never cleared).
LoginDialog* GetLoginDialog();
