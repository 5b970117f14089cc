/*
 * Builds a small translucent tip with a text and a button and decides in its own constructor
 * whether to appear, so creating the object is all a caller has to do. The button stores the
 * dismissal through UserInfoJson, and the next construction reads it back. How the tip is painted
 * depends on whether a compositor runs at that moment.
 */
#include "app/widgets/DragTipWidget.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

#include "app/core/UserInfoJson.h"
#include "app/widgets/ShadowLabel.h"
#include "app/widgets/PrimaryScreen.h"
#include "app/widgets/TranslucentFrame.h"
#include "app/widgets/WindowStacking.h"
#include "platform/compositor/Compositor.h"

namespace {
const char kShowDragTip[] = "showDragTip";
constexpr int kPanelRadius = 4;
}  // namespace

DragTipWidget::DragTipWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("DragTipWidget"));
    setWindowTitle(QCoreApplication::translate("DragTipWidget", "DragTipWidget"));
    resize(260, 81);
    m_pLabel = new ShadowLabel(this);
    m_pLabel->setObjectName(QStringLiteral("label"));
    m_pLabel->setGeometry(0, 0, 260, 22);
    m_pLabel->setStyleSheet(QStringLiteral("color: white; font-size: 20px; font-family: \"Microsoft YaHei\";"));
    m_pLabel->setText(QCoreApplication::translate("DragTipWidget", "鼠标移入录制框出现拖动按钮"));
    m_pButton = new QPushButton(this);
    m_pButton->setObjectName(QStringLiteral("pushButton"));
    m_pButton->setGeometry(76, 45, 108, 36);
    m_pButton->setStyleSheet(QStringLiteral(
        "QPushButton{background-color: rgba(0, 0, 0, 51); border: 1px solid rgba(255, 255, 255, 51); "
        "border-radius: 4px; color: white; font-size: 18px; font-family: \"Microsoft YaHei\";}"));
    m_pButton->setText(QCoreApplication::translate("DragTipWidget", "我知道了"));

    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background-color: transparent;"));
    m_pButton->setCursor(Qt::PointingHandCursor);
    connect(m_pButton, &QPushButton::clicked, this, &DragTipWidget::on_knowDrag);
    UseTranslucentFrame(this, this, kPanelRadius);
    // The callback may outlive the tip, so it holds a QPointer and not this. The repaint lets
    // paintEvent add or drop the dark panel when compositing starts or stops.
    plat::WatchCompositor([tip = QPointer<DragTipWidget>(this)](bool) {
        if (tip) tip->update();
    });
    MarkAsTip(this);

    // Starts empty, so a read that leaves it untouched counts as not dismissed and the tip is
    // shown.
    QString value;
    UserInfoJson::Instance().ReadJson(QString::fromLatin1(kShowDragTip), &value);
    if (value != QLatin1String("false")) {
        move(PlaceOn(PrimaryAvailableGeometry(), width()));
        show();
    }
}

// QRect::right() is left + width - 1, so an area of 1920 x 1040 at (0, 0) gives 1919 / 2 - 130 =
// 829 and 1039 / 2 + 90 = 609 for a tip 260 wide. The y value is the tip's top edge; its height is
// not taken into account.
QPoint DragTipWidget::PlaceOn(const QRect& available, int width) {
    return QPoint((available.right() - available.left()) / 2 - width / 2,
                  (available.bottom() - available.top()) / 2 + 90);
}

void DragTipWidget::disableDragTip() {
    UserInfoJson::Instance().WriteUserInfo(QString::fromLatin1(kShowDragTip), QStringLiteral("false"));
    hide();
}

void DragTipWidget::on_knowDrag() { disableDragTip(); }

void DragTipWidget::paintEvent(QPaintEvent*) {
    if (plat::CompositorRunning()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(39, 39, 39));
    painter.drawRoundedRect(QRectF(rect()), kPanelRadius, kPanelRadius);
}
