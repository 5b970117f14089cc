#pragma once

#include <QPointer>
#include <QPropertyAnimation>
#include <QRect>
#include <QWidget>

class DynamicShowMicLabel;
class QLabel;
class QPushButton;
class QTimer;

// The mini recording bar that stands in for the main window while recording.
// One instance (GetMiniRecordWidget); GUI thread. The bar never changes the
// recording itself: its buttons go through the main window.
class MiniRecordWidget : public QWidget {
    Q_OBJECT
public:
    explicit MiniRecordWidget(QWidget* parent);
    ~MiniRecordWidget() override;

    void setScreenShotEnabled(bool enabled);
    bool isScreenShotEnabled() const;
    void setQualityText(const QString& text);
    QString qualityText() const;
    void setWhiteBoardChecked(bool checked);
    void setGraffitiChecked(bool checked);
    // Disabled while the board is visible or no recording runs.
    void updateGraffitiButton(bool boardVisible);
    void setMicroState(bool devicePresent, bool microPresent);
    // Follows a start, pause or resume made elsewhere: paused stops the clock
    // and shows the play pictures, recording runs it with the pause pictures.
    void syncRecordState();
    // Stops and drops the clock, play pictures, "00:00:00".
    void resetRecord();
    // Moves the bar there and leaves it minimised.
    void showAt(const QPoint& point);
    // While recording, a bar touching the left or right screen edge docks
    // there and collapses to a strip after 1000 ms.
    void checkDockToEdge();
    // Shows the collapsed bar's body again at its edge.
    void restoreFromEdge();
    bool isCollapsed() const { return m_bCollapsed; }
    // When the main window is hidden: fades it in and the bar out.
    void openMainWindow();
    // Shown and not on its way out after openMainWindow.
    bool isStaying() const;
    // Calls off a fade-out of openMainWindow that still runs.
    void cancelLeave();
    // The bar's record and end buttons.
    void startOrPauseRecord();
    void endRecord();
    // The microphone-level animation over the microphone button; it starts
    // only with a microphone or in system-sound mode.
    void startMicAnimation();
    void stopMicAnimation();
    bool isMicAnimating() const;
    // The microphone-button picture last chosen by setMicroState.
    QString microPicture() const { return m_microPicture; }
    bool isRecordClockRunning() const;
    QString timeText() const;

private:
    void Collapse();
    void SetStartLook(bool recording);
    void OnClockTick();

    QLabel* m_pTime;
    QPushButton* m_pMicro;
    DynamicShowMicLabel* m_pMicroLabel;
    QTimer* m_pDockTimer;
    QTimer* m_pClock = nullptr;
    QPointer<QPropertyAnimation> m_pLeave;
    QString m_microPicture;
    QRect m_expanded;
    bool m_bCollapsed = false;
    QLabel* m_pQuality;
    QPushButton* m_pStartOrPause;
    QPushButton* m_pEnd;
    QPushButton* m_pOpenMain;
    QPushButton* m_pScreenShot;
    QPushButton* m_pWhiteBoard;
    QPushButton* m_pGraffiti;
};

// The bar, null before it is made and after it was released.
MiniRecordWidget* GetMiniRecordWidget();
