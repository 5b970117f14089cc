// The main window's side of the recording-area frame: its size presets, the
// area selection (after the screen has repainted where the frame was), the
// frame activated by a click and kept above the other windows, and the
// whiteboard and doodle switches. GUI thread.

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QThread>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "app/core/Log.h"
#include "app/record/ScreenRepaintWait.h"
#include "app/shell/MiniRecordWidget.h"
#include "app/shell/RECAreaWidget.h"
#include "app/shell/RECMainWindow.h"
#include "app/shell/SelectWidget.h"
#include "app/shell/Ui_RECMainWindow.h"
#include "app/shell/WindowCover.h"
#include "app/whiteboard/DoodleWidget.h"
#include "app/whiteboard/WhiteboardState.h"
#include "app/widgets/WindowStacking.h"
#include "platform/compositor/Compositor.h"

namespace {

// At most this long the area selection waits for a compositing manager to
// repaint where the frame was (as a recording's first picture does).
constexpr int kAreaSelectRepaintWaitMs = 500;

}  // namespace

void RECMainWindow::SetRecAreaGeometry(const QRect& rect) {
    if (rec_area_widget_) rec_area_widget_->setGeometry(rect);
}

void RECMainWindow::SetRecAreaPreset(int width, int height) {
    if (!rec_area_widget_) return;
    const QRect frame = rec_area_widget_->ScreenRect();
    const int cx = frame.x() + frame.width() / 2;
    const int cy = frame.y() + frame.height() / 2;
    SetRecAreaGeometry(QRect(cx - width / 2, cy - height / 2, width, height));
    rec_area_widget_->UpdateMarkOverlays();
    ClickRecArea();
}

void RECMainWindow::SetRecAreaTopMost() {
    if (!rec_area_widget_) return;
    rec_area_widget_->hide();
    rec_area_widget_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    rec_area_widget_->show();
}

void RECMainWindow::StartAreaSelect() {
    if (!rec_area_widget_ || !select_widget_ || area_select_pending_) return;
    // The screen goes on showing the frame until its place is repainted: a
    // compositing manager repaints it late (its band, its move button, black
    // where its shape shrank), and a window manager unmaps the frame's own
    // frame window only when it has seen the unmap. The selector's picture
    // would show it.
    std::unique_ptr<CScreenRepaintWait> repaint = CScreenRepaintWait::Watch();
    struct Shown {
        QPointer<QWidget> window;
        WId id;
        QRegion covered;
    };
    std::vector<Shown> shown;
    if (repaint) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            const QRegion covered = windowcover::Covered(top);
            if (covered.isEmpty()) continue;
            shown.push_back({top, top->internalWinId(), covered});
            repaint->Note(static_cast<uint32_t>(top->internalWinId()));
        }
    }
    rec_area_widget_->hide();
    rec_area_widget_->HideMarks();
    if (repaint) {
        QGuiApplication::sync();
        for (const Shown& s : shown) {
            repaint->Uncover(static_cast<uint32_t>(s.id),
                             s.window ? s.covered.subtracted(windowcover::Covered(s.window)) : s.covered,
                             devicePixelRatioF());
        }
    }
    if (!repaint || !repaint->HasUncovered()) {
        ShowAreaSelector();
        return;
    }
    // Waited for on a thread of its own, within a bound; the selector shows
    // through the event loop.
    area_select_pending_ = true;
    QPointer<RECMainWindow> window(this);
    std::shared_ptr<CScreenRepaintWait> wait(std::move(repaint));
    QThread* worker = QThread::create([window, wait]() {
        const std::atomic<bool> never{false};
        if (!wait->Wait(kAreaSelectRepaintWaitMs, never)) {
            LogWarn("lumo - StartAreaSelect() the frame's place not repainted in time");
        }
        QMetaObject::invokeMethod(
            qApp,
            [window]() {
                if (!window) return;
                window->area_select_pending_ = false;
                window->ShowAreaSelector();
            },
            Qt::QueuedConnection);
    });
    worker->setObjectName(QStringLiteral("select-repaint"));
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void RECMainWindow::ShowAreaSelector() {
    select_widget_->setGeometry(screen_rect_);
    select_widget_->initShowMap();
    select_widget_->ShowAndFocus();
}

void RECMainWindow::OnAreaSelected(int x, int y, int w, int h) {
    if (!rec_area_widget_) return;
    rec_area_widget_->setGeometry(x, y, w, h);
    rec_area_widget_->show();
    rec_area_widget_->ShowMarks();
    rec_area_widget_->UpdateMarkOverlays();
    ClickRecArea();
}

void RECMainWindow::OnAreaSelectCanceled() {
    if (!rec_area_widget_) return;
    rec_area_widget_->show();
    rec_area_widget_->ShowMarks();
}

void RECMainWindow::ClickRecArea() {
    if (!rec_area_widget_) return;
    // Activates the frame as a click at its top-left corner would.
    const QPoint saved = QCursor::pos();
    const QPoint corner = rec_area_widget_->geometry().topLeft();
    QCursor::setPos(corner);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(0, 0), QPointF(corner), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(0, 0), QPointF(corner), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(rec_area_widget_, &press);
    QApplication::sendEvent(rec_area_widget_, &release);
    rec_area_widget_->activateWindow();
    QCursor::setPos(saved);
}

void RECMainWindow::SwitchWhiteBoard() {
    if (rec_area_widget_) {
        rec_area_widget_->ClosePopups();
        bool on = false;
        rec_area_widget_->SwitchWhiteBoard(&on);
        if (mini_record_widget_) mini_record_widget_->setWhiteBoardChecked(on);
        ui->whiteBoardButton->setChecked(on);
        if (isVisible()) raise();
        RaiseDialogsMenusAndTips();
    }
    g_whiteBoardOn = !g_whiteBoardOn;
}

void RECMainWindow::SwitchDoodle() {
    DoodleWidget* doodle = rec_area_widget_ ? rec_area_widget_->doodle() : nullptr;
    if (doodle && !doodle->isVisible() && !plat::CompositorRunning()) {
        // Without a compositing manager the see-through layer would be drawn
        // opaque and black out the lesson: it stays closed.
        LogWarn("lumo - %s() no compositing manager, doodle layer not opened", LOG_FN);
        if (mini_record_widget_) mini_record_widget_->setGraffitiChecked(false);
        ShowDoodleUnavailableTip();
        return;
    }
    if (rec_area_widget_) {
        rec_area_widget_->ClosePopups();
        rec_area_widget_->SwitchDoodle();
    }
    g_doodleOn = !g_doodleOn;
}
