/*
 * Builds the camera picker panel, a frameless translucent window with a local and an IP tab, and
 * keeps it consistent while it is used. The constructor sets up the UI first, then wires signals
 * in initControl, then loads the IP cameras. Each list's own scroll bar is paired with a separate
 * outer bar, and changes travel both ways between them. The placement methods shift camera preview
 * windows off one another, walking a preview list that is shared under the mutex in m_ipSound. A
 * global atomic pointer gives other code access to the current panel.
 */
#include "app/camera/CameraListWidget.h"

#include <QDialog>
#include <QGraphicsDropShadowEffect>
#include <QHideEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "app/camera/CameraResources.h"
#include "app/camera/CameraWidget.h"
#include "app/camera/IPCameraAddDialog.h"
#include "app/camera/IPCameraTipDialogs.h"
#include "app/camera/Ui_CameraListWidget.h"
#include "app/widgets/MaskPort.h"
#include "app/widgets/RecordPort.h"
#include "app/widgets/TranslucentFrame.h"

namespace {

// Set by the constructor and cleared by the destructor, so it is null whenever no panel is
// registered.
std::atomic<CameraListWidget*> g_cameraListWidget{nullptr};

}  // namespace

// Callers must handle null, and must not keep the pointer beyond the widget's lifetime because it
// carries no ownership.
CameraListWidget* GetCameraListWidget() { return g_cameraListWidget; }

CameraListWidget::CameraListWidget(QWidget* parent, IMaskPort* mask, IRecordPort* record)
    : QWidget(parent), ui(std::make_unique<Ui_CameraListWidget>()) {
    m_mask = mask;
    m_record = record;
    InitCameraResources();
    // Creates the child widgets, so it has to run before any line that reaches through ui for a
    // list, bar or button.
    ui->setupUi(this);
    g_cameraListWidget = this;
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background-color: transparent;"));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 0);
    // Alpha 102 out of 255 is 40 percent black; with the zero offset above, the shadow spreads
    // evenly on all sides.
    shadow->setColor(QColor(0, 0, 0, 102));
    shadow->setBlurRadius(50);
    ui->shadowWidget->setGraphicsEffect(shadow);
    // Without a compositing manager: the panel alone, opaque, no shadow margin.
    UseTranslucentFrame(this, ui->shadowWidget, 8);
    initDialog();
    initControl();
    // Gives the outer bars a known hidden state. MirrorRange shows one again as soon as its list
    // reports a range that can scroll.
    for (QScrollBar* bar : {ui->localCameraScrollBar, ui->localResScrollBar, ui->IPCameraScrollBar,
                            ui->IPResScrollBar}) {
        bar->hide();
    }
    // Comes after initControl, so list and scroll bar signals raised from here on already reach
    // their slots.
    loadIPCameras();
    hideIPState();
}

CameraListWidget::~CameraListWidget() {
    // The dialogs are deleted through the event loop rather than on the spot, which lets one that
    // is still handling an event finish first.
    for (QWidget* dialog : std::initializer_list<QWidget*>{m_addDialog, m_limitTipDialog, m_deleteTipDialog}) {
        if (dialog) dialog->deleteLater();
    }
    m_addDialog = nullptr;
    m_limitTipDialog = nullptr;
    m_deleteTipDialog = nullptr;
    {
        // Held for the whole drain, so other holders of the mutex see the preview list either
        // before it or empty.
        std::lock_guard<std::mutex> lock(m_ipSound->mutex);
        while (!m_ipSound->previews.isEmpty()) m_ipSound->previews.takeFirst()->deleteLater();
    }
    // compare_exchange needs an expected value it can write to, hence the local copy. The pointer
    // is cleared only if it still names this object; a panel constructed later keeps its
    // registration.
    CameraListWidget* self = this;
    g_cameraListWidget.compare_exchange_strong(self, nullptr);
}

