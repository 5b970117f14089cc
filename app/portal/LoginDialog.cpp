/*
 * Shows the login form, sends the entered account to the platform and asks for the main window
 * once the login has succeeded. The constructor fills the fields from UserInfoJson and puts the
 * stored platform into NetIni, whose address on_LoginApp requires. That slot checks the fields,
 * starts the progress icon and sends the request. The reply fills CUserInfo and the store on a
 * worker thread, then returns to the GUI thread through PostToGuiThread, as a refusal or as the
 * icon's last frame. Both threads share the atomic flags of ReplyState, held by shared pointer so
 * that a late reply still finds them.
 */
#include "app/portal/LoginDialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QRegExp>
#include <QRegExpValidator>
#include <QTimer>

#include "app/core/DataProtect.h"
#include "app/core/IniMigration.h"
#include "app/core/IniStores.h"
#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/core/TextCoding.h"
#include "app/core/UserInfo.h"
#include "app/portal/GuiPost.h"
#include "app/portal/LoginResources.h"
#include "app/portal/NetApi.h"
#include "app/portal/NetHttp.h"
#include "app/portal/PlatformDialog.h"
#include "app/portal/CommandLine.h"

namespace {

// Set by the constructor and reset by the destructor, so it is null whenever no login dialog
// exists. It does not own the dialog.
LoginDialog* g_loginDialog = nullptr;

// The reply code of an accepted login; LoginAppCallback treats every other code as a refusal.
const char kSuccessCode[] = "10000";
// The platform name, as NetIni and the stored login hold it, that selects the other account
// placeholder.
const char kPlatformTag[] = "kelvo";

const QColor kLineGrey(102, 102, 102);
const QColor kLineLightGrey(153, 153, 153);
const QColor kLineBlue(2, 152, 238);
const QColor kLineRed(252, 57, 51);

// Looks the text up in the context "LoginDialog", so the form class and the free functions here
// share one set of translations. Without a translation the text itself comes back.
QString Tr(const char* text) {
    return QCoreApplication::translate("LoginDialog", text);
}

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

QFont YaHei(int points) {
    QFont font(U("微软雅黑"));
    font.setPointSize(points);
    font.setWeight(QFont::Normal);
    return font;
}

// Replaces the line's whole style sheet, so "border:none" has to be repeated with every colour.
// kLineRed, for instance, gives "background-color:rgb(252, 57, 51)".
void SetLineColor(QFrame* line, const QColor& color) {
    line->setStyleSheet(QStringLiteral("QFrame{border:none;background-color:rgb(%1, %2, %3);}")
                            .arg(color.red())
                            .arg(color.green())
                            .arg(color.blue()));
}

QPushButton* NewButton(QWidget* parent, const char* name, const QRect& geometry) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    // Push buttons in a QDialog are auto-default, so Enter in a text field could also click one of
    // them. Enter is meant to reach on_LoginApp through returnPressed alone.
    button->setAutoDefault(false);
    return button;
}

QLabel* NewLabel(QWidget* parent, const char* name, const QRect& geometry) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    return label;
}

QFrame* NewLine(QWidget* parent, const char* name, const QRect& geometry) {
    auto* line = new QFrame(parent);
    line->setObjectName(QString::fromLatin1(name));
    line->setGeometry(geometry);
    line->setFrameShape(QFrame::HLine);
    SetLineColor(line, kLineGrey);
    return line;
}

QLineEdit* NewEdit(QWidget* parent, const char* name, const QRect& geometry) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(geometry);
    edit->setFont(YaHei(13));
    // Text colours by palette: a style sheet colour would also paint the
    // placeholder white.
    edit->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;}"));
    // The limit holds for setText as well as for typing: a remembered account or password beyond
    // 20 characters is cut when it is filled in.
    edit->setMaxLength(20);
    edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    edit->setMinimumHeight(20);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, QColor(255, 255, 255));
    palette.setColor(QPalette::PlaceholderText, QColor(153, 153, 153));
    edit->setPalette(palette);
    return edit;
}

