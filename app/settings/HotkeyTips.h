#pragma once

// The two tips of hot-key registration: HotkeyFailedDialog, run by the
// settings dialog when a saved hot key was refused, and HotkeyResetDialog,
// run by the main window after login when hot keys from the platform were
// refused. Frameless translucent dialogs dragged by a left-button press
// anywhere; Escape is swallowed. GUI thread.

#include <QString>

#include "app/widgets/FramelessDialog.h"

class ISettingsHost;
class QLabel;
class QPushButton;
class QWidget;

// "快捷键设置失败，请重新设置"; "重新设置" closes it. 430 x 136.
class HotkeyFailedDialog : public FramelessDialog {
    Q_OBJECT
public:
    explicit HotkeyFailedDialog(QWidget* parent);

    QWidget* widget = nullptr;
    QLabel* label = nullptr;
    QLabel* label_2 = nullptr;
    QPushButton* ensureButton = nullptr;
};

// "检测到你的快捷键被其他程序注册" above the refused hot keys; "前往设置"
// opens the hot-key page of the settings through host (closes it without
// one), "关闭" closes it. 430 x 158.
class HotkeyResetDialog : public FramelessDialog {
    Q_OBJECT
public:
    explicit HotkeyResetDialog(QWidget* parent, ISettingsHost* host = nullptr);
    void setTipText(const QString& text);
    QString tipText() const;

    QWidget* widget = nullptr;
    QLabel* label = nullptr;
    QLabel* label_3 = nullptr;
    QLabel* label_4 = nullptr;
    QPushButton* EnsureButton = nullptr;
    QPushButton* CancelButton = nullptr;

public slots:
    void on_ensure();

private:
    ISettingsHost* m_host = nullptr;
};
