/*
 * Sends WM_PROTOCOLS client messages to a window over a display connection that each call opens
 * and closes itself. PingWindow listens on the root window before it sends, then reads events
 * until one matches its ping or the time is up. RequestClose does not wait for the window to
 * react.
 */
#include "tests/support/XPing.h"

#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <chrono>

namespace testsupport {

bool PingWindow(unsigned long window, int timeoutMs) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const Window root = DefaultRootWindow(display);
    // Answers go to the root window, to those that listen for its structure
    // changes (and to the window manager).
    XSelectInput(display, root, StructureNotifyMask);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    // Shared by all calls in the process, so a late answer to one ping cannot pass for the answer
    // to the next.
    static std::atomic<long> serial{1};
    // The time stamp field tells this ping's answer from any other.
    const long stamp = serial++;

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(ping);
    event.xclient.data.l[1] = stamp;
    event.xclient.data.l[2] = static_cast<long>(window);
    // With an empty event mask the server delivers to the client that created the window, whatever
    // events it selected.
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);

    bool answered = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!answered) {
        // Empties the queue before poll: events Xlib has already read from the socket would not
        // wake it.
        while (!answered && XPending(display) > 0) {
            XEvent in;
            XNextEvent(display, &in);
            // The answer is the ping sent back with its window field set to the root; the pinged
            // window remains in l[2].
            answered = in.type == ClientMessage && in.xclient.window == root &&
                       in.xclient.message_type == protocols && in.xclient.data.l[0] == static_cast<long>(ping) &&
                       in.xclient.data.l[1] == stamp && in.xclient.data.l[2] == static_cast<long>(window);
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        // Checked after the queue is drained, so an answer already there counts even when the time
        // is up.
        if (answered || left <= 0) break;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left));
    }
    XCloseDisplay(display);
    return answered;
}

bool RequestClose(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
    XCloseDisplay(display);  // waits for the server to take the request
    return sent;
}

}  // namespace testsupport
