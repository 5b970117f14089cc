#pragma once

// Waiting in tests without fixed sleeps: on a condition while the GUI
// thread's events are served, on deferred deletes, on the next modal window.

#include <QWidget>

#include <functional>

#include "tests/support/WaitUntil.h"

namespace testsupport {

// Polls pred every pollMs, serving events in between, until it holds (true)
// or timeoutMs have passed (false). Without an application only polls (as
// WaitUntil does).
bool WaitFor(const std::function<bool()>& pred, int timeoutMs, int pollMs = 5);

// Serves events for ms milliseconds. Only for the length of real media (a
// recording, a tone, a pause of one); never to let something happen first.
void Spin(int ms);

// A quiet spell: serves events for the whole ms milliseconds, polling
// happened; true when it never held.
bool QuietFor(int ms, const std::function<bool()>& happened);

// Serves the events already posted, the deferred ones they post included,
// then waits for the X server to have handled every request made so far.
void Settle();

// Waits until widget's window is exposed, at full opacity, with its paints on
// the X server (a screenshot of the root window then shows it).
bool WaitShown(QWidget* widget, int timeoutMs = 10000);

// Deletes every object whose deletion was deferred.
void FlushDeferredDeletes();

// Runs fn once target is visible (polled on a timer): answers a dialog that a
// call about to be made will show or run, where other modal windows stand.
// An answer not given by the end of the test that armed it is dropped.
void WhenShown(QWidget* target, std::function<void()> fn);

// Runs fn on the next modal widget once it is shown (polled on a timer);
// answers the modal dialog that a call about to be made will run. Dropped,
// as WhenShown's, at the end of the test that armed it.
void WhenModal(std::function<void(QWidget*)> fn);

// Drops the answers of WhenShown and WhenModal not given yet: where a test
// checked that no window came and goes on to open one.
void DropAnswers();

}  // namespace testsupport
