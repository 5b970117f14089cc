/*
 * Runs the form that adds or edits one network camera and can start it before it is saved.
 * m_openState (idle, starting, running) decides what the start button does and blocks saving
 * during a start. With a row in m_camera, starting goes through the camera list panel, and
 * OnCameraOpened, OnCameraFailed and OnCameraClosed move the state on. Without a row, a test
 * preview is started and answers by signal; on success it is handed to the panel together with a
 * new uid, and the dialog goes on as the editor of the new row.
 */
#include "app/camera/IPCameraAddDialog.h"

#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QUuid>


#include "app/camera/CameraListWidget.h"
#include "app/camera/CameraResources.h"
#include "app/camera/IPCameraAddress.h"
#include "app/camera/IPCameraItem.h"
#include "app/camera/IPCameraWidget.h"
#include "app/camera/Ui_IPCameraAddDialog.h"
#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/widgets/DynamicShowMicLabel.h"

namespace {

// The pointer leads into text's own buffer, so the string must outlive its use and stay unchanged
// meanwhile.
const char* NoneIfEmpty(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

IPCameraAddDialog::IPCameraAddDialog(QWidget* parent, IRecordPort* record)
    : FramelessDialog(parent), ui(new Ui_IPCameraAddDialog) {
    m_record = record;
    InitCameraResources();
    ui->setupUi(this);
    SetPanel(ui->widget, 8, kWindowShadow, WindowSheet::DialogOnly);
    SetDragArea(DragArea::Band, ui->titleWidget);
    SetClosesOnEscape(true);
    setWindowModality(Qt::WindowModal);

    connect(ui->closeButton, &QPushButton::clicked, this, &IPCameraAddDialog::on_closeSettings, Qt::UniqueConnection);
    connect(ui->saveButton, &QPushButton::clicked, this, &IPCameraAddDialog::on_saveCamera, Qt::UniqueConnection);
    connect(ui->startButton, &QPushButton::clicked, this, &IPCameraAddDialog::on_openCamera, Qt::UniqueConnection);
    connect(ui->urlLineEdit, &QLineEdit::textChanged, this, &IPCameraAddDialog::on_urlChanged, Qt::UniqueConnection);
    connect(ui->audioBoxCtrl, &QCheckBox::clicked, this, &IPCameraAddDialog::on_checkBtnClicked, Qt::UniqueConnection);
    connect(ui->TCPBoxCtrl, &QCheckBox::clicked, this, &IPCameraAddDialog::on_checkBtnClicked, Qt::UniqueConnection);
    // Lets eventFilter see these fields gain focus, which clears an old failure message.
    for (QLineEdit* edit : {ui->urlLineEdit, ui->usrNameLineEdit, ui->pwdLineEdit, ui->displayNameLineEdit}) {
        edit->installEventFilter(this);
    }
    ResetStartState();
    // Both buttons wait for an address. on_urlChanged reads the state of saveButton alone and then
    // switches both, so the two must start out alike.
    ui->saveButton->setEnabled(false);
    ui->startButton->setEnabled(false);
}

IPCameraAddDialog::~IPCameraAddDialog() {
    // The panel is going: a test preview still running goes with the dialog.
    if (m_testCamera) {
        m_testCamera->StopIPCamera();
        delete m_testCamera;
        m_testCamera = nullptr;
    }
}

std::string IPCameraAddDialog::NewCameraUid() {
    // Id128 gives the 32 hexadecimal digits without braces or hyphens.
    return QUuid::createUuid().toString(QUuid::Id128).toLower().toStdString();
}

// ---- filling ----

void IPCameraAddDialog::InitCameraInfo(const std::string& name, IPCameraItem* row, const std::string& url,
                                       const std::string& userName, const std::string& password, bool useVioce,
                                       bool useTCP) {
    // Kept as the name on_saveCamera falls back on when the display name is left empty.
    m_defaultName = name;
    ui->displayNameLineEdit->setText(AnsiToQString(name));
    // A changed text emits textChanged, so on_urlChanged enables or disables the buttons during
    // this call as well.
    ui->urlLineEdit->setText(AnsiToQString(url));
    ui->usrNameLineEdit->setText(AnsiToQString(userName));
    ui->pwdLineEdit->setText(AnsiToQString(password));
    ui->audioBoxCtrl->setChecked(useVioce);
    ui->TCPBoxCtrl->setChecked(useTCP);
    // Must be set before ResetStartState below, which takes the button's caption from this row
    // through RowOpen.
    m_camera = row;
    if (row) {
        ui->titleLabel->setText(QString::fromUtf8("编辑网络摄像头"));
        if (row->isSwitchOn()) {
            // 0 means still starting and 1 running; other values, including the -1 used when there
            // is no panel, are shown as a failed start.
            const int state = GetCameraListWidget() ? GetCameraListWidget()->getIPCameraState(row->getUid()) : -1;
            if (state == 0) {
                ShowStarting();
                m_openState = kStarting;
            } else if (state == 1) {
                m_openState = kRunning;
                ResetStartState();
            } else {
                // The row is still switched on here. kIdle lets the next click start it again, and
                // on_openCamera switches it off first.
                ShowStartFailed();
                m_openState = kIdle;
            }
        } else {
            ResetStartState();
            m_openState = kIdle;
        }
    } else {
        ui->titleLabel->setText(QString::fromUtf8("添加网络摄像头"));
        ResetStartState();
        m_openState = kIdle;
    }
}

std::string IPCameraAddDialog::GetCameraUid() const { return m_camera ? m_camera->getUid() : std::string(); }

// Tells whether the row is switched on, not whether its picture has arrived: a row that is still
// starting counts as open.
bool IPCameraAddDialog::RowOpen() const { return m_camera && m_camera->isSwitchOn(); }

// Reads the form, but may also rewrite it: credentials typed inside the address are moved to their
// own fields. A field that is already filled wins, and the matching part from the address is then
// dropped.
IPCameraAddDialog::Fields IPCameraAddDialog::ReadFields() {
    const AddressCredentials split = SplitAddressCredentials(ui->urlLineEdit->text());
    if (split.found) {
        // Kept only in their own fields: the password is stored protected.
        if (ui->usrNameLineEdit->text().isEmpty()) ui->usrNameLineEdit->setText(split.userName);
        if (ui->pwdLineEdit->text().isEmpty()) ui->pwdLineEdit->setText(split.password);
        ui->urlLineEdit->setText(split.address);
    }
    // Read only after the split, so the returned address no longer carries the credentials.
    Fields f;
    f.url = QStringToAnsi(ui->urlLineEdit->text());
    f.userName = QStringToAnsi(ui->usrNameLineEdit->text());
    f.password = QStringToAnsi(ui->pwdLineEdit->text());
    f.useVioce = ui->audioBoxCtrl->isChecked();
    f.useTCP = ui->TCPBoxCtrl->isChecked();
    f.displayName = QStringToAnsi(ui->displayNameLineEdit->text());
    return f;
}

// ---- looks ----

void IPCameraAddDialog::ShowStarting() {
    // Raised so that no overlapping sibling covers the animation. The button grows from 60 to 93
    // for the longer caption; ShowStartFailed and ResetStartState set it back.
    ui->loadLabel->show();
    ui->loadLabel->raise();
    ui->loadLabel->startWhite16Animation();
    ui->errIconLabel->hide();
    ui->errTextLabel->hide();
    ui->startButton->setText(QString::fromUtf8("     启动中"));
    ui->startButton->resize(93, ui->startButton->height());
}

// Changes the looks only; callers set m_openState themselves. The caption offers a start even when
// the row is still switched on, unlike in ResetStartState.
void IPCameraAddDialog::ShowStartFailed(bool untrusted) {
    ui->loadLabel->stopAnimation();
    ui->loadLabel->hide();
    ui->errIconLabel->show();
    ui->errTextLabel->setText(QString::fromUtf8(untrusted ? "证书无效" : "启动失败"));
    ui->errTextLabel->show();
    ui->startButton->setText(QString::fromUtf8("启动"));
    ui->startButton->resize(60, ui->startButton->height());
}

void IPCameraAddDialog::ResetStartState() {
    ui->loadLabel->stopAnimation();
    ui->loadLabel->hide();
    ui->errIconLabel->hide();
    ui->errTextLabel->hide();
    // The row's switch must already have its new value when this runs, or the caption shows the
    // old action.
    ui->startButton->setText(QString::fromUtf8(RowOpen() ? "停止" : "启动"));
    ui->startButton->resize(60, ui->startButton->height());
}

void IPCameraAddDialog::HideStartError() {
    // isVisible is also false while the dialog itself is hidden, so a failure set before it is
    // shown stays.
    if (ui->errIconLabel->isVisible()) {
        ui->errIconLabel->hide();
        ui->errTextLabel->hide();
    }
}

void IPCameraAddDialog::OnCameraOpened() {
    ResetStartState();
    m_openState = kRunning;
}

void IPCameraAddDialog::OnCameraFailed(bool untrusted) {
    ShowStartFailed(untrusted);
    m_openState = kIdle;
}

void IPCameraAddDialog::OnCameraClosed() {
    ResetStartState();
    m_openState = kIdle;
}

// ---- buttons ----

void IPCameraAddDialog::on_urlChanged(const QString& url) {
    // Acts only when the address turns from empty to filled or back; other edits leave the buttons
    // alone.
    const bool enabled = ui->saveButton->isEnabled();
    if (enabled && url.isEmpty()) {
        ui->saveButton->setEnabled(false);
        ui->startButton->setEnabled(false);
    } else if (!enabled && !url.isEmpty()) {
        ui->saveButton->setEnabled(true);
        ui->startButton->setEnabled(true);
    }
}

// A changed option makes the last failure stale. clicked is not emitted by setChecked, so filling
// the form does not come here.
void IPCameraAddDialog::on_checkBtnClicked() { HideStartError(); }

void IPCameraAddDialog::on_openCamera() {
    // A second click during a start would otherwise create another test preview and lose the
    // pointer to the first.
    if (m_openState == kStarting) return;
    CameraListWidget* panel = GetCameraListWidget();
    // While running, the button stops the camera. The state is not changed here; OnCameraClosed
    // sets it to idle.
    if (m_openState == kRunning) {
        if (m_camera && m_camera->isSwitchOn()) {
            if (panel) panel->closeIPCameraFromAddWidget(m_camera);
        } else if (m_camera) {
            LogError("lumo - IPCameraAddDialog::on_openCamera() m_camera not open");
        } else {
            LogError("lumo - IPCameraAddDialog::on_openCamera() m_camera=nullptr");
        }
        return;
    }
    const Fields f = ReadFields();
    if (m_camera) {
        if (!panel) return;
        IPCameraItem* row = m_camera;
        // switchIPCamera serves as a toggle: an open row is switched off before the edit, so that
        // the call after it switches the row on with the new settings.
        if (row->isSwitchOn()) panel->switchIPCamera(row);
        panel->editIPCameraFromAddWidget(row->getUid(), f.url, f.userName, f.password, f.useVioce, f.useTCP,
                                         f.displayName, nullptr);
        panel->switchIPCamera(row);
        // The row's own switch tells whether the start was accepted.
        if (m_camera && m_camera->isSwitchOn()) {
            ShowStarting();
            m_openState = kStarting;
        } else {
            // Declined (four cameras are open): the limit tip told why.
            ResetStartState();
            m_openState = kIdle;
        }
        return;
    }
    m_testCamera = new IPCameraWidget(nullptr, m_record);
    m_testCamera->InitIPCamera(640, 480);
    m_testCamera->SetCameraUid(std::string());
    // The tested values are kept because success is reported later, when the form may already hold
    // something else; the row is made from what was tested.
    SetTestCameraInfo(f);
    // Connected before the start: a refused address is reported by the
    // camera's thread at once, and a signal sent before the connection is lost.
    connect(m_testCamera, &IPCameraWidget::testOpenSucccess, this, &IPCameraAddDialog::on_testOpenSuccess,
            Qt::UniqueConnection);
    connect(m_testCamera, &IPCameraWidget::testOpenFailed, this, &IPCameraAddDialog::on_testOpenFailed,
            Qt::UniqueConnection);
    // State and looks are set before StartIPCamera, so that they cannot overwrite a result
    // reported during that call.
    ShowStarting();
    m_openState = kStarting;
    m_testCamera->StartIPCamera(f.url, f.useVioce, f.useTCP, NoneIfEmpty(f.userName), NoneIfEmpty(f.password));
}

void IPCameraAddDialog::SetTestCameraInfo(const Fields& f) {
    // Starts from a fresh record, so that the uid of an earlier test is not carried over. The size
    // matches the one given to InitIPCamera.
    m_info = IPCameraInfo();
    m_info.url = f.url;
    m_info.userName = f.userName;
    m_info.password = f.password;
    m_info.useVioce = f.useVioce;
    m_info.useTCP = f.useTCP;
    m_info.displayName = f.displayName;
    m_info.width = 640;
    m_info.height = 480;
}

void IPCameraAddDialog::on_testOpenSuccess() {
    // A report of a test preview already released (or of an earlier one) is dropped.
    if (!m_testCamera || sender() != m_testCamera) return;
    const std::string uid = NewCameraUid();
    // The preview and the record get the same uid before the panel receives them, which ties the
    // running picture to its row.
    m_testCamera->SetCameraUid(uid);
    m_info.uid = uid;
    IPCameraItem* row = nullptr;
    if (CameraListWidget* panel = GetCameraListWidget()) {
        panel->addIPCameraFromAddWidget(m_info, &row, m_testCamera);
        // From here on the dialog edits this row: a click on the button stops or restarts it, and
        // saving reuses its uid.
        m_camera = row;
    } else {
        // Without a panel nobody takes the preview over, so it is released and the start counts as
        // failed.
        ReleaseTestCamera();
        ShowStartFailed();
        m_openState = kIdle;
        return;
    }
    // The panel has the preview now. With the pointer cleared, closing or destroying the dialog
    // leaves it running, and its later signals are dropped by the check at the top.
    m_testCamera = nullptr;
    ResetStartState();
    m_openState = kRunning;
}

void IPCameraAddDialog::on_testOpenFailed() {
    if (!m_testCamera || sender() != m_testCamera) return;
    // Asked before the release, which clears m_testCamera.
    const bool untrusted = m_testCamera->PeerUntrusted();
    ReleaseTestCamera();
    ShowStartFailed(untrusted);
    m_openState = kIdle;
}

// Gives up the test preview. on_testOpenFailed gets here from one of the preview's own signals,
// where deleting the sender at once would be unsafe, so it is disconnected and left to
// ReleaseLater.
void IPCameraAddDialog::ReleaseTestCamera() {
    IPCameraWidget* preview = m_testCamera;
    m_testCamera = nullptr;
    if (!preview) return;
    disconnect(preview, nullptr, this, nullptr);
    preview->ReleaseLater();
}

void IPCameraAddDialog::on_saveCamera() {
    // During a test start there is no row yet, and saving now would give the camera a uid that the
    // later success report does not know.
    if (m_openState == kStarting) return;
    const Fields f = ReadFields();
    const std::string name = f.displayName.empty() ? m_defaultName : f.displayName;
    // An existing row keeps its uid; a camera that was never started gets its first one here.
    const std::string uid = m_camera ? m_camera->getUid() : NewCameraUid();
    if (CameraListWidget* panel = GetCameraListWidget()) {
        panel->editIPCameraFromAddWidget(uid, f.url, f.userName, f.password, f.useVioce, f.useTCP, name,
                                         m_camera.data());
        panel->hideMask();
    }
    close();
}

void IPCameraAddDialog::on_closeSettings() {
    // Closing during a test start abandons the test. A start of an existing row is not touched.
    if (m_testCamera) ReleaseTestCamera();
    if (CameraListWidget* panel = GetCameraListWidget()) panel->hideMask();
    close();
}

// ---- window ----

void IPCameraAddDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        for (QLineEdit* edit : {ui->urlLineEdit, ui->usrNameLineEdit, ui->pwdLineEdit, ui->displayNameLineEdit}) {
            // A press beside the fields takes the focus out of them; the base class still gets the
            // event, which it needs for dragging by the title.
            if (edit->hasFocus()) edit->clearFocus();
        }
    }
    FramelessDialog::mousePressEvent(event);
}

void IPCameraAddDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        // Handled here rather than in the base class, so that the test preview is released and the
        // panel's mask hidden.
        on_closeSettings();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter is used up even when saving is disabled, so the base class does not act on it.
        if (ui->saveButton->isEnabled()) on_saveCamera();
        return;
    default:
        FramelessDialog::keyPressEvent(event);
    }
}

bool IPCameraAddDialog::eventFilter(QObject* watched, QEvent* event) {
    // The user moving into a field. The focus that returns with the window
    // (the dialog shown for a failed camera), and the tab focus QDialog hands
    // its first field when it is shown before the window is active, leave the
    // failure in sight.
    if (event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        const bool byTab = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
        const bool userMoved =
            reason == Qt::MouseFocusReason || reason == Qt::ShortcutFocusReason || (byTab && isActiveWindow());
        if (userMoved) HideStartError();
    }
    // The filter only watches: the event goes on to the base class whether or not the message was
    // hidden.
    return FramelessDialog::eventFilter(watched, event);
}
