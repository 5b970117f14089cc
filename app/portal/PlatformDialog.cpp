/*
 * Lets the user type or pick a platform address, checks it over the network and stores it once the
 * check succeeds. on_ensureClicked normalises the text, starts a 100 ms timer and sends the
 * request. The reply handlers touch no widgets: they fill the shared CheckState and clear its
 * checking flag last. The timer polls that flag and leads to FinishCheck, which saves and closes
 * or shows an error. While the timer runs, further clicks on confirm, cancel, close and the list
 * entries are ignored.
 */
#include "app/portal/PlatformDialog.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include "app/core/IniStores.h"
#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/portal/LoginDialog.h"
#include "app/portal/LoginResources.h"
#include "app/portal/NetApi.h"
#include "app/portal/NetHttp.h"
#include "common/AddressForLog.h"

namespace {

const char kSuccessCode[] = "10000";
// Shown for a failed check unless it ended in a TLS failure; that includes addresses refused
// before a request is sent.
const char kCheckErrorText[] = "无法连接服务器或网址错误";
const char kSecureErrorText[] = "安全连接失败，证书无效";

// The check animation: frame index 0 to 7.
const QString kCheckFrames[8] = {
    QStringLiteral(":/platform/images/img_jiance1.png"), QStringLiteral(":/platform/images/img_jiance2.png"),
    QStringLiteral(":/platform/images/img_jiance3.png"), QStringLiteral(":/platform/images/img_jiance4.png"),
    QStringLiteral(":/platform/images/img_jiance5.png"), QStringLiteral(":/platform/images/img_jiance6.png"),
    QStringLiteral(":/platform/images/img_jiance7.png"), QStringLiteral(":/platform/images/img_jiance8.png"),
};

// ApplyUrlEditStyle appends these rules each time, because setStyleSheet replaces the field's
// whole sheet.
const char kScrollBarRules[] =
    "QScrollBar:vertical{background:transparent;width:10px;margin:0px;}"
    "QScrollBar::handle:vertical{background:rgba(255, 255, 255, 26);border-radius:5px;}"
    "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:10px;}"
    "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}";

// The fixed context lets free functions and UrlInfoButton share the dialog's translations. Qt
// returns the source text when it finds no translation.
QString Tr(const char* text) {
    return QCoreApplication::translate("PlatformDialog", text);
}

QString LabelStyle(const char* color) {
    return QStringLiteral("QLabel{font-size:14px;font-family:\"Microsoft YaHei\";color:%1;}")
        .arg(QString::fromLatin1(color));
}

QLabel* NewLabel(QWidget* parent, const char* name, const QRect& geometry) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    return label;
}

QFrame* NewLine(QWidget* parent, const char* name, const QRect& geometry, const char* color) {
    auto* line = new QFrame(parent);
    line->setObjectName(QString::fromLatin1(name));
    line->setGeometry(geometry);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setStyleSheet(QStringLiteral("QFrame{border:none;background-color:%1;}").arg(QString::fromLatin1(color)));
    return line;
}

QPushButton* NewButton(QWidget* parent, const char* name, const QRect& geometry) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    // Buttons in a QDialog are auto-default otherwise, and Enter could then press one of them.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Sized in pixels to match the 14px of the style sheets, so that widths measured with this font
// fit what is drawn.
QFont YaHeiPixels(int pixels) {
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(pixels);
    return font;
}

}  // namespace

QString NormalisePlatformAddress(const QString& typed) {
    QString text = typed;
    if (!text.endsWith(QLatin1Char('/'))) text += QLatin1Char('/');
    if (!text.startsWith(QLatin1String("http:")) && !text.startsWith(QLatin1String("https:"))) {
        text.prepend(QLatin1String("https://"));
    }
    return text;
}

bool IsUsablePlatformAddress(const QString& address) {
    static const QRegularExpression pattern(QStringLiteral(
        "^https?://"
        "(?:[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)*"
        "|\\[[0-9A-Fa-f:.]+\\])"
        "(?::([0-9]{1,5}))?"
        "/(?:[A-Za-z0-9\\-._~!$&'()*+,;=:@/]|%[0-9A-Fa-f]{2})*$"));
    const QRegularExpressionMatch match = pattern.match(address);
    if (!match.hasMatch()) return false;
    // Group 1 is the port and is empty when none was given. The pattern allows one to five digits,
    // so toInt cannot overflow, but 0 and 65536 still have to be refused here.
    if (match.capturedLength(1) > 0) {
        const int port = match.captured(1).toInt();
        if (port < 1 || port > 65535) return false;
    }
    return true;
}

