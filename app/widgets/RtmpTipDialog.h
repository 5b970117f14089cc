#pragma once

#include "app/widgets/FramelessDialog.h"

class QLabel;
class QPushButton;

// The question asked before the live stream is started or stopped; "确定"
// answers with openRtmp() or closeRtmp(), "取消" closes it without an answer.
// Dragged by a left-button press anywhere; Escape is ignored. GUI thread.
class RtmpTipDialog : public FramelessDialog {
    Q_OBJECT
public:
    explicit RtmpTipDialog(QWidget* parent);

    // true: "确认开启流媒体吗？", false: "确认关闭流媒体吗？".
    void setOpenMode(bool open);
    bool openMode() const { return m_bOpenMode; }

signals:
    void openRtmp();
    void closeRtmp();

private slots:
    void on_Ensure();
    void on_Cancel();

private:
    QLabel* m_pQuestion = nullptr;
    bool m_bOpenMode = false;
};
