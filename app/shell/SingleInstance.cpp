/*
 * Keeps one running instance per user and passes a later start's command line to it. A lock file
 * decides who is first; a later process connects to the first one's local socket, sends one record
 * and waits until it has been handled. In the first process InstanceServer cuts the byte stream
 * back into records and gives each to one registered window. FindRunningInstance has to come
 * before the first AddReceiver, because listening removes whatever socket file is there and relies
 * on the lock for that.
 */
#include "app/shell/SingleInstance.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QWidget>
#include <QtEndian>

#include <cstdlib>
#include <cstring>

#include "app/core/Log.h"
#include "platform/folders/KnownFolders.h"
#include "platform/nbase/ProcessUtil.h"
#include "platform/sys/SysInfo.h"

const char kInstanceWindowTitle[] = "星帆录制工具";
const char kInstanceName[] = "LumoraRunOneInstance";

namespace {

// Counted in bytes; a text of 10 or fewer is not sent, 11 is the shortest that goes.
constexpr size_t kMinParamChars = 10;
constexpr uint32_t kCopyDataId = 1;
// Two little-endian 32-bit numbers: the record's id, then the count of bytes that follow.
constexpr int kHeaderBytes = 8;
// The sender waits for this many bytes and ignores their values.
constexpr int kAnswerBytes = 4;
// Connecting to a listening local socket is immediate; this only bounds a
// server that is going away.
constexpr int kConnectWaitMs = 1000;

uint32_t OwnUid() {
    uint32_t uid = 0;
    nbase::ProcessEffectiveUid(plat::ProcessId(), &uid);
    return uid;
}

// Creates the folder when missing and makes sure it is a real folder of this
// user that nobody else may enter.
bool EnsurePrivateFolder(const QString& path) {
    // The result is ignored because mkdir also fails when the folder exists; the checks below
    // decide. The parent has to exist already.
    QDir().mkdir(path);
    const QFileInfo info(path);
    // The link test is needed because isDir follows a link and would accept its target.
    if (info.isSymLink() || !info.isDir() || info.ownerId() != OwnUid()) return false;
    const QFile::Permissions own = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    // Qt reports the current user's rights as separate User bits, which have to be masked out too;
    // what remains belongs to group or others. Mode 0755 leaves bits and is cut to 0700, while
    // 0700 passes untouched.
    if (info.permissions() & ~(own | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser)) {
        if (!QFile::setPermissions(path, own)) return false;
    }
    return true;
}

QString SocketPath() {
    const std::string folder = InstanceFolder();
    return folder.empty() ? QString() : QString::fromStdString(folder + "/" + kInstanceName);
}

}  // namespace

// Owns the connection, which closes with it, so the handle has to live through SendCmdLineToWnd.
class RunningInstance {
public:
    explicit RunningInstance(std::unique_ptr<QLocalSocket> socket) : m_socket(std::move(socket)) {}
    QLocalSocket* Socket() const { return m_socket.get(); }

private:
    std::unique_ptr<QLocalSocket> m_socket;
};

std::string InstanceFolder() {
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    std::string folder;
    if (runtimeDir && runtimeDir[0] == '/')
        folder = std::string(runtimeDir) + "/Lumora";
    else
        folder = plat::TempDir() + "/Lumora-" + std::to_string(OwnUid());
    if (!EnsurePrivateFolder(QString::fromStdString(folder))) {
        LogError("lumo - InstanceFolder folder=%s is not a private folder of this user", folder.c_str());
        return std::string();
    }
    return folder;
}

// Returns a connection when another instance answers, else null. Null does not prove that this
// process holds the lock: it also comes back without a private folder or when the holder does not
// answer.
InstanceWindow FindRunningInstance() {
    static std::unique_ptr<QLockFile> held;
    // The static keeps the lock until the process exits. Without this return a second call would
    // find the lock taken and try to connect to its own server.
    if (held) return nullptr;
    const std::string folder = InstanceFolder();
    if (folder.empty()) return nullptr;

    auto lock = std::make_unique<QLockFile>(QString::fromStdString(folder + "/" + kInstanceName + ".lock"));
    // Only a dead holder makes the lock stale, never its age.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        held = std::move(lock);
        return nullptr;
    }

    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(SocketPath());
    if (!socket->waitForConnected(kConnectWaitMs)) return nullptr;
    return std::make_shared<RunningInstance>(std::move(socket));
}

