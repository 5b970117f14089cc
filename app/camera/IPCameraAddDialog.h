#pragma once

// The dialog in which the teacher enters a network camera (address, user
// name, password, sound and TCP options, display name), tries it out and
// keeps it. Adding (no row) or editing (the row of a stored camera). The
// dialog stores nothing itself: every change goes through the camera panel,
// which keeps the records, rows and previews. A test start of a new camera
// runs a preview of the dialog's own; when it opens, the panel stores the
// camera under a fresh uid and takes the running preview over. Made once by
// the panel, reused for every add and edit; closing only hides it. Escape is
// its close button; Return and Enter save while saving is possible.
// GUI thread.

#include <QPointer>
#include <QPoint>

#include <memory>
#include <string>

#include "app/core/IPCameraInfo.h"
#include "app/widgets/FramelessDialog.h"

class IPCameraItem;
class IPCameraWidget;
class IRecordPort;
class Ui_IPCameraAddDialog;

class IPCameraAddDialog : public FramelessDialog {
    Q_OBJECT
public:
    enum OpenState { kIdle = 0, kStarting = 1, kRunning = 2 };

    explicit IPCameraAddDialog(QWidget* parent, IRecordPort* record = nullptr);
    ~IPCameraAddDialog() override;

    // Texts in the ANSI code page. row: the camera edited, or null to add one.
    void InitCameraInfo(const std::string& name, IPCameraItem* row, const std::string& url,
                        const std::string& userName, const std::string& password, bool useVioce, bool useTCP);
    // The edited row's uid; empty while adding.
    std::string GetCameraUid() const;
    void OnCameraOpened();
    // untrusted: the camera's server failed the certificate check.
    void OnCameraFailed(bool untrusted = false);
    void OnCameraClosed();

    int openState() const { return m_openState; }
    Ui_IPCameraAddDialog* form() const { return ui.get(); }
    IPCameraWidget* testCamera() const { return m_testCamera; }

    // 32 lower-case hexadecimal digits of a random UUID.
    static std::string NewCameraUid();

protected slots:
    void on_closeSettings();
    void on_saveCamera();
    void on_openCamera();
    void on_urlChanged(const QString& url);
    void on_testOpenSuccess();
    void on_testOpenFailed();
    void on_checkBtnClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    IRecordPort* m_record = nullptr;

    struct Fields {
        std::string url, userName, password, displayName;
        bool useVioce = false, useTCP = false;
    };
    // The fields as typed, credentials typed inside the address moved into
    // the user name and password fields first.
    Fields ReadFields();
    void ShowStarting();
    void ShowStartFailed(bool untrusted = false);
    void ResetStartState();
    void HideStartError();
    void ReleaseTestCamera();
    void SetTestCameraInfo(const Fields& fields);
    bool RowOpen() const;

    std::unique_ptr<Ui_IPCameraAddDialog> ui;
    int m_shadowMargin = 50;
    QPointer<IPCameraItem> m_camera;
    int m_openState = kIdle;
    IPCameraWidget* m_testCamera = nullptr;
    IPCameraInfo m_info;
    std::string m_defaultName;
};
