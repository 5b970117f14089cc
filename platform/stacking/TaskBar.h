#pragma once

// Whether the desktop gives a minimised window back to the user: on X11 a
// window manager runs and there is a task bar (a dock window such as a
// panel) or a system tray (where the program's icon restores its windows).
// Without either, a minimised window is out of reach until the program
// shows it again. True off X11. GUI thread.

namespace plat {

bool MinimisedWindowsReachable();

}  // namespace plat
