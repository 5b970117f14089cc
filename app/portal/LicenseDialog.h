#pragma once

// The consent dialog: asks, before login, to accept new versions of the
// platform's user agreement and privacy policy. Accepting stores the
// published versions that changed in UserInfo.json and asks for the login
// dialog; declining closes it, which ends the program (no other window is
// open then). GUI thread; one instance per run.

#include <string>

#include "app/widgets/FramelessDialog.h"

class QLabel;
class QPushButton;

class Ui_LicenseDialog {
public:
    QWidget* shadowWidget = nullptr;
    QWidget* titleWidget = nullptr;
    QLabel* titleLabel = nullptr;
    QPushButton* closeButton = nullptr;
    QWidget* centralWidget = nullptr;
    QLabel* licenseLabel = nullptr;
    QPushButton* userButton = nullptr;
    QPushButton* privacyButton = nullptr;
    QLabel* backupLabel = nullptr;
    QLabel* backupLabel2 = nullptr;
    QPushButton* privacyButton_2 = nullptr;
    QLabel* lineLabel = nullptr;
    QLabel* lineLabel_2 = nullptr;
    QPushButton* EnsureButton = nullptr;
    QPushButton* CancelButton = nullptr;

    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);
};

class LicenseDialog : public FramelessDialog {
    Q_OBJECT
public:
    explicit LicenseDialog(QWidget* parent = nullptr);
    ~LicenseDialog() override;

    // The accepted and the published versions (ANSI), in this order; picks
    // the notice for what changed. Once, before the dialog is shown.
    void SetVersions(const std::string& localPrivacyVersions, const std::string& localUserVersions,
                     const std::string& serverPrivacyVersions, const std::string& serverUserVersions);

    // A command line forwarded by a second start (the copy-data message of
    // the single-instance channel): fills the session from it, hides the
    // dialog and asks for the main window; no consent is stored.
    void HandleForwardedCmdLine(const std::string& cmdLine);

signals:
    void showLoginDialog();
    void showMainWindowFromWeb();

public slots:
    void on_Ensure();
    void on_Cancel();
    void on_OpenUserLicense();
    void on_OpenPrivacyLicense();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowUserAgreementOnly();
    void ShowPrivacyPolicyOnly();

    Ui_LicenseDialog* ui;
    std::string m_localPrivacyVersions;
    std::string m_localUserVersions;
    std::string m_serverPrivacyVersions;
    std::string m_serverUserVersions;
};

// The start-up's consent decision for a session without user id: reads the
// accepted versions ("privacyVersions", "userVersions" of UserInfo.json),
// asks the platform for the published ones (synchronously, on the calling
// thread) and, when the check succeeded with code "10000", both published
// versions are non-empty and at least one differs from the accepted one,
// hands the four to dialog->SetVersions and gives true: show the consent
// dialog. False: show the login dialog.
bool PrepareConsentDialog(LicenseDialog* dialog);
