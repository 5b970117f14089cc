#pragma once

// The tool bar of the whiteboard pages: the doodle tool bar's tools, popups
// and pen, without an exit button; a label that turns the current page into
// a black or a white board, and undo and redo buttons that follow the page
// shown. Created by the whiteboard as its child, a window of its own.
// GUI thread.

#include "app/whiteboard/DrawToolBar.h"

class IRecordPort;
class QFrame;
class QLabel;
class QRadioButton;
class WhiteBlackBoardWidget;

class PaintToolBarWidget : public DrawToolBar {
    Q_OBJECT
public:
    explicit PaintToolBarWidget(QWidget* parent, IRecordPort* record = nullptr);
    ~PaintToolBarWidget() override;

    void SetBoardWidget(WhiteBlackBoardWidget* board) { m_board = board; }
    // After a page switch: new undo and redo actions from the current page's
    // stack, their icons from its state.
    void RebindUndoRedo();
    // The label offers the other colour: "黑板" on a white page, "白板" on a
    // black one.
    void SetBoardLabel(bool pageIsWhite);
    void ToggleBoardColor();

    QLabel* BoardLabel() const { return m_boardLabel; }
    QWidget* Panel() const { return m_panel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    void HostItemChanged() override;
    void HostApplyPen() override;
    void HostEraseSelected() override;
    void HostClearScene() override;
    DrawScene* HostScene() const override;

private:
    void SetupForm();

    WhiteBlackBoardWidget* m_board = nullptr;
    QWidget* m_panel = nullptr;
    QLabel* m_boardLabel = nullptr;
    Buttons m_form;
};
