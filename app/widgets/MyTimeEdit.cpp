/*
 * Handles a text field that is replaced as a whole and leaves cursor keys to its owner.
 */
#include "app/widgets/MyTimeEdit.h"

#include <QKeyEvent>
#include <QMouseEvent>

MyTimeEdit::MyTimeEdit(QWidget* parent) : QLineEdit(parent) {}

void MyTimeEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    selectAll();
    emit GetFocus();
}

void MyTimeEdit::mouseReleaseEvent(QMouseEvent* event) {
    // A mouse press sets the cursor and drops the selection made on focus, so it is made again on
    // release.
    if (event->button() == Qt::LeftButton) selectAll();
    QLineEdit::mouseReleaseEvent(event);
}

void MyTimeEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
        // Returning here keeps QLineEdit from moving the cursor too.
        emit ArrowKeysPress(true);
        return;
    case Qt::Key_Right:
        emit ArrowKeysPress(false);
        return;
    case Qt::Key_Backspace:
        emit BackspacePress();
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}