// Image buttons of the title row: a picture, another one under the cursor and
// while pressed.
void SetImageButtonStyle(QPushButton* button, const char* normal, const char* hover) {
    // The two-string arg() replaces every %2, so the hover picture serves the pressed state too.
    button->setStyleSheet(QStringLiteral("QPushButton{border-image:url(%1);border:none;}"
                                         "QPushButton:hover{border-image:url(%2);}"
                                         "QPushButton:pressed{border-image:url(%2);}")
                              .arg(QString::fromLatin1(normal), QString::fromLatin1(hover)));
}

// The password as it was stored: the protected form, or the earlier plain
// Base64 of its UTF-8 bytes. Empty when it cannot be turned back.
QString DecodeStoredPassword(const QString& stored) {
    // The stored form decides the way back: text recognised as protected is never tried as Base64,
    // even when unprotecting it fails. A caller cannot tell a failure from an empty password,
    // since both give an empty string.
    const std::string text = stored.toStdString();
    if (text.empty()) return QString();
    std::string clear;
    if (IsProtectedSecret(text)) {
        if (!UnprotectSecret(text, &clear)) return QString();
    } else if (!HttpBase64Decode(text, &clear)) {
        return QString();
    }
    return QString::fromUtf8(clear.data(), static_cast<int>(clear.size()));
}

// Names that are not the tag, the empty one included, get the general text, which is also what
// retranslateUi sets.
QString AccountPlaceholder(const std::string& platformName) {
    return platformName == kPlatformTag ? Tr("请使用云雀课堂账号登录") : Tr("请使用星帆录制账号登录");
}

}  // namespace

// Null before the first dialog is built and after it is destroyed, so callers have to test the
// result.
LoginDialog* GetLoginDialog() {
    return g_loginDialog;
}

// ---- form ----

