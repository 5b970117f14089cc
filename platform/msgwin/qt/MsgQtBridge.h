#pragma once

// Qt bridge of the message windows: a thread that runs a Qt event loop (the
// GUI thread) gets the messages posted and sent to its windows dispatched
// from that loop, as a thread with a GetMessage loop would.

namespace plat {

// Serves the calling thread's message queue from its Qt event loop from now
// on; messages already queued are dispatched at the next turn of the loop.
// Needs a QCoreApplication; false without one. A second call on the same
// thread does nothing and gives true.
bool InstallQtMsgBridge();

// True when the calling thread's queue is served by the bridge.
bool HasQtMsgBridge();

}  // namespace plat
