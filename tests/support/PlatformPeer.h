#pragma once

// The local platform server of tests/netapi as the test programs of other
// folders start it: in a fresh folder of the scratch folder with a fresh
// test CA. Failures are test failures (gtest assertions) that name the logs.

#include <string>

#include "tests/netapi/PlatformServer.h"

namespace testsupport {

// Starts server in <scratch>/<name> (emptied first) with signSuffix, its
// certificates made in certs/ below it and given back in *certs.
void StartTestPlatform(nettest::PlatformServer* server, const std::string& name, const std::string& signSuffix,
                       nettest::TestCerts* certs);

}  // namespace testsupport