void Ui_LoginDialog::setupUi(QDialog* dialog) {
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("LoginDialog"));
    // The panel of 400 by 442 sits at (50, 50), which leaves a margin of 50 on all sides: 50 + 400
    // + 50 = 500 and 50 + 442 + 50 = 542. A change of one size has to be carried to the other.
    dialog->resize(500, 542);

    widget = new QWidget(dialog);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setGeometry(50, 50, 400, 442);
    widget->setAttribute(Qt::WA_StyledBackground);
    // The selector names the object, so the panel's border and background are not inherited by the
    // labels, fields and buttons inside it.
    widget->setStyleSheet(
        QStringLiteral("QWidget#widget{background-color:rgb(44, 45, 46);border:1px solid;border-radius:6px;}"));

    logoLabel = NewLabel(widget, "logoLabel", QRect(92, 60, 216, 56));
    logoLabel->setStyleSheet(
        QStringLiteral("QLabel{background-image:url(:/login/images/logo_login.png);background-repeat:no-repeat;}"));

    userNameLineEdit = NewEdit(widget, "userNameLineEdit", QRect(60, 160, 280, 30));
    // Click focus keeps Tab from stopping at this field, while the setFocus call in ReadLoginInfo
    // still works.
    userNameLineEdit->setFocusPolicy(Qt::ClickFocus);
    userNameLine = NewLine(widget, "userNameLine", QRect(60, 195, 280, 1));
    const QString errorStyle = QStringLiteral("QLabel{font-size:13px;color:rgb(252, 57, 51);}");
    userNameErrorLabel = NewLabel(widget, "userNameErrorLabel", QRect(220, 200, 121, 20));
    userNameErrorLabel->setStyleSheet(errorStyle);
    userNameErrorLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    passordLineEdit = NewEdit(widget, "passordLineEdit", QRect(60, 245, 280, 20));
    passordLineEdit->setFocusPolicy(Qt::StrongFocus);
    passordLine = NewLine(widget, "passordLine", QRect(60, 275, 280, 1));
    passordErrorLabel = NewLabel(widget, "passordErrorLabel", QRect(140, 280, 201, 20));
    passordErrorLabel->setStyleSheet(errorStyle);
    passordErrorLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    checkBox = new QCheckBox(widget);
    checkBox->setObjectName(QStringLiteral("checkBox"));
    checkBox->setGeometry(60, 300, 81, 16);
    checkBox->setFont(YaHei(10));
    checkBox->setFocusPolicy(Qt::NoFocus);
    checkBox->setStyleSheet(QStringLiteral(
        "QCheckBox{color:#dddddd;}"
        "QCheckBox::indicator{width:16px;height:16px;}"
        "QCheckBox::indicator:unchecked{image:url(:/login/images/login_icon_select.png);}"
        "QCheckBox::indicator:checked{image:url(:/login/images/login_icon_select_sel.png);}"));

    loginButton = NewButton(widget, "loginButton", QRect(60, 344, 280, 36));
    loginButton->setFont(YaHei(12));
    loginButton->setStyleSheet(
        QStringLiteral("QPushButton{color:#ffffff;background-color:#0091ff;border:none;border-radius:4px;}"
                       "QPushButton:hover{background-color:#26a1ff;}"));
    loginButton->setIconSize(QSize(24, 24));
    loginButton->setCursor(Qt::PointingHandCursor);
    loginButton->setFocusPolicy(Qt::ClickFocus);

    errorIconLabel = NewLabel(widget, "errorIconLabel", QRect(158, 394, 16, 16));
    errorIconLabel->setStyleSheet(QStringLiteral("QLabel{image:url(:/micro_widget/images/vo_img_error.png);}"));
    errorLabel = NewLabel(widget, "errorLabel", QRect(178, 394, 101, 16));
    errorLabel->setFont(YaHei(10));
    errorLabel->setStyleSheet(QStringLiteral("QLabel{color:#ffffff;}"));

    platformNameButton = NewButton(widget, "platformNameButton", QRect(20, 19, 76, 18));
    platformNameButton->setStyleSheet(
        QStringLiteral("QPushButton{padding-right:4px;font-size:14px;font-family:\"Microsoft YaHei\";"
                       "color:#999999;background:transparent;border:none;text-align:left;}"));
    platformNameButton->setCursor(Qt::PointingHandCursor);
    setIconButton = NewButton(widget, "setIconButton", QRect(96, 20, 16, 16));
    setIconButton->setStyleSheet(
        QStringLiteral("QPushButton{border-image:url(:/login/images/login_icon_setting.png);border:none;}"));
    setIconButton->setCursor(Qt::PointingHandCursor);

    minButton = NewButton(widget, "minButton", QRect(338, 20, 16, 16));
    SetImageButtonStyle(minButton, ":/title_bar/images/titlebar_login_icon_minimize16.png",
                        ":/title_bar/images/titlebar_login_icon_minimize16_hover.png");
    minButton->setFocusPolicy(Qt::NoFocus);
    closeButton = NewButton(widget, "closeButton", QRect(364, 20, 16, 16));
    SetImageButtonStyle(closeButton, ":/title_bar/images/index_icon_colse.png",
                        ":/title_bar/images/index_icon_colse_sel.png");
    closeButton->setFocusPolicy(Qt::NoFocus);

    // Created after the panel, so it lies above it. Its width of 0 covers nothing until the mask
    // is shown by ShowMaskWidget.
    maskWidget = new QWidget(dialog);
    maskWidget->setObjectName(QStringLiteral("maskWidget"));
    maskWidget->setGeometry(50, 50, 0, 440);
    maskWidget->setAttribute(Qt::WA_StyledBackground);
    maskWidget->setStyleSheet(
        QStringLiteral("QWidget#maskWidget{background-color:rgba(0, 0, 0, 178);border-radius:5px;}"));

    retranslateUi(dialog);
}

// Puts back the default placeholder and platform caption as well. The constructor replaces both
// afterwards when a platform is known, so a later call would need ApplyCurrentPlatform again.
void Ui_LoginDialog::retranslateUi(QDialog* dialog) {
    dialog->setWindowTitle(Tr("星帆录制工具"));
    userNameLineEdit->setPlaceholderText(Tr("请使用星帆录制账号登录"));
    passordLineEdit->setPlaceholderText(Tr("密码"));
    checkBox->setText(Tr("记住密码"));
    loginButton->setText(Tr("登 录"));
    platformNameButton->setText(Tr("请设置机构"));
}

// ---- construction ----

