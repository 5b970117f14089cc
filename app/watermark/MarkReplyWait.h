#pragma once

// A save or delete of a watermark dialog handed to the settings dialog and
// not yet answered: the dialog stays on the screen and takes no input until
// the answer comes. An answer that comes after the dialog was closed (or
// opened again) meanwhile does nothing here. GUI thread.

#include <QObject>
#include <QPointer>

#include <functional>

#include "app/settings/MarkSchemes.h"

class QWidget;

class MarkReplyWait : public QObject {
    Q_OBJECT
public:
    // dialog: the window whose hiding ends the wait unanswered; form: the
    // part of it that takes no input meanwhile. Both outlive nothing of this.
    MarkReplyWait(QWidget* dialog, QWidget* form);

    // Takes input off the form. The callback returned, handed to the
    // settings dialog's edit, gives input back and runs answered, unless the
    // dialog was hidden since.
    IMarkSchemes::MarkEditFinished Begin(std::function<void(bool done)> answered);
    bool IsWaiting() const { return m_waiting; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void End();

    QWidget* m_dialog;
    QPointer<QWidget> m_form;
    bool m_waiting = false;
    int m_ticket = 0;
};
