#pragma once

// The small windows around the watermark schemes: the move tip shown under
// the first watermark of the recording area, and the two confirmations of the
// watermark dialogs. GUI thread.

#include <QLabel>
#include <QWidget>

#include "app/settings/MarkBoard.h"
#include "app/settings/MarkSchemes.h"
#include "app/widgets/ShadowLabel.h"
#include "app/widgets/FramelessDialog.h"

class MarkReplyWait;
class QPushButton;

// "可以任意拖动水印位置哦" with a got-it button; the recording-area frame
// (board) places and shows it, and the button turns its tip off.
class WaterMarkTipWidget : public QWidget {
    Q_OBJECT
public:
    explicit WaterMarkTipWidget(QWidget* parent = nullptr, IMarkBoard* board = nullptr);

    ShadowLabel* label = nullptr;
    QPushButton* pushButton = nullptr;

private slots:
    void on_knowMove();

private:
    MarkBoardRef m_board;
};

// The frame the two confirmations share: a title, a message, "确定" and
// "取消". Dragged anywhere outside its buttons; Escape leaves it open.
class MarkConfirmDialog : public FramelessDialog {
    Q_OBJECT
public:
    // 0: the owner is a text watermark dialog, 1: an image one.
    void SetTipKind(int kind) { m_kind = kind; }
    int tipKind() const { return m_kind; }

    QWidget* widget = nullptr;
    QLabel* label_4 = nullptr;
    QLabel* label_5 = nullptr;
    QLabel* label_6 = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* EnsureButton = nullptr;

public slots:
    virtual void on_Ensure() = 0;

protected:
    MarkConfirmDialog(QWidget* parent, const char* formName, const QString& title, const QString& message);

    int m_kind = 0;
};

// Asks before an add dialog is left; confirming closes the add dialog.
class CancelTipDialog : public MarkConfirmDialog {
    Q_OBJECT
public:
    explicit CancelTipDialog(QWidget* parent);

public slots:
    void on_Ensure() override;
};

// Asks before the edited scheme is deleted; confirming deletes it and, once
// the platform answered, closes the edit dialog. Until then the confirmation
// stays up and takes no input.
class DeleteMarkDialog : public MarkConfirmDialog {
    Q_OBJECT
public:
    explicit DeleteMarkDialog(QWidget* parent);
    void SetMarkIndex(int index) { m_markIndex = index; }
    int markIndex() const { return m_markIndex; }
    // Deletes the scheme at index through the settings dialog and, on the
    // answer, redraws its cards (unchanged after a refusal), then runs
    // finished. Nothing without a settings dialog.
    void DeleteMark(int index, IMarkSchemes::MarkEditFinished finished = {});
    bool IsDeleting() const;

public slots:
    void on_Ensure() override;

private:
    int m_markIndex = -1;
    MarkReplyWait* m_deleteWait = nullptr;
};