LoginDialog::LoginDialog(QWidget* parent)
    : FramelessDialog(parent), ui(new Ui_LoginDialog), replyState(std::make_shared<ReplyState>()) {
    // Comes before setupUi, because the style sheets set there name pictures under the resource
    // paths.
    InitLoginResources();
    ui->setupUi(this);
    g_loginDialog = this;

    setWindowIcon(QIcon(QStringLiteral(":/title_bar/images/about_logo.png")));
    SetPanel(ui->widget, 6, kWindowShadow, WindowSheet::DialogOnly);
    SetDragArea(DragArea::Panel);
    SetMaskWidget(ui->maskWidget);
    // The mask only dims the panel; mouse events pass through it to the widgets below.
    ui->maskWidget->setAttribute(Qt::WA_TransparentForMouseEvents);

    if (!platformDialog) platformDialog = new PlatformDialog(this);

    ui->userNameLineEdit->setValidator(
        new QRegExpValidator(QRegExp(U("[一-龥a-zA-Z0-9_.-()]+$")), ui->userNameLineEdit));
    ui->passordLineEdit->setEchoMode(QLineEdit::Password);
    // No input method for the password: keys go straight to the field without a composition step.
    ui->passordLineEdit->setAttribute(Qt::WA_InputMethodEnabled, false);

    // A login remembered by the old ini files must be in the store before it
    // is read below.
    UploadFilesIniToJson();
    UserInfoIniToJson();

    ReadLoginInfo();
    // A platform stored with the login wins over the one in NetIni and is written into it. Only
    // without a stored address does the caption come from what NetIni already holds.
    if (!currentAddress.empty()) {
        ApplyCurrentPlatform(currentAddress, currentName, currentDisplayName);
    } else {
        NetIni& ini = NetIni::Instance();
        if (!ini.GetDisplayName().empty()) SetPlatformName(ini.GetDisplayName());
        // Only the tagged platform needs a change here, since setupUi has already set the general
        // placeholder.
        if (ini.GetName() == kPlatformTag) ui->userNameLineEdit->setPlaceholderText(AccountPlaceholder(kPlatformTag));
    }

    // The label's picture comes from its style sheet and would show at once, next to an error text
    // that is still empty.
    ui->errorIconLabel->hide();
    ui->userNameLineEdit->installEventFilter(this);
    ui->passordLineEdit->installEventFilter(this);

    connect(ui->closeButton, &QPushButton::clicked, this, &LoginDialog::on_CloseApp, Qt::UniqueConnection);
    connect(ui->minButton, &QPushButton::clicked, this, &LoginDialog::on_MinApp, Qt::UniqueConnection);
    connect(ui->platformNameButton, &QPushButton::clicked, this, &LoginDialog::on_SetPlatform,
            Qt::UniqueConnection);
    connect(ui->setIconButton, &QPushButton::clicked, this, &LoginDialog::on_SetPlatform, Qt::UniqueConnection);
    // The button and Enter in either field lead to the same slot, so all three ways pass the same
    // checks.
    connect(ui->loginButton, &QPushButton::clicked, this, &LoginDialog::on_LoginApp, Qt::UniqueConnection);
    connect(ui->userNameLineEdit, &QLineEdit::returnPressed, this, &LoginDialog::on_LoginApp,
            Qt::UniqueConnection);
    connect(ui->passordLineEdit, &QLineEdit::returnPressed, this, &LoginDialog::on_LoginApp,
            Qt::UniqueConnection);
    connect(this, &LoginDialog::OnShowError, this, &LoginDialog::on_ShowError, Qt::UniqueConnection);
    // The reply callback reads the box's state from the worker thread.
    std::shared_ptr<ReplyState> state = replyState;
    // Captures the shared state and not the dialog, so the flag follows the box without the worker
    // thread ever touching a widget.
    connect(ui->checkBox, &QCheckBox::toggled, this, [state](bool checked) { state->rememberChecked.store(checked); });
}

LoginDialog::~LoginDialog() {
    // Tested first, so that destroying one dialog does not clear the pointer to another one built
    // after it.
    if (g_loginDialog == this) g_loginDialog = nullptr;
    if (platformDialog) platformDialog->deleteLater();
    delete ui;
}

// ---- filling ----

