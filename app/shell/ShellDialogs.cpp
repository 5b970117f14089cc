/*
 * Works out where the main window's modal dialogs go and runs them. The geometry sits in two
 * static functions without state: the error notice goes through CentredPlace, a tip through
 * TipPlaceOutside, and the teacher choice is simply centred with the mask up. Both functions judge
 * by the visible part that ShownPart measures, so a shadow margin may hang off the screen. Frames,
 * screen and bar are asked from the view at each call, and nothing is remembered between calls.
 */
#include "app/shell/ShellDialogs.h"

#include <QWidget>

#include <algorithm>
#include <climits>

#include "app/portal/TeacherChooseDialog.h"
#include "app/shell/RecordErrorDialog.h"
#include "app/widgets/FramelessDialog.h"
#include "app/widgets/LmTipDialog.h"

ShellDialogs::ShellDialogs(QWidget* window, IShellDialogsView* view, QObject* parent)
    : QObject(parent), window_(window), view_(view) {}

QRect ShellDialogs::CentredPlace(const QSize& size, const QRect& shown, const QRect& frame, int minTop,
                                 const QRect& screen) {
    const int w = size.width();
    const int h = size.height();
    const int y = qMax(minTop, frame.y() + (frame.height() - h) / 2);
    QRect placed(frame.x() + (frame.width() - w) / 2, y, w, h);
    // What the dialog shows stays on the screen: its panel, when its margin
    // only carries a shadow.
    const QRect visible = shown.translated(placed.topLeft());
    // Applied after minTop, so the screen's bottom wins over it. With a frame at y 700, 300 high,
    // and a dialog 600 high with a 10 pixel margin, y is 550 and the panel covers rows 560 to
    // 1139. On a screen whose last row is 1079 the dialog moves up 60 to 490, its shadow still
    // ending at 1089.
    if (visible.bottom() > screen.bottom()) placed.translate(0, screen.bottom() - visible.bottom());
    if (visible.right() > screen.right()) placed.translate(screen.right() - visible.right(), 0);
    return placed;
}

QRect ShellDialogs::ShownPart(const QWidget* dialog) {
    if (auto* frameless = qobject_cast<const FramelessDialog*>(dialog)) {
        if (QWidget* panel = frameless->panel()) return QRect(panel->mapTo(frameless, QPoint(0, 0)), panel->size());
    }
    return QRect(QPoint(0, 0), dialog->size());
}

// Works from the dialog's present size, so whatever can change that size has to be set first, as
// ShowRecordError does with the kind.
void ShellDialogs::CentreOver(QWidget* dialog, const QRect& frame, int minTop) const {
    dialog->setGeometry(CentredPlace(dialog->size(), ShownPart(dialog), frame, minTop, view_->ScreenArea()));
}

void ShellDialogs::ShowRecordError(int kind) {
    RecordErrorDialog* dialog = GetRecordErrorDialog(window_);
    dialog->SetErrorKind(kind);
    // INT_MIN leaves the top without a lower bound.
    CentreOver(dialog, view_->MainFrame(), INT_MIN);
    dialog->exec();
}

void ShellDialogs::OfferTeacherChoice(const std::vector<TeacherInfo>& teachers) {
    TeacherChooseDialog* dialog = TeacherChooseDialog::GetInstance(window_);
    // Unique, because a dialog handed out again would otherwise report each choice once per
    // earlier offer. Qt can compare member functions but not lambdas, hence the named slots.
    connect(dialog, &TeacherChooseDialog::StartRecordWithTeacher, this, &ShellDialogs::OnTeacherChosen,
            Qt::UniqueConnection);
    connect(dialog, &TeacherChooseDialog::HideMainWindowMask, this, &ShellDialogs::OnTeacherDialogLeft,
            Qt::UniqueConnection);
    dialog->SetTeacherInfos(teachers);
    ShowTeacherChoice();
}

void ShellDialogs::ShowTeacherChoice() {
    TeacherChooseDialog* dialog = TeacherChooseDialog::GetInstance(window_);
    const QRect frame = view_->MainFrame();
    dialog->move(frame.x() + (frame.width() - dialog->width()) / 2, frame.y() + (frame.height() - dialog->height()) / 2);
    // Has to precede exec, which returns once the dialog is closed; the mask comes off through
    // HideMainWindowMask.
    view_->CoverWithMask();
    dialog->exec();
}

