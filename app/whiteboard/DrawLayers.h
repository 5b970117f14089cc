#pragma once

// The two drawing layers over the recording area: the whiteboard pages and
// the doodle canvas. Top-level windows without parent, owned by the
// recording-area frame. GUI thread.

#include <QWidget>

#include "app/whiteboard/WhiteBlackBoardWidget.h"

class DoodleWidget : public QWidget {
    Q_OBJECT
public:
    DoodleWidget();
    ~DoodleWidget() override;
    void ShowToolBar();
    void HideToolBar();
    void MoveToolBar();
    void CloseToolBar();
    void SetActive(int active) { m_iActive = active; }
    int IsActive() const { return m_iActive; }
    // Clears the drawing and its undo history.
    void ClearScene();
    // Eraser step: the selected shapes are removed through one undoable
    // command.
    virtual void EraseSelected();

private:
    int m_iActive = 0;
};

// The process-wide instances, null while there is none.
DoodleWidget* GetDoodleWidget();