void LoginDialog::ReadLoginInfo() {
    // Forgets an earlier success; otherwise the icon of the next login would run on to its last
    // frame and open the main window before any reply.
    replyState->loginSucceeded.store(false);
    QString account;
    QString storedPassword;
    bool remember = false;
    // Emptied before the read, so nothing of an earlier read survives where the store has no
    // value. An empty currentAddress afterwards means that no platform is stored.
    currentAddress.clear();
    currentName.clear();
    currentDisplayName.clear();
    platformList.clear();
    UserInfoJson::Instance().ReadLoginMsg(&account, &storedPassword, &remember, &currentAddress, &currentName,
                                          &currentDisplayName, &platformList);
    // A login that is not remembered leaves both fields empty, even though its account and
    // platform are in the store; the platform values read above are used either way.
    if (remember) {
        ui->checkBox->setChecked(true);
        ui->userNameLineEdit->setText(account);
        ui->passordLineEdit->setText(DecodeStoredPassword(storedPassword));
    } else {
        ui->userNameLineEdit->clear();
        ui->passordLineEdit->clear();
        ui->checkBox->setChecked(false);
        ui->userNameLineEdit->setFocus();
    }
    // Copied by hand, because toggled is not yet connected during construction and is not emitted
    // when the state stays the same.
    replyState->rememberChecked.store(ui->checkBox->isChecked());
}

void LoginDialog::ApplyCurrentPlatform(const std::string& address, const std::string& name,
                                       const std::string& displayName) {
    // SaveLoginInfo and on_LoginApp read the platform from NetIni and not from the members, so it
    // has to be updated together with the visible texts.
    NetIni::Instance().SetInfo(address, name, displayName);
    ui->userNameLineEdit->setPlaceholderText(AccountPlaceholder(name));
    SetPlatformName(displayName);
}

// Without a stored address, NetIni and the caption keep the platform in use.
void LoginDialog::ResetLoginInfo() {
    ReadLoginInfo();
    if (!currentAddress.empty()) ApplyCurrentPlatform(currentAddress, currentName, currentDisplayName);
}

QString LoginDialog::ElidedText(const QFont& font, const QString& text, int widthLimit) {
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(text) < widthLimit) return text;
    return metrics.elidedText(text, Qt::ElideRight, widthLimit);
}

void LoginDialog::SetPlatformName(const std::string& displayName) {
    // The limit keeps the row free for the title buttons: from x = 20, 267 of text and 4 of
    // padding put the settings icon at about 291 at most. It then ends near 307, left of the
    // minimise button at 338.
    const QString text = ElidedText(YaHei(14), AnsiToQString(displayName), 267);
    ui->platformNameButton->setText(text);
    ui->platformNameButton->adjustSize();
    // adjustSize fits the height to the text too, so the row height of 18 is set again after it.
    ui->platformNameButton->setFixedHeight(18);
    const QRect button = ui->platformNameButton->geometry();
    // Keeps the icon right behind the caption, whatever its length: a button at x = 20 with a
    // width of 120 puts it at x = 140. This needs the width that adjustSize has just set.
    ui->setIconButton->move(button.x() + button.width(), ui->setIconButton->y());
}

// ---- login ----

void LoginDialog::on_CloseApp() {
    close();
}

void LoginDialog::on_MinApp() {
    showMinimized();
}

// Clears the general error, so a field error never stands beside an older refusal or transport
// failure. An empty argument clears the label of that field.
void LoginDialog::ShowInputError(const QString& account, const QString& password) {
    ui->errorIconLabel->hide();
    ui->errorLabel->clear();
    ui->userNameErrorLabel->setText(account);
    ui->passordErrorLabel->setText(password);
}

// A field gaining the focus (also the one focused at construction, once the
// window is activated) clears only the field errors: a refusal or transport
// failure shown meanwhile stays.
void LoginDialog::ClearFieldErrors() {
    ui->userNameErrorLabel->clear();
    ui->passordErrorLabel->clear();
}

void LoginDialog::ShowNetError(const QString& message) {
    // Known transport texts are replaced by readable ones; any other message is shown as it came,
    // including one from the platform.
    QString text = message;
    if (message == QLatin1String(net::kTimeoutErrorText)) {
        text = Tr("连接超时");
    } else if (message == QLatin1String(net::kConnectErrorText) || message == QLatin1String("404")) {
        text = Tr("连接不上服务器");
    }
    ui->errorIconLabel->show();
    ui->errorLabel->setText(text);
}

