#pragma once

// Where a top-level window lies on the screen, as the X server has it, and
// Qt's own idea of it kept true.
//
// Qt takes a window's place from each configure notice of the server, and for
// a notice the server itself sent it asks where the window is at the moment
// it reads the notice. A window manager that (re)takes a window when it is
// shown puts the window into a new frame of its own first and moves that
// frame to the window's place afterwards, without a notice to the window
// (it did not move inside its frame): read in between, Qt keeps the frame's
// first place, (0, 0) with openbox, for good. The follower reads the
// server's notices of the window and of every frame around it in order, so
// it knows the place the window has once it is shown again. Qt reads the
// notices that come while the window is taken over with the place they
// give, not with the one it would ask for; and when Qt's idea differs from
// the place the window has once shown, the follower sends the window the
// configure notice the window manager left out, as the manager would (root
// coordinates), which sets Qt's geometry of the window right. Nothing is
// asked of the window manager and the window is never moved.
//
// GUI thread. Off X11 (offscreen, Wayland) nothing is followed.

#include <QRect>

class QWindow;

namespace plat {

// Follows window from now on (once; more calls do nothing), as long as its
// native window lives. The native window is made when it has none yet.
void FollowScreenPlace(QWindow* window);

// Follows every top-level window of the application that a window manager
// may take (not menus, tool tips and other windows it leaves alone) each
// time it is shown, from now on. Once the application exists.
void FollowScreenPlaces();

// Where window was last seen on the screen while shown, in its logical
// pixels; an empty rectangle while it is not shown (hidden, or being taken
// over by a window manager), when it is not followed, or off X11.
QRect ScreenPlace(const QWindow* window);

}  // namespace plat