void CameraListWidget::initControl() {
    for (QWidget* w : std::initializer_list<QWidget*>{ui->localLabel, ui->IPLabel, ui->tabLineLabel}) {
        // Mouse events pass through these labels to whatever lies beneath, so they cannot swallow
        // a click on the tab header.
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Qt::UniqueConnection refuses a duplicate of an existing connection, so one click cannot run
    // the slot twice.
    connect(ui->localButton, &QPushButton::clicked, this, &CameraListWidget::onLocalBtnClicked, Qt::UniqueConnection);
    connect(ui->IPButton, &QPushButton::clicked, this, &CameraListWidget::onIPBtnClicked, Qt::UniqueConnection);
    connect(ui->IPErrButton, &QPushButton::clicked, this, &CameraListWidget::onAddIPCamera, Qt::UniqueConnection);
    connect(ui->AddIPCamButton, &QPushButton::clicked, this, &CameraListWidget::onAddIPCamera, Qt::UniqueConnection);

    // One row per list: the outer bar that shadows it, the slots that copy value and range
    // outwards, and the slot that copies a user's drag back to the list.
    struct Mirror {
        QListWidget* list;
        QScrollBar* outer;
        void (CameraListWidget::*value)(int);
        void (CameraListWidget::*range)(int, int);
        void (CameraListWidget::*back)(int);
    };
    const Mirror mirrors[] = {
        {ui->localCamListWidget, ui->localCameraScrollBar, &CameraListWidget::onLocalCameraScrollChanged,
         &CameraListWidget::onLocalCameraScrollRangeChanged, &CameraListWidget::onMyLocalCameraScrollChanged},
        {ui->localResListWidget, ui->localResScrollBar, &CameraListWidget::onLocalResolutionScrollChanged,
         &CameraListWidget::onLocalResolutionScrollRangeChanged, &CameraListWidget::onMyLocalResolutionScrollChanged},
        {ui->IPCamListWidget, ui->IPCameraScrollBar, &CameraListWidget::onIPCameraScrollChanged,
         &CameraListWidget::onIPCameraScrollRangeChanged, &CameraListWidget::onMyIPCameraScrollChanged},
        {ui->IPResListWidget, ui->IPResScrollBar, &CameraListWidget::onIPResolutionScrollChanged,
         &CameraListWidget::onIPResolutionScrollRangeChanged, &CameraListWidget::onMyIPResolutionScrollChanged},
    };
    for (const Mirror& m : mirrors) {
        QScrollBar* own = m.list->verticalScrollBar();
        connect(own, &QScrollBar::valueChanged, this, m.value);
        connect(own, &QScrollBar::rangeChanged, this, m.range);
        // Closes the circle between the two bars. It does not run forever because QScrollBar emits
        // valueChanged only when the value really changes, so the echo stops at the bar that
        // already holds it.
        connect(m.outer, &QScrollBar::valueChanged, this, m.back);
    }

    connect(ui->localCamListWidget, &QListWidget::currentItemChanged, this,
            &CameraListWidget::on_localCameraCurChanged);
    connect(ui->localResListWidget, &QListWidget::currentItemChanged, this,
            &CameraListWidget::on_localResolutionCurChanged);
    connect(ui->IPCamListWidget, &QListWidget::itemSelectionChanged, this, &CameraListWidget::onIPCameraSelectChanged);
    connect(ui->IPResListWidget, &QListWidget::currentItemChanged, this,
            &CameraListWidget::on_IPResolutionCurChanged);
    initIPControl();
}

void CameraListWidget::hideEvent(QHideEvent* event) {
    // Tip dialogs are closed along with the panel so they don't stay on screen without it.
    // m_addDialog is not touched here.
    for (QDialog* tip : std::initializer_list<QDialog*>{m_limitTipDialog, m_deleteTipDialog}) {
        if (tip && tip->isVisible()) tip->close();
    }
    QWidget::hideEvent(event);
}

// ---- tab header ----

void CameraListWidget::onLocalBtnClicked() {
    // Clicking the tab already shown changes nothing, so the styles and the underline are only
    // rewritten on a real switch.
    if (ui->tabWidget->currentIndex() == 0) return;
    ui->tabWidget->setCurrentIndex(0);
    ui->localLabel->setStyleSheet(Ui_CameraListWidget::TextStyle("#ffffff"));
    ui->IPLabel->setStyleSheet(Ui_CameraListWidget::TextStyle("#999999"));
    ui->tabLineLabel->move(175, 35);
}

void CameraListWidget::onIPBtnClicked() {
    if (ui->tabWidget->currentIndex() == 1) return;
    ui->tabWidget->setCurrentIndex(1);
    ui->localLabel->setStyleSheet(Ui_CameraListWidget::TextStyle("#999999"));
    ui->IPLabel->setStyleSheet(Ui_CameraListWidget::TextStyle("#ffffff"));
    ui->tabLineLabel->move(275, 35);
}

// ---- masks ----

void CameraListWidget::showMask() {
    // The mask is shown and hidden by its width: the full panel width here, zero in hideMask. The
    // external mask port is optional and follows the same state.
    ui->maskWidget->setFixedWidth(ui->shadowWidget->width());
    if (m_mask) m_mask->ShowMaskWidget();
}

void CameraListWidget::hideMask() {
    ui->maskWidget->setFixedWidth(0);
    if (m_mask) m_mask->HideMaskWidget();
}

// ---- wheel ----

void CameraListWidget::HandleWheelEvent(QWheelEvent* event) {
    // The window is wider than the panel by an equal margin on both sides; d is one margin. Adding
    // it turns list geometry into window coordinates, comparable with the cursor position. Both
    // tabs are tested against the local lists' rectangles.
    const int d = (width() - ui->shadowWidget->width()) / 2;
    const QPoint shift(d, 36);
    const QRect cameraArea = ui->localCamListWidget->geometry().translated(shift);
    const QRect resolutionArea = ui->localResListWidget->geometry().translated(shift);
    const QPoint p = mapFromGlobal(event->globalPosition().toPoint());
    const bool local = ui->tabWidget->currentIndex() == 0;
    QListWidget* target = nullptr;
    if (cameraArea.contains(p)) {
        target = local ? ui->localCamListWidget : ui->IPCamListWidget;
    } else if (resolutionArea.contains(p)) {
        target = local ? ui->localResListWidget : ui->IPResListWidget;
    } else {
        // Outside both lists the event is left as it came, neither accepted nor scrolled.
        return;
    }
    event->accept();
    const QPoint angle = event->angleDelta();
    // Mainly horizontal gestures are consumed without scrolling.
    if (angle.y() == 0 || std::abs(angle.x()) > std::abs(angle.y())) return;
    // The cast drops the fraction: a usual notch of 120 gives 3.6, so 3 steps, and angles below 34
    // give 0. A positive angle lowers the bar value, which scrolls up.
    const int delta = static_cast<int>(angle.y() * 0.03);
    QScrollBar* bar = target->verticalScrollBar();
    bar->setValue(bar->value() - delta);
}

// ---- placement ----

bool CameraListWidget::isRectOverlap(const QRect& a, const QRect& b) {
    // Right and bottom are the last pixels inside: left 100 and width 50 give 149, so a rectangle
    // starting at 150 merely touches and does not overlap. Both axes must overlap for a true
    // result.
    const int aRight = a.left() + a.width() - 1, aBottom = a.top() + a.height() - 1;
    const int bRight = b.left() + b.width() - 1, bBottom = b.top() + b.height() - 1;
    const bool horizontal = (a.left() >= b.left() && a.left() < bRight) || (b.left() >= a.left() && b.left() <= aRight);
    const bool vertical = (a.top() >= b.top() && a.top() < bBottom) || (b.top() >= a.top() && b.top() <= aBottom);
    return horizontal && vertical;
}

// Handles only the first visible preview that overlaps and returns true if it moved something. The
// new spot may hit another preview, so callers repeat until it returns false.
bool CameraListWidget::moveLeftOfNetworkPreview(QWidget* preview) {
    std::lock_guard<std::mutex> lock(m_ipSound->mutex);
    for (IPCameraWidget* other : m_ipSound->previews) {
        if (!other || other == preview || !other->isVisible()) continue;
        const QRect p = preview->geometry();
        const QRect n = other->geometry();
        if (isRectOverlap(p, n)) {
            // With n.left() at 1000 and a width of 320 the new x is 660, which leaves 20 free
            // pixels between the two windows.
            preview->move(n.left() - p.width() - 20, n.bottom() - p.height());
            return true;
        }
    }
    return false;
}

void CameraListWidget::moveInsideAreaCorner(QWidget* preview) const {
    // A missing record port and a null area both skip the adjustment. Only the left and top edges
    // are enforced.
    if (const QRect frame = m_record ? m_record->GetRecAreaGeometry() : QRect(); !frame.isNull()) {
        if (preview->x() < frame.x()) preview->move(frame.x(), preview->y());
        if (preview->y() < frame.y()) preview->move(preview->x(), frame.y());
    }
}

void CameraListWidget::placeLocalCameraWidget() {
    CameraWidget* preview = GetCameraWidget();
    if (!preview) return;
    // Each move takes the preview further left, clear of the one it hit, so the loop runs out of
    // overlaps.
    while (moveLeftOfNetworkPreview(preview)) {
    }
    // Done last, so staying inside the recording area's left and top edges takes priority over the
    // spacing just found.
    moveInsideAreaCorner(preview);
}

void CameraListWidget::placeIPCameraWidget(IPCameraWidget* preview) {
    if (!preview) return;
    // Starts over after any move, because dodging one window can land on another; it ends only
    // when a pass finds no overlap with the local or a network preview.
    for (;;) {
        if (CameraWidget* local = GetCameraWidget()) {
            const QRect l = local->geometry();
            const QRect w = preview->geometry();
            if (isRectOverlap(l, w)) {
                preview->move(w.left() - l.width() - 20, w.bottom() - l.height());
                continue;
            }
        }
        if (!moveLeftOfNetworkPreview(preview)) break;
    }
    moveInsideAreaCorner(preview);
}

// ---- outer scroll bars ----

void CameraListWidget::MirrorRange(QScrollBar* outer, int min, int max) {
    outer->setRange(min, max);
    if (min == max) {
        // isHidden reports the bar's own state, whereas isVisible would also be false when its tab
        // page or the panel is not showing.
        if (!outer->isHidden()) outer->hide();
    } else if (outer->isHidden()) {
        outer->show();
    }
}

// From here on, the plain handlers carry a list's position to its outer bar, and the onMy ones
// carry the outer bar's position back to the list.
void CameraListWidget::onLocalCameraScrollChanged(int value) { ui->localCameraScrollBar->setValue(value); }
void CameraListWidget::onLocalCameraScrollRangeChanged(int min, int max) {
    MirrorRange(ui->localCameraScrollBar, min, max);
}
void CameraListWidget::onMyLocalCameraScrollChanged(int value) {
    ui->localCamListWidget->verticalScrollBar()->setValue(value);
}
void CameraListWidget::onLocalResolutionScrollChanged(int value) { ui->localResScrollBar->setValue(value); }
void CameraListWidget::onLocalResolutionScrollRangeChanged(int min, int max) {
    MirrorRange(ui->localResScrollBar, min, max);
}
void CameraListWidget::onMyLocalResolutionScrollChanged(int value) {
    ui->localResListWidget->verticalScrollBar()->setValue(value);
}
void CameraListWidget::onIPCameraScrollChanged(int value) { ui->IPCameraScrollBar->setValue(value); }
void CameraListWidget::onIPCameraScrollRangeChanged(int min, int max) { MirrorRange(ui->IPCameraScrollBar, min, max); }
void CameraListWidget::onMyIPCameraScrollChanged(int value) {
    ui->IPCamListWidget->verticalScrollBar()->setValue(value);
}
void CameraListWidget::onIPResolutionScrollChanged(int value) { ui->IPResScrollBar->setValue(value); }
void CameraListWidget::onIPResolutionScrollRangeChanged(int min, int max) {
    MirrorRange(ui->IPResScrollBar, min, max);
}
void CameraListWidget::onMyIPResolutionScrollChanged(int value) {
    ui->IPResListWidget->verticalScrollBar()->setValue(value);
}
