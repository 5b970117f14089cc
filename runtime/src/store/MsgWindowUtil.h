#pragma once

// Hidden message windows of the library's worker threads.

#include <string>

#include "platform/msgwin/MsgWindow.h"

// A fresh GUID, braced with hyphens ("{8-4-4-4-12}", upper case) or as 32
// upper-case hex digits; an empty text when none can be made.
std::string NewGuidString(bool braced);

// Creates a never-shown message window on the calling thread's queue, with
// the class name and title (empty when null) kept for look-ups. Gives the
// window, or 0.
plat::WindowHandle CreateMsgWindow(const std::string& className, plat::MsgProc proc,
                                   const char* title, void* userData = nullptr);
