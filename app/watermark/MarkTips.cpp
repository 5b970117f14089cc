/*
 * Builds the tip about dragging a watermark and the two confirmations that lead out of a watermark
 * dialog. The confirmations share one frame, whose confirm button runs the on_Ensure each of them
 * supplies, and m_kind tells which dialog owns them. Leaving an add dialog finishes at once; a
 * deletion goes out through DeleteMark and finishes when the answer comes back through the
 * callback of MarkReplyWait. The settings dialog is looked up anew at each use and may be null.
 */
#include "app/watermark/MarkTips.h"

#include <QPointer>
#include <QPushButton>

#include "app/settings/MarkBoard.h"
#include "app/settings/MarkSchemes.h"
#include "app/watermark/ImageMarkDialogs.h"
#include "app/watermark/MarkReplyWait.h"
#include "app/watermark/TextMarkDialogs.h"
#include "app/watermark/WaterMarkResources.h"
#include "app/widgets/WindowStacking.h"

WaterMarkTipWidget::WaterMarkTipWidget(QWidget* parent, IMarkBoard* board) : QWidget(parent), m_board(board) {
    setObjectName(QStringLiteral("WaterMarkTipWidget"));
    setWindowTitle(QStringLiteral("WaterMarkTipWidget"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background-color: transparent;"));
    resize(224, 150);
    MarkAsTip(this);

    label = new ShadowLabel(this);
    label->setObjectName(QStringLiteral("label"));
    label->setGeometry(2, 59, 224, 22);
    label->setStyleSheet(QStringLiteral("color: white; font: 20px \"Microsoft YaHei\";"));
    label->setText(QString::fromUtf8("可以任意拖动水印位置哦"));

    pushButton = new QPushButton(QString::fromUtf8("我知道了"), this);
    pushButton->setObjectName(QStringLiteral("pushButton"));
    pushButton->setGeometry(58, 109, 108, 36);
    pushButton->setCursor(Qt::PointingHandCursor);
    pushButton->setStyleSheet(QStringLiteral(
        "background-color: rgba(0, 0, 0, 51); border: 1px solid rgba(255, 255, 255, 51); border-radius: 4px;"
        "color: white; font: 18px \"Microsoft YaHei\";"));
    connect(pushButton, &QPushButton::clicked, this, &WaterMarkTipWidget::on_knowMove);
}

void WaterMarkTipWidget::on_knowMove() {
    // The tip can be built without a board; the button then only hides it.
    if (IMarkBoard* area = m_board.get()) area->EnableNeedTip(false);
    hide();
}

namespace {

// Only x differs between the two buttons. Confirm spans 276 to 328 and cancel starts at 340, which
// leaves 12 px between them and 18 px to the right edge of the 410 px panel.
QPushButton* TipButton(QWidget* parent, const char* name, const QString& text, int x, const char* normal,
                       const char* hover, const char* pressed) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(x, 80, 52, 26);
    button->setMaximumSize(52, 26);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    // With neither focus nor auto-default, Enter and Space do not press the button, so a deletion
    // is not confirmed by a stray key.
    button->setAutoDefault(false);
    button->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;font:14px \"Microsoft YaHei\";"
                                         "font-weight:50;border-radius:4px;}"
                                         "QPushButton:hover{background:%2;}QPushButton:pressed{background:%3;}")
                              .arg(QLatin1String(normal), QLatin1String(hover), QLatin1String(pressed)));
    return button;
}

}  // namespace

