#pragma once

#include <QWidget>

class DynamicShowMicLabel;
class QLabel;

// The form "ProcessWidget": a white 210 x 130 body with a spinner and the text.
class Ui_ProcessWidget {
public:
    QWidget* widget = nullptr;
    QLabel* label_2 = nullptr;
    DynamicShowMicLabel* labelLoad = nullptr;

    void setupUi(QWidget* panel);
    void retranslateUi(QWidget* panel);
};

// "视频处理中": the application-modal busy panel shown while a finished
// recording is optimised. GUI thread.
class VideoProcessingWidget : public QWidget {
    Q_OBJECT
public:
    explicit VideoProcessingWidget(QWidget* parent);
    ~VideoProcessingWidget() override;

    void StartAnimation();
    void StopAnimation();
    Ui_ProcessWidget* form() const { return ui; }

private:
    QWidget* m_pParent;
    Ui_ProcessWidget* ui;
};
