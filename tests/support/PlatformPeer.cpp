/*
 * Gives a test a local platform server with an emptied folder and newly made certificates.
 */
#include "tests/support/PlatformPeer.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace testsupport {

void StartTestPlatform(nettest::PlatformServer* server, const std::string& name, const std::string& signSuffix,
                       nettest::TestCerts* certs) {
    const std::filesystem::path dir = nettest::TestRoot() / name;
    std::filesystem::remove_all(dir);
    // A failed assertion leaves this function only; the caller runs on unless it checks for a
    // fatal failure itself.
    ASSERT_TRUE(nettest::MakeTestCerts(dir / "certs", certs)) << "see " << (dir / "certs" / "openssl.log");
    ASSERT_TRUE(server->Start(dir, signSuffix, *certs)) << "see " << (dir / "server.log");
}

}  // namespace testsupport
