#pragma once

#include <QLineEdit>

// A line edit that signals every focus loss; Escape, Return and Enter drop
// the focus.
class MyLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit MyLineEdit(QWidget* parent = nullptr);

signals:
    void LostFocus();

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