// ---- form ----

void Ui_PlatformDialog::setupUi(QDialog* dialog) {
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("PlatformDialog"));
    // The panel is 400 by 442 and leaves 50 pixels free on each side: 50 + 400 + 50 = 500 and 50 +
    // 442 + 50 = 542.
    dialog->resize(500, 542);

    widget = new QWidget(dialog);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setGeometry(50, 50, 400, 442);
    widget->setAttribute(Qt::WA_StyledBackground);
    // The selector names the object because a plain QWidget rule would also reach the child
    // widgets.
    widget->setStyleSheet(
        QStringLiteral("QWidget#widget{background-color:rgb(70, 70, 70);border:1px solid;border-radius:8px;}"));

    TitleWidget = new QWidget(widget);
    TitleWidget->setObjectName(QStringLiteral("TitleWidget"));
    TitleWidget->setGeometry(0, 0, 400, 35);
    TitleWidget->setAttribute(Qt::WA_StyledBackground);
    TitleWidget->setStyleSheet(QStringLiteral("QWidget#TitleWidget{background-color:rgb(51, 51, 51);"
                                              "border-top-left-radius:8px;border-top-right-radius:8px;}"));
    kelvoLabel = NewLabel(TitleWidget, "kelvoLabel", QRect(10, 9, 200, 18));
    QFont titleFont(QStringLiteral("Microsoft YaHei"));
    titleFont.setBold(false);
    titleFont.setWeight(QFont::Normal);
    kelvoLabel->setFont(titleFont);
    kelvoLabel->setStyleSheet(LabelStyle("#ffffff"));
    CloseButton = NewButton(TitleWidget, "CloseButton", QRect(374, 10, 16, 16));
    CloseButton->setFixedSize(16, 16);
    CloseButton->setStyleSheet(
        QStringLiteral("QPushButton{border-image:url(:/title_bar/images/index_icon_colse.png);border:none;}"
                       "QPushButton:hover{border-image:url(:/title_bar/images/index_icon_colse_sel.png);}"
                       "QPushButton:pressed{border-image:url(:/title_bar/images/index_icon_colse_sel.png);}"));

    line = NewLine(widget, "line", QRect(0, 35, 400, 1), "rgb(26, 26, 26)");
    label = NewLabel(widget, "label", QRect(20, 56, 111, 18));
    label->setStyleSheet(LabelStyle("#ffffff"));
    loadLabel = NewLabel(widget, "loadLabel", QRect(133, 58, 14, 14));
    loadTextLabel = NewLabel(widget, "loadTextLabel", QRect(151, 56, 70, 18));
    loadTextLabel->setStyleSheet(LabelStyle("rgb(153, 153, 153)"));

    urlEdit = new QTextEdit(widget);
    urlEdit->setObjectName(QStringLiteral("urlEdit"));
    urlEdit->setGeometry(20, 84, 360, 32);
    // Pasted text loses its formatting, so the field holds nothing but the plain address.
    urlEdit->setAcceptRichText(false);
    urlEdit->setContextMenuPolicy(Qt::NoContextMenu);
    urlEdit->setLayoutDirection(Qt::LeftToRight);

    errIconLabel = NewLabel(widget, "errIconLabel", QRect(20, 121, 16, 16));
    errIconLabel->setStyleSheet(QStringLiteral("QLabel{image:url(:/record/images/box_icon_error.png);}"));
    errTextLabel = NewLabel(widget, "errTextLabel", QRect(41, 120, 168, 18));
    errTextLabel->setStyleSheet(LabelStyle("rgb(245, 34, 45)"));

    label_2 = NewLabel(widget, "label_2", QRect(20, 146, 111, 18));
    label_2->setStyleSheet(LabelStyle("#ffffff"));
    scrollArea_2 = new QScrollArea(widget);
    scrollArea_2->setObjectName(QStringLiteral("scrollArea_2"));
    // The area ends at 174 + 206 = 380, right at line_2. Its width of 376 leaves 16 pixels beside
    // the 360-pixel entries, enough for the 10-pixel scroll bar. MoveListDown and MoveListUp
    // repeat these numbers and must change with them.
    scrollArea_2->setGeometry(20, 174, 376, 206);
    scrollArea_2->setWidgetResizable(true);
    scrollArea_2->setFrameShape(QFrame::NoFrame);
    scrollArea_2->setStyleSheet(
        QStringLiteral("QScrollArea{border:none;background:transparent;}"
                       "QScrollBar:vertical{background:#464646;width:10px;margin:0px;}"
                       "QScrollBar::handle:vertical{background:rgba(255, 255, 255, 26);border-radius:5px;}"
                       "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:10px;}"
                       "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}"));
    scrollAreaWidgetContents = new QWidget();
    scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    scrollAreaWidgetContents->setGeometry(0, 0, 376, 206);
    scrollAreaWidgetContents->setAttribute(Qt::WA_StyledBackground);
    scrollAreaWidgetContents->setStyleSheet(
        QStringLiteral("QWidget#scrollAreaWidgetContents{background-color:rgb(70, 70, 70);}"));
    // The contents widget was created without a parent; from here on the scroll area owns it.
    scrollArea_2->setWidget(scrollAreaWidgetContents);

    line_2 = NewLine(widget, "line_2", QRect(0, 380, 400, 1), "rgb(51, 51, 51)");
    line_3 = NewLine(widget, "line_3", QRect(0, 381, 400, 1), "rgb(87, 87, 87)");

    // The two buttons span 130 to 270 with a gap of 20, which centres them in the 400-pixel panel.
    ensureButton = NewButton(widget, "ensureButton", QRect(130, 396, 60, 32));
    ensureButton->setStyleSheet(QStringLiteral(
        "QPushButton{font-size:14px;font-family:\"Microsoft YaHei\";color:#FFFFFF;background-color:#0091FF;"
        "border:none;border-radius:4px;}"
        "QPushButton:disabled{color:#6B6B6B;background-color:#38556B;}"));
    cancelButton = NewButton(widget, "cancelButton", QRect(210, 396, 60, 32));
    cancelButton->setStyleSheet(QStringLiteral(
        "QPushButton{font-size:14px;font-family:\"Microsoft YaHei\";color:#FFFFFF;"
        "background-color:rgb(119, 119, 119);border:none;border-radius:4px;}"));

    // Comes last because it sets texts on widgets created above.
    retranslateUi(dialog);
}

