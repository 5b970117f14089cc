#pragma once

// How the program ends with the user's session. A recording never dies with
// the process; each way out ends it as well as that way allows:
// - SIGTERM, SIGINT, SIGHUP (a shutdown, a logout, a closed terminal) and the
//   session manager's Die at a logout (the toolkit's Quit event): the
//   recording ends as by the tray's stop and is optimised and listed, then
//   the program exits with 0; what is not done kGraceMs after the request is
//   left to the next start, as after a kill, the file being complete by then.
//   The same signal again ends the program at once; another one joins the
//   end under way (a session's stop sends SIGHUP right behind SIGTERM).
// - The display lost (the X server ended): the recording is stopped and its
//   file finished without a window being touched, the optimise and listing
//   are left to the next start, and the program exits with
//   kDisplayLostExitCode before the toolkit's own exit runs the static
//   destructors under windows whose display is gone.
// - The session manager's save requests touch no window (Qt's fallback, which
//   closes every window and so asks the quit tip or cancels the logout, is
//   off); they come for checkpoints as well, so they end nothing.
// GUI thread; one object, made once the main window exists and kept while
// the event loop runs.

#include <QObject>
#include <QTimer>

class QSocketNotifier;
class RECMainWindow;

class SessionEnd : public QObject {
    Q_OBJECT
public:
    // A lost display is a failure of the run, as X clients report it.
    static constexpr int kDisplayLostExitCode = 1;
    // From the request to the exit at the latest, the teardown aside.
    static constexpr int kGraceMs = 3000;

    // Installs the signal handlers and the watches; window outlives this.
    explicit SessionEnd(RECMainWindow* window);
    ~SessionEnd() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A save of the session, a logout's or a checkpoint's: only logged.
    void OnCommitDataRequest();
    void OnSignalsPending();
    // Ends the recording and exits once it is settled. insist: a request
    // repeated while that runs ends the program at once.
    void EndOrderly(const char* why, bool insist);
    void OnSettled();
    // Exits with 0 now, leaving what is unfinished to the next start.
    [[noreturn]] void EndNow(const char* why);
    [[noreturn]] static void OnDisplayLost();

    RECMainWindow* const m_window;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_grace;
    bool m_ending = false;
    unsigned m_signalsTaken = 0;  // bit n: signal n came
};
