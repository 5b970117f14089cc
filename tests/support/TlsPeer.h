#pragma once

// A TLS server on 127.0.0.1 that keeps what each client sends
// (tests/support/tls_peer.py), and self-signed certificates for it made with
// the openssl tool. Header only: the tests that use it link no support
// library.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tlspeer {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// dir/name.pem and dir/name.key: a self-signed certificate (its own
// authority) for the subject alternative name san, e.g. "IP:127.0.0.1".
inline bool MakeSelfSigned(const fs::path& dir, const std::string& name, const std::string& san) {
    fs::create_directories(dir);
    const std::string base = "'" + (dir / name).string();
    const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                                " -subj '/CN=" + name + "' -addext 'subjectAltName=" + san + "' -keyout " + base +
                                ".key' -out " + base + ".pem' >" + base + ".log' 2>&1";
    return std::system(command.c_str()) == 0;
}

class Peer {
public:
    // mode: "http" (one request head, answered 401 Basic, or 200 with the
    // file body when given), "raw", or "proxy" / "slowproxy" (body: the plain port passed
    // to, as text).
    Peer(fs::path dir, const fs::path& cert, const fs::path& key, const std::string& mode, const fs::path& body = {})
        : m_dir(std::move(dir)) {
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        const char* source = std::getenv("LUMORA_SOURCE_DIR");
        const std::string script = std::string(source ? source : ".") + "/tests/support/tls_peer.py";
        std::vector<std::string> argv = {"/usr/bin/python3", "-B", script, cert.string(), key.string(),
                                         m_dir.string(), mode};
        if (!body.empty()) argv.push_back(body.string());
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return;
        m_pid = pid;
        for (int i = 0; i < 200 && !fs::exists(m_dir / "port"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_port = std::atoi(ReadFile(m_dir / "port").c_str());
    }
    ~Peer() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    int port() const { return m_port; }
    // One line per connection: "ok" or "failed".
    std::vector<std::string> handshakes() const {
        std::vector<std::string> lines;
        std::ifstream in(m_dir / "handshakes");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Waits until count connections have been noted; false after ms.
    bool WaitConnections(size_t count, int ms) const {
        for (int waited = 0; handshakes().size() < count; waited += 20) {
            if (waited >= ms) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // What each connection with a completed handshake sent, in order.
    std::vector<std::string> received() const {
        std::vector<std::string> all;
        for (int i = 1; fs::exists(m_dir / ("received-" + std::to_string(i))); ++i)
            all.push_back(ReadFile(m_dir / ("received-" + std::to_string(i))));
        return all;
    }

private:
    fs::path m_dir;
    int m_pid = 0;
    int m_port = 0;
};

}  // namespace tlspeer
