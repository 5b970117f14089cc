#pragma once

// The doodle layer's vertical tool bar: the shared drawing tool bar on the
// form "DoodleToolBarWidget", with an exit button that leaves the doodle
// mode, undo and redo on the layer's stack, and the doodle eraser mode
// (g_drawMode 2). A frameless tool window, child of the layer. GUI thread.

#include "app/whiteboard/DrawToolBar.h"

class DoodleWidget;
class IRecordPort;
namespace Ui {
class DoodleToolBarWidget;
}

class DoodleToolWidget : public DrawToolBar {
    Q_OBJECT
public:
    explicit DoodleToolWidget(QWidget* parent, IRecordPort* record = nullptr);
    ~DoodleToolWidget() override;

    void SetDoodleWidget(DoodleWidget* doodle) { m_pDoodle = doodle; }
    // The tool bar and its open popups above the layer, where no window
    // manager keeps these tool windows over their owner.
    void RaiseOverLayer();

    Ui::DoodleToolBarWidget* form() const { return ui; }

signals:
    // The exit button: the doodle layer is to be left.
    void exitRequested();

protected:
    void HostItemChanged() override;
    void HostApplyPen() override;
    void HostEraseSelected() override;
    void HostClearScene() override;
    DrawScene* HostScene() const override;

private:
    Ui::DoodleToolBarWidget* ui;
    DoodleWidget* m_pDoodle = nullptr;
};
