/*
 * Asks the user to agree to changed terms, in a frameless dialog laid out for the term or terms
 * that changed. PrepareConsentDialog compares the stored versions with the server's and passes
 * them to SetVersions only when they differ; its result says whether there is something to ask.
 * SetVersions picks the layout and keeps the versions for on_Ensure, which writes the changed ones
 * and emits showLoginDialog. A command line forwarded to the dialog takes another way: it fills
 * the session, hides the dialog and emits showMainWindowFromWeb.
 */
#include "app/portal/LicenseDialog.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include <memory>

#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/core/UserInfoJson.h"
#include "app/portal/LoginResources.h"
#include "app/portal/NetApi.h"
#include "app/portal/NetSettings.h"
#include "app/portal/TermsPage.h"
#include "app/portal/CommandLine.h"

namespace {

const char kSuccessCode[] = "10000";

// The notice is one word-wrapped label; the link buttons lie over blank runs
// and line ends of it, placed for 14-pixel characters. In the notice naming
// both terms the runs under the two links are 112 and 84 pixels wide (28 and
// 21 blanks of the font the dialog was drawn for).
const char kTextBothHead[] =
    "我们深知个人信息对用户的重要性，尊重并保护用户隐私。您的信任对我们非常重要，我们按法律法规要求更新了"
    "《用户服务协议》和《隐私政策》的条款。在您使用云雀课堂提供的服务前，请务必认真阅读并同意";
const char kTextBothMiddle[] = "和";
const char kTextBothTail[] = "。若您仍不同意，很遗憾我们将无法向您提供服务。";
const char kTextUser[] =
    "我们深知个人信息对用户的重要性，尊重并保护用户隐私。您的信任对我们非常重要，我们按法律法规要求更新了"
    "《用户服务协议》的条款。在您使用云雀课堂提供的服务前，请务必认真阅读并同意";
const char kTextPrivacy[] =
    "我们深知个人信息对用户的重要性，尊重并保护用户隐私。您的信任对我们非常重要，我们按法律法规要求更新了"
    "《隐私政策》的条款。在您使用云雀课堂提供的服务前，请务必认真阅读并同意";
// At 14 pixels a character, the eight characters of the user link make 112 and the six of the
// privacy link make 84. A changed link text needs its run here and its button width in setupUi
// changed with it.
constexpr qreal kUserLinkRun = 112.0;
constexpr qreal kPrivacyLinkRun = 84.0;

const char kCloseImage[] = ":/title_bar/images/index_icon_colse.png";
const char kCloseHoverImage[] = ":/title_bar/images/index_icon_colse_sel.png";

// The callers are free functions or belong to the form, so the translation context is given by
// hand. A text without a translation comes back unchanged.
QString Tr(const char* text) {
    return QCoreApplication::translate("LicenseDialog", text);
}

const char kTextStyle[] = "QLabel{color:#ffffff;font-size:14px;font-family:\"Microsoft YaHei\";}";
const char kLinkStyle[] =
    "QPushButton{color:rgb(0, 145, 255);font-size:14px;font-family:\"Microsoft YaHei\";"
    "background:transparent;border:none;padding:0px;text-align:left;}";

QFont NormalYaHei() {
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setWeight(QFont::Normal);
    font.setBold(false);
    return font;
}

QLabel* NewLabel(QWidget* parent, const char* name, const QRect& geometry, const char* style) {
    // The parent owns the label and deletes it; the same holds for the buttons made below.
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    if (style) label->setStyleSheet(QString::fromLatin1(style));
    return label;
}

QPushButton* NewLink(QWidget* parent, const char* name, const QRect& geometry) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then press
    // a link.
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QString::fromLatin1(kLinkStyle));
    return button;
}

QPushButton* NewActionButton(QWidget* parent, const char* name, const QRect& geometry, const char* normal,
                             const char* hover, const char* pressed) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setMaximumSize(128, 32);
    // Together with the missing focus this keeps Enter and Space from pressing the button, so
    // agreeing or declining takes a click.
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(NormalYaHei());
    button->setStyleSheet(QStringLiteral("QPushButton{color:#ffffff;background-color:%1;border:none;"
                                         "border-radius:4px;font-size:14px;font-family:\"Microsoft YaHei\";}"
                                         "QPushButton:hover{background-color:%2;}"
                                         "QPushButton:pressed{background-color:%3;}")
                              .arg(QString::fromLatin1(normal), QString::fromLatin1(hover),
                                   QString::fromLatin1(pressed)));
    return button;
}

