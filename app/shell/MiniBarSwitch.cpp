/*
 * Fades the main window out in favour of the mini bar and back again, working on the window's
 * opacity itself and asking the view for the rest. The shared state is main_fade_out_, set when
 * the window starts to leave and cleared on the way back. The window is hidden only when that fade
 * reaches its end, so ReturnFromMiniBar has two cases to tell apart: a fade to call off, or a
 * hidden window to fade in.
 */
#include "app/shell/MiniBarSwitch.h"

#include <QWidget>

#include "app/widgets/WindowStacking.h"

MiniBarSwitch::MiniBarSwitch(QWidget* window, IMiniBarView* view, QObject* parent)
    : QObject(parent), window_(window), view_(view) {}

QPoint MiniBarSwitch::MiniBarPosition(const QRect& areaFrame, const QSize& bar, const QRect& available) {
    // QRect::bottomRight() is the last pixel inside. A frame of 800 x 600 at the origin gives q =
    // (799, 601), and a bar of 446 x 36 goes to x = 799 - 446 + 1 = 354. With an available height
    // of 1040 it fits below, at y = 601; with 620 it does not, and y becomes 601 - 36 - 10 = 555.
    const QPoint q = areaFrame.bottomRight() + QPoint(0, 2);
    if (available.height() < q.y() + bar.height()) {
        QPoint pos(q.x() - bar.width() + 1, q.y() - bar.height() - 10);
        if (pos.y() > available.height() - bar.height()) pos.setY(available.height() - bar.height());
        return pos;
    }
    return QPoint(q.x() - bar.width() + 1, q.y());
}

QPoint MiniBarSwitch::BarPosition() const {
    return MiniBarPosition(view_->AreaFrame(), view_->MiniBarSize(), view_->AvailableArea());
}

void MiniBarSwitch::FadeToMiniBar() {
    if (main_fade_out_) main_fade_out_->stop();
    auto* fade = new QPropertyAnimation(window_, "windowOpacity", window_);
    fade->setDuration(kMiniBarFadeMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, this, [this] { view_->HideMainWindow(); });
    main_fade_out_ = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    view_->FadeOutPanels(kMiniBarFadeMs);
}

void MiniBarSwitch::OpenMiniBar() {
    if (!view_->HasMiniBar() || view_->MiniBarStays()) return;
    view_->ShowMiniBar();
    view_->DockMiniBarAt(BarPosition());
    FadeToMiniBar();
    view_->SetAreaTopMost();
}

void MiniBarSwitch::ShowForRecording() {
    if (!view_->HasMiniBar()) return;
    if (!view_->KeepsMiniBarMinimised()) {
        OpenMiniBar();
    } else if (!view_->MiniBarStays()) {
        view_->ShowMiniBarMinimisedAt(BarPosition());
        FadeToMiniBar();
        view_->SetAreaTopMost();
    } else {
        view_->MinimiseMiniBar();
    }
}

void MiniBarSwitch::ReturnFromMiniBar() {
    if (main_fade_out_) {
        // Stopped before its end, the fade never hides the window.
        main_fade_out_->stop();
        // Qt defers the deletion of a stopped animation, so the pointer is cleared by hand;
        // IsLeavingForMiniBar is then false at once.
        main_fade_out_ = nullptr;
        window_->setWindowOpacity(1.0);
    }
    if (window_->isHidden()) {
        // Made transparent before it is shown, or the window would flash at full opacity ahead of
        // the fade.
        window_->setWindowOpacity(0.0);
        window_->showNormal();
        window_->raise();
        RaiseDialogsMenusAndTips();
        auto* fade = new QPropertyAnimation(window_, "windowOpacity", window_);
        fade->setDuration(kMainReturnFadeMs);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    } else if (window_->isMinimized()) {
        window_->showNormal();
    }
}
