#pragma once

// The publishing side's signing for the tests: a fresh Ed25519 test key, the
// detached signature of a file's bytes, the SHA-256 of a package, and the
// public key installed beside a program as "update_key.pem".

#include <filesystem>
#include <string>

namespace oss_test {

struct SigningKey {
    std::string privatePem;
    std::string publicPem;
};

SigningKey MakeSigningKey();
// 64 raw bytes.
std::string SignEd25519(const SigningKey& key, const std::string& data);
// Lower-case hex.
std::string Sha256Hex(const std::string& data);
// Writes the public key as appDir/update_key.pem.
void InstallPublicKey(const SigningKey& key, const std::filesystem::path& appDir);

}  // namespace oss_test
