#pragma once

// Waiting in tests without fixed sleeps: on a condition while the GUI
// thread's events are served, on deferred deletes, on the next modal window.

#include <QWidget>

#include <functional>

namespace testsupport {

// Polls pred every pollMs, serving events in between, until it holds (true)
// or timeoutMs have passed (false). Without an application only polls.
bool WaitFor(const std::function<bool()>& pred, int timeoutMs, int pollMs = 5);

// Serves events for ms milliseconds.
void Spin(int ms);

// Deletes every object whose deletion was deferred.
void FlushDeferredDeletes();

// Runs fn on the next modal widget once it is shown (polled on a timer);
// answers the modal dialog that a call about to be made will run.
void WhenModal(std::function<void(QWidget*)> fn);

}  // namespace testsupport