void Ui_PlatformDialog::retranslateUi(QDialog* dialog) {
    dialog->setWindowTitle(Tr("PlatformDialog"));
    kelvoLabel->setText(Tr("设置机构"));
    label->setText(Tr("请输入机构网址"));
    loadTextLabel->setText(Tr("网址检测中"));
    errTextLabel->setText(Tr(kCheckErrorText));
    label_2->setText(Tr("常用机构网址"));
    ensureButton->setText(Tr("确定"));
    cancelButton->setText(Tr("取消"));
}

// ---- list entries ----

UrlInfoButton::UrlInfoButton(QWidget* parent)
    : QPushButton(parent), nameLabel(new QLabel(this)), urlText(new QTextEdit(this)), selectedIcon(new QLabel(this)) {
    setAutoDefault(false);
    setFixedSize(360, 60);
    setCursor(Qt::PointingHandCursor);
    SetSelected(false);

    nameLabel->setObjectName(QStringLiteral("nameLabel"));
    nameLabel->setGeometry(10, 10, 340, 18);
    nameLabel->setStyleSheet(QStringLiteral(
        "QLabel{font-size:14px;font-family:\"Microsoft YaHei\";color:#ffffff;border:none;background:transparent;}"));
    // The child widgets let mouse events through, so that a click anywhere on the entry reaches
    // the button itself.
    nameLabel->setAttribute(Qt::WA_TransparentForMouseEvents);

    urlText->setObjectName(QStringLiteral("urlText"));
    urlText->setGeometry(6, 28, 348, 26);
    urlText->setEnabled(false);
    urlText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    urlText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    urlText->setStyleSheet(
        QStringLiteral("QTextEdit{font-size:14px;font-family:\"Microsoft YaHei\";color:rgb(153, 153, 153);"
                       "border:none;padding-left:0px;padding-top:0px;background:transparent;}"));
    urlText->setAttribute(Qt::WA_TransparentForMouseEvents);

    selectedIcon->setObjectName(QStringLiteral("selectedIcon"));
    selectedIcon->setGeometry(336, -1, 24, 24);
    selectedIcon->setStyleSheet(
        QStringLiteral("QLabel{border-image:url(:/login/images/setting_watermark_img_select_sel_radius.png);}"));
    selectedIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    selectedIcon->hide();
}

