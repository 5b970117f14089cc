/*
 * Thin layer over the platform's GUID and message-window calls; a missing window procedure is
 * refused and a null title becomes empty.
 */
#include "runtime/src/store/MsgWindowUtil.h"

#include "platform/guid/Guid.h"

std::string NewGuidString(bool braced) {
    return braced ? plat::NewGuidBraced() : plat::NewGuidHexUpper();
}

plat::WindowHandle CreateMsgWindow(const std::string& className, plat::MsgProc proc,
                                   const char* title, void* userData) {
    if (!proc) return 0;
    return plat::CreateMsgWindow(className, title ? title : "", proc, userData);
}
