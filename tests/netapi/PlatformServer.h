#pragma once

// Test side of the local platform (platform_server.py): a test CA made with
// the openssl tool, the server process started and stopped by pid, its
// control channel, and waiting helpers for callbacks that arrive on the HTTP
// worker thread.

#include <rapidjson/document.h>

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/HeldPort.h"

namespace nettest {

namespace fs = std::filesystem;

// The test's scratch folder (LUMORA_TEST_TMP), created.
fs::path TestRoot();

// Certificates below dir: ca.pem (self-signed test CA), server.pem/.key for
// 127.0.0.1 and localhost signed by it, wrong.pem/.key signed by it for
// another host name. False when the openssl tool fails.
struct TestCerts {
    fs::path ca, serverCert, serverKey, wrongCert, wrongKey;
};
bool MakeTestCerts(const fs::path& dir, TestCerts* certs);

// One scripted reply of the server, queued per path (and method, when set).
struct Script {
    std::string path;
    std::string method;  // empty: any
    int status = 200;
    std::string body;
    bool bodyIsBinary = false;  // body sent as bytes (base64 on the control channel)
    std::string contentType;    // empty: JSON
    std::vector<std::pair<std::string, std::string>> headers;
    int delayMs = 0;
    bool interim100 = false;
    bool chunked = false;
    bool drop = false;      // close without any answer
    int extraLength = 0;    // announce more body bytes than are sent
    int repeat = 1;         // -1: for every request
    // Hostile replies (one at a time): a JSON reply nested that many arrays
    // deep; that many blanks before a JSON reply; a body that never ends,
    // one blank per dripMs.
    int deepNesting = 0;
    int64_t hugeBlanks = 0;
    int dripMs = 0;
};

// One recorded request.
struct Recorded {
    bool tls = false;
    int port = 0;  // the listener's
    double time = 0;  // when the server took it in, seconds since the epoch
    std::string method, path, query, body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::pair<std::string, std::string>> fields;       // decoded form fields
    std::vector<std::pair<std::string, std::string>> queryFields;  // decoded query fields
    std::vector<std::string> problems;
    struct Part {
        std::string name, filename, data;  // data: empty for block-upload file parts
        int64_t size = 0;
    };
    std::vector<Part> parts;  // multipart uploads
    std::string Header(const std::string& name) const;  // case-insensitive; empty when absent
    std::string Field(const std::string& name) const;
};

class PlatformServer {
public:
    PlatformServer() = default;
    ~PlatformServer() { Stop(); }

    // Starts the server with the signing suffix; HTTPS listeners "https"
    // (valid certificate) and "wrong" (certificate for another host), and
    // "dual", which speaks TLS with the wrong certificate to a client that
    // opens with a handshake and plain HTTP to any other.
    bool Start(const fs::path& dir, const std::string& signSuffix, const TestCerts& certs);
    void Stop();

    int HttpPort() const { return m_httpPort; }
    int HttpsPort() const { return m_httpsPort; }
    int WrongPort() const { return m_wrongPort; }
    int DualPort() const { return m_dualPort; }
    std::string HttpBase() const;   // "http://127.0.0.1:<port>/"
    std::string HttpsBase() const;  // "https://127.0.0.1:<port>/"

    bool Reset();
    bool Add(const Script& script);
    bool AddFile(const std::string& path, const std::string& data);
    std::vector<Recorded> Requests();
    // A fault of the block upload for the given attempts (from 1) of that
    // step and block (-1: step 1 or 3): "500", "drop", "delay" (delayMs
    // before the answer), "nojson" or "nopath" (step 3 only).
    bool AddBlockFault(int step, int block, const std::vector<int>& attempts, const std::string& action,
                       int delayMs = 0);
    // The block uploads by token: "announced", "file_size", "block_size",
    // "file_blocks", "sends" {index: count}, "received" {index: bytes},
    // "assembled" null or {"md5", "size"}.
    bool BlockUploads(rapidjson::Document* doc);

private:
    bool Control(const std::string& path, const std::string& body, std::string* reply);

    pid_t m_pid = -1;
    int m_httpPort = 0;
    int m_httpsPort = 0;
    int m_wrongPort = 0;
    int m_dualPort = 0;
};

// A port on 127.0.0.1 that nothing listens on, held while the object lives.
using testsupport::HeldPort;

// Counts and keeps the calls of a callback; Wait blocks until the first call
// or the limit. Any thread.
template <typename Values>
class CallLog {
public:
    void Record(Values values) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_values.push_back(std::move(values));
            m_threads.push_back(std::this_thread::get_id());
        }
        m_cond.notify_all();
    }
    bool Wait(std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, limit, [this] { return !m_values.empty(); });
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_values.size();
    }
    Values First() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_values.at(0);
    }
    std::thread::id FirstThread() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads.at(0);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<Values> m_values;
    std::vector<std::thread::id> m_threads;
};

// Process-wide parts of the platform-client tests: libcurl's global set-up,
// the HTTP worker thread (id 4), the test CA and the server. Set up once by
// the test environment of NetEnvironment.cpp, which programs that run
// against it compile in.
struct NetWorld {
    TestCerts certs;
    PlatformServer server;
    std::string signSuffix;
    std::thread::id curlThread;
};
NetWorld& World();

// Blocks until every closure posted to thread 4 before this call has run
// (so every callback of the requests made so far has been called).
void DrainCurlThread();

// Installs the test environment: QCoreApplication on the main thread,
// curl_global_init, CurlThread (id 4), certificates and server; and the
// platform address of net.ini pointing at the server's HTTP listener.
void InstallNetEnvironment();

}  // namespace nettest
