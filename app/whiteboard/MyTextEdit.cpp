/*
 * Adds a focus-loss signal to the text editor and silences it on destruction.
 */
#include "app/whiteboard/MyTextEdit.h"

MyTextEdit::MyTextEdit(QWidget* parent) : QTextEdit(parent) {}

MyTextEdit::~MyTextEdit() {
    // Editor and document are separate senders, so each is blocked before the base destructor
    // runs.
    blockSignals(true);
    document()->blockSignals(true);
}

void MyTextEdit::mousePressEvent(QMouseEvent* event) { QTextEdit::mousePressEvent(event); }

void MyTextEdit::focusOutEvent(QFocusEvent* event) {
    // The base class handles the focus change before listeners hear of it.
    QTextEdit::focusOutEvent(event);
    emit LostFocus();
}
