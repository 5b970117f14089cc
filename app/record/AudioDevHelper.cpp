#include "app/record/AudioDevHelper.h"

#include <string>

#include "app/core/Log.h"
#include "platform/guid/Guid.h"
#include "platform/msgwin/qt/MsgQtBridge.h"
#include "runtime/include/AVDevPnP.h"

namespace {

CAudioDevHelper* g_pAudioDevHelper = nullptr;

}  // namespace

CAudioDevHelper* CAudioDevHelper::Instance() {
    static CAudioDevHelper instance;
    return &instance;
}

CAudioDevHelper::CAudioDevHelper() {
    g_pAudioDevHelper = this;
    // On a thread of a Qt event loop (the GUI thread) nothing else serves the
    // thread's message queue: the notices, and the notifier's own window made
    // on this thread below, are dispatched from that loop.
    plat::InstallQtMsgBridge();
    // Fresh names, so two processes never share a window class or title.
    const std::string title = plat::NewGuidBraced();
    const std::string className = plat::NewGuidBraced();
    if (!title.empty() && !className.empty()) {
        m_hWnd = plat::CreateMsgWindow(className, title, &CAudioDevHelper::WindowProc, this);
    }
    Sys_RegAVDevPnP(m_hWnd, kNoticeMessage);
}

CAudioDevHelper::~CAudioDevHelper() {
    if (m_hWnd) {
        Sys_UnRegAVDevPnP(m_hWnd);
        plat::DestroyMsgWindow(m_hWnd);
        m_hWnd = 0;
    }
    if (g_pAudioDevHelper == this) {
        g_pAudioDevHelper = nullptr;
    }
}

plat::LResult CAudioDevHelper::WindowProc(plat::WindowHandle wnd, uint32_t message,
                                          plat::WParam wParam, plat::LParam lParam, void*) {
    if (message == kNoticeMessage && g_pAudioDevHelper &&
        g_pAudioDevHelper->OnDeviceChange(wParam, lParam)) {
        return 0;
    }
    return plat::DefWindowProc(wnd, message, wParam, lParam);
}

int CAudioDevHelper::OnDeviceChange(plat::WParam, plat::LParam lParam) {
    if (!lParam) {
        LogError("Assert failed: file=%s line=%d expr=%s", "AudioDevHelper", __LINE__, "pDevInfo");
        return 0;
    }
    // The record is ours from the post on.
    auto* pDevInfo = reinterpret_cast<AVDevInfo*>(lParam);
    const bool bAdded = pDevInfo->added != 0;
    if (m_pSink) {
        m_pSink->OnAVDeviceChanged(bAdded);
    }
    delete pDevInfo;
    return 1;
}