void LoginDialog::on_LoginApp() {
    const QString account = ui->userNameLineEdit->text();
    const QString password = ui->passordLineEdit->text();
    // Reset before the icon starts, since on_changeDynamicIcon reads this flag to decide whether
    // it may reach the last frame.
    replyState->loginSucceeded.store(false);
    ui->errorIconLabel->hide();
    ui->errorLabel->clear();
    // Losing the focus makes eventFilter recolour the lines, so this has to happen before a failed
    // check below paints one red.
    ui->userNameLineEdit->clearFocus();
    ui->passordLineEdit->clearFocus();

    if (account.isEmpty()) {
        SetLineColor(ui->userNameLine, kLineRed);
        SetLineColor(ui->passordLine, kLineLightGrey);
        ShowInputError(Tr("用户名不能为空哦~"), QString());
        return;
    }
    if (password.isEmpty()) {
        SetLineColor(ui->passordLine, kLineRed);
        SetLineColor(ui->userNameLine, kLineLightGrey);
        ShowInputError(QString(), Tr("密码不能为空哦~"));
        return;
    }
    // Without an address there is nowhere to send the login. After the platform dialog closes the
    // login is not resumed; the user has to start it again.
    if (NetIni::Instance().GetAddress().empty()) {
        OpenPlatformDialog(false);
        return;
    }

    StartLoginAnimation();
    const std::string accountText = account.toUtf8().toStdString();
    const std::string passwordText = password.toUtf8().toStdString();
    std::shared_ptr<ReplyState> state = replyState;
    // Refusals are shown on the GUI thread, and only while this dialog lives;
    // the flag is taken here and tested there, where the dialog is destroyed.
    std::weak_ptr<bool> alive = GetWeakFlag();
    LoginDialog* self = this;
    std::function<void(QString, QString)> showError = [alive, self](QString code, QString message) {
        PostToGuiThread([alive, self, code, message]() {
            if (!alive.expired()) emit self->OnShowError(code, message);
        });
    };
    // A success ends the progress icon on its last frame at once, so the
    // main window follows the reply without waiting for the icon's turn.
    std::function<void()> showSuccess = [alive, self]() {
        PostToGuiThread([alive, self]() {
            if (!alive.expired()) self->FinishLoginAnimation();
        });
    };
    auto api = std::make_shared<NetApi>();
    // The callback captures copies and the shared state, never the dialog. A reply that arrives
    // after the dialog is gone therefore still fills the session and the store, and only the
    // display is dropped.
    api->LoginApp(accountText, passwordText,
                  [state, showError, showSuccess, accountText, passwordText](
                      std::string code, std::string message, std::string name, std::string userId, std::string icon,
                      std::wstring extra, std::string waterMarkPath, int userType) {
                      LoginAppCallback(state, showError, accountText, passwordText, code, message, name, userId,
                                       icon, extra, waterMarkPath, userType);
                      // The callback returns nothing, so the flag tells whether it accepted the
                      // reply. A refusal has already been posted through showError.
                      if (state->loginSucceeded.load(std::memory_order_acquire)) showSuccess();
                  });
}

void LoginDialog::SaveLoginInfo(const std::string& account, const std::string& password, bool remember) {
    NetIni& ini = NetIni::Instance();
    // The password is kept only for a login that is to be remembered; the
    // entry itself (account, platform) is written either way.
    const std::string stored = remember ? ProtectSecret(password) : std::string();
    // The platform is taken from NetIni when the reply arrives, not when the login was sent.
    UserInfoJson::Instance().WriteLoginJson(account, stored, remember, ini.GetAddress(), ini.GetName(),
                                            ini.GetDisplayName());
}

