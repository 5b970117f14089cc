#pragma once

// The small notices of a clip export, on the shared notice panel (dark panel
// inside a 10-pixel shadow margin, icon, title and message), dragged by a
// press anywhere:
//   QuitClipDialog   "视频正在导出，确定退出吗？" while the export is held;
//   FinishClipDialog "视频剪辑成功！", whose "确定" lists the new file and
//                    closes the clip editor;
//   ClipTipDialog    a source or an export refused or failed, with its
//                    reason ("视频总时长小于10s，不可导出" unless told otherwise).
// The first two reach the progress dialog through GetProgressDialog. GUI
// thread.

#include <QString>

#include "app/clip/Mp4FileParser.h"
#include "app/widgets/FramelessDialog.h"

class IClipPort;
class IMaskPort;
class QLabel;
class QPushButton;

// The reason shown for a source the clip worker refuses (PrepareMp4File), and
// for an export that ends in an OnClipStop failure result.
QString ClipRefusalText(ClipRefusal why);
QString ClipFailureText(int result);

// Centres dialog over window's frame geometry (integer halves), keeping its
// size.
void CentreOverFrame(QWidget* dialog, const QWidget* window);

class QuitClipDialog : public FramelessDialog {
    Q_OBJECT
public:
    explicit QuitClipDialog(QWidget* parent);
    QPushButton* ensureButton() const { return m_ensure; }
    QPushButton* cancelButton() const { return m_cancel; }

protected slots:
    void on_EnsureQuit();
    void on_cancelQuit();

private:
    QPushButton* m_ensure = nullptr;
    QPushButton* m_cancel = nullptr;
};

class FinishClipDialog : public FramelessDialog {
    Q_OBJECT
public:
    explicit FinishClipDialog(QWidget* parent, IMaskPort* mask = nullptr, IClipPort* clip = nullptr);
    QPushButton* ensureButton() const { return m_ensure; }

protected slots:
    void on_Ensure();

private:
    QPushButton* m_ensure = nullptr;
    IMaskPort* m_mask = nullptr;
    IClipPort* m_clip = nullptr;
};

class ClipTipDialog : public FramelessDialog {
    Q_OBJECT
public:
    static const char* const kShortText;  // "视频总时长小于10s，不可导出"

    explicit ClipTipDialog(QWidget* parent);
    // The message shown from now on; the label widens to hold it.
    void SetTipText(const QString& text);
    QString tipText() const;
    QPushButton* ensureButton() const { return m_ensure; }

protected slots:
    void on_Ensure();

private:
    QLabel* m_message = nullptr;
    QPushButton* m_ensure = nullptr;
};
