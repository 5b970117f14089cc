#include "platform/msgwin/qt/MsgQtBridge.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <mutex>

#include "platform/msgwin/MsgWindow.h"

namespace plat {

namespace {

// Messages dispatched per turn of the event loop; the rest wait for the next
// turn, so a flood of posts cannot starve the loop's own events.
constexpr int kMessagesPerTurn = 64;

const QEvent::Type kPumpEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class Pump;

// What the wake-up hook reaches. Never freed: a poster may still hold it just
// after the pump is gone.
struct Link {
    std::mutex mu;
    Pump* pump = nullptr;  // under mu; null once the pump is gone
    std::atomic<bool> scheduled{false};
};

// Lives on the served thread; dispatches its queue when woken.
class Pump final : public QObject {
public:
    explicit Pump(Link* link) : m_link(link) {}
    ~Pump() override {
        // The hook stays with the link and finds no pump from now on.
        std::lock_guard<std::mutex> lock(m_link->mu);
        m_link->pump = nullptr;
    }

    bool event(QEvent* e) override {
        if (e->type() != kPumpEvent) {
            return QObject::event(e);
        }
        // Cleared first: a post made during the dispatch schedules another turn.
        m_link->scheduled = false;
        Msg msg;
        for (int i = 0; i < kMessagesPerTurn; ++i) {
            if (!PeekMessage(&msg, true)) {
                return true;
            }
            // The Qt loop decides when this thread ends; a quit is not ours.
            if (msg.message != WM_QUIT) {
                DispatchMessage(msg);
            }
        }
        Wake(m_link);  // more left
        return true;
    }

    static void Wake(void* context) {
        auto* link = static_cast<Link*>(context);
        if (link->scheduled.exchange(true)) {
            return;  // a turn is already on its way
        }
        std::lock_guard<std::mutex> lock(link->mu);
        if (link->pump) {
            QCoreApplication::postEvent(link->pump, new QEvent(kPumpEvent));
        }
    }

private:
    Link* m_link;
};

thread_local QPointer<Pump> t_pump;

}  // namespace

bool InstallQtMsgBridge() {
    if (t_pump) {
        return true;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        return false;
    }
    auto* link = new Link;
    // Gone with the application when this is its thread; on another thread
    // it lasts as long as the process.
    Pump* pump = new Pump(link);
    if (app->thread() == QThread::currentThread()) {
        pump->setParent(app);
    }
    {
        std::lock_guard<std::mutex> lock(link->mu);
        link->pump = pump;
    }
    t_pump = pump;
    EnsureQueue();
    SetQueueWakeHook(&Pump::Wake, link);
    Pump::Wake(link);  // whatever is queued already
    return true;
}

bool HasQtMsgBridge() { return !t_pump.isNull(); }

}  // namespace plat
