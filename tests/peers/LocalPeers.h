#pragma once

// The platform's peers as window tests start them once per test program: the
// process's HTTP set-up (libcurl, the object store's HTTP layer, the HTTP
// worker thread of id 4), the local platform server with a fresh test CA,
// and the local object store with the object-store settings pointing at one
// of its buckets. Failures are test failures (gtest assertions).

#include <memory>
#include <string>

#include "tests/netapi/PlatformServer.h"
#include "tests/oss/LocalStore.h"

class CurlThread;

namespace peers {

class HttpSetup {
public:
    HttpSetup();
    ~HttpSetup();
    // libcurl, the object store's HTTP layer, then the worker thread once it
    // takes closures.
    void Start();
    // The reverse.
    void Stop();

private:
    std::unique_ptr<CurlThread> m_curl;
};

// The server under the test's scratch folder ("server", with its log) and
// the store; the sign suffix is set for the platform client too.
void StartPeers(nettest::PlatformServer* platform, oss_test::LocalStore* store, const std::string& signSuffix,
                const std::string& bucket);

}  // namespace peers