UrlInfoButton::~UrlInfoButton() = default;

void UrlInfoButton::SetName(const QString& text) {
    nameString = text;
    nameLabel->setText(text);
}

// Makes room for a second line when the address is too wide: the entry grows from 60 to 78 pixels
// and the text from 26 to 48. It never shrinks back, which suffices because SetUrlInfo creates new
// entries for each list.
void UrlInfoButton::SetUrl(const QString& text) {
    urlString = text;
    urlText->setPlainText(text);
    QLabel probe;
    probe.setFont(YaHeiPixels(14));
    // The text widget is 348 wide; Qt's default document margin of 4 on both sides leaves 340 for
    // the text.
    if (QFontMetrics(probe.font()).horizontalAdvance(text) > 340) {
        setFixedSize(360, 78);
        urlText->setGeometry(6, 28, 348, 48);
    }
}

// Changes this entry alone. on_urlBtnClick sees to it that no second entry stays selected.
void UrlInfoButton::SetSelected(bool on) {
    isSelected = on;
    if (on) {
        setStyleSheet(QStringLiteral("UrlInfoButton{border:1px solid rgb(0, 145, 255);border-radius:4px;"
                                     "background-color:rgb(51, 51, 51);}"));
        selectedIcon->show();
    } else {
        setStyleSheet(
            QStringLiteral("UrlInfoButton{border:none;border-radius:4px;background-color:rgb(51, 51, 51);}"));
        selectedIcon->hide();
    }
}

// Turns the entry into a plain notice for an empty list: its background equals that of the list,
// and being disabled it cannot be clicked.
void UrlInfoButton::SetEmpty() {
    setStyleSheet(QStringLiteral("UrlInfoButton{border:none;border-radius:4px;background-color:rgb(70, 70, 70);}"));
    nameLabel->setStyleSheet(QStringLiteral("QLabel{font-size:14px;font-family:\"Microsoft YaHei\";"
                                            "color:rgb(153, 153, 153);border:none;background:transparent;}"));
    nameLabel->setText(Tr("暂无"));
    nameLabel->move(0, 0);
    setEnabled(false);
}

// ---- dialog ----

PlatformDialog::PlatformDialog(QWidget* parent)
    : FramelessDialog(parent), ui(new Ui_PlatformDialog), state(std::make_shared<CheckState>()) {
    InitLoginResources();
    ui->setupUi(this);
    SetPanel(ui->widget, 8, kWindowShadow, WindowSheet::DialogOnly);
    SetDragArea(DragArea::Band, ui->TitleWidget);

    ui->urlEdit->installEventFilter(this);
    QFont editFont(QString::fromUtf8("微软雅黑"));
    editFont.setPixelSize(14);
    ui->urlEdit->setFont(editFont);
    // The one-line height of the field's document in the font in use, against
    // which the field grows to two lines and back.
    {
        QTextDocument probe;
        probe.setDefaultFont(editFont);
        // The margin is part of the document height, so the probe needs the field's own margin for
        // on_urlEdit to compare like with like.
        probe.setDocumentMargin(ui->urlEdit->document()->documentMargin());
        probe.setPlainText(QStringLiteral("x"));
        // Cut to an int just as on_urlEdit does, because that method tests the two heights for
        // equality.
        oneLineDocumentHeight = static_cast<int>(probe.size().height());
    }
    ApplyUrlEditStyle(false, true, editPaddingTop, editPaddingBottom);

    connect(ui->ensureButton, &QPushButton::clicked, this, &PlatformDialog::on_ensureClicked, Qt::UniqueConnection);
    connect(ui->CloseButton, &QPushButton::clicked, this, &PlatformDialog::on_closeDialog, Qt::UniqueConnection);
    connect(ui->cancelButton, &QPushButton::clicked, this, &PlatformDialog::on_closeDialog, Qt::UniqueConnection);
    // Also fires when code sets the text, so the confirm button and the field height follow a
    // picked address as well as a typed one.
    connect(ui->urlEdit->document(), &QTextDocument::contentsChanged, this, &PlatformDialog::on_urlEdit);

    ui->errIconLabel->hide();
    ui->errTextLabel->hide();
    ui->loadLabel->hide();
    ui->loadTextLabel->hide();

    listLayout = new QGridLayout(ui->scrollAreaWidgetContents);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(10);
    // Keeps a short list at the top instead of spreading its rows over the whole area.
    listLayout->setAlignment(Qt::AlignTop);
    // The field starts empty and on_urlEdit has not run yet; it enables the button once there is
    // text.
    ui->ensureButton->setEnabled(false);
}

