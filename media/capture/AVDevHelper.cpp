/*
 * Keeps one hidden message window that serves two flows: device-change records, which are
 * forwarded to the host's window, and graph events, which can stop a capture path. SetNotifyWindow
 * has to run before RegisterGraphEvents, because registration hands the hidden window's handle to
 * the event source. Messages arrive in WndProc, which passes them on to OnDeviceChange or
 * DrainEvents. The graph table is shared by registration and draining, so both hold m_lock.
 */
#include "media/capture/AVDevHelper.h"

#include "AVDevPnP.h"
#include "media/capture/CaptureGraph.h"
#include "media/capture/VidevLog.h"
#include "platform/guid/Guid.h"

namespace {
// The system's code for a window handle that names no window.
constexpr int kErrorInvalidWindowHandle = 1400;
}  // namespace

CAVDevHelper& CAVDevHelper::Instance() {
    // The runtime's notifier must outlive this object, whose destructor
    // withdraws from it: touching it first makes it be destroyed last.
    static const bool notifierFirst = (Sys_UnRegAVDevPnP(0), true);
    (void)notifierFirst;
    static CAVDevHelper helper;
    return helper;
}

CAVDevHelper::~CAVDevHelper() {
    if (m_hwnd) {
        // Withdraws from device notices before the window goes, so that no record is sent to a
        // destroyed handle.
        Sys_UnRegAVDevPnP(m_hwnd);
        plat::DestroyMsgWindow(m_hwnd);
        m_hwnd = 0;
    }
    for (auto& entry : m_graphs) {
        delete entry.second;
    }
}

void CAVDevHelper::SetNotifyWindow(plat::WindowHandle window) {
    m_client = window;
    // A hidden window that no longer exists is replaced. Passing this as user data is what lets
    // the static WndProc reach the object.
    if (!m_hwnd || !plat::IsWindow(m_hwnd)) {
        m_hwnd = plat::CreateMsgWindow(plat::NewGuidBraced(), plat::NewGuidBraced(), &CAVDevHelper::WndProc, this);
    }
    if (m_hwnd) {
        Sys_RegAVDevPnP(m_hwnd, kDeviceChangeMessage);
    }
}

HRESULT CAVDevHelper::RegisterGraphEvents(IMediaEventEx* event, IMediaControl* control, bool on) {
    if (!event || !control) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    if (on) {
        event->SetNotifyWindow(m_hwnd, kGraphEventMessage, reinterpret_cast<intptr_t>(event));
        // The entry holds bare pointers without a reference, so a path must be registered off
        // before its interfaces go away. Registering the same event twice keeps the first control.
        if (m_graphs.find(event) == m_graphs.end()) {
            m_graphs[event] = new Entry{event, control};
        }
    } else {
        event->SetNotifyWindow(0, kGraphEventMessage, reinterpret_cast<intptr_t>(event));
        auto it = m_graphs.find(event);
        if (it != m_graphs.end()) {
            delete it->second;
            m_graphs.erase(it);
        }
    }
    return 1;
}

int CAVDevHelper::OnDeviceChange(plat::WParam, AVDevInfo* info) {
    if (!info) {
        VIDEV_ASSERT_FAILED("AVDevHelper", "pDevInfo");
        return 0;
    }
    if (info->kind == kAVDevKindCapture) {
        static const uint32_t kVideoInstalled = plat::RegisterWindowMessage("VideoInstalled2003");
        const int added = info->added ? 1 : 0;
        if (m_client && plat::IsWindow(m_client)) {
            bool posted = plat::PostMessage(m_client, kVideoInstalled, 2, added);
            VidevLogInfo("videv - CAVDevHelper::OnDeviceChange() dev_name=%s bDeviceAdded=%d PostMessage bret=%d",
                         info->name.c_str(), added, posted ? 1 : 0);
        } else {
            VidevLogError("videv - CAVDevHelper::OnDeviceChange() PostMessage failed. bDeviceAdded=%d err=%d", added,
                          kErrorInvalidWindowHandle);
        }
    }
    // The record was handed over with the message, so it is freed here whatever its kind;
    // returning 1 keeps WndProc from calling the default handler.
    delete info;
    return 1;
}

void CAVDevHelper::DrainEvents(IMediaEventEx* event) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_graphs.find(event);
    // A message posted before its path was unregistered can still arrive; the pointer is then
    // missing from the table and is not dereferenced.
    if (it == m_graphs.end()) {
        return;
    }
    long code = 0;
    intptr_t p1 = 0, p2 = 0;
    while (event->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        event->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE || code == EC_USERABORT || code == EC_ERRORABORT) {
            it->second->control->Stop();
        }
    }
}

plat::LResult CAVDevHelper::WndProc(plat::WindowHandle wnd, uint32_t message, plat::WParam wParam,
                                    plat::LParam lParam, void* userData) {
    CAVDevHelper* self = static_cast<CAVDevHelper*>(userData);
    if (message == kDeviceChangeMessage) {
        if (self->OnDeviceChange(wParam, reinterpret_cast<AVDevInfo*>(lParam)) == 1) {
            return 0;
        }
    } else if (message == kGraphEventMessage) {
        self->DrainEvents(reinterpret_cast<IMediaEventEx*>(lParam));
        return 0;
    }
    return plat::DefWindowProc(wnd, message, wParam, lParam);
}
