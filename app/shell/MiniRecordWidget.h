#pragma once

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QVariantAnimation>
#include <QWidget>

#include <vector>

#include "app/portal/PlatformRecords.h"

class AutoTimer;
class DynamicShowMicLabel;
class QLabel;
class QPushButton;
class QTimer;
class RECMainWindow;

// The always-on-top recording bar that stands in for the main window while
// the main window is hidden: clock, start/pause, end, whiteboard, doodle,
// screenshot, minimise and back. While recording it docks at the left or
// right screen edge and collapses there after a second into a 23-pixel tab
// with a blinking dot. One per process, a top-level window owned by the main
// window (not its Qt child). Every recording action goes through the owner.
// GUI thread.
class MiniRecordWidget : public QWidget {
    Q_OBJECT
public:
    explicit MiniRecordWidget(RECMainWindow* owner, QWidget* parent = nullptr);
    ~MiniRecordWidget() override;

    // Follows a start, pause or resume made elsewhere: paused stops the record
    // clock with the play pictures, recording runs it with the pause pictures.
    void syncRecordState();
    // Makes the record clock once (500 ms) and starts it.
    void startRecordTimer();
    // Drops the record clock; play pictures, "00:00:00".
    void resetRecord();
    void startMicAnimation();
    void stopMicAnimation();
    void setMicroState(bool devicePresent, bool microPresent);
    void setQualityText(const QString& text);
    // Disabled while disable holds or no recording runs.
    void updateGraffitiButton(bool disable);
    void setWhiteBoardChecked(bool checked);
    void setGraffitiChecked(bool checked);
    void setScreenShotEnabled(bool enabled);
    // Moves the bar there and leaves it minimised to the task bar.
    void showAt(const QPoint& point);
    // While a recording exists, a bar at the left or right screen edge
    // collapses there after 1000 ms.
    void checkDockToEdge();
    void restoreFromEdge();
    void openMainWindow() { on_openMainWindow(); }
    void endRecord() { on_MiniWidgetEndRecord(); }
    void startOrPauseRecord() { on_MiniWidgetStartOrPauseRecord(); }

    // Shown and not on its way out after openMainWindow.
    bool isStaying() const;
    // Calls off the delayed hide of openMainWindow that still runs.
    void cancelLeave();
    // The start press waits for the teacher list.
    bool IsStartCheckPending() const { return m_bStartCheckPending; }
    // The bound of that wait (the platform client gives up after 10 s).
    void SetTeacherWaitLimitMs(int ms) { m_iTeacherWaitLimitMs = ms; }

    bool isCollapsed() const { return m_bCollapsed; }
    // Where the bar lies on the screen when open: its place, or for a tab at
    // a screen edge the place it opens to.
    QRect openGeometry() const;
    // -1 none, 0 left, 1 right.
    int dockSide() const { return m_iDockSide; }
    bool isEdgeTimerRunning() const;
    bool isRecordClockRunning() const { return m_bClockRunning; }
    bool isMicAnimating() const;
    bool isScreenShotEnabled() const;
    QString qualityText() const;
    QString timeText() const;
    // The microphone-button picture last chosen by setMicroState.
    QString microPicture() const { return m_microPicture; }

private slots:
    void on_openMainWindow();
    void on_updateTimer();
    void on_MiniWidgetEndRecord();
    void on_MiniWidgetStartOrPauseRecord();
    void on_MiniWidgetScreenShot();
    void on_openFloatingWidget();
    // The hide button: minimised where the desktop gives it back (a task
    // bar, a system tray); elsewhere folded to its tab at the nearer side
    // edge at once, where the pointer opens it again.
    void on_hideBar();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;
    // Only a close the user asked for (the window manager's close request)
    // asks the main window to quit; any other close leaves a recording's bar
    // shown and otherwise only hands over to the main window.
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildForm();
    // Steps after the teacher list is known (empty for other users).
    void GoOnWithPress(bool hasAudioDevices, bool noMicContinue, const std::vector<TeacherInfo>& teachers);
    void Collapse(int side);
    void Expand(bool fade);
    void FadeIn();
    void SetPlayLook();
    void SetPauseLook();
    int ScreenWidth() const;

    QWidget* m_pBody = nullptr;
    QLabel* m_pLogo = nullptr;
    QPushButton* m_pStartOrPause = nullptr;
    QPushButton* m_pEnd = nullptr;
    QLabel* m_pTime = nullptr;
    QPushButton* m_pMicro = nullptr;
    DynamicShowMicLabel* m_pMicroLabel = nullptr;
    QPushButton* m_pWhiteBoard = nullptr;
    QPushButton* m_pGraffiti = nullptr;
    QPushButton* m_pScreenShot = nullptr;
    QPushButton* m_pSetMin = nullptr;
    QPushButton* m_pOpenMain = nullptr;
    QLabel* m_pBlink = nullptr;
    QLabel* m_pQuality = nullptr;

    QPointer<RECMainWindow> m_owner;
    QPoint m_dragOffset;
    AutoTimer* m_pRecordClock = nullptr;
    bool m_bClockRunning = false;
    int m_iElapsedMs = 0;
    QTimer* m_pEdgeTimer = nullptr;
    int m_iDockSide = -1;
    bool m_bSkipNextLeave = false;
    QRect m_availableRect;
    bool m_bCollapsed = false;
    QPointer<QVariantAnimation> m_pLeave;
    QString m_microPicture;
    bool m_bStartCheckPending = false;
    // A window manager's close request came; its close event is the user's.
    bool m_bUserClose = false;
    int m_iTeacherWaitLimitMs = 15000;
};

// The bar, null before it is made and after it was released.
MiniRecordWidget* GetMiniRecordWidget();
