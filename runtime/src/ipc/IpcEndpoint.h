#pragma once

#include <cstdint>
#include <string>

// Naming, locking and waiting helpers shared by the IPC servers and clients.

namespace funipc {

// "ucp:" in any case at the start of name.
bool IsUdpName(const char* name);

// Port of a "ucp:" name: the digits between "ucp:" and the first '#', 1 to
// 32767. False for no '#', no digits, anything else between, or a value out
// of range.
bool ParseUdpPort(const char* name, uint16_t* port);

// The user's IPC folder ($XDG_RUNTIME_DIR/ssifun_v1.x, else
// $TMPDIR-or-/tmp/ssifun_v1.x-<uid>), made with mode 0700 when missing. Empty
// when it can't be made or is not a folder owned by this user and closed to
// others (a looser mode of our own folder is tightened).
std::string IpcFolder();

// Socket path of a stream server name in the IPC folder; empty when there is
// no safe folder. Names are escaped into one file name; names too long for a
// socket path are replaced by a digest of the name.
std::string StreamSocketPath(const std::string& name);

// System-wide (per user) ownership of a server name: an exclusive lock on
// the file "ssifun_v1.x#<escaped name>" in the IPC folder.
class CNameLock {
public:
    CNameLock() = default;
    ~CNameLock() { Release(); }
    CNameLock(const CNameLock&) = delete;
    CNameLock& operator=(const CNameLock&) = delete;

    // True when this object now holds the name; false when another holder has
    // it or no lock file can be had.
    bool Acquire(const std::string& name);
    void Release();
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Manual-reset event that poll can wait on with other descriptors.
class CStopEvent {
public:
    CStopEvent();
    ~CStopEvent();
    CStopEvent(const CStopEvent&) = delete;
    CStopEvent& operator=(const CStopEvent&) = delete;

    bool Valid() const { return m_fd >= 0; }
    void Set();
    void Reset();
    bool IsSet() const;
    int Fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// Milliseconds of the monotonic clock.
int64_t NowMs();

// What WaitFor saw.
enum class WaitResult { kReady, kStopped, kTimeout, kError };

// Waits until fd is ready for events (POLLIN or POLLOUT), stop (may be null)
// is set, or timeoutMs pass (-1: no limit).
WaitResult WaitFor(int fd, short events, const CStopEvent* stop, int timeoutMs);

}  // namespace funipc
