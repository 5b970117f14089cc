#pragma once

#include <QWidget>

class IRecordPort;

// "麦克风接入错误，是否录制？": the prompt drawn inside the main window when a
// recording is started without an audio capture device. "确定" goes on
// without a microphone; "取消", or the prompt losing the keyboard focus (a
// click elsewhere), closes it. Its frame and buttons take no focus, so a
// click on them leaves the focus on the prompt. One instance, a child of the
// main window. GUI thread.
class MicroErrorWidget : public QWidget {
    Q_OBJECT
public:
    MicroErrorWidget(QWidget* parent, IRecordPort* record);
    ~MicroErrorWidget() override;

private slots:
    void on_ContinueRecord();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    IRecordPort* m_record;
};

// The single prompt, made with the given parent and port on the first call.
MicroErrorWidget* GetMicroErrorWidget(QWidget* parent, IRecordPort* record);
