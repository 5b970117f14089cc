#pragma once

// Small notices on the shared confirm form: the base of such notices.
// Frameless translucent dialogs over the main window; GUI thread.

#include "app/widgets/FramelessDialog.h"
#include "app/widgets/Ui_DeleteTipWidget.h"

// Base of the notices built on the shared confirm form: dragged by a
// left-button press anywhere, "取消" closes it.
class LmConfirmNotice : public FramelessDialog {
    Q_OBJECT
public:
    explicit LmConfirmNotice(QWidget* parent);
    ~LmConfirmNotice() override;

protected:
    Ui_DeleteTipWidget* ui;
};
