#pragma once

// Audio device-change notices: a process-wide hidden message window that
// receives the device notifier's notices (message WM_USER + 100) and turns
// each into one OnAVDeviceChanged call on its sink, the recording manager.
//
// Threads: the window belongs to the thread that first calls Instance; the
// notices and the sink call run in that thread's message loop (its Qt event
// loop, through the message windows' Qt bridge, when the thread has one).

#include "platform/msgwin/MsgWindow.h"

class CAudioDevHelperSink {
public:
    virtual int OnAVDeviceChanged(bool bAdded) = 0;
    virtual ~CAudioDevHelperSink() = default;
};

class CAudioDevHelper {
public:
    static constexpr uint32_t kNoticeMessage = plat::WM_USER + 100;

    // The one instance, built on first use (that thread owns the window).
    static CAudioDevHelper* Instance();

    // Not owned; null clears it. Owner's thread.
    void SetSink(CAudioDevHelperSink* pSink) { m_pSink = pSink; }

    // The hidden window (0 when it could not be made).
    plat::WindowHandle GetWindow() const { return m_hWnd; }

    virtual ~CAudioDevHelper();
    CAudioDevHelper(const CAudioDevHelper&) = delete;
    CAudioDevHelper& operator=(const CAudioDevHelper&) = delete;

private:
    CAudioDevHelper();

    static plat::LResult WindowProc(plat::WindowHandle wnd, uint32_t message, plat::WParam wParam,
                                    plat::LParam lParam, void* userData);
    // Non-zero when the notice was consumed.
    int OnDeviceChange(plat::WParam wParam, plat::LParam lParam);

    plat::WindowHandle m_hWnd = 0;
    CAudioDevHelperSink* m_pSink = nullptr;
};
