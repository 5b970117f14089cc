#include "app/shell/SessionEnd.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "app/core/Log.h"
#include "app/record/Mp4RecordMgr.h"
#include "app/shell/RECMainWindow.h"
#include "platform/display/DisplayLoss.h"

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The self-pipe: the handler writes the signal's number, the GUI loop reads it.
int g_signalPipe[2] = {-1, -1};

void OnEndSignal(int sig) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(sig);
    if (::write(g_signalPipe[1], &number, 1) < 0) {
        // A full pipe already holds a request.
    }
    errno = saved;
}

void SetEndSignalHandler(void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // The other threads' system calls go on as if nothing came.
    action.sa_flags = SA_RESTART;
    for (int sig : kEndSignals) ::sigaction(sig, &action, nullptr);
}

}  // namespace

SessionEnd::SessionEnd(RECMainWindow* window) : m_window(window) {
    m_grace.setSingleShot(true);
    connect(&m_grace, &QTimer::timeout, this, [this] { EndNow("the end road did not finish in time"); });
    connect(m_window, &RECMainWindow::RecordingSettled, this, &SessionEnd::OnSettled);

    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &SessionEnd::OnSignalsPending);
        SetEndSignalHandler(&OnEndSignal);
    } else {
        LogError("lumo - %s() no signal pipe errno=%d", LOG_FN, errno);
    }

    plat::WatchDisplayLoss(&SessionEnd::OnDisplayLost);

    // The session manager's Die comes as the application's Quit event.
    QCoreApplication::instance()->installEventFilter(this);
    QGuiApplication::setFallbackSessionManagementEnabled(false);
    connect(qApp, &QGuiApplication::commitDataRequest, this, &SessionEnd::OnCommitDataRequest);
}

SessionEnd::~SessionEnd() {
    if (!m_notifier) return;
    SetEndSignalHandler(SIG_DFL);
    delete m_notifier;
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
}

bool SessionEnd::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Quit || watched != QCoreApplication::instance()) return false;
    // Not the toolkit's own handling: it closes every window and gives up
    // when one refuses, as the main window does while recording.
    EndOrderly("the session manager ends the session", false);
    return true;
}

void SessionEnd::OnCommitDataRequest() {
    LogInfo("lumo - %s() recordState=%d", LOG_FN, CMp4RecordMgr::Instance()->GetRecordState());
}

void SessionEnd::OnSignalsPending() {
    // One request at a time, even should the end road run an event loop.
    m_notifier->setEnabled(false);
    unsigned char numbers[16];
    ssize_t got;
    while ((got = ::read(g_signalPipe[0], numbers, sizeof numbers)) > 0) {
        for (ssize_t i = 0; i < got; ++i) {
            const char* name = numbers[i] == SIGTERM ? "SIGTERM" : numbers[i] == SIGINT ? "SIGINT" : "SIGHUP";
            // Only the same signal again insists: a session's stop sends
            // SIGHUP right behind SIGTERM as one request.
            const unsigned bit = 1u << numbers[i];
            const bool again = (m_signalsTaken & bit) != 0;
            m_signalsTaken |= bit;
            EndOrderly(name, again);
        }
    }
    m_notifier->setEnabled(true);
}

void SessionEnd::EndOrderly(const char* why, bool insist) {
    if (m_ending) {
        if (insist) EndNow(why);
        return;
    }
    m_ending = true;
    LogInfo("lumo - %s() %s recordState=%d", LOG_FN, why, CMp4RecordMgr::Instance()->GetRecordState());
    m_grace.start(kGraceMs);
    m_window->EndRecordingForSessionEnd();
}

void SessionEnd::OnSettled() {
    if (!m_ending) return;
    m_grace.stop();
    LogInfo("lumo - %s() the recording is settled, exit code 0", LOG_FN);
    QCoreApplication::exit(0);
}

void SessionEnd::EndNow(const char* why) {
    CMp4RecordMgr* mgr = CMp4RecordMgr::Instance();
    // The end road stopped it already; the file is complete either way.
    if (mgr->GetRecordState() != RECORD_STATE_STOPED) mgr->StopRecord();
    LogErrorNow("lumo - %s() %s: what is unfinished is left to the next start, exit code 0", LOG_FN, why);
    ::_exit(0);
}

void SessionEnd::OnDisplayLost() {
    CMp4RecordMgr* mgr = CMp4RecordMgr::Instance();
    // The windows live on but their display is gone: none may hear of the stop.
    QObject::disconnect(mgr, nullptr, nullptr, nullptr);
    const int state = mgr->GetRecordState();
    if (state != RECORD_STATE_STOPED) mgr->StopRecord();
    LogErrorNow("lumo - %s() the connection to the display broke recordState=%d: the recording is finished, its "
                "optimise and listing are left to the next start, exit code %d",
                LOG_FN, state, kDisplayLostExitCode);
    ::_exit(kDisplayLostExitCode);
}
