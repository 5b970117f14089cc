#pragma once

// The drawing scene's in-place text editor: a QTextEdit that reports the loss
// of its focus, which ends text editing. GUI thread.

#include <QTextEdit>

class MyTextEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit MyTextEdit(QWidget* parent = nullptr);
    // Silent while it goes: the scene deletes it with its shapes.
    ~MyTextEdit() override;

signals:
    void LostFocus();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};
