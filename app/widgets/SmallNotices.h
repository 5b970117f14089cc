#pragma once

// Small notices on the shared confirm form: the base of such notices and the
// hot-key conflict tip. Frameless translucent dialogs over the main window;
// GUI thread.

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

// Hot keys taken by another program: "前往设置" opens the hot-key settings of
// the main window, "关闭" closes the tip.
class HotkeyResetDialog : public LmConfirmNotice {
    Q_OBJECT
public:
    explicit HotkeyResetDialog(QWidget* parent);
    void setTipText(const QString& text);
    QString tipText() const;

private slots:
    void on_GoSettings();
};