void ShellDialogs::OnTeacherChosen(const QString& teacherName) { view_->TeacherChosen(teacherName); }

void ShellDialogs::OnTeacherDialogLeft() { view_->Uncover(); }

QPoint ShellDialogs::TipPlaceOutside(const QRect& recorded, const QRect& shown, const QRect& screen,
                                     const QPoint& near, const QRect& avoid) {
    constexpr int kGap = 8;
    const int w = shown.width();
    const int h = shown.height();
    // Left and top edges of the visible part: centred on near, or a gap
    // beside the recorded rectangle or the bar on either side.
    std::vector<int> xs = {near.x() - w / 2, recorded.left() - kGap - w, recorded.right() + 1 + kGap};
    // right() and bottom() name the last pixel inside, hence the + 1. With columns 100 to 899
    // recorded and a tip 200 wide, the edges are -108 and 908, each leaving 8 free pixels.
    std::vector<int> ys = {near.y() - h / 2, recorded.top() - kGap - h, recorded.bottom() + 1 + kGap};
    if (!avoid.isEmpty()) {
        xs.insert(xs.end(), {avoid.left() - kGap - w, avoid.right() + 1 + kGap});
        ys.insert(ys.end(), {avoid.top() - kGap - h, avoid.bottom() + 1 + kGap});
    }
    // On the screen, off the bar; outside the recorded rectangle when any
    // place is (the whole screen recorded leaves none): the nearest to near.
    QPoint best(std::clamp(near.x() - w / 2, screen.left(), screen.right() + 1 - w),
                std::clamp(near.y() - h / 2, screen.top(), screen.bottom() + 1 - h));
    // The clamped place at near stands as the answer if every candidate touches the bar.
    bool bestOutside = false;
    long long bestDistance = -1;
    for (const int x0 : xs) {
        for (const int y0 : ys) {
            // Clamping can push a candidate back over the recording or the bar, so the tests below
            // take the clamped rectangle. std::clamp needs the visible part to be no larger than
            // the screen.
            const QRect r(std::clamp(x0, screen.left(), screen.right() + 1 - w),
                          std::clamp(y0, screen.top(), screen.bottom() + 1 - h), w, h);
            if (!avoid.isEmpty() && r.intersects(avoid)) continue;
            const bool outside = !r.intersects(recorded);
            if (bestOutside && !outside) continue;
            const QPoint d = r.center() - near;
            const long long distance = static_cast<long long>(d.x()) * d.x() + static_cast<long long>(d.y()) * d.y();
            // Distances compete within the same class: an outside place replaces an inside one
            // however far it is, and on a tie the earlier candidate stays.
            if (outside == bestOutside && bestDistance >= 0 && distance >= bestDistance) continue;
            best = r.topLeft();
            bestOutside = outside;
            bestDistance = distance;
        }
    }
    // From the visible part's corner back to the window's.
    return best - shown.topLeft();
}

bool ShellDialogs::PlaceTipOutsideRecording(QWidget* tip) const {
    QRect recorded;
    if (view_->MainShown() || !view_->RecordingArea(&recorded)) return false;
    QRect barRect;
    QPoint near;
    // Without a bar the rectangle is emptied again, whatever the call wrote, since empty means
    // nothing to avoid.
    if (!view_->MiniBarShown(&barRect, &near)) {
        barRect = QRect();
        near = recorded.center();
    }
    tip->move(TipPlaceOutside(recorded, ShownPart(tip), view_->ScreenArea(), near, barRect));
    return true;
}

void ShellDialogs::ShowTipAwayFromLesson(LmTipDialog* tip) {
    if (PlaceTipOutsideRecording(tip)) {
        // Given its own rectangle to be centred in, the tip has no cause to leave the place just
        // set.
        tip->ShowCenteredIn(tip->frameGeometry());
    } else {
        tip->ShowCenteredIn(view_->MainShown() ? view_->MainFrame() : view_->ScreenArea());
    }
}
