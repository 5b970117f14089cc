/*
 * Asks one yes-or-no question in two wordings and reports the answer by signal; it starts or stops
 * no stream itself. setOpenMode chooses both the wording and the signal that the confirm button
 * will emit, so the two stay in step. Both buttons end in close().
 */
#include "app/widgets/RtmpTipDialog.h"

#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QPushButton>

#include "app/widgets/TipLooks.h"
#include "app/widgets/WidgetsResources.h"

RtmpTipDialog::RtmpTipDialog(QWidget* parent) : FramelessDialog(parent) {
    InitWidgetsResources();
    setObjectName(QStringLiteral("RtmpTipDialog"));
    resize(430, 134);
    setWindowTitle(QStringLiteral("RtmpTipDialog"));
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("widget"));
    panel->setGeometry(10, 10, 410, 114);
    // The style applies through the selector "#widget", which is the object name given to the
    // panel above.
    panel->setStyleSheet(TipPanelLook("widget"));
    auto* icon = new QLabel(panel);
    icon->setObjectName(QStringLiteral("label_4"));
    icon->setGeometry(20, 20, 24, 24);
    icon->setStyleSheet(QStringLiteral("border-image: url(:/record/images/box_icon_warning.png);"));
    m_pQuestion = new QLabel(panel);
    m_pQuestion->setObjectName(QStringLiteral("label_5"));
    m_pQuestion->setGeometry(54, 22, 144, 20);
    QFont font(QString::fromUtf8("微软雅黑"));
    font.setPointSize(12);
    m_pQuestion->setFont(font);
    m_pQuestion->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));
    m_pQuestion->setText(QCoreApplication::translate("RtmpTipDialog", "确认关闭流媒体吗？"));
    // In the 410-pixel panel the buttons span x 260 to 320 and 330 to 390, leaving 10 pixels
    // between them and 20 at the right.
    QPushButton* ensure = MakeTipButton(panel, "EnsureButton", "确定", QRect(260, 62, 60, 32), true, 14);
    ensure->setMaximumSize(60, 32);
    QPushButton* cancel = MakeTipButton(panel, "CancelButton", "取消", QRect(330, 62, 60, 32), false, 14);
    cancel->setMaximumSize(60, 32);

    SetPanel(panel, 4, kTipShadow);
    SetDragArea(DragArea::Anywhere);
    connect(ensure, &QPushButton::clicked, this, &RtmpTipDialog::on_Ensure);
    connect(cancel, &QPushButton::clicked, this, &RtmpTipDialog::on_Cancel);
}

// The mode stays until the next call, so a dialog used for both questions needs this before each
// showing. Without a call it asks about closing, as the constructor's text does.
void RtmpTipDialog::setOpenMode(bool open) {
    m_bOpenMode = open;
    m_pQuestion->setText(QString::fromUtf8(open ? "确认开启流媒体吗？" : "确认关闭流媒体吗？"));
}

// The signal goes out before close(), so directly connected slots run while the dialog is still
// open.
void RtmpTipDialog::on_Ensure() {
    if (m_bOpenMode) {
        emit openRtmp();
    } else {
        emit closeRtmp();
    }
    close();
}

void RtmpTipDialog::on_Cancel() { close(); }
