#pragma once

// The two drawing layers over the recording area: the whiteboard pages and
// the doodle canvas. Top-level windows without parent, owned by the
// recording-area frame. GUI thread.

#include <QWidget>

#include "app/whiteboard/DoodleWidget.h"

class WhiteBlackBoardWidget : public QWidget {
    Q_OBJECT
public:
    WhiteBlackBoardWidget();
    ~WhiteBlackBoardWidget() override;
    void ShowToolBar();
    void HideToolBar();
    void MoveToolBar();
    void CloseToolBar();
    void SetActive(int active) { m_iActive = active; }
    int IsActive() const { return m_iActive; }
    // Drops every page but the first and clears it.
    void ResetPages();
    // Eraser step: the current page's selected shapes are removed through
    // one undoable command.
    virtual void EraseSelected();

private:
    int m_iActive = 0;
};

// The process-wide instance, null while there is none.
WhiteBlackBoardWidget* GetWhiteBlackBoardWidget();
