// The "流媒体" page's address test: the recording manager tries the address
// on its streaming worker, 1000 ms after "检测", and answers with RtmpTestRet.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <string>

#include "app/core/DebugOutput.h"
#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/record/Mp4RecordMgr.h"
#include "app/record/RtmpConnection.h"
#include "app/settings/SetDialog.h"
#include "app/settings/Ui_SetDialog.h"
#include "app/widgets/DynamicShowMicLabel.h"

namespace {

const char kRtmpTesting[] = "流媒体检测中...";

}  // namespace

void SetDialog::InitRtmpTest() {
    ui->rtmpLoadLabel->hide();
    ui->rtmpMsglabel->hide();
    ui->rtmpCheckButton->setEnabled(false);
    const auto unique = static_cast<Qt::ConnectionType>(Qt::AutoConnection | Qt::UniqueConnection);
    connect(ui->rtmpUrlLineEdit, &QLineEdit::textChanged, this, &SetDialog::on_rtmpUrlChanged, unique);
    connect(ui->rtmpCheckButton, &QPushButton::clicked, this, &SetDialog::on_rtmpCheck, unique);
    // Emitted on the streaming worker: delivered here on the GUI thread.
    connect(CMp4RecordMgr::Instance(), &CMp4RecordMgr::RtmpTestRet, this, &SetDialog::on_RtmpTestRet, unique);
}

void SetDialog::on_rtmpUrlChanged(QString url) {
    if (ui->rtmpCheckButton->isEnabled() && url.isEmpty()) {
        ui->rtmpCheckButton->setEnabled(false);
    } else if (!ui->rtmpCheckButton->isEnabled() && !url.isEmpty()) {
        ui->rtmpCheckButton->setEnabled(true);
    }
}

void SetDialog::on_rtmpCheck() {
    if (ui->rtmpMsglabel->isVisible() && ui->rtmpMsglabel->text() == QString::fromUtf8(kRtmpTesting)) {
        qCDebug(lcLumoraDebug, "testing...");
        return;
    }
    ui->rtmpUrlLineEdit->setEnabled(false);
    ShowRtmpTesting();
    const std::string url = QStringToAnsi(ui->rtmpUrlLineEdit->text());
    // The address carries the stream key: only its public part is logged.
    LogInfo("lumo - %s() url=%s", LOG_FN, RtmpUrlForLog(url).c_str());
    QTimer::singleShot(1000, this, [url]() { CMp4RecordMgr::Instance()->TestRtmpUrl(url); });
}

void SetDialog::on_RtmpTestRet(bool bSucceed) {
    // A result that was on its way when the dialog closed: the close cleared
    // the display and the next opening enables the field.
    if (!isVisible()) return;
    LogInfo("lumo - %s() bSucceed=%d", LOG_FN, bSucceed ? 1 : 0);
    if (bSucceed) {
        ShowRtmpTestOk();
    } else if (CMp4RecordMgr::Instance()->RtmpPeerUntrusted()) {
        ShowRtmpResult(":/record/images/box_icon_error.png", "流媒体证书无效");
    } else {
        ShowRtmpTestFailed();
    }
    ui->rtmpUrlLineEdit->setEnabled(true);
}

void SetDialog::ShowRtmpTesting() {
    ui->rtmpLoadLabel->startOrange16Animation();
    ui->rtmpMsglabel->setText(QString::fromUtf8(kRtmpTesting));
    if (ui->rtmpLoadLabel->isHidden()) ui->rtmpLoadLabel->show();
    if (ui->rtmpMsglabel->isHidden()) ui->rtmpMsglabel->show();
}

void SetDialog::ShowRtmpTestOk() { ShowRtmpResult(":/record/images/box_icon_ok.png", "流媒体畅通"); }

void SetDialog::ShowRtmpTestFailed() { ShowRtmpResult(":/record/images/box_icon_error.png", "流媒体地址无法连接"); }

void SetDialog::ShowRtmpResult(const char* icon, const char* text) {
    ui->rtmpLoadLabel->stopAnimation();
    ui->rtmpLoadLabel->setStyleSheet(QStringLiteral("border-image: url(%1);").arg(QLatin1String(icon)));
    ui->rtmpMsglabel->setText(QString::fromUtf8(text));
    if (ui->rtmpLoadLabel->isHidden()) ui->rtmpLoadLabel->show();
    if (ui->rtmpMsglabel->isHidden()) ui->rtmpMsglabel->show();
}

void SetDialog::HideRtmpTestResult() {
    ui->rtmpLoadLabel->stopAnimation();
    if (!ui->rtmpLoadLabel->isHidden()) ui->rtmpLoadLabel->hide();
    if (!ui->rtmpMsglabel->isHidden()) ui->rtmpMsglabel->hide();
}
