#pragma once

// Qt keeps an activation asked for a window that is not mapped yet (a modal
// window asks for one as it shows) and carries it out when the window's
// MapNotify comes, even when the window was hidden in between. A window
// manager maps a window it was asked to map before it reads the withdrawal
// that followed, so a window shown and hidden at once (a busy panel over a
// short step) is mapped for a moment after its hide: Qt then takes it for
// mapped and gives it the keyboard while the window manager unmaps it again,
// and the server answers BadMatch. Such a notice says nothing that still
// holds: it is taken out of the application's events.

namespace plat {

// Takes the MapNotify of a window that Qt holds hidden out of the
// application's events from now on; once per application, a no-op outside
// X11.
void IgnoreMapsOfHiddenWindows();

}  // namespace plat
