/*
 * Runs a local object store as a Python child process, and provides the files and certificates
 * that tests use with it. Start spawns the script and learns its port from a file; the endpoints
 * and control calls use that port until Stop clears it. Control makes one HTTP request to a
 * "/_ctl/" path, and the methods around it add the status check and parse plain text replies. File
 * helpers write, read and generate repeatable test bytes, and MakeTestCertificates produces what a
 * TLS store and its clients need.
 */
#include "tests/oss/LocalStore.h"

#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/support/Scratch.h"
#include "tests/support/WaitUntil.h"

// POSIX leaves it to the program to declare this; posix_spawn needs it to hand the current
// environment to the child.
extern char** environ;

namespace oss_test {

namespace fs = std::filesystem;

namespace {

// Must return the full byte count, or libcurl treats the transfer as failed. It appends, so the
// target string has to be empty beforehand.
size_t AppendReply(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

std::string ScriptPath() {
    // A variable that is set but empty counts as unset, and the path then starts at the current
    // directory.
    const char* source = std::getenv("LUMORA_SOURCE_DIR");
    return std::string(source && *source ? source : ".") + "/tests/oss/local_oss_store.py";
}

}  // namespace

fs::path TestRoot() { return testsupport::ScratchRoot(); }

fs::path FreshDir(const std::string& name) { return testsupport::FreshDir(name); }

// A xorshift generator: the same seed gives the same bytes, and a shorter result is a prefix of a
// longer one. Tests can therefore recompute the expected content without storing it.
std::string PatternBytes(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    // The added 1 gives seed 0 a non-zero start, as xorshift never leaves zero. For seed 0 the
    // first round turns 1 into 0x42021, whose top byte, 0, is the first byte.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<char>(x >> 24);
    }
    return bytes;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const fs::path& path) {
    // Opening at the end makes tellg return the file size, which sizes the buffer before the read
    // starts again from 0.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::string();
    std::string bytes(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Cuts the buffer to what was really read, in case the file shrank in between.
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

bool LocalStore::Start(const StoreOptions& options, std::string* error) {
    // A second Start replaces the running store, so its old process is not left behind without an
    // owner.
    Stop();
    // The process id and the object's address keep the port files of parallel test programs, and
    // of several stores in one program, apart.
    const fs::path portFile = TestRoot() / ("store-" + std::to_string(getpid()) + "-" +
                                            std::to_string(reinterpret_cast<uintptr_t>(this)) + ".port");
    std::error_code ec;
    // A file left under the same name would be taken for the new store's port. The error code form
    // does not throw, and a missing file is no error.
    fs::remove(portFile, ec);
    std::vector<std::string> args = {"/usr/bin/python3", ScriptPath(), "--port-file", portFile.string(),
                                     "--key-id", options.keyId, "--secret", options.secret};
    for (const std::string& bucket : options.buckets) {
        args.push_back("--bucket");
        args.push_back(bucket);
    }
    if (!options.tlsCert.empty()) {
        args.insert(args.end(), {"--tls-cert", options.tlsCert, "--tls-key", options.tlsKey});
    }
    std::vector<char*> argv;
    // These pointers refer into args, which must stay unchanged until posix_spawn has returned.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        *error = "cannot start python3";
        return false;
    }
    // Set before the wait, because the wait polls this pid and Stop needs it if the store never
    // reports a port.
    m_pid = pid;
    m_tls = !options.tlsCert.empty();
    m_caFile = options.caFile;
    bool ended = false;
    // The wait ends with true both when the store has ended and when a port was read, so ended has
    // to be tested before listening. A missing or still empty port file just means another round.
    const bool listening = testsupport::WaitUntil([&] {
        int status = 0;
        ended = waitpid(m_pid, &status, WNOHANG) == m_pid;
        if (ended) return true;
        std::ifstream in(portFile);
        int port = 0;
        if (!(in >> port && port > 0)) return false;
        m_port = port;
        return true;
    }, 20000, 20);
    if (ended) {
        // waitpid has already reaped the child, so Stop must not signal this pid again.
        m_pid = -1;
        *error = "the store ended at start-up";
        return false;
    }
    if (listening) {
        fs::remove(portFile, ec);
        return true;
    }
    // The process is still running but reported no port in time; it is ended here so that a failed
    // Start leaves nothing behind.
    Stop();
    *error = "the store did not start listening";
    return false;
}

void LocalStore::Stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    int status = 0;
    // Waits for the exit, so the child is reaped and its port released before a following Start.
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    m_port = 0;
}

// Over TLS this is the address to use with certificates from MakeTestCertificates, which name only
// the IP 127.0.0.1. A client that checks the host would refuse them for localhost.
std::string LocalStore::IpEndpoint() const {
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
}

std::string LocalStore::HostEndpoint() const {
    return std::string(m_tls ? "https" : "http") + "://localhost:" + std::to_string(m_port);
}

// The result tells only whether the transfer worked; an error status from the store still returns
// true. Callers therefore test status for 200 as well. The body is sent for POST only.
bool LocalStore::Control(const std::string& method, const std::string& what, const std::string& body,
                         std::string* reply, long* status) {
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    const std::string url = IpEndpoint() + "/_ctl/" + what;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    // A TLS store is signed by the test CA, which the default CA set does not include.
    if (!m_caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, m_caFile.c_str());
    if (method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl keeps only the pointer here, so body must stay alive until the transfer is done,
        // which the reference parameter ensures.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &AppendReply);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, reply);
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, status);
    curl_easy_cleanup(curl);
    return rc == CURLE_OK;
}

bool LocalStore::Fault(const std::string& form) {
    std::string reply;
    long status = 0;
    return Control("POST", "fault", form, &reply, &status) && status == 200;
}

bool LocalStore::Reset() {
    std::string reply;
    long status = 0;
    return Control("POST", "reset", "", &reply, &status) && status == 200;
}

// The reply is a list of words and numbers: "a 2 b 1" gives a=2 and b=1. Reading stops at the
// first pair that does not fit, and a failed request gives an empty map.
std::map<std::string, int> LocalStore::Counts() {
    std::map<std::string, int> counts;
    std::string reply;
    long status = 0;
    if (!Control("GET", "counts", "", &reply, &status) || status != 200) return counts;
    std::istringstream in(reply);
    std::string kind;
    int n = 0;
    while (in >> kind >> n) counts[kind] = n;
    return counts;
}

bool LocalStore::StoredObject(const std::string& bucket, const std::string& key, std::string* data) {
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    // Escaping keeps special characters from being read as query syntax: the key "a/b&c" is sent
    // as "a%2Fb%26c". The handle serves only this purpose, as Control opens its own.
    char* b = curl_easy_escape(curl, bucket.c_str(), static_cast<int>(bucket.size()));
    char* k = curl_easy_escape(curl, key.c_str(), static_cast<int>(key.size()));
    const std::string what = std::string("object?bucket=") + b + "&key=" + k;
    curl_free(b);
    curl_free(k);
    curl_easy_cleanup(curl);
    // Control appends to data, so older content would end up in front of the object. After a false
    // return data may hold the store's error text.
    data->clear();
    long status = 0;
    return Control("GET", what, "", data, &status) && status == 200;
}

bool LocalStore::StoredObjectInfo(const std::string& bucket, const std::string& key, int64_t* size, int* parts) {
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    char* b = curl_easy_escape(curl, bucket.c_str(), static_cast<int>(bucket.size()));
    char* k = curl_easy_escape(curl, key.c_str(), static_cast<int>(key.size()));
    const std::string what = std::string("objectinfo?bucket=") + b + "&key=" + k;
    curl_free(b);
    curl_free(k);
    curl_easy_cleanup(curl);
    std::string reply;
    long status = 0;
    if (!Control("GET", what, "", &reply, &status) || status != 200) return false;
    std::istringstream in(reply);
    std::string name;
    long long value = 0;
    // Unknown names are skipped. An output is written only when its name occurs, so callers should
    // initialise size and parts themselves.
    while (in >> name >> value) {
        if (name == "size") *size = value;
        if (name == "parts") *parts = static_cast<int>(value);
    }
    return true;
}

// Keeps the numbers in the order the store lists them, repeats included. A failed request looks
// the same as an empty log.
std::vector<int> LocalStore::PartLog() {
    std::vector<int> log;
    std::string reply;
    long status = 0;
    if (!Control("GET", "partlog", "", &reply, &status) || status != 200) return log;
    std::istringstream in(reply);
    int n = 0;
    while (in >> n) log.push_back(n);
    return log;
}

bool LocalStore::Configure(const std::string& form) {
    std::string reply;
    long status = 0;
    return Control("POST", "config", form, &reply, &status) && status == 200;
}

bool MakeTestCertificates(const fs::path& dir, TestCertificates* out, std::string* error) {
    fs::create_directories(dir);
    const std::string d = dir.string();
    // Must exist before the third command runs, which copies these extensions into the signed
    // certificate.
    WriteFile(dir / "server.ext",
              "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
              "keyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
    const std::string quiet = " >/dev/null 2>&1";
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    // The order is fixed: the CA key and certificate, then the server's key and signing request,
    // then the signature that needs all of them.
    const std::string commands[] = {
        "openssl req -x509" + ec + " -keyout '" + d + "/ca.key' -out '" + d +
            "/ca.pem' -days 2 -subj '/CN=Lumora Test CA'" +
            " -addext 'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign,cRLSign'",
        "openssl req" + ec + " -keyout '" + d + "/server.key' -out '" + d + "/server.csr' -subj '/CN=127.0.0.1'",
        "openssl x509 -req -in '" + d + "/server.csr' -CA '" + d + "/ca.pem' -CAkey '" + d +
            "/ca.key' -CAcreateserial -out '" + d + "/server.pem' -days 2 -extfile '" + d + "/server.ext'",
    };
    for (const std::string& command : commands) {
        // openssl's own output is discarded, so the error names the command that failed and it can
        // be run again by hand. The loop stops there and out stays untouched.
        if (std::system((command + quiet).c_str()) != 0) {
            *error = "failed: " + command;
            return false;
        }
    }
    out->caCert = d + "/ca.pem";
    out->serverCert = d + "/server.pem";
    out->serverKey = d + "/server.key";
    return true;
}

}  // namespace oss_test
