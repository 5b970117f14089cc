#pragma once

// The small notices of the recording panels: about box, up-to-date notice,
// hot-key tip, streaming confirm and notice, microphone-error prompt. Each is
// a frameless translucent dialog over the main window; all run on the GUI
// thread.

#include <QWidget>

#include "app/widgets/FramelessDialog.h"
#include "app/widgets/Ui_DeleteTipWidget.h"

class QLabel;
class QTimer;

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

class AboutDialog : public FramelessDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent);
    void closeAboutDialog();
};

// "You have the latest version", one OK button.
class CheckUpdateDialog : public LmConfirmNotice {
    Q_OBJECT
public:
    explicit CheckUpdateDialog(QWidget* parent);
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

// Confirm of opening or closing the live stream.
class RtmpTipDialog : public LmConfirmNotice {
    Q_OBJECT
public:
    explicit RtmpTipDialog(QWidget* parent);
    void setOpenMode(bool open);

signals:
    void openRtmp();
    void closeRtmp();

private slots:
    void on_Ensure();

private:
    bool m_bOpen = true;
};

// The streaming notice at the desktop's bottom-right corner; hides itself
// 3000 ms after it was shown.
class RtmpStateWidget : public QWidget {
    Q_OBJECT
public:
    explicit RtmpStateWidget(QWidget* parent);
    void showMessage(const QString& text);

private:
    QLabel* m_pText;
    QTimer* m_pHideTimer;
};

// "麦克风接入错误，是否录制？": continue calls the main window's
// ContinueRecordWithoutMic.
class MicroErrorWidget : public LmConfirmNotice {
    Q_OBJECT
public:
    explicit MicroErrorWidget(QWidget* parent);
    ~MicroErrorWidget() override;

private slots:
    void on_ContinueRecord();
};

// The single microphone-error prompt, made with the given parent on first use.
MicroErrorWidget* GetMicroErrorWidget(QWidget* parent);
