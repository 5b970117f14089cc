/*
 * Creates Ed25519 keys and signs and hashes test data through OpenSSL. Keys pass between the
 * functions as PEM text: MakeSigningKey writes both halves, SignEd25519 parses the private one
 * again on each call, and InstallPublicKey puts the public one on disk. Failed key generation or
 * signing throws std::runtime_error.
 */
#include "tests/oss/UpdateSigning.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <stdexcept>

#include "tests/oss/LocalStore.h"

namespace oss_test {
namespace {

// Takes over the BIO and frees it. The text is copied first because data points into the BIO's own
// memory.
std::string BioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<size_t>(size));
    BIO_free(bio);
    return text;
}

}  // namespace

SigningKey MakeSigningKey() {
    // Must start as null, which makes EVP_PKEY_keygen allocate the key.
    EVP_PKEY* pkey = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &pkey) != 1) {
        throw std::runtime_error("Ed25519 key generation failed");
    }
    EVP_PKEY_CTX_free(ctx);
    SigningKey key;
    BIO* priv = BIO_new(BIO_s_mem());
    // No cipher is given, so the PEM is unencrypted and SignEd25519 can read it without a
    // password.
    PEM_write_bio_PrivateKey(priv, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    key.privatePem = BioText(priv);
    BIO* pub = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(pub, pkey);
    key.publicPem = BioText(pub);
    EVP_PKEY_free(pkey);
    return key;
}

std::string SignEd25519(const SigningKey& key, const std::string& data) {
    BIO* bio = BIO_new_mem_buf(key.privatePem.data(), static_cast<int>(key.privatePem.size()));
    EVP_PKEY* pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::string signature(64, '\0');
    size_t size = signature.size();
    // The digest stays null because Ed25519 does its own hashing, and it signs the whole message
    // in one call.
    const bool ok = pkey && ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
                    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(&signature[0]), &size,
                                   reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    if (!ok) throw std::runtime_error("Ed25519 signing failed");
    signature.resize(size);
    return signature;
}

std::string Sha256Hex(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        // High half first: byte 0x3F gives "3f".
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

void InstallPublicKey(const SigningKey& key, const std::filesystem::path& appDir) {
    WriteFile(appDir / "update_key.pem", key.publicPem);
}

}  // namespace oss_test
