#include "app/widgets/SmallNotices.h"

#include <QApplication>
#include <QScreen>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "app/shell/RECMainWindow.h"
#include "app/widgets/TranslucentFrame.h"

namespace {
MicroErrorWidget* g_pMicroErrorWidget = nullptr;
}  // namespace

LmConfirmNotice::LmConfirmNotice(QWidget* parent) : FramelessDialog(parent), ui(new Ui_DeleteTipWidget) {
    ui->setupUi(this);
    SetPanel(ui->widget, 4, kNoShadow);
    SetDragArea(DragArea::Anywhere);
    connect(ui->CancelButton, &QPushButton::clicked, this, &QDialog::close, Qt::UniqueConnection);
}

LmConfirmNotice::~LmConfirmNotice() { delete ui; }

AboutDialog::AboutDialog(QWidget* parent) : FramelessDialog(parent) {
    resize(430, 220);
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("widget"));
    body->setGeometry(10, 10, 410, 200);
    body->setStyleSheet(QStringLiteral("#widget{background-color: rgb(51, 51, 51); border-radius: 4px;}"));
    SetPanel(body, 4, kNoShadow);
    auto* title = new QLabel(QString::fromUtf8("星帆录制工具"), body);
    title->setGeometry(20, 20, 370, 30);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 16px;"));
    auto* ok = new QPushButton(QString::fromUtf8("确定"), body);
    ok->setGeometry(330, 156, 60, 28);
    connect(ok, &QPushButton::clicked, this, &AboutDialog::closeAboutDialog, Qt::UniqueConnection);
}

void AboutDialog::closeAboutDialog() { close(); }

CheckUpdateDialog::CheckUpdateDialog(QWidget* parent) : LmConfirmNotice(parent) {
    ui->label->setStyleSheet(QStringLiteral("border-image: url(:/record/images/box_icon_warning.png);"));
    ui->label_3->setText(QString::fromUtf8("当前已是最新版本"));
    ui->CancelButton->hide();
    connect(ui->EnsureButton, &QPushButton::clicked, this, &QDialog::close, Qt::UniqueConnection);
}

HotkeyResetDialog::HotkeyResetDialog(QWidget* parent) : LmConfirmNotice(parent) {
    ui->label->setStyleSheet(QStringLiteral("border-image: url(:/record/images/box_icon_warning.png);"));
    ui->label_4->setText(QString::fromUtf8("快捷键已被其他程序占用"));
    ui->CancelButton->setText(QString::fromUtf8("关闭"));
    ui->EnsureButton->setText(QString::fromUtf8("前往设置"));
    ui->CancelButton->setMaximumSize(72, 26);
    ui->EnsureButton->setMaximumSize(72, 26);
    ui->CancelButton->setGeometry(240, 80, 72, 26);
    ui->EnsureButton->setGeometry(320, 80, 72, 26);
    connect(ui->EnsureButton, &QPushButton::clicked, this, &HotkeyResetDialog::on_GoSettings, Qt::UniqueConnection);
}

void HotkeyResetDialog::setTipText(const QString& text) { ui->label_3->setText(text); }

QString HotkeyResetDialog::tipText() const { return ui->label_3->text(); }

void HotkeyResetDialog::on_GoSettings() {
    if (RECMainWindow* mainWindow = GetRECMainWindow()) {
        mainWindow->OpenHotkeySettings();
    } else {
        close();
    }
}

RtmpTipDialog::RtmpTipDialog(QWidget* parent) : LmConfirmNotice(parent) {
    ui->label->setStyleSheet(QStringLiteral("border-image: url(:/record/images/box_icon_warning.png);"));
    setOpenMode(true);
    connect(ui->EnsureButton, &QPushButton::clicked, this, &RtmpTipDialog::on_Ensure, Qt::UniqueConnection);
}

void RtmpTipDialog::setOpenMode(bool open) {
    m_bOpen = open;
    ui->label_3->setText(QString::fromUtf8(open ? "确认开启流媒体吗？" : "确认关闭流媒体吗？"));
}

void RtmpTipDialog::on_Ensure() {
    close();
    if (m_bOpen) {
        emit openRtmp();
    } else {
        emit closeRtmp();
    }
}

RtmpStateWidget::RtmpStateWidget(QWidget* parent) : QWidget(parent) {
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background-color: transparent;"));
    resize(260, 60);
    m_pText = new QLabel(this);
    m_pText->setObjectName(QStringLiteral("textLabel"));
    m_pText->setGeometry(10, 10, 240, 40);
    m_pText->setAlignment(Qt::AlignCenter);
    m_pText->setStyleSheet(QStringLiteral(
        "#textLabel{color: white; background-color: rgb(51, 51, 51); border-radius: 4px; font-size: 14px;}"));
    UseTranslucentFrame(this, m_pText, 4);
    m_pHideTimer = new QTimer(this);
    m_pHideTimer->setSingleShot(true);
    connect(m_pHideTimer, &QTimer::timeout, this, &QWidget::hide);
}

void RtmpStateWidget::showMessage(const QString& text) {
    m_pText->setText(text);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect desk = screen ? screen->availableGeometry() : QRect(0, 0, width(), height());
    move(desk.right() - width() + 1, desk.bottom() - height() + 1);
    show();
    m_pHideTimer->start(3000);
}

MicroErrorWidget::MicroErrorWidget(QWidget* parent) : LmConfirmNotice(parent) {
    g_pMicroErrorWidget = this;
    ui->label->setStyleSheet(QStringLiteral("border-image: url(:/record/images/box_icon_warning.png);"));
    ui->label_3->setText(QString::fromUtf8("麦克风接入错误，是否录制？"));
    connect(ui->EnsureButton, &QPushButton::clicked, this, &MicroErrorWidget::on_ContinueRecord,
            Qt::UniqueConnection);
}

MicroErrorWidget::~MicroErrorWidget() {
    if (g_pMicroErrorWidget == this) g_pMicroErrorWidget = nullptr;
}

void MicroErrorWidget::on_ContinueRecord() {
    close();
    if (RECMainWindow* mainWindow = GetRECMainWindow()) mainWindow->ContinueRecordWithoutMic();
}

MicroErrorWidget* GetMicroErrorWidget(QWidget* parent) {
    if (!g_pMicroErrorWidget) new MicroErrorWidget(parent);
    return g_pMicroErrorWidget;
}
