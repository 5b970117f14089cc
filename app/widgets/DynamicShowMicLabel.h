#pragma once

#include <QLabel>

class QTimer;

// A label that steps through a series of pictures (its border image) on a
// timer of its own. One animation at a time; a start while a timer runs keeps
// that timer. GUI thread.
class DynamicShowMicLabel : public QLabel {
    Q_OBJECT
public:
    explicit DynamicShowMicLabel(QWidget* parent = nullptr);

    // The spinner ":/micro_widget/images/load1.png" .. load8, one step per 150 ms.
    void startLoadAnimation();
    // The microphone-level pictures, one step per 300 ms.
    void startMicAnimation();
    // Stops and deletes the timer; the picture stays as it is.
    void stopAnimation();
    bool isAnimating() const { return m_pTimer != nullptr; }

private slots:
    void ChangePicture();

private:
    enum class Kind { kLoad, kMic };
    void Start(Kind kind, int intervalMs);
    void ShowStep();

    QTimer* m_pTimer = nullptr;
    Kind m_kind = Kind::kLoad;
    int m_iStep = 0;
};