// The notice naming both terms, its blank runs as wide as the links over
// them in the notice's font.
QString NoticeNamingBoth(QFont font) {
    // Family and size repeat those of kTextStyle, which the label is drawn with. Measured in
    // another font, the runs would no longer fit the links over them.
    font.setFamily(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(14);
    const qreal blank = QFontMetricsF(font).horizontalAdvance(QLatin1Char(' '));
    // With a blank 4 pixels wide the runs get 28 and 21 blanks; with one of 5 pixels, 22.4 and
    // 16.8 are rounded to 22 and 17. At least one blank is kept between the words in any case.
    auto run = [blank](qreal width) { return QString(qMax(1, qRound(width / blank)), QLatin1Char(' ')); };
    return Tr(kTextBothHead) + run(kUserLinkRun) + Tr(kTextBothMiddle) + run(kPrivacyLinkRun) + Tr(kTextBothTail);
}

void MoveBy(QWidget* widget, int dy) {
    widget->move(widget->x(), widget->y() + dy);
}

}  // namespace

// ---- form ----

void Ui_LicenseDialog::setupUi(QDialog* dialog) {
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("LicenseDialog"));
    dialog->resize(550, 348);

    shadowWidget = new QWidget(dialog);
    shadowWidget->setObjectName(QStringLiteral("shadowWidget"));
    // The panel leaves 50 pixels free on each side of the 550 by 348 dialog; the constructor gives
    // it a shadow through SetPanel.
    shadowWidget->setGeometry(50, 50, 450, 248);

    titleWidget = new QWidget(shadowWidget);
    titleWidget->setObjectName(QStringLiteral("titleWidget"));
    titleWidget->setGeometry(0, 0, 450, 36);
    titleWidget->setAttribute(Qt::WA_StyledBackground);
    // The selector by name keeps the style on this widget; a plain QWidget rule would also reach
    // its children.
    titleWidget->setStyleSheet(
        QStringLiteral("QWidget#titleWidget{border-image:url(:/record/images/bg_top.png);"
                       "border-top-left-radius:5px;border-top-right-radius:5px;}"));
    titleLabel = NewLabel(titleWidget, "titleLabel", QRect(10, 9, 56, 18), kTextStyle);
    titleLabel->setFont(NormalYaHei());
    closeButton = new QPushButton(titleWidget);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setGeometry(424, 10, 16, 16);
    closeButton->setFixedSize(16, 16);
    closeButton->setAutoDefault(false);
    closeButton->setCursor(Qt::PointingHandCursor);
    closeButton->setStyleSheet(QStringLiteral("QPushButton{border-image:url(%1);border:none;}")
                                   .arg(QString::fromLatin1(kCloseImage)));

    centralWidget = new QWidget(shadowWidget);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    // Title and central part share the panel's height: 36 + 212 = 248. A change to one of the
    // three needs another to follow.
    centralWidget->setGeometry(0, 36, 450, 212);
    centralWidget->setAttribute(Qt::WA_StyledBackground);
    centralWidget->setStyleSheet(
        QStringLiteral("QWidget#centralWidget{background-color:rgb(70, 70, 70);"
                       "border-bottom-left-radius:5px;border-bottom-right-radius:5px;}"));

    licenseLabel = NewLabel(centralWidget, "licenseLabel", QRect(20, 20, 410, 110), kTextStyle);
    licenseLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    licenseLabel->setWordWrap(true);
    // The links follow the wrapped notice: the user link reaches from 118 to 230, the single
    // character between the links takes 14 pixels, and the privacy link begins at 244.
    userButton = NewLink(centralWidget, "userButton", QRect(118, 81, 112, 18));
    privacyButton = NewLink(centralWidget, "privacyButton", QRect(244, 81, 84, 18));
    // Placed 18 pixels above the central widget with a height of 18, this label and the next two
    // widgets are clipped away until a layout for a single term moves them into view.
    backupLabel = NewLabel(centralWidget, "backupLabel", QRect(76, -18, 322, 18), kTextStyle);
    backupLabel2 = NewLabel(centralWidget, "backupLabel2", QRect(20, -18, 28, 18), kTextStyle);
    privacyButton_2 = NewLink(centralWidget, "privacyButton_2", QRect(397, -18, 30, 18));

    lineLabel = NewLabel(centralWidget, "lineLabel", QRect(0, 150, 450, 1), "QLabel{background-color:#333333;}");
    lineLabel_2 =
        NewLabel(centralWidget, "lineLabel_2", QRect(0, 151, 450, 1), "QLabel{background-color:#575757;}");

    // The two buttons are centred: 92 + 128 + 10 + 128 leaves 92 of the 450 pixels on the right.
    EnsureButton = NewActionButton(centralWidget, "EnsureButton", QRect(92, 166, 128, 32), "#0091ff", "#26a1ff",
                                   "#007bd9");
    CancelButton = NewActionButton(centralWidget, "CancelButton", QRect(230, 166, 128, 32), "#777777", "#8b8b8b",
                                   "#656565");

    retranslateUi(dialog);
}