void LoginDialog::LoginAppCallback(const std::shared_ptr<ReplyState>& state,
                                   const std::function<void(QString, QString)>& showError,
                                   const std::string& account, const std::string& password, const std::string& code,
                                   const std::string& message, const std::string& name, const std::string& userId,
                                   const std::string& icon, const std::wstring& extra,
                                   const std::string& waterMarkPath, int userType) {
    // Both refusals return before the session or the store is touched, so a failed login leaves
    // the earlier contents of both as they were.
    if (code != kSuccessCode) {
        showError(QString::fromStdString(code), QString::fromUtf8(message.data(), static_cast<int>(message.size())));
        return;
    }
    // A success that names no user would open a session without one: it is
    // shown as a failed login, in the place of the other general errors.
    if (userId.empty()) {
        LogWarn("lumo - %s() code=%s without the user's data", LOG_FN, code.c_str());
        showError(QString::fromStdString(code), Tr("登录失败"));
        return;
    }
    CUserInfo& session = CUserInfo::Instance();
    session.SetUserId(userId);
    session.SetRealName(QString::fromUtf8(name.data(), static_cast<int>(name.size())).toStdWString());
    session.SetIconUrl(icon);
    session.SetLoginExtra(QString::fromStdWString(extra).toUtf8().toStdString());
    session.SetWaterMarkPath(waterMarkPath);
    // -1 stands for a reply without a user type; the session then keeps the type it has.
    if (userType != -1) session.SetUserType(userType);
    // Reads the box as it stands now: ticking or clearing it while the request runs still counts.
    SaveLoginInfo(account, password, state->rememberChecked.load());
    // Has to stay last. The release store pairs with the acquire loads of the icon code, so a GUI
    // thread that sees true also sees the session filled above.
    state->loginSucceeded.store(true, std::memory_order_release);
}

// ---- progress icon ----

void LoginDialog::StartLoginAnimation() {
    // A second login during a running one only restarts the frames; the existing timer is kept, so
    // the icon never runs at double speed.
    progressFrame = 1;
    if (progressTimer) return;
    progressTimer = new QTimer(this);
    progressTimer->start(100);
    ui->loginButton->setText(QString());
    ui->loginButton->setIcon(QIcon(QStringLiteral(":/login/images/finish1.png")));
    connect(progressTimer, &QTimer::timeout, this, &LoginDialog::on_changeDynamicIcon);
}

void LoginDialog::StopLoginAnimation(bool succeeded) {
    // A refusal can arrive when no timer runs, hence the test. deleteLater is needed because the
    // success path gets here from the timer's own timeout signal, where deleting it directly would
    // destroy the sender.
    if (progressTimer) {
        progressTimer->stop();
        progressTimer->deleteLater();
        progressTimer = nullptr;
    }
    ui->loginButton->setIcon(QIcon());
    ui->loginButton->setText(succeeded ? Tr("登录") : Tr("重新登录"));
}

void LoginDialog::FinishLoginAnimation() {
    // Only while the icon still runs for a success: its last frame follows.
    if (!progressTimer || !replyState->loginSucceeded.load(std::memory_order_acquire)) return;
    // on_changeDynamicIcon counts up first, so 10 becomes 11, the frame that ends the login.
    progressFrame = 10;
    on_changeDynamicIcon();
}

void LoginDialog::on_changeDynamicIcon() {
    ++progressFrame;
    // While waiting, the frames go round from 1 to 7: 7 becomes 8, which is above the limit, and
    // starts again at 1. Once the login has succeeded, the limit is 11, so an icon at frame 5 runs
    // on through 6 to 11 even without FinishLoginAnimation.
    const int lastFrame = replyState->loginSucceeded.load(std::memory_order_acquire) ? 11 : 7;
    if (progressFrame > lastFrame) progressFrame = 1;
    ui->loginButton->setIcon(QIcon(QStringLiteral(":/login/images/finish%1.png").arg(progressFrame)));
    if (progressFrame != 11) return;
    // Stopping the timer first makes the end happen once: FinishLoginAnimation finds no timer
    // afterwards. It also keeps the icon from running on in the event loop of the message box
    // below.
    StopLoginAnimation(true);
    hide();
    emit OnShowMainWindow();
    // Asked after the main window was requested, so a missing watermark path does not hold up the
    // login; the box blocks only the rest of this slot.
    if (CUserInfo::Instance().GetWaterMarkPath().empty()) {
        QMessageBox box(QMessageBox::Information, Tr("提示"), Tr("获取水印路径失败"), QMessageBox::Ok);
        box.exec();
    }
}

