#pragma once

#include <QLineEdit>

// One field of the typed-time clip dialog: selects all on focus and click;
// Left, Right and Backspace only signal, so the owner moves the cursor or
// deletes.
class MyTimeEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit MyTimeEdit(QWidget* parent = nullptr);

signals:
    void GetFocus();
    // true for Left, false for Right.
    void ArrowKeysPress(bool left);
    void BackspacePress();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
};
