#pragma once

// The progress of a clip export: a bar and a percentage under a title bar
// whose close button offers to give the export up. Window-modal over the clip
// editor and on top; dragged by its title bar; Escape is swallowed. It follows
// the editor's progress(int) and finishClip(), and asks the editor to hold,
// go on or stop through pauseClip(bool) and stopClip(). The clip editor makes
// the one instance (after storing its own), reached through
// GetProgressDialog. GUI thread.

#include "app/widgets/FramelessDialog.h"

class FinishClipDialog;
class IClipPort;
class IMaskPort;
class QLabel;
class QProgressBar;
class QPushButton;
class QuitClipDialog;

class ProgressDialog : public FramelessDialog {
    Q_OBJECT
public:
    explicit ProgressDialog(QWidget* parent, IMaskPort* mask = nullptr, IClipPort* clip = nullptr);
    ~ProgressDialog() override;

    // The quit dialog's three requests, one emission each.
    void EmitStopClip() { emit stopClip(); }
    void EmitPauseClip(bool pause) { emit pauseClip(pause); }

    QuitClipDialog* quitDialog() const { return m_quitDialog; }
    FinishClipDialog* finishDialog() const { return m_finishDialog; }
    QProgressBar* progressBar() const { return m_bar; }
    QLabel* progressLabel() const { return m_label; }
    QPushButton* closeButton() const { return m_close; }
    QWidget* titleWidget() const { return m_title; }

signals:
    void pauseClip(bool bPause);
    void stopClip();

public slots:
    void on_closeDialog();
    void on_progress(int value);
    void on_finishClip();

private:
    QWidget* m_title = nullptr;
    QPushButton* m_close = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_label = nullptr;
    QuitClipDialog* m_quitDialog = nullptr;
    FinishClipDialog* m_finishDialog = nullptr;
};

// The progress dialog its constructor stored; null before one exists and
// after it was destroyed.
ProgressDialog* GetProgressDialog();