// The widgets are children of the dialog and go with it. CheckState may live on: a pending request
// holds its own shared pointer, so a late reply still has somewhere to write.
PlatformDialog::~PlatformDialog() {
    delete ui;
}

void PlatformDialog::SetUrlInfo(const std::string& address, const std::vector<PlatformEntry>& platformList,
                                bool showList) {
    ClearCheckError();
    // Fills in the address only when the field is empty, so text left from an earlier use of the
    // dialog survives.
    if (ui->urlEdit->toPlainText().isEmpty()) ui->urlEdit->setPlainText(AnsiToQString(address));
    ui->urlEdit->moveCursor(QTextCursor::End);
    // Must come before setFocus, since a disabled widget cannot take the focus; picking a list
    // entry may have left the field disabled.
    SetUrlEditEnabled(true);
    ui->urlEdit->selectAll();
    ui->urlEdit->setFocus();
    if (!showList) {
        ui->label_2->hide();
        ui->scrollArea_2->hide();
        return;
    }
    // ClearCheckError moves the list back only for a two-line field. This call covers a field that
    // shrank to one line in the meantime, and does nothing when the list is already in place.
    MoveListUp();
    ui->label_2->show();
    ui->scrollArea_2->show();
    // takeAt hands over the layout item but not its widget, so both have to be disposed of.
    // deleteLater waits for the event loop; hiding first takes the old entry off the screen at
    // once.
    while (QLayoutItem* item = listLayout->takeAt(0)) {
        if (QWidget* entry = item->widget()) {
            entry->hide();
            entry->deleteLater();
        }
        delete item;
    }
    // The old entries are about to be deleted, so a kept pointer would dangle.
    selectedButton = nullptr;
    int row = 0;
    for (const PlatformEntry& entry : platformList) {
        auto* button = new UrlInfoButton(ui->scrollAreaWidgetContents);
        button->SetName(AnsiToQString(entry.displayName));
        button->SetUrl(AnsiToQString(entry.address));
        connect(button, &QPushButton::clicked, this, &PlatformDialog::on_urlBtnClick, Qt::UniqueConnection);
        listLayout->addWidget(button, row++, 0);
    }
    if (platformList.empty()) {
        auto* button = new UrlInfoButton(ui->scrollAreaWidgetContents);
        button->SetName(Tr("暂无"));
        button->SetEmpty();
        listLayout->addWidget(button, 0, 0);
    }
}

// Stays true for a short while after the reply, until FinishCheck has stopped the timer.
bool PlatformDialog::CheckRunning() const {
    return checkTimer && checkTimer->isActive();
}

// ---- the check ----

void PlatformDialog::on_ensureClicked() {
    // A pending reply writes to the same CheckState, so a second check must not reset it halfway.
    if (CheckRunning()) return;
    // Started before the address is judged, because the timer is also the way a refused address
    // gets to FinishCheck and its error text.
    StartCheckAnimation();
    const QString typed = ui->urlEdit->toPlainText();
    const QString address = NormalisePlatformAddress(typed);
    state->checkAddress = QStringToAnsi(address);
    state->mayTryHttp = !typed.startsWith(QLatin1String("http:")) && !typed.startsWith(QLatin1String("https:"));
    state->triedHttp = false;
    state->secureFailed = false;
    state->checkOk.store(false);
    state->checking.store(true);
    // The address becomes the base of every request and carries the login's
    // query: refused here unless it is a plain http(s) address.
    if (!IsUsablePlatformAddress(address)) {
        LogWarn("lumo - %s() refused url=%s", LOG_FN, AddressForLog(state->checkAddress).c_str());
        // Ends the check with checkOk still false, so the next timer ticks show the error.
        state->checking.store(false, std::memory_order_release);
        return;
    }
    auto api = std::make_shared<NetApi>();
    // The callback captures the state and not the dialog, which may be gone when the reply comes.
    // It holds api as well, because a retry needs it.
    std::shared_ptr<CheckState> shared = state;
    api->checkUrl(state->checkAddress, [shared, api](std::string code, std::string message, std::string appName,
                                                     std::string displayName) {
        OnCheckUrlReply(shared, api, code, message, appName, displayName);
    });
}

