#pragma once

// The quick clip dialog of the clip editor: the start and the end of one
// range typed as hh:mm:ss into twelve one-digit fields, which typing, Left,
// Right and Backspace walk through like one time mask. A range within the
// video and at least 10 seconds long goes to ClipDialog::StartQuickClip; any
// other is refused inside the dialog ("开始时间错误", "结束时间错误",
// "结束时间不能小于开始时间", "视频时间不能小于10秒"). Frameless and
// window-modal over the editor, which creates it once; dragged by its title
// bar; Escape is ignored. GUI thread.

#include <QDialog>
#include <QPoint>
#include <QString>

#include <array>

#include "app/widgets/FramelessDialog.h"

class MyTimeEdit;
class QLabel;
class QPushButton;

class VedioClipDialog : public FramelessDialog {
    Q_OBJECT
public:
    static constexpr int kFields = 12;
    static constexpr int titleMargin = 50;

    explicit VedioClipDialog(QWidget* parent);

    // Before every showing: the video's length, focus in the first field,
    // no messages, twelve empty fields.
    void ResetDialog(int durationMs);
    // As the close button.
    void CloseDialog();

    // Fields 0..11: start hh:mm:ss then end hh:mm:ss, one digit each.
    MyTimeEdit* field(int index) const { return m_fields[size_t(index)]; }
    int durationSeconds() const { return durationSec; }
    QLabel* errorIcon() const { return m_errLabel; }
    QLabel* errorText() const { return m_errTextLabel; }
    QLabel* tipIcon() const { return m_tipLabel; }
    QLabel* tipText() const { return m_tipTextLabel; }
    QWidget* body() const { return m_mainWidget; }
    QWidget* titleBar() const { return m_titleWidget; }
    QPushButton* saveButton() const { return m_saveButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* closeButton() const { return m_closeButton; }
    // The style sheets of a field.
    static QString NormalStyle();
    static QString ErrorStyle();

protected:
    void showEvent(QShowEvent* event) override;

protected slots:
    void on_closeDialog();
    void on_clipVedio();
    void on_hideError();

private:
    void BuildForm();
    // The walk through the fields (index 0..11).
    void OnEdited(int index, const QString& text);
    void OnArrow(int index, bool moveLeft);
    void OnBackspace(int index);
    // Whole seconds of fields first..first+5; an empty field counts 0.
    int SecondsOf(int first) const;
    void ShowStartError();
    void ShowEndError();
    void ShowTimeTip(int start, int end);
    void HideErrors();
    void ClearTimes();
    void SetRowStyle(int first, const QString& style);

    QWidget* m_centralWidget = nullptr;
    QWidget* m_titleWidget = nullptr;
    QPushButton* m_closeButton = nullptr;
    QWidget* m_mainWidget = nullptr;
    std::array<MyTimeEdit*, kFields> m_fields{};
    QLabel* m_errLabel = nullptr;
    QLabel* m_errTextLabel = nullptr;
    QLabel* m_tipLabel = nullptr;
    QLabel* m_tipTextLabel = nullptr;
    QLabel* m_bottomLine = nullptr;
    QLabel* m_bottomLine2 = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    int durationSec = 0;
};
