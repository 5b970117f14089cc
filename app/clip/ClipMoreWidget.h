#pragma once

#include <QWidget>

class QPushButton;

// The clip editor's "more" popup with its one entry, "音量调节", which opens
// the volume dialog. It hides when it loses the focus.
class ClipMoreWidget : public QWidget {
    Q_OBJECT
public:
    explicit ClipMoreWidget(QWidget* parent = nullptr);
    QPushButton* setVolButton() const { return m_setVolButton; }

protected:
    void focusOutEvent(QFocusEvent* event) override;

protected slots:
    void on_setVolume();

private:
    QWidget* widget;
    QPushButton* m_setVolButton;
};
