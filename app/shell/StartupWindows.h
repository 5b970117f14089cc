#pragma once

// The window-opening step of start-up: the application object, the first
// windows, the receivers of forwarded command lines and the event loop. GUI
// thread (the process's first thread).

#include <string>

// Marks the process as not DPI-aware where the system offers that. This
// platform has no such per-process switch: nothing to do.
void DisableDpiAwareness();

// The consent decision when no session is known: true when the consent dialog
// comes first. Tested in this order: the request succeeded, the code is
// "10000", the server's privacy or else user version differs from the stored
// one, neither server version is empty.
bool NeedConsentDialog(bool requestOk, const std::string& code, const std::string& storedPrivacy,
                       const std::string& storedUser, const std::string& serverPrivacy,
                       const std::string& serverUser);

// Creates the application object (argc and argv must outlive it), opens the
// first window for the session in the session holder and runs the event
// loop; gives the loop's result. Every window titled "星帆录制工具" takes
// forwarded command lines through the instance server.
int OpenMainWindow(int& argc, char** argv);