// Has three outcomes: success, one retry over http, or failure. The retry leaves checking set, so
// the animation simply goes on. Both final outcomes clear the flag as their last step.
void PlatformDialog::OnCheckUrlReply(const std::shared_ptr<CheckState>& state, const std::shared_ptr<NetApi>& api,
                                     const std::string& code, const std::string& message,
                                     const std::string& appName, const std::string& displayName) {
    LogInfo("lumo - PlatformDialog::on_ensureClicked() checkUrl url=%s code=%s message=%s appName=%s displayName=%s",
            AddressForLog(state->checkAddress).c_str(), code.c_str(), message.c_str(), appName.c_str(),
            displayName.c_str());
    if (code == kSuccessCode) {
        LogInfo("lumo - PlatformDialog::on_ensureClicked() checkUrl succeed");
        state->appName = appName;
        state->displayName = displayName;
        state->checkOk.store(true);
        // The release store publishes the names and checkOk written before it. Moved further up,
        // it would let the timer read half-filled fields.
        state->checking.store(false, std::memory_order_release);
        return;
    }
    // A certificate or TLS failure is never retried in the clear; only an
    // address typed without a scheme whose https port refuses the connection
    // is tried over http.
    const bool refused = code.empty() && message == net::kConnectErrorText;
    if (refused && state->mayTryHttp && state->checkAddress.compare(0, 6, "https:") == 0) {
        state->checkAddress.erase(4, 1);
        state->triedHttp = true;
        std::shared_ptr<CheckState> shared = state;
        api->checkUrl(state->checkAddress, [shared](std::string retryCode, std::string retryMessage,
                                                    std::string retryAppName, std::string retryDisplayName) {
            OnRetryCheckUrlReply(shared, retryCode, retryMessage, retryAppName, retryDisplayName);
        });
        return;
    }
    state->secureFailed = code.empty() && net::IsTlsFailureText(message);
    state->checkOk.store(false);
    state->checking.store(false, std::memory_order_release);
}

// Ends the check in either case. It gets no NetApi and sends nothing, so one check makes two
// requests at the most.
void PlatformDialog::OnRetryCheckUrlReply(const std::shared_ptr<CheckState>& state, const std::string& code,
                                          const std::string& message, const std::string& appName,
                                          const std::string& displayName) {
    LogInfo("lumo - PlatformDialog::on_ensureClicked() checkUrl url=%s code=%s message=%s appName=%s displayName=%s",
            AddressForLog(state->checkAddress).c_str(), code.c_str(), message.c_str(), appName.c_str(),
            displayName.c_str());
    if (code == kSuccessCode) {
        LogInfo("lumo - PlatformDialog::on_ensureClicked() checkUrl succeed");
        state->appName = appName;
        state->displayName = displayName;
        state->checkOk.store(true);
    } else {
        state->secureFailed = code.empty() && net::IsTlsFailureText(message);
        state->checkOk.store(false);
    }
    state->checking.store(false, std::memory_order_release);
}

// index must be 0 to 7; the marker value 9 used by on_changeDynamicImg must not get here.
void PlatformDialog::ShowFrame(int index) {
    ui->loadLabel->setStyleSheet(QStringLiteral("border-image: url(") + kCheckFrames[index] + QStringLiteral(");"));
}

void PlatformDialog::StartCheckAnimation() {
    // FinishCheck resets the pointer to null, which is what lets the next check start a new timer.
    if (checkTimer) return;
    checkTimer = new QTimer(this);
    checkTimer->start(100);
    ui->loadLabel->show();
    ui->loadTextLabel->show();
    frameIndex = 0;
    ShowFrame(0);
    // Connecting after the start loses no tick, because timeouts are delivered by the event loop
    // once this method has returned.
    connect(checkTimer, &QTimer::timeout, this, &PlatformDialog::on_changeDynamicImg);
}

