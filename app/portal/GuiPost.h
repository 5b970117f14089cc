#pragma once

// Hands work from the HTTP worker thread (or any thread) to the GUI thread,
// the thread of the QCoreApplication object. Reply callbacks of NetApi run on
// the worker thread; a window that wants its reply on the GUI thread posts it
// from there, bound to itself by a weak callback, so that a window destroyed
// meanwhile is never called. Any thread.

#include <functional>
#include <utility>

#include "platform/nbase/WeakCallback.h"

// Queues task for the GUI thread's event loop, to run after the events queued
// before it. False (task dropped) when no application object exists.
bool PostToGuiThread(std::function<void()> task);

// The same with the task bound to owner: it does nothing when owner is gone
// (or has cancelled its callbacks) by the time it runs. Owner must be
// destroyed on the GUI thread.
template <typename F>
bool PostWeakToGuiThread(const nbase::SupportWeakCallback& owner, F&& task) {
    auto weak = owner.ToWeakCallback(std::forward<F>(task));
    return PostToGuiThread([weak]() { weak(); });
}
