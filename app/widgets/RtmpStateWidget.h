#pragma once

#include <QRect>
#include <QWidget>

class QLabel;
class QTimer;

// The streaming failure notice in the bottom-right corner of the desktop, 6
// pixels inside its available area; it hides itself 3000 ms after it was
// shown. Made once by the main window. GUI thread.
class RtmpStateWidget : public QWidget {
    Q_OBJECT
public:
    explicit RtmpStateWidget(QWidget* parent);
    ~RtmpStateWidget() override;

    // Sets the text and shows the notice; a notice already shown keeps its
    // hide time.
    void showMessage(const QString& text);
    QString message() const;
    bool isHideTimerRunning() const;

public slots:
    void on_hideWidget();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_pText = nullptr;
    QRect m_screenRect;
    QTimer* m_pHideTimer = nullptr;
};
