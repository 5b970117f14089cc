/*
 * Reports the end of editing through one signal, whether by key or by focus change.
 */
#include "app/widgets/MyLineEdit.h"

#include <QKeyEvent>

MyLineEdit::MyLineEdit(QWidget* parent) : QLineEdit(parent) {}

void MyLineEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    emit LostFocus();
}

void MyLineEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Leads to focusOutEvent and so to LostFocus. The base class never sees these keys.
        clearFocus();
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}
