/*
 * Checks files against a detached Ed25519 signature and computes SHA-256 digests of files.
 * ReadSignedFile loads the file and its signature into memory, has VerifyEd25519 judge them and
 * hands out the bytes only after a match. These two explain a failure in *why, whereas
 * FileSha256Hex, which works on its own, returns an empty string.
 */
#include "app/core/UpdateSignature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

bool ReadAll(const std::string& path, std::string* data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // An empty file counts as read, with no bytes.
    return !in.bad();
}

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

bool VerifyEd25519(const std::string& data, const std::string& signature, const std::string& keyPath,
                   std::string* why) {
    std::FILE* file = std::fopen(keyPath.c_str(), "rb");
    if (!file) {
        *why = "no public key at " + keyPath;
        return false;
    }
    std::unique_ptr<EVP_PKEY, PkeyFree> key(PEM_read_PUBKEY(file, nullptr, nullptr, nullptr));
    // The key is already parsed into memory, so the file is closed before the checks and their
    // early return.
    std::fclose(file);
    // A PEM file may hold a key of another type, which the fixed signature length and the
    // verification below are not meant for.
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
        *why = "the public key is no Ed25519 key";
        return false;
    }
    // The signature is raw bytes, not text: a line break added at its end makes 65 and is refused.
    if (signature.size() != 64) {
        *why = "signature of " + std::to_string(signature.size()) + " bytes";
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Ed25519 hashes internally, so no digest is named, and OpenSSL takes the message in one call,
    // which is why the whole data is in memory. Only 1 means a match; 0 and negative values are
    // failures. A context that cannot be set up is reported as a mismatch too.
    const bool ok = ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
                    EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                     signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                                     data.size()) == 1;
    if (!ok) *why = "the signature does not match";
    return ok;
}

bool ReadSignedFile(const std::string& path, const std::string& keyPath, std::string* data, std::string* why) {
    std::string bytes;
    std::string signature;
    if (!ReadAll(path, &bytes)) {
        *why = "cannot read " + path;
        return false;
    }
    if (!ReadAll(path + kSignatureSuffix, &signature)) {
        *why = "no signature beside " + path;
        return false;
    }
    // Until this check has passed the bytes stay local, so on failure *data keeps its former
    // content.
    if (!VerifyEd25519(bytes, signature, keyPath, why)) return false;
    *data = std::move(bytes);
    return true;
}

std::string FileSha256Hex(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string();
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::string();
    char buffer[64 * 1024];
    while (in) {
        in.read(buffer, sizeof buffer);
        // A short last read ends the loop, but gcount still gives its bytes and they are hashed
        // first.
        if (in.gcount() > 0 && EVP_DigestUpdate(ctx.get(), buffer, static_cast<size_t>(in.gcount())) != 1) {
            return std::string();
        }
    }
    // Without this a read error midway would yield the digest of only part of the file.
    if (in.bad()) return std::string();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1) return std::string();
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        // High half first: 0x3F becomes "3f". The 32 bytes give 64 digits in lower case, which
        // matters to a caller comparing texts exactly.
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}
