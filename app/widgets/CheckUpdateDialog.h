#pragma once

#include <memory>

#include "app/widgets/FramelessDialog.h"

// "当前为最新版本的星帆录制工具": the answer to the user's own update check
// when no newer version is published; "确定" closes it, Escape does not.
// Dragged by a left-button press anywhere. GUI thread.
class CheckUpdateDialog : public FramelessDialog {
    Q_OBJECT
public:
    explicit CheckUpdateDialog(QWidget* parent);
    ~CheckUpdateDialog() override;

private:
    struct Form;
    std::unique_ptr<Form> ui;
};
