#pragma once

// The grey mask over the main window while one of its panels or dialogs is
// open: what those windows ask of the main window. A window made without one
// (null) skips these requests, as it does when no main window exists. GUI
// thread.

class IMaskPort {
public:
    virtual void ShowMaskWidget() = 0;
    virtual void HideMaskWidget() = 0;

protected:
    ~IMaskPort() = default;
};