// The notice is not set here, because its text depends on which term changed. A call after
// ShowPrivacyPolicyOnly would put back the full texts that it replaced on privacyButton and
// backupLabel.
void Ui_LicenseDialog::retranslateUi(QDialog* dialog) {
    dialog->setWindowTitle(Tr("星帆录制工具"));
    titleLabel->setText(Tr("协议更新"));
    userButton->setText(Tr("《用户服务协议》"));
    privacyButton->setText(Tr("《隐私政策》"));
    backupLabel->setText(Tr("。若您仍不同意，很遗憾我们将无法向您提供服"));
    backupLabel2->setText(Tr("务。"));
    privacyButton_2->setText(Tr("《隐"));
    EnsureButton->setText(Tr("同意并进入"));
    CancelButton->setText(Tr("不同意，暂不使用"));
}

// ---- dialog ----

LicenseDialog::LicenseDialog(QWidget* parent) : FramelessDialog(parent), ui(new Ui_LicenseDialog) {
    InitLoginResources();
    ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/title_bar/images/about_logo.png")));
    SetPanel(ui->shadowWidget, 5, kWindowShadow, WindowSheet::DialogOnly);
    SetDragArea(DragArea::Band, ui->titleWidget);

    // Both terms are the starting layout, so SetVersions has nothing to rearrange when both
    // versions differ.
    ui->licenseLabel->setText(NoticeNamingBoth(ui->licenseLabel->font()));

    // The filter swaps the button's image on hover; see eventFilter.
    ui->closeButton->installEventFilter(this);
    connect(ui->closeButton, &QPushButton::clicked, this, &LicenseDialog::on_Cancel, Qt::UniqueConnection);
    connect(ui->CancelButton, &QPushButton::clicked, this, &LicenseDialog::on_Cancel, Qt::UniqueConnection);
    connect(ui->EnsureButton, &QPushButton::clicked, this, &LicenseDialog::on_Ensure, Qt::UniqueConnection);
    connect(ui->userButton, &QPushButton::clicked, this, &LicenseDialog::on_OpenUserLicense, Qt::UniqueConnection);
    connect(ui->privacyButton, &QPushButton::clicked, this, &LicenseDialog::on_OpenPrivacyLicense,
            Qt::UniqueConnection);
    connect(ui->privacyButton_2, &QPushButton::clicked, this, &LicenseDialog::on_OpenPrivacyLicense,
            Qt::UniqueConnection);
}

LicenseDialog::~LicenseDialog() {
    // Only the form object is deleted here; the widgets it made are children of the dialog and go
    // with it.
    delete ui;
}

void LicenseDialog::SetVersions(const std::string& localPrivacyVersions, const std::string& localUserVersions,
                                const std::string& serverPrivacyVersions, const std::string& serverUserVersions) {
    m_localPrivacyVersions = localPrivacyVersions;
    m_localUserVersions = localUserVersions;
    m_serverPrivacyVersions = serverPrivacyVersions;
    m_serverUserVersions = serverUserVersions;
    // Versions are compared as plain texts, so any difference counts as a change, whether the
    // server's version is higher or lower.
    const bool userChanged = m_localUserVersions != m_serverUserVersions;
    const bool privacyChanged = m_localPrivacyVersions != m_serverPrivacyVersions;
    if (userChanged && !privacyChanged) {
        ShowUserAgreementOnly();
    } else if (privacyChanged && !userChanged) {
        ShowPrivacyPolicyOnly();
    }
}

void LicenseDialog::ShowUserAgreementOnly() {
    ui->licenseLabel->setText(Tr(kTextUser));
    ui->userButton->move(20, 81);
    ui->privacyButton->hide();
    // The link covers 20 to 132 and the sentence goes on from there. Its 21 characters of 14
    // pixels end at 426, just inside the notice's right edge at 430, so the last two characters
    // stand in backupLabel2 on the next line.
    ui->backupLabel->move(132, 81);
    ui->backupLabel2->move(20, 101);
}

