#pragma once

// Shared parts of the start-up tests: the local object store with the
// program's storage settings pointing at it, update-information files, and
// reading a process's trace log.

#include <filesystem>
#include <string>
#include <vector>

#include "tests/oss/LocalStore.h"
#include "tests/oss/UpdateSigning.h"

namespace startup_test {

namespace fs = std::filesystem;

constexpr char kPackageKey[] = "LumoraAutoUpdatePackage/lumora_update_info.ini";
constexpr char kTestPackageKey[] = "LumoraAutoUpdatePackageTest/lumora_update_info.ini";

// Writes the storage settings of the user whose data folder is
// dataHome/Zentro/Lumora (XDG_DATA_HOME is set to dataHome for this process).
bool ConfigureStore(const oss_test::LocalStore& store, const fs::path& dataHome);

// The publisher's key of the test run; its public half goes beside the
// programs of each test (InstallPublicKey).
const oss_test::SigningKey& TestKey();

// Puts an update-information file with that version into the store, with
// its signature by TestKey() beside it.
bool PublishVersion(const std::string& key, const std::string& version);
// The same with the given signature bytes (none when empty).
bool PublishWithSignature(const std::string& key, const std::string& version, const std::string& signature);
// The body PublishVersion puts.
std::string VersionBody(const std::string& version);

// An ini file "[conf]\nver=<version>".
void WriteVersionIni(const fs::path& path, const std::string& version);

// The lines of the trace-log files of program (file name) with process id pid
// in folder, '\r' removed.
std::vector<std::string> TraceLines(const fs::path& folder, const std::string& program, long long pid);

}  // namespace startup_test
