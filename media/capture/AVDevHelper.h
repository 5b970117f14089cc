#pragma once

// The library's hidden window: it receives the runtime's device-change
// records and tells the host's notify window ("VideoInstalled2003") that a
// video capture device came or went, and it receives the event notices of
// the capture paths and stops a path that completed or aborted (a device
// unplugged while streaming). Its messages are handled on the thread that
// made it, which must run a message loop (the host's GUI thread).

#include <cstdint>
#include <map>
#include <mutex>

#include "media/capture/DsTypes.h"
#include "platform/msgwin/MsgWindow.h"

class IMediaControl;
class IMediaEventEx;
struct AVDevInfo;

class CAVDevHelper {
public:
    static constexpr uint32_t kDeviceChangeMessage = plat::WM_USER + 100;
    static constexpr uint32_t kGraphEventMessage = plat::WM_APP + 1;

    static CAVDevHelper& Instance();
    virtual ~CAVDevHelper();

    // Stores the host's window; makes the hidden window on first use (on the
    // calling thread) and registers it for device changes.
    void SetNotifyWindow(plat::WindowHandle window);
    // On: the path's events are posted to the hidden window; off: no more.
    // E_POINTER when either interface is missing, else 1.
    HRESULT RegisterGraphEvents(IMediaEventEx* event, IMediaControl* control, bool on);
    // Takes ownership of info. 0 for a null record, else 1.
    int OnDeviceChange(plat::WParam wParam, AVDevInfo* info);

    plat::WindowHandle HiddenWindow() const { return m_hwnd; }

private:
    CAVDevHelper() = default;
    static plat::LResult WndProc(plat::WindowHandle wnd, uint32_t message, plat::WParam wParam,
                                 plat::LParam lParam, void* userData);
    void DrainEvents(IMediaEventEx* event);

    struct Entry {
        IMediaEventEx* event;
        IMediaControl* control;
    };
    plat::WindowHandle m_hwnd = 0;
    plat::WindowHandle m_client = 0;
    std::mutex m_lock;  // the graph table: registration on the host thread, drains on the window's
    std::map<IMediaEventEx*, Entry*> m_graphs;
};