void LoginDialog::on_ShowError(QString code, QString message) {
    StopLoginAnimation(false);
    // Three codes belong to a field and are shown under it, with the line of the wrong field in
    // red for 20103 and 20101. For 20103 one known message is reworded and any other is passed on.
    if (code == QLatin1String("20103")) {
        SetLineColor(ui->userNameLine, kLineGrey);
        SetLineColor(ui->passordLine, kLineRed);
        ShowInputError(QString(), message == Tr("密码错误，请重新输入") ? Tr("账号或密码错误哦~") : message);
    } else if (code == QLatin1String("20102")) {
        ShowInputError(Tr("用户类型错误"), QString());
    } else if (code == QLatin1String("20101")) {
        SetLineColor(ui->userNameLine, kLineRed);
        SetLineColor(ui->passordLine, kLineGrey);
        ShowInputError(Tr("用户不存在"), QString());
    } else {
        // Takes transport failures and unknown codes, and also the success without a user id,
        // which arrives with code 10000 and its own message.
        ShowNetError(message);
    }
}

void LoginDialog::on_QuitLogin() {
    // Read again before the window appears, so the form shows the stored login and not what was
    // typed last; a password that was not to be remembered is gone.
    ResetLoginInfo();
    show();
}

// ---- platform ----

void LoginDialog::on_SetPlatform() {
    OpenPlatformDialog(true);
}

void LoginDialog::OpenPlatformDialog(bool showList) {
    const QRect frame = frameGeometry();
    // Centres on the login window: with a frame at (700, 300) of 500 by 542, a dialog of 400 by
    // 300 goes to x = 750 and y = 300 + 121 = 421.
    const int x = frame.x() + (frame.width() - platformDialog->width()) / 2;
    int y = frame.y() + (frame.height() - platformDialog->height()) / 2;
    // Stops a tall dialog from going too far above the screen's top edge: with a limit of 50, a y
    // of -80 becomes -50.
    if (y < -platformTopLimit) y = -platformTopLimit;
    platformDialog->move(x, y);

    NetIni& ini = NetIni::Instance();
    const std::string address = ini.GetAddress();
    // A copy, so the fallback entry added below is shown in this dialog without entering
    // platformList. It makes sure that a platform in use appears even when the store lists none.
    std::vector<PlatformEntry> list = platformList;
    if (showList && list.empty() && !address.empty()) {
        list.push_back(PlatformEntry{address, ini.GetName(), ini.GetDisplayName()});
    }
    platformDialog->SetUrlInfo(address, list, showList);
    // Has to come before exec, which does not return until the platform dialog is closed.
    ShowMaskWidget();
    platformDialog->exec();
}

// ---- forwarded command line ----

void LoginDialog::HandleForwardedCmdLine(const std::string& cmdLine) {
    LogInfo("lumo - %s() receive WM_COPYDATA cmdLine=%s", LOG_FN, cmdLine.c_str());
    // Filled before the signal, so whatever opens the main window finds the new command line. No
    // request is sent and the stored login stays unchanged.
    SetCmdInfo(cmdLine);
    hide();
    emit OnShowMainWindow();
}

// ---- events ----

bool LoginDialog::eventFilter(QObject* watched, QEvent* event) {
    const bool focusIn = event->type() == QEvent::FocusIn;
    const bool focusOut = event->type() == QEvent::FocusOut;
    if (watched == ui->userNameLineEdit && (focusIn || focusOut)) {
        SetLineColor(ui->userNameLine, focusIn ? kLineBlue : kLineLightGrey);
        SetLineColor(ui->passordLine, focusIn ? kLineLightGrey : kLineBlue);
        if (focusIn) ClearFieldErrors();
    } else if (watched == ui->passordLineEdit && (focusIn || focusOut)) {
        SetLineColor(ui->userNameLine, kLineLightGrey);
        SetLineColor(ui->passordLine, focusIn ? kLineBlue : kLineLightGrey);
        if (focusIn) ClearFieldErrors();
    }
    // Focus events are only observed: they go on to the base class like all others, and its answer
    // decides whether the field receives them.
    return FramelessDialog::eventFilter(watched, event);
}