// Needs two ticks to end a check. If the reply comes while frame 3 is showing, the next tick hides
// the animation and sets frameIndex to 9, and the tick after that calls FinishCheck. The 9 lies
// outside the frames, and the modulo by 8 never produces it.
void PlatformDialog::on_changeDynamicImg() {
    if (frameIndex == 9) {
        FinishCheck(state->checkOk.load(std::memory_order_acquire));
        return;
    }
    frameIndex = (frameIndex + 1) % 8;
    // Pairs with the release store in the reply handlers: once this reads false, the results they
    // wrote are visible to this thread and can be read without a lock.
    if (state->checking.load(std::memory_order_acquire)) {
        ShowFrame(frameIndex);
    } else {
        ui->loadLabel->hide();
        ui->loadTextLabel->hide();
        frameIndex = 9;
    }
}

void PlatformDialog::FinishCheck(bool ok) {
    if (checkTimer) {
        checkTimer->stop();
        // This runs inside the timer's own timeout signal, where deleting it directly would
        // destroy the sender of the signal being handled.
        checkTimer->deleteLater();
        checkTimer = nullptr;
    }
    if (!ok) {
        // The dialog stays open after a failure, so the address can be corrected and checked
        // again.
        ShowCheckError();
        return;
    }
    // Both stores receive the address that actually answered, so after a successful retry it is
    // the http one.
    UserInfoJson::Instance().WriteLoginJson(std::string(), std::string(), false, state->checkAddress, state->appName,
                                            state->displayName);
    NetIni::Instance().SetInfo(state->checkAddress, state->appName, state->displayName);
    if (state->triedHttp) {
        // Stored in the clear: the field shows the address as stored.
        LogWarn("lumo - %s() stored without TLS url=%s", LOG_FN, AddressForLog(state->checkAddress).c_str());
        ui->urlEdit->setPlainText(AnsiToQString(state->checkAddress));
        ui->urlEdit->moveCursor(QTextCursor::End);
    }
    if (LoginDialog* login = GetLoginDialog()) {
        login->SetPlatformName(state->displayName);
        login->HideMaskWidget();
        login->ResetLoginInfo();
    }
    close();
}

// ---- error display and list placement ----

void PlatformDialog::ShowCheckError() {
    // Set before the early return, because a second failure can have another cause while the first
    // error is still showing.
    ui->errTextLabel->setText(Tr(state->secureFailed ? kSecureErrorText : kCheckErrorText));
    if (errorShown) return;
    errorShown = true;
    // A field locked by a picked list entry keeps its disabled look.
    if (ui->urlEdit->isEnabled()) ApplyUrlEditStyle(true, true, editPaddingTop, editPaddingBottom);
    const QRect edit = ui->urlEdit->geometry();
    // The error line follows the field's lower edge. With the one-line field at 84 and 32 high,
    // the icon lands at 121 and the text at 120, as in setupUi.
    ui->errIconLabel->move(20, edit.y() + edit.height() + 5);
    ui->errTextLabel->move(41, edit.y() + edit.height() + 4);
    ui->errIconLabel->show();
    ui->errTextLabel->show();
    // Below a one-line field the error fits above the list heading; a two-line field pushes it
    // down, so the list has to give way.
    if (ui->urlEdit->height() == editTwoLineHeight) MoveListDown();
}

void PlatformDialog::ClearCheckError() {
    if (!errorShown) return;
    errorShown = false;
    ApplyUrlEditStyle(false, true, editPaddingTop, editPaddingBottom);
    ui->errIconLabel->hide();
    ui->errTextLabel->hide();
    if (ui->urlEdit->height() == editTwoLineHeight) MoveListUp();
}

// Shifts the heading and the list by 24 pixels and takes the same 24 off the list's height, so its
// lower edge stays put: 198 + 182 = 380. The test for 146 makes a repeated call harmless, which a
// relative move would not be.
void PlatformDialog::MoveListDown() {
    if (ui->label_2->y() != 146) return;
    ui->label_2->move(ui->label_2->x(), 170);
    const QRect list = ui->scrollArea_2->geometry();
    ui->scrollArea_2->setGeometry(list.x(), 198, list.width(), 182);
}

// Undoes MoveListDown and acts only on a heading that stands at 170.
void PlatformDialog::MoveListUp() {
    if (ui->label_2->y() != 170) return;
    ui->label_2->move(ui->label_2->x(), 146);
    const QRect list = ui->scrollArea_2->geometry();
    ui->scrollArea_2->setGeometry(list.x(), 174, list.width(), 206);
}

