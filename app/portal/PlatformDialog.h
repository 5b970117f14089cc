#pragma once

// The platform address dialog: the institution's web address, typed or picked
// from the remembered platforms, checked with the platform's address check
// (https first, then once more as http) before it becomes the base address of
// every request. The check's replies arrive on the HTTP worker thread and are
// handed over through atomic flags polled by the animation's 100 ms timer.
// GUI thread; a child of the login dialog, which it reaches through
// GetLoginDialog.

#include <QPushButton>
#include <QString>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/core/UserInfoJson.h"
#include "app/widgets/FramelessDialog.h"

class QFrame;
class QGridLayout;
class QLabel;
class QScrollArea;
class QTextEdit;
class QTimer;
class NetApi;

class Ui_PlatformDialog {
public:
    QWidget* widget = nullptr;
    QWidget* TitleWidget = nullptr;
    QLabel* kelvoLabel = nullptr;
    QPushButton* CloseButton = nullptr;
    QFrame* line = nullptr;
    QLabel* label = nullptr;
    QLabel* loadLabel = nullptr;
    QLabel* loadTextLabel = nullptr;
    QTextEdit* urlEdit = nullptr;
    QLabel* errIconLabel = nullptr;
    QLabel* errTextLabel = nullptr;
    QLabel* label_2 = nullptr;
    QScrollArea* scrollArea_2 = nullptr;
    QWidget* scrollAreaWidgetContents = nullptr;
    QFrame* line_2 = nullptr;
    QFrame* line_3 = nullptr;
    QPushButton* ensureButton = nullptr;
    QPushButton* cancelButton = nullptr;

    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);
};

// One remembered platform in the list: its display name and its address.
class UrlInfoButton : public QPushButton {
    Q_OBJECT
public:
    explicit UrlInfoButton(QWidget* parent = nullptr);
    ~UrlInfoButton() override;

    void SetName(const QString& text);
    // An address wider than one line makes the entry two lines high.
    void SetUrl(const QString& text);
    QString GetUrl() const { return urlString; }
    void SetSelected(bool on);
    // The "nothing remembered" entry: greyed and disabled.
    void SetEmpty();

private:
    QString nameString;
    QString urlString;
    bool isSelected = false;
    QLabel* nameLabel;
    QTextEdit* urlText;
    QLabel* selectedIcon;
};

class PlatformDialog : public FramelessDialog {
    Q_OBJECT
public:
    explicit PlatformDialog(QWidget* parent = nullptr);
    ~PlatformDialog() override;

    // Before exec: the current address (ANSI) goes into an empty field; with
    // showList the remembered platforms are listed (ANSI texts).
    void SetUrlInfo(const std::string& address, const std::vector<PlatformEntry>& platformList, bool showList);

public slots:
    void on_ensureClicked();
    void on_closeDialog();
    void on_urlEdit();
    void on_urlBtnClick();
    void on_changeDynamicImg();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the reply handlers on the HTTP worker thread write. The texts are
    // written before checking is cleared (release) and read on the GUI thread
    // only after it has seen checking cleared (acquire). Shared with the
    // handlers, so a late reply never touches a destroyed dialog.
    struct CheckState {
        std::string checkAddress;
        std::string appName;
        std::string displayName;
        // Typed without a scheme: a refused https connection may be retried
        // over http (and only that failure).
        bool mayTryHttp = false;
        bool triedHttp = false;
        // The last failure was one of TLS (certificate, handshake).
        bool secureFailed = false;
        std::atomic<bool> checking{false};
        std::atomic<bool> checkOk{false};
    };

    void ApplyUrlEditStyle(bool error, bool enabled, int paddingTop, int paddingBottom);
    void MoveListDown();
    void MoveListUp();
    void ShowCheckError();
    void ClearCheckError();
    void SetUrlEditEnabled(bool enable);
    void StartCheckAnimation();
    void FinishCheck(bool ok);
    void ShowFrame(int index);
    bool CheckRunning() const;

    static void OnCheckUrlReply(const std::shared_ptr<CheckState>& state, const std::shared_ptr<NetApi>& api,
                                const std::string& code, const std::string& message, const std::string& appName,
                                const std::string& displayName);
    static void OnRetryCheckUrlReply(const std::shared_ptr<CheckState>& state, const std::string& code,
                                     const std::string& message, const std::string& appName,
                                     const std::string& displayName);

    Ui_PlatformDialog* ui;
    UrlInfoButton* selectedButton = nullptr;
    QGridLayout* listLayout = nullptr;
    QTimer* checkTimer = nullptr;
    int editPaddingTop = 0;
    int editPaddingBottom = 0;
    bool errorShown = false;
    const int editOneLineHeight = 32;
    const int editTwoLineHeight = 56;
    // Height of the field's document holding one line in its font.
    int oneLineDocumentHeight = 28;
    std::shared_ptr<CheckState> state;
    int frameIndex = 0;
};

// The address as it is checked: "/" appended when missing, "https://" put in
// front unless it begins with "http:" or "https:" (case-sensitive).
QString NormalisePlatformAddress(const QString& typed);

// Whether a normalised address is fit to be the base of every request: http
// or https, a host name or IP address with an optional port, and a path of URL
// characters without query, fragment, user name or blanks.
bool IsUsablePlatformAddress(const QString& address);
