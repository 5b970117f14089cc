#pragma once

// The main window's modal notices and their places: a dialog centred over a
// frame and kept on the screen, the record-error notice, the teacher choice
// before a recording, and a tip that, while a recording runs with the main
// window away, goes beside the recorded rectangle and off the mini bar rather
// than into the lesson video. The dialogs are the window's children; what it
// knows of the window goes through a view. GUI thread.

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <vector>

#include "app/portal/PlatformRecords.h"

class LmTipDialog;
class QWidget;

// What the dialogs ask of the window they serve.
class IShellDialogsView {
public:
    // The main window's frame geometry and whether it shows.
    virtual QRect MainFrame() const = 0;
    virtual bool MainShown() const = 0;
    // The primary screen.
    virtual QRect ScreenArea() const = 0;
    // True, with the rectangle the recording-area frame records, while a
    // recording runs or is paused.
    virtual bool RecordingArea(QRect* recorded) const = 0;
    // True, with the bar's open geometry and its frame's centre, while the
    // mini bar shows.
    virtual bool MiniBarShown(QRect* open, QPoint* centre) const = 0;
    // The side panels hidden and the dark mask over the window while a
    // dialog is open; the mask off again.
    virtual void CoverWithMask() = 0;
    virtual void Uncover() = 0;
    // The teacher choice confirmed (empty: none chosen).
    virtual void TeacherChosen(const QString& teacherName) = 0;

protected:
    ~IShellDialogsView() = default;
};

class ShellDialogs : public QObject {
    Q_OBJECT
public:
    // window is the main window, the dialogs' parent.
    ShellDialogs(QWidget* window, IShellDialogsView* view, QObject* parent = nullptr);

    // Where a dialog of size goes centred over frame (integer halves), its
    // top at least minTop; the part of it shown (dialog coordinates: the
    // panel inside a shadow margin) then moved up and left onto screen when
    // it runs past the screen's bottom or right.
    static QRect CentredPlace(const QSize& size, const QRect& shown, const QRect& frame, int minTop,
                              const QRect& screen);
    // The part of dialog that shows: a frameless dialog's panel, else all.
    static QRect ShownPart(const QWidget* dialog);
    void CentreOver(QWidget* dialog, const QRect& frame, int minTop) const;

    // A kind of RecordErrorKind; modal, centred over the main window.
    void ShowRecordError(int kind);

    // The teacher choice with this list; a confirmed teacher starts the
    // recording under that name.
    void OfferTeacherChoice(const std::vector<TeacherInfo>& teachers);
    // The teacher dialog centred over the main window, the mask over it.
    void ShowTeacherChoice();

    // Where a tip shows while the main window is away: the top-left of a
    // window whose visible part is shown (window coordinates) so that part
    // lies on the screen outside the recorded rectangle and off avoid (the
    // mini bar; empty for none), as near to near as it can; without room
    // outside the rectangle, the nearest place off avoid.
    static QPoint TipPlaceOutside(const QRect& recorded, const QRect& shown, const QRect& screen, const QPoint& near,
                                  const QRect& avoid);
    // While a recording runs with the main window away: moves tip outside
    // the recorded rectangle and off the mini bar (near the bar, or the
    // rectangle's centre without it), true; false, tip left alone, otherwise.
    bool PlaceTipOutsideRecording(QWidget* tip) const;
    // Runs tip modally: placed by PlaceTipOutsideRecording, or else centred
    // over the main window (the screen when it is hidden).
    void ShowTipAwayFromLesson(LmTipDialog* tip);

private slots:
    void OnTeacherChosen(const QString& teacherName);
    void OnTeacherDialogLeft();

private:
    QWidget* const window_;
    IShellDialogsView* const view_;
};