// The disabled look takes precedence over the error look. Only the normal look has a focus rule,
// so the red border of an error stays visible while the field has the focus.
void PlatformDialog::ApplyUrlEditStyle(bool error, bool enabled, int paddingTop, int paddingBottom) {
    const QString box = QStringLiteral("padding-left:10px;padding-right:4px;padding-top:%1px;padding-bottom:%2px;"
                                       "border-radius:4px;")
                            .arg(paddingTop)
                            .arg(paddingBottom);
    QString style;
    if (!enabled) {
        style = QStringLiteral("QTextEdit{background-color:rgb(60, 60, 60);border:1px solid rgb(77, 77, 77);"
                               "color:#666666;") +
                box + QStringLiteral("}");
    } else if (error) {
        style = QStringLiteral("QTextEdit{background-color:rgb(51, 51, 51);border:1px solid rgb(245, 35, 45);"
                               "color:#ffffff;") +
                box + QStringLiteral("}");
    } else {
        style = QStringLiteral("QTextEdit{background-color:rgb(51, 51, 51);border:1px solid rgb(87, 87, 87);"
                               "color:#ffffff;") +
                box + QStringLiteral("}QTextEdit:focus{border:1px solid rgb(0, 145, 255);}");
    }
    ui->urlEdit->setStyleSheet(style + QString::fromLatin1(kScrollBarRules));
}

// Applies the look without an error, so callers clear a shown error first, as SetUrlInfo and
// on_urlBtnClick do.
void PlatformDialog::SetUrlEditEnabled(bool enable) {
    if (ui->urlEdit->isEnabled() == enable) return;
    ui->urlEdit->setEnabled(enable);
    ApplyUrlEditStyle(false, enable, editPaddingTop, editPaddingBottom);
}

// ---- slots ----

void PlatformDialog::on_urlEdit() {
    ui->ensureButton->setEnabled(!ui->urlEdit->toPlainText().isEmpty());
    const int documentHeight = static_cast<int>(ui->urlEdit->document()->size().height());
    bool changed = false;
    // Both branches also test the present height, so the field is resized and restyled only when
    // it has to switch. Text of three or more lines stays at the two-line height and scrolls.
    if (documentHeight > oneLineDocumentHeight && ui->urlEdit->height() < editTwoLineHeight) {
        ui->urlEdit->setFixedHeight(editTwoLineHeight);
        editPaddingTop = 8;
        editPaddingBottom = 8;
        changed = true;
    } else if (documentHeight == oneLineDocumentHeight && ui->urlEdit->height() > editOneLineHeight) {
        ui->urlEdit->setFixedHeight(editOneLineHeight);
        editPaddingTop = 0;
        editPaddingBottom = 0;
        changed = true;
    }
    if (changed) ApplyUrlEditStyle(false, ui->urlEdit->isEnabled(), editPaddingTop, editPaddingBottom);
}

void PlatformDialog::on_urlBtnClick() {
    if (CheckRunning()) return;
    // sender is null when the slot is called directly and not through a signal.
    auto* clicked = qobject_cast<UrlInfoButton*>(sender());
    if (!clicked) return;
    ClearCheckError();
    // This also runs on_urlEdit, which enables the confirm button and fits the field height to the
    // new address.
    ui->urlEdit->setPlainText(clicked->GetUrl());
    ui->urlEdit->moveCursor(QTextCursor::End);
    // A second click on the selected entry releases it: the address stays in the field, which is
    // unlocked again for editing.
    if (clicked == selectedButton) {
        clicked->SetSelected(false);
        selectedButton = nullptr;
        SetUrlEditEnabled(true);
        return;
    }
    // The old entry is released before the new one is marked, so no more than one is selected at a
    // time.
    if (selectedButton) selectedButton->SetSelected(false);
    clicked->SetSelected(true);
    selectedButton = clicked;
    SetUrlEditEnabled(false);
}

void PlatformDialog::on_closeDialog() {
    if (CheckRunning()) return;
    // FinishCheck calls HideMaskWidget on success too; another way of closing the dialog would
    // have to do the same.
    if (LoginDialog* login = GetLoginDialog()) login->HideMaskWidget();
    close();
}

// ---- events ----

bool PlatformDialog::eventFilter(QObject* watched, QEvent* event) {
    // The window coming back active hands the field its focus again: only a
    // focus the user moves there clears the error.
    if (watched == ui->urlEdit && event->type() == QEvent::FocusIn &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason) {
        ClearCheckError();
    }
    // The event is passed on even after the error was cleared, so the field still receives its
    // focus.
    return FramelessDialog::eventFilter(watched, event);
}
