#pragma once

// The local object store of the tests (local_oss_store.py) as a child
// process on 127.0.0.1: started with its own credentials and buckets, stopped
// by pid, steered through its control requests. Needs the HTTP layer
// initialised (oss::HttpIoInitialize) for the control requests.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace oss_test {

// Test account: 16-character id and 30-character secret, as the store's are.
inline const char kKeyId[] = "LTAI5tLumoTest01";
inline const char kSecret[] = "Qw7Rt2Yp9LmK3Vb5Nz8Xc1Hd4Gf6Js";

struct StoreOptions {
    std::string keyId = kKeyId;
    std::string secret = kSecret;
    std::vector<std::string> buckets = {"kelvo"};
    std::string tlsCert;  // PEM files; HTTPS when set
    std::string tlsKey;
    std::string caFile;   // for the control requests over HTTPS
};

class LocalStore {
public:
    LocalStore() = default;
    ~LocalStore() { Stop(); }
    LocalStore(const LocalStore&) = delete;
    LocalStore& operator=(const LocalStore&) = delete;

    // Starts the store and waits until it listens. False with *error.
    bool Start(const StoreOptions& options, std::string* error);
    void Stop();
    bool Running() const { return m_pid > 0; }

    int Port() const { return m_port; }
    // "http(s)://127.0.0.1:<port>": path-style addressing.
    std::string IpEndpoint() const;
    // "http(s)://localhost:<port>": virtual-host addressing (bucket.localhost).
    std::string HostEndpoint() const;

    // Adds a fault (form fields of /_ctl/fault, e.g.
    // "kind=UploadPart&part=2&action=status&status=500").
    bool Fault(const std::string& form);
    // Forgets faults, counts, objects and uploads.
    bool Reset();
    // Requests seen per kind since the last reset.
    std::map<std::string, int> Counts();
    int Count(const std::string& kind) { return Counts()[kind]; }
    // The stored bytes of an object; false when there is none.
    bool StoredObject(const std::string& bucket, const std::string& key, std::string* data);
    // Size and part count of a stored object (parts 0: not multipart);
    // false when there is none. Also for objects whose bytes were discarded.
    bool StoredObjectInfo(const std::string& bucket, const std::string& key, int64_t* size, int* parts);
    // Part numbers of the UploadPart requests since the last reset, in the
    // order they arrived.
    std::vector<int> PartLog();
    // Store settings (form fields of /_ctl/config, e.g. "list_page=50" or
    // "discard=1"); a reset restores the defaults.
    bool Configure(const std::string& form);

private:
    bool Control(const std::string& method, const std::string& what, const std::string& body, std::string* reply,
                 long* status);

    pid_t m_pid = -1;
    int m_port = 0;
    bool m_tls = false;
    std::string m_caFile;
};

// Scratch folder of the test run (LUMORA_TEST_TMP), created.
std::filesystem::path TestRoot();
// A fresh, empty folder below it.
std::filesystem::path FreshDir(const std::string& name);

// Deterministic pseudo-random bytes.
std::string PatternBytes(size_t size, uint32_t seed);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);

// A CA and a server certificate for 127.0.0.1 signed by it, made with the
// openssl command line in dir. False with *error.
struct TestCertificates {
    std::string caCert;
    std::string serverCert;
    std::string serverKey;
};
bool MakeTestCertificates(const std::filesystem::path& dir, TestCertificates* out, std::string* error);

}  // namespace oss_test
