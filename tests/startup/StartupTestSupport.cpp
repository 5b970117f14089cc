/*
 * Points the program's storage settings at the local store, uploads version files with or without
 * a signature, and picks one process's trace lines out of a log folder. The uploads go through the
 * program's own storage calls, so ConfigureStore comes before any publishing. The signing key is
 * shared by the whole test process.
 */
#include "tests/startup/StartupTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "app/files/OssAccess.h"
#include "app/files/OssSettings.h"
#include "platform/oss/OssClient.h"

namespace startup_test {

bool ConfigureStore(const oss_test::LocalStore& store, const fs::path& dataHome) {
    // Set before the save, so that the settings land under dataHome. The 1 replaces the value an
    // earlier test left.
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    OssSettings s;
    s.uploadEndpoint = store.IpEndpoint();
    s.downloadEndpoint = store.IpEndpoint();
    // The uploads spell this bucket name out again; change them together.
    s.bucketName = "kelvo";
    s.accessKeyId = oss_test::kKeyId;
    s.accessKeySecret = oss_test::kSecret;
    return SaveOssSettings(s);
}

const oss_test::SigningKey& TestKey() {
    static const oss_test::SigningKey key = oss_test::MakeSigningKey();
    return key;
}

std::string VersionBody(const std::string& version) {
    return "[conf]\r\nver=" + version + "\r\n[update]\r\ncontent=fixes\r\n";
}

bool PublishWithSignature(const std::string& key, const std::string& version, const std::string& signature) {
    oss::RequestOptions options;
    InitOssRequestOptions(&options, false, false);
    // The body goes first; with an empty signature it stays alone, and a .sig already stored under
    // this key is not removed.
    if (!PutObjectFromBuffer(options, "kelvo", key, VersionBody(version)).IsOk()) return false;
    if (signature.empty()) return true;
    oss::RequestOptions sigOptions;
    InitOssRequestOptions(&sigOptions, false, false);
    return PutObjectFromBuffer(sigOptions, "kelvo", key + ".sig", signature).IsOk();
}

bool PublishVersion(const std::string& key, const std::string& version) {
    // The signature covers exact bytes, so it is made over the same VersionBody text that is
    // uploaded.
    return PublishWithSignature(key, version, oss_test::SignEd25519(TestKey(), VersionBody(version)));
}

void WriteVersionIni(const fs::path& path, const std::string& version) {
    oss_test::WriteFile(path, "[conf]\nver=" + version + "\n");
}

std::vector<std::string> TraceLines(const fs::path& folder, const std::string& program, long long pid) {
    char hex[32];
    // At least four hex digits: 255 gives "00ff", 70000 gives "11170".
    std::snprintf(hex, sizeof hex, "%04llx", pid);
    // Six digits must follow the program name, so "Lumora" does not pick up "Lumora_update_" logs.
    const std::regex name("^" + program + R"(_\d{6}_)" + hex + R"(_\d+\.log$)");
    std::vector<std::string> lines;
    if (!fs::is_directory(folder)) return lines;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!std::regex_match(entry.path().filename().string(), name)) continue;
        std::istringstream in(oss_test::ReadFile(entry.path()));
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
    }
    return lines;
}

}  // namespace startup_test
