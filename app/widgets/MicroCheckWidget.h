#pragma once

#include <QWidget>

#include <atomic>

class IRecordPort;
class MyProgressWidget;
class QLabel;
class QRadioButton;

// The drop-down panel under the main window's sound button: what is recorded
// as sound (0 microphone, 1 system sound, 2 both), whether a microphone is
// connected, and one or two level meters. One per process, a tool window
// owned by the main window. GUI thread, except getRecordModel.
class MicroCheckWidget : public QWidget {
    Q_OBJECT
public:
    explicit MicroCheckWidget(QWidget* parent, IRecordPort* record = nullptr);
    ~MicroCheckWidget() override;

    // Any thread, no lock: the recording manager reads it for every block.
    int getRecordModel() const { return m_iRecordModel.load(std::memory_order_relaxed); }
    // Clicks the radio button of mode 0, 1 or 2; other values change nothing.
    void setRecordModel(int mode);
    void setMicroState(bool microPresent);
    bool microPresent() const { return m_bMicPresent; }
    // Levels of the recording manager (0..11) to the meters of the mode.
    void setVolumeLevel(int micLevel, int systemLevel);
    void updateModelLayout();
    // The second meter in mode 2 only.
    void updateLevelBars();

    MyProgressWidget* firstMeter() const { return m_pFirstMeter; }
    MyProgressWidget* secondMeter() const { return m_pSecondMeter; }

private slots:
    void on_RecordModelChangeMicro(bool isChecked);
    void on_RecordModelChangeSystem(bool isChecked);
    void on_RecordModelChangeBoth(bool isChecked);

private:
    void BuildForm();
    void OnModeChosen(int mode, bool isChecked);
    // The first row's picture and text for the mode and microphone state.
    void ShowFirstRowState();

    QWidget* m_pBody = nullptr;
    QRadioButton* m_pMicroRadio = nullptr;
    QRadioButton* m_pSystemRadio = nullptr;
    QRadioButton* m_pBothRadio = nullptr;
    QLabel* m_pStateIcon = nullptr;
    QLabel* m_pStateText = nullptr;
    MyProgressWidget* m_pFirstMeter = nullptr;
    MyProgressWidget* m_pSecondMeter = nullptr;
    IRecordPort* m_record = nullptr;
    std::atomic<int> m_iRecordModel{0};
    bool m_bMicPresent = false;
};

// The process-wide panel; null before the main window's set-up made it and
// after it was released.
MicroCheckWidget* GetMicroCheckWidget();