void LicenseDialog::ShowPrivacyPolicyOnly() {
    ui->licenseLabel->setText(Tr(kTextPrivacy));
    ui->userButton->hide();
    // In this wording the link breaks over a line end: its first two characters sit in
    // privacyButton_2 at the end of the line at y 61, the other four start the line at y 81. Both
    // buttons open the same page.
    ui->privacyButton->setText(Tr("私政策》"));
    ui->privacyButton->setFixedWidth(60);
    ui->privacyButton->move(18, 81);
    ui->privacyButton_2->move(397, 61);
    ui->backupLabel->setText(Tr("。若您仍不同意，很遗憾我们将无法向您提供服务。"));
    // The link's four characters end at 76, and the 23 characters of the sentence take 322 pixels
    // up to 398. The whole sentence fits on this line, so backupLabel2 stays out of view.
    ui->backupLabel->move(76, 81);
    // The line at y 101 is not needed, so panel, central part and the widgets under the notice all
    // give up 18 pixels. The changes are relative to the present sizes: a second run would take
    // the panel from 230 to 212, so the layout is right only after a single call.
    ui->shadowWidget->setFixedHeight(ui->shadowWidget->height() - 18);
    ui->centralWidget->setFixedHeight(ui->centralWidget->height() - 18);
    for (QWidget* widget : {static_cast<QWidget*>(ui->lineLabel), static_cast<QWidget*>(ui->lineLabel_2),
                            static_cast<QWidget*>(ui->EnsureButton), static_cast<QWidget*>(ui->CancelButton)}) {
        MoveBy(widget, -18);
    }
}

void LicenseDialog::on_Ensure() {
    UserInfoJson& store = UserInfoJson::Instance();
    // Each version is written only when it changed, so a term the user was not asked about keeps
    // its stored entry.
    if (m_localPrivacyVersions != m_serverPrivacyVersions) {
        store.WriteUserInfo(QStringLiteral("privacyVersions"), AnsiToQString(m_serverPrivacyVersions));
    }
    if (m_localUserVersions != m_serverUserVersions) {
        store.WriteUserInfo(QStringLiteral("userVersions"), AnsiToQString(m_serverUserVersions));
    }
    // Emitted before close(), so directly connected receivers run while this dialog is still open.
    emit showLoginDialog();
    close();
}

void LicenseDialog::on_Cancel() {
    // No version is written, so the next PrepareConsentDialog finds the same difference and asks
    // again, as long as the server's versions stay as they are.
    close();
}

void LicenseDialog::on_OpenUserLicense() {
    ::OpenTermsPage("0");
}

void LicenseDialog::on_OpenPrivacyLicense() {
    ::OpenTermsPage("1");
}

void LicenseDialog::HandleForwardedCmdLine(const std::string& cmdLine) {
    LogInfo("lumo - LicenseDialog::nativeEvent() receive WM_COPYDATA cmdLine=%s", cmdLine.c_str());
    // The session is filled before the signal goes out, so receivers of showMainWindowFromWeb find
    // the new values in CUserInfo.
    SetCmdInfo(cmdLine);
    hide();
    emit showMainWindowFromWeb();
}

// ---- events ----

bool LicenseDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->closeButton) {
        // Stays null for events that do not concern the image, so the style sheet is not set again
        // for each of them.
        const char* image = nullptr;
        if (event->type() == QEvent::Enter) {
            image = kCloseHoverImage;
        } else if (event->type() == QEvent::Leave || event->type() == QEvent::FocusOut) {
            image = kCloseImage;
        }
        if (image) {
            ui->closeButton->setStyleSheet(
                QStringLiteral("QPushButton{border-image:url(%1);border:none;}").arg(QString::fromLatin1(image)));
        }
    }
    // The event is not swallowed here; the base class decides, so the button can still react to
    // it.
    return FramelessDialog::eventFilter(watched, event);
}

// ---- start-up decision ----

bool PrepareConsentDialog(LicenseDialog* dialog) {
    QString storedPrivacy;
    QString storedUser;
    UserInfoJson& store = UserInfoJson::Instance();
    store.ReadJson(QStringLiteral("privacyVersions"), &storedPrivacy);
    store.ReadJson(QStringLiteral("userVersions"), &storedUser);
    // on_Ensure converts the server's ANSI texts when it stores them, so the stored ones are
    // turned back before the comparison.
    const std::string localPrivacy = QStringToAnsi(storedPrivacy);
    const std::string localUser = QStringToAnsi(storedUser);

    // A code left at this start value is not kSuccessCode, so a check that never sets it ends in
    // false.
    std::string code = "unknow";
    std::string message = "unknow";
    std::string serverPrivacy = "unknow";
    std::string serverUser = "unknow";
    auto api = std::make_shared<NetApi>();
    if (!api->checkProtocolWinhttp(code, message, serverPrivacy, serverUser)) return false;
    if (code != kSuccessCode) return false;
    // A failed check, another code or an empty version all count as nothing to ask: the dialog is
    // left as it was and no stored version changes.
    if (serverPrivacy.empty() || serverUser.empty()) return false;
    // One difference is enough. With privacy "3" and user "5" stored, a server answer of "3" and
    // "6" gives true, and SetVersions shows the user agreement alone.
    if (serverPrivacy == localPrivacy && serverUser == localUser) return false;
    dialog->SetVersions(localPrivacy, localUser, serverPrivacy, serverUser);
    return true;
}
