/*
 * Shows a prompt inside the main window asking whether to record although the microphone failed. A
 * single instance is created on demand and found again through a global pointer. Confirming calls
 * the record port, cancelling just closes, and losing the focus closes the prompt too. That last
 * path depends on the widget filtering its own events.
 */
#include "app/widgets/MicroErrorWidget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "app/widgets/RecordPort.h"
#include "app/widgets/TipLooks.h"
#include "app/widgets/WidgetsResources.h"

namespace {
MicroErrorWidget* g_pMicroErrorWidget = nullptr;
}  // namespace

MicroErrorWidget* GetMicroErrorWidget(QWidget* parent, IRecordPort* record) {
    // The constructor stores the new object in the global, so the result of new is not needed
    // here. parent and record count only on the call that creates the prompt; later calls ignore
    // them.
    if (!g_pMicroErrorWidget) new MicroErrorWidget(parent, record);
    return g_pMicroErrorWidget;
}

MicroErrorWidget::MicroErrorWidget(QWidget* parent, IRecordPort* record) : QWidget(parent), m_record(record) {
    InitWidgetsResources();
    setObjectName(QStringLiteral("MircoError"));
    resize(320, 133);
    // The context string is the lookup key for translations and has to keep this exact spelling to
    // match them.
    setWindowTitle(QCoreApplication::translate("MircoError", "Form"));
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setGeometry(0, 0, 320, 133);
    frame->setFocusPolicy(Qt::NoFocus);
    frame->setStyleSheet(QStringLiteral("#frame{border-image: url(:/record/images/box_bg.png);}"));
    auto* icon = new QLabel(frame);
    icon->setObjectName(QStringLiteral("label_2"));
    icon->setGeometry(30, 30, 24, 24);
    icon->setStyleSheet(QStringLiteral("border-image: url(:/record/images/box_icon_error.png);"));
    auto* text = new QLabel(frame);
    text->setObjectName(QStringLiteral("label"));
    text->setGeometry(64, 32, 208, 20);
    text->setStyleSheet(QStringLiteral("color: white; font-size: 16px; font-family: \"Microsoft YaHei\";"));
    text->setText(QCoreApplication::translate("MircoError", "麦克风接入错误，是否录制？"));
    QPushButton* ensure = MakeTipButton(frame, "Ensure", "确定", QRect(184, 74, 48, 24), true, 12);
    ensure->setMaximumSize(52, 26);
    QPushButton* cancel = MakeTipButton(frame, "Cancel", "取消", QRect(242, 74, 48, 24), false, 12);
    cancel->setMaximumSize(52, 26);

    setFocusPolicy(Qt::StrongFocus);
    // The prompt must hold the focus itself, since its closing relies on the FocusOut event seen
    // in eventFilter.
    setFocus();
    installEventFilter(this);
    g_pMicroErrorWidget = this;
    // No window type: the prompt stays a child of the main window.
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background-color: transparent;"));
    connect(ensure, &QPushButton::clicked, this, &MicroErrorWidget::on_ContinueRecord, Qt::UniqueConnection);
    // Cancelling sends nothing to the record port.
    connect(cancel, &QPushButton::clicked, this, &QWidget::close, Qt::UniqueConnection);
}

MicroErrorWidget::~MicroErrorWidget() {
    // Lets the next GetMicroErrorWidget call create a new prompt instead of returning a deleted
    // one.
    if (g_pMicroErrorWidget == this) g_pMicroErrorWidget = nullptr;
}

void MicroErrorWidget::on_ContinueRecord() {
    // The prompt closes when it loses the focus, not here.
    if (m_record) m_record->ContinueRecordWithoutMic();
}

// Returning true keeps an event from the widget's own handlers, so an event handler added to this
// class would not run unless its type is let through here.
bool MicroErrorWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != this) return QWidget::eventFilter(watched, event);
    // Every event of the prompt itself stops here; its buttons get theirs as
    // usual. Its deletion still goes through.
    if (event->type() == QEvent::DeferredDelete) return false;
    // close() still works although its close event is swallowed below, because a QCloseEvent
    // starts out accepted. The constructor does not set WA_DeleteOnClose, so closing by itself
    // hides the prompt and keeps it for reuse.
    if (event->type() == QEvent::FocusOut) close();
    return true;
}
