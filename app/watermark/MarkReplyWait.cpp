/*
 * Pairs each request with a ticket, so that only the answer to the wait still open gives input
 * back.
 */
#include "app/watermark/MarkReplyWait.h"

#include <QEvent>
#include <QWidget>

MarkReplyWait::MarkReplyWait(QWidget* dialog, QWidget* form) : QObject(dialog), m_dialog(dialog), m_form(form) {
    dialog->installEventFilter(this);
}

IMarkSchemes::MarkEditFinished MarkReplyWait::Begin(std::function<void(bool done)> answered) {
    m_waiting = true;
    const int ticket = ++m_ticket;
    if (m_form) m_form->setEnabled(false);
    QPointer<MarkReplyWait> self(this);
    return [self, ticket, answered](bool done) {
        // If Begin hands out ticket 1 and the dialog is hidden, End moves on to 2; a new Begin
        // waits on 3, and the late answer with 1 is dropped.
        if (!self || !self->m_waiting || self->m_ticket != ticket) return;
        self->End();
        if (answered) answered(done);
    };
}

void MarkReplyWait::End() {
    m_waiting = false;
    ++m_ticket;
    if (m_form) m_form->setEnabled(true);
}

bool MarkReplyWait::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_dialog && event->type() == QEvent::Hide && m_waiting) End();
    return QObject::eventFilter(watched, event);
}
