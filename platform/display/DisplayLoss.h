#pragma once

// The loss of the X display the program draws on. When the display server
// goes (a logout, a crash of the server), the toolkit reports its broken
// connection with a warning and then ends the process through exit(), which
// runs the static destructors while the windows still exist. The watch runs a
// handler in between, on the GUI thread, once: the last moment the program
// has before that exit. Every window is still alive then but its display is
// not, so the handler must not touch one; it ends the process itself.

namespace plat {

using DisplayLostHandler = void (*)();

// Installs the watch (a message handler of the toolkit that passes every
// message on as before) for the application object that exists. GUI thread;
// a second call replaces the handler.
void WatchDisplayLoss(DisplayLostHandler handler);

}  // namespace plat