void SendCmdLineToWnd(const InstanceWindow& wnd, const std::string& text) {
    if (text.size() <= kMinParamChars) return;
    if (wnd && wnd->Socket()->state() == QLocalSocket::ConnectedState) {
        QByteArray record(kHeaderBytes, '\0');
        qToLittleEndian<quint32>(kCopyDataId, record.data());
        // The closing zero counts as well: a text of 11 bytes gives a count of 12 and a record of
        // 20 bytes with the header.
        qToLittleEndian<quint32>(static_cast<quint32>(text.size() + 1), record.data() + 4);
        record.append(text.data(), static_cast<int>(text.size()));
        record.append('\0');
        QLocalSocket* socket = wnd->Socket();
        socket->write(record);
        // Neither wait has a time limit, so the caller blocks while the receiver's handler runs. A
        // closed connection ends the wait, as when the receiver aborts on a record that is too
        // large.
        if (socket->waitForBytesWritten(-1)) {
            // Like a sent message: back once the receiver has handled it.
            while (socket->bytesAvailable() < kAnswerBytes && socket->waitForReadyRead(-1)) {
            }
        }
    }
    LogInfo("lumo - SendCmdLineToWnd SendMessage to wnd cmdLine=%s", text.c_str());
}

InstanceServer& InstanceServer::Instance() {
    static InstanceServer* server = new InstanceServer;  // lives with the GUI thread until exit
    return *server;
}

// The receiver stays registered even when listening fails, and the next call tries again. The
// order of the calls matters to Deliver.
bool InstanceServer::AddReceiver(QWidget* window, Handler handler) {
    m_receivers.push_back(Receiver{window, std::move(handler)});
    return IsListening() || Listen();
}

bool InstanceServer::IsListening() const {
    return m_server && m_server->isListening();
}

bool InstanceServer::Listen() {
    const QString path = SocketPath();
    if (path.isEmpty()) return false;
    // Made once, so a repeated attempt does not connect the signal twice. The access option takes
    // effect at listen and has to be set before it.
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &InstanceServer::OnNewConnection);
    }
    // A socket left behind by an instance that died: this process holds the
    // lock now (or no other instance answered), so it is not in use.
    QLocalServer::removeServer(path);
    if (!m_server->listen(path)) {
        LogError("lumo - %s listen failed error=%s", LOG_FN,
                 m_server->errorString().toLocal8Bit().constData());
        return false;
    }
    return true;
}

void InstanceServer::OnNewConnection() {
    // One signal can stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // The folder of the socket is the user's own; the kernel's word on
        // the peer is checked as well.
        if (!plat::SocketPeerIsSameUser(static_cast<int>(socket->socketDescriptor()))) {
            LogWarn("lumo - InstanceServer connection of another user refused");
            socket->abort();
            // Deleted by hand, as the disconnected signal is not yet tied to deleteLater here.
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void InstanceServer::OnReadyRead(QLocalSocket* socket) {
    while (socket->bytesAvailable() >= kHeaderBytes) {
        // Peeked, not read, so that an incomplete record stays whole in the buffer. If 13 of 20
        // bytes have come, the method returns, and the next readyRead starts at the header again.
        QByteArray header = socket->peek(kHeaderBytes);
        const quint32 id = qFromLittleEndian<quint32>(header.constData());
        const quint32 count = qFromLittleEndian<quint32>(header.constData() + 4);
        // Tested before waiting for the body, so an oversized record is not collected first.
        if (count > kMaxRecordBytes) {
            LogWarn("lumo - InstanceServer record of %u bytes refused", count);
            socket->abort();
            return;
        }
        if (socket->bytesAvailable() < kHeaderBytes + static_cast<qint64>(count)) return;
        socket->read(kHeaderBytes);
        QByteArray data = socket->read(count);
        data.append('\0');  // the receivers read a zero-terminated text, whatever was sent
        plat::CopyDataStruct record;
        record.dwData = id;
        record.cbData = count;
        // Points into data, which lasts for this pass of the loop; a handler has to copy what it
        // keeps.
        record.lpData = data.constData();
        Deliver(record);
        // Sent after Deliver, since it releases the waiting sender; it goes out even when no
        // window took the record.
        socket->write(QByteArray(kAnswerBytes, '\0'));
    }
}

// The first visible window in order of registration gets the record, or else the first one still
// alive. With A hidden and B and C visible it is B; with all three hidden it is A.
void InstanceServer::Deliver(const plat::CopyDataStruct& record) {
    Receiver* target = nullptr;
    for (Receiver& receiver : m_receivers) {
        if (!receiver.window) continue;
        if (receiver.window->isVisible()) {
            target = &receiver;
            break;
        }
        if (!target) target = &receiver;
    }
    if (!target) return;
    // The handler may add receivers; call a copy.
    Handler handler = target->handler;
    handler(record);
}
