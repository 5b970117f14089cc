#pragma once

// One running instance per user, and the hand-over of a later launch's
// command line to it.
//
// The instance lock "LumoraRunOneInstance.lock" stands for the named mutex;
// the local socket "LumoraRunOneInstance" stands for the top-level windows
// titled "星帆录制工具": it listens while at least one such window has
// registered as a receiver. Both live in a private folder of the user (mode
// 0700, owned by the user, no symbolic link): $XDG_RUNTIME_DIR/Lumora, else
// <temp>/Lumora-<uid>. Only processes of the same user can reach the socket;
// the receiver also refuses any message that is not a well-formed copy-data
// record.
//
// A forwarded text travels as the copy-data record of the original message:
// identifier (4 bytes, little-endian), byte count (4 bytes, little-endian),
// then that many bytes (the ANSI text and its terminating zero). The receiver
// answers with 4 bytes once its window has handled the record, so a send
// returns after the receiver is done.

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/msgwin/MsgWindow.h"

class QLocalServer;
class QLocalSocket;
class QWidget;

// Title of every window that can receive a forwarded command line.
extern const char kInstanceWindowTitle[];  // "星帆录制工具"
extern const char kInstanceName[];         // "LumoraRunOneInstance"

// The user's private folder of the lock and the socket, created when
// missing; empty (with an error logged) when it cannot be made private.
std::string InstanceFolder();

// A found window of the running instance: an open connection to it.
class RunningInstance;
using InstanceWindow = std::shared_ptr<RunningInstance>;

// Takes the instance lock. When it was free, keeps it for the life of the
// process and gives null. When another process holds it, gives the running
// instance's window, or null when none listens yet (or any more).
InstanceWindow FindRunningInstance();

// Sends the text (when longer than 10 characters) as the forwarding record
// (identifier 1, byte count = length + 1, the text and its zero) and waits for
// the receiver's answer, then logs. A gone window fails silently.
void SendCmdLineToWnd(const InstanceWindow& wnd, const std::string& text);

// Receiving side in the running instance. GUI thread only.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    // The record is valid during the call; its data is zero-terminated.
    using Handler = std::function<void(const plat::CopyDataStruct& record)>;

    static InstanceServer& Instance();

    // Registers a top-level window titled kInstanceWindowTitle. A record goes
    // to the first visible registered window, else to the first registered
    // one. The window is dropped when it is destroyed. Starts listening with
    // the first window; false when the socket cannot be opened (the window is
    // registered anyway).
    bool AddReceiver(QWidget* window, Handler handler);

    bool IsListening() const;

    // Largest record accepted; a longer announced count drops the connection.
    static constexpr uint32_t kMaxRecordBytes = 1u << 20;

private:
    InstanceServer() = default;
    bool Listen();
    void OnNewConnection();
    void OnReadyRead(QLocalSocket* socket);
    void Deliver(const plat::CopyDataStruct& record);

    struct Receiver {
        QPointer<QWidget> window;
        Handler handler;
    };
    std::vector<Receiver> m_receivers;
    QLocalServer* m_server = nullptr;
};
