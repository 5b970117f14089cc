#pragma once

// Stream sources on 127.0.0.1 for the network-camera tests, each a process of
// the test started and stopped by its pid: ffmpeg serving a test picture and
// a 1 kHz tone as MPEG-TS over HTTP to one client, a private nginx with the
// RTMP module and ffmpeg publishing the same to it, and a TCP listener that
// accepts and never answers.

#include <string>
#include <vector>

#include "tests/support/HeldPort.h"

namespace ipcamtest {

// A child process run from argv; killed (SIGKILL) and reaped by Stop.
class Child {
public:
    Child() = default;
    ~Child() { Stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool Start(const std::vector<std::string>& argv);
    void Stop();
    int pid() const { return m_pid; }

private:
    int m_pid = 0;
};

// True once something listens on 127.0.0.1:port (read from /proc/net/tcp,
// so no connection is spent), false after timeoutMs.
bool WaitListening(int port, int timeoutMs);

// ffmpeg's arguments for a width x height, fps picture with a 1 kHz tone,
// H.264 + AAC, written to output in format.
std::vector<std::string> SourceArgs(int width, int height, int fps, const std::string& format,
                                    const std::string& output);

// nginx on port with an application "live" in dir.
class PrivateNginx {
public:
    PrivateNginx(std::string dir, int port) : m_dir(std::move(dir)), m_port(port) {}
    ~PrivateNginx() { Stop(); }
    bool Start();
    void Stop();

private:
    std::string m_dir;
    int m_port;
    int m_pid = 0;
};

// A private nginx on a held port in dir with ffmpeg publishing the 1280 x 720,
// 15 fps test stream to it as "live/<name>".
class PublishedStream {
public:
    PublishedStream(const std::string& dir, const std::string& name);
    // False when nginx or the publisher did not start.
    bool Start();
    // Publisher first, then nginx.
    void Stop() {
        m_publisher.Stop();
        m_nginx.Stop();
    }
    const std::string& url() const { return m_url; }

private:
    testsupport::HeldPort m_port;
    PrivateNginx m_nginx;
    Child m_publisher;
    std::string m_url;
};

// Accepts connections and never writes; closed with the object.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

std::string ScratchDir(const std::string& name);

// Everything this process has written to its trace log so far.
std::string ReadOwnLog();

}  // namespace ipcamtest