MarkConfirmDialog::MarkConfirmDialog(QWidget* parent, const char* formName, const QString& title,
                                     const QString& message)
    : FramelessDialog(parent) {
    InitWaterMarkResources();
    setObjectName(QString::fromLatin1(formName));
    setWindowTitle(QString::fromLatin1(formName));
    resize(430, 138);

    widget = new QWidget(this);
    widget->setObjectName(QStringLiteral("widget"));
    // The panel leaves a 10 px rim inside the 430 x 138 window: 10 + 410 + 10 across and 10 + 118
    // + 10 down.
    widget->setGeometry(10, 10, 410, 118);
    widget->setStyleSheet(QStringLiteral(
        "#widget{background-color: rgb(51, 51, 51); border: 1px solid rgb(87, 87, 87); border-radius: 4px;}"));

    label_4 = new QLabel(widget);
    label_4->setObjectName(QStringLiteral("label_4"));
    label_4->setGeometry(18, 18, 24, 24);
    label_4->setStyleSheet(QStringLiteral("border-image: url(:/record/images/box_icon_warning.png);"));

    label_5 = new QLabel(title, widget);
    label_5->setObjectName(QStringLiteral("label_5"));
    label_5->setGeometry(60, 10, 311, 40);
    label_5->setFont(QFont(QString::fromUtf8("微软雅黑"), 14));
    label_5->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));

    label_6 = new QLabel(message, widget);
    label_6->setObjectName(QStringLiteral("label_6"));
    label_6->setGeometry(60, 40, 311, 40);
    label_6->setFont(QFont(QString::fromUtf8("微软雅黑"), 12));
    label_6->setStyleSheet(QStringLiteral("color: rgb(204, 204, 204);"));

    CancelButton = TipButton(widget, "CancelButton", QString::fromUtf8("取消"), 340, "#777777", "#8b8b8b",
                             "#656565");
    EnsureButton = TipButton(widget, "EnsureButton", QString::fromUtf8("确定"), 276, "#0091ff", "#26a1ff",
                             "#007bd9");

    SetPanel(widget, 4, kTipShadow);
    SetDragArea(DragArea::Anywhere);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::close);
    // on_Ensure is pure virtual here; a click comes after construction and so reaches the override
    // of the derived dialog.
    connect(EnsureButton, &QPushButton::clicked, this, &MarkConfirmDialog::on_Ensure);
}

CancelTipDialog::CancelTipDialog(QWidget* parent)
    : MarkConfirmDialog(parent, "CancelTipDialog", QString::fromUtf8("取消设置"),
                        QString::fromUtf8("确定取消当前水印设置吗？")) {}

void CancelTipDialog::on_Ensure() {
    if (IMarkSchemes* settings = GetMarkSchemes()) settings->HideMask();
    // A kind other than 0 or 1 has no owner, and then only the mask and this confirmation go.
    QWidget* owner = m_kind == 0 ? GetTextMarkAddDialog() : m_kind == 1 ? GetImageMarkAddDialog() : nullptr;
    if (owner) owner->close();
    close();
}

DeleteMarkDialog::DeleteMarkDialog(QWidget* parent)
    : MarkConfirmDialog(parent, "DeleteMarkDialog", QString::fromUtf8("删除水印"),
                        QString::fromUtf8("确定删除当前方案吗？")) {
    // The wait is a child of this dialog and disables the panel alone, so the window itself stays
    // up and can still be moved or closed by code.
    m_deleteWait = new MarkReplyWait(this, widget);
}

bool DeleteMarkDialog::IsDeleting() const { return m_deleteWait->IsWaiting(); }

// The answer is wrapped so that the cards are redrawn before finished runs. The redraw does not
// depend on this dialog: it happens even when finished is a callback that MarkReplyWait drops
// because the confirmation was hidden.
void DeleteMarkDialog::DeleteMark(int index, IMarkSchemes::MarkEditFinished finished) {
    IMarkSchemes* settings = GetMarkSchemes();
    if (!settings) return;
    settings->deleteWaterMark(index, [finished](bool done) {
        if (IMarkSchemes* current = GetMarkSchemes()) current->RefreshMarkList();
        if (finished) finished(done);
    });
}

void DeleteMarkDialog::on_Ensure() {
    QWidget* owner = m_kind == 0 ? GetTextMarkSetDialog() : m_kind == 1 ? GetImageMarkSetDialog() : nullptr;
    IMarkSchemes* settings = GetMarkSchemes();
    // Without an owner or a settings dialog there is nothing to wait for. This check must stay
    // ahead of Begin: DeleteMark returns without calling finished when there is no settings
    // dialog, and the form would stay disabled.
    if (!owner || !settings) {
        if (settings) settings->HideMask();
        if (owner) owner->close();
        close();
        return;
    }
    // The mask goes and the owner closes on the platform's answer, whatever
    // it was.
    QPointer<QWidget> closing(owner);
    // Capturing this holds because the callback first checks the wait object, which is destroyed
    // with this dialog. The owner has no such tie and is held by a QPointer.
    DeleteMark(m_markIndex, m_deleteWait->Begin([this, closing](bool) {
        if (IMarkSchemes* current = GetMarkSchemes()) current->HideMask();
        if (closing) closing->close();
        close();
    }));
}
