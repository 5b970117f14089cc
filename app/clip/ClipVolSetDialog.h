#pragma once

#include "app/widgets/FramelessDialog.h"

class QLabel;
class QPushButton;
class QSlider;

// The clip editor's volume dialog: a slider from 0 to 300 per cent for the
// export's volume, which is also heard in the preview at once after "确定".
class ClipVolSetDialog : public FramelessDialog {
    Q_OBJECT
public:
    explicit ClipVolSetDialog(QWidget* parent = nullptr);
    void setVolume(int percent);

    QSlider* slider() const { return horizontalSlider; }
    QLabel* valueLabel() const { return volLabel; }
    QPushButton* ensureButton() const { return EnsureButton; }
    QPushButton* cancelButton() const { return CancelButton; }

protected slots:
    void on_Ensure();
    void on_Cancel();
    void on_volumeChanged(int vol);

private:
    QWidget* widget;
    QLabel* volLabel;
    QSlider* horizontalSlider;
    QLabel* tipLabel;
    QPushButton* EnsureButton;
    QPushButton* CancelButton;
};
