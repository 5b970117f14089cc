#pragma once

#include "app/widgets/FramelessDialog.h"

class Ui_DeleteTipWidget;

// "您没有权限在此位置保存目录，请重新选择": the video folder chosen in the
// settings is not writable. One instance per process, run with exec() for
// each error; "确定" closes it. Dragged anywhere, Escape ignored.
class ChangeDirErrorDialog : public FramelessDialog {
    Q_OBJECT
public:
    explicit ChangeDirErrorDialog(QWidget* parent);
    ~ChangeDirErrorDialog() override;

    Ui_DeleteTipWidget* form() const { return ui; }

private:
    Ui_DeleteTipWidget* ui;
};

// The process-wide instance, made with parent on the first call (later
// parents are ignored); it lives as long as that first parent.
ChangeDirErrorDialog* GetChangeDirErrorDialog(QWidget* parent);
