#pragma once

#include <QWidget>

#include <atomic>

class QLabel;

// The sound-source panel under the main window's bar: sound mode (0
// microphone, 1 system sound, 2 both), microphone state and level meters.
// A frameless translucent tool window with the bar's 50-pixel margin.
class MicroCheckWidget : public QWidget {
    Q_OBJECT
public:
    explicit MicroCheckWidget(QWidget* parent);
    ~MicroCheckWidget() override;

    // Any thread, no lock.
    int getRecordModel() const { return m_iRecordModel.load(std::memory_order_relaxed); }
    // Mode 0, 1 or 2; other values are ignored. GUI thread.
    void setRecordModel(int mode);
    void setVolumeLevel(int micLevel, int systemLevel);
    void setMicroState(const QString& deviceName, bool present);
    bool microPresent() const { return m_bMicPresent; }
    void updateLevelBars();

private:
    std::atomic<int> m_iRecordModel{0};
    bool m_bMicPresent = false;
    QLabel* m_pStateIcon;
    QLabel* m_pStateText;
    QWidget* m_pLevel1;
    QWidget* m_pLevel2;
};

// The process-wide panel; null before the main window's set-up made it and
// after it was released.
MicroCheckWidget* GetMicroCheckWidget();
