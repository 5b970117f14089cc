#pragma once

// The two small tips of the network-camera tab: the confirmation before a
// camera is deleted and the notice that at most four network cameras are
// open at once. Each is made once by the camera panel, as its child, and run
// modally centred over it. Dragged anywhere; Escape leaves them open.
// GUI thread.

#include "app/widgets/FramelessDialog.h"

class QLabel;
class QPushButton;
class QWidget;

class IPCameraDeleteTipDialog : public FramelessDialog {
    Q_OBJECT
public:
    explicit IPCameraDeleteTipDialog(QWidget* parent);

    QWidget* widget = nullptr;
    QLabel* label = nullptr;
    QLabel* label_2 = nullptr;
    QPushButton* EnsureButton = nullptr;
    QPushButton* CancelButton = nullptr;

private slots:
    // The panel deletes the camera whose menu was opened; the tip closes.
    void on_Ensure();
    void on_Cancel();
};

class IPCameraLimitTipDialog : public FramelessDialog {
    Q_OBJECT
public:
    explicit IPCameraLimitTipDialog(QWidget* parent);

    QWidget* widget = nullptr;
    QLabel* label_4 = nullptr;
    QLabel* label_5 = nullptr;
    QLabel* label_6 = nullptr;
    QPushButton* EnsureButton = nullptr;

private slots:
    void on_Ensure();
};
