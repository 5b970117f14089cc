/*
 * Seals and opens short secrets with OpenSSL. ProtectSecret() loads the key, draws a nonce,
 * encrypts into one buffer and encodes it as text; UnprotectSecret() takes the same steps
 * backwards and gives out the result only once the tag has matched. Both depend on the same marker
 * and the same buffer layout, and both get the key from LoadKey(), which creates the key file when
 * there is none to read.
 */
#include "app/core/DataProtect.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QFile>
#include <QFileDevice>
#include <QTemporaryFile>

#include <memory>
#include <mutex>

#include "app/core/DataFolder.h"
#include "app/core/Log.h"
#include "app/core/TextCoding.h"

namespace {

// Also goes into the cipher as additional authenticated data, so values sealed under one marker do
// not open under another, even if their prefix is rewritten.
const char kMarker[] = "lumo-gcm1:";
// Leaves out the terminating zero: 10 characters.
constexpr size_t kMarkerLength = sizeof kMarker - 1;
constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Serialises creating the key file within the process.
std::mutex g_keyMutex;

// False both when the file cannot be opened and when its length is wrong; in the second case the
// name is free afterwards, so CreateKeyFile() can use it.
bool ReadKeyFile(const QString& path, std::string* key) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // Asks for one byte more than a key has, so that a longer file shows as 33 bytes instead of
    // passing for a good key.
    const QByteArray bytes = file.read(kKeyBytes + 1);
    if (bytes.size() != kKeyBytes) {
        file.close();
        // A short or long key is useless; keep it aside and start over.
        const QString aside = path + QStringLiteral(".damaged");
        // QFile::rename() does not overwrite, so an earlier set-aside file has to go first.
        QFile::remove(aside);
        QFile::rename(path, aside);
        LogWarn("lumo - DataProtect key file damaged, set aside");
        return false;
    }
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (file.permissions() & others) file.setPermissions(kOwnerOnly);
    key->assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    return true;
}

// True also when another process won the rename, so the caller must read the key back from the
// file; the bytes made here may not be the ones that count.
bool CreateKeyFile(const QString& path) {
    unsigned char fresh[kKeyBytes];
    if (RAND_bytes(fresh, sizeof fresh) != 1) return false;
    // The temporary file is created owner-only, so the key is never readable
    // by others, and it appears under its name only when complete.
    QTemporaryFile temp(path + QStringLiteral(".XXXXXX"));
    // Clears the temporary file away on each failing return below and after a lost rename.
    temp.setAutoRemove(true);
    if (!temp.open()) return false;
    temp.setPermissions(kOwnerOnly);
    // The flush brings out write errors, such as a full disk, before the file gets its final name.
    const bool written = temp.write(reinterpret_cast<const char*>(fresh), sizeof fresh) == kKeyBytes && temp.flush();
    OPENSSL_cleanse(fresh, sizeof fresh);
    if (!written) return false;
    temp.close();
    // Fails when another process created the key meanwhile; that one counts.
    if (QFile::rename(temp.fileName(), path)) temp.setAutoRemove(false);
    return true;
}

// The key of the current data folder, read anew each time (secrets are
// rare), so a removed key file is never outlived by a cached copy. False when
// none can be had.
bool LoadKey(std::string* key) {
    const QString folder = GetDataDirRuleA();
    if (folder.isEmpty()) return false;
    const QString path = folder + QStringLiteral("/protect.key");
    // Held over reading, creating and reading again, so that two threads finding no key do not
    // both make one.
    std::lock_guard<std::mutex> lock(g_keyMutex);
    if (ReadKeyFile(path, key)) return true;
    if (CreateKeyFile(path) && ReadKeyFile(path, key)) return true;
    LogError("lumo - DataProtect no key file in the data folder");
    return false;
}

const unsigned char* Bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

std::string ProtectSecret(const std::string& clear) {
    if (clear.empty()) return std::string();
    std::string key;
    if (!LoadKey(&key)) return std::string();
    // GCM must never see the same nonce twice under one key, so each call draws a new one; sealing
    // the same secret twice gives different texts.
    unsigned char nonce[kNonceBytes];
    if (RAND_bytes(nonce, sizeof nonce) != 1) return std::string();

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    std::string sealed(reinterpret_cast<const char*>(nonce), sizeof nonce);
    // For an 8-byte secret the buffer has 12 + 8 + 16 = 36 bytes: nonce from 0, cipher text from
    // 12, tag from 20.
    sealed.resize(kNonceBytes + clear.size() + kTagBytes);
    unsigned char* out = reinterpret_cast<unsigned char*>(&sealed[kNonceBytes]);
    int length = 0;
    int total = 0;
    // The order matters: the cipher is chosen first, then the nonce length, and only then do key
    // and nonce go in. An update with a null output adds authenticated data without producing
    // cipher text. The first failing step skips the rest.
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
              EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, Bytes(key), nonce) == 1 &&
              EVP_EncryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(kMarker),
                                static_cast<int>(kMarkerLength)) == 1 &&
              EVP_EncryptUpdate(ctx.get(), out, &length, Bytes(clear), static_cast<int>(clear.size())) == 1;
    // GCM gives as many bytes as it takes and its final step adds none, so the tag lands directly
    // behind the cipher text.
    total = length;
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), out + total, &length) == 1;
    total += length;
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, out + total) == 1;
    OPENSSL_cleanse(&key[0], key.size());
    if (!ok) return std::string();

    std::string text;
    Base64Encode(sealed, &text);
    return kMarker + text;
}

bool UnprotectSecret(const std::string& stored, std::string* clear) {
    if (!IsProtectedSecret(stored)) return false;
    std::string sealed;
    if (!HttpBase64Decode(stored.substr(kMarkerLength), &sealed)) return false;
    // Without room for nonce and tag, the subtraction below would wrap around to a huge size.
    if (sealed.size() < static_cast<size_t>(kNonceBytes + kTagBytes)) return false;
    std::string key;
    if (!LoadKey(&key)) return false;

    const size_t cipherBytes = sealed.size() - kNonceBytes - kTagBytes;
    const unsigned char* nonce = Bytes(sealed);
    const unsigned char* cipher = nonce + kNonceBytes;
    // A copy, because the control call that sets the tag takes a non-const pointer.
    std::string tag = sealed.substr(kNonceBytes + cipherBytes);
    std::string plain(cipherBytes, '\0');
    unsigned char* out = reinterpret_cast<unsigned char*>(&plain[0]);

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, Bytes(key), nonce) == 1 &&
              EVP_DecryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(kMarker),
                                static_cast<int>(kMarkerLength)) == 1 &&
              EVP_DecryptUpdate(ctx.get(), out, &length, cipher, static_cast<int>(cipherBytes)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, &tag[0]) == 1;
    const int produced = length;
    // This step compares the tag. Until it succeeds the bytes in plain are unverified, whether the
    // cause is a wrong key or altered text, so *clear must not be set earlier.
    ok = ok && EVP_DecryptFinal_ex(ctx.get(), out + produced, &length) == 1;
    OPENSSL_cleanse(&key[0], key.size());
    if (!ok) {
        OPENSSL_cleanse(&plain[0], plain.size());
        return false;
    }
    *clear = plain;
    // Wipes the local copy only; the one in *clear is the caller's to look after.
    OPENSSL_cleanse(&plain[0], plain.size());
    return true;
}

// compare() stops at the end of a shorter text, which then counts as unequal, so any length may be
// passed.
bool IsProtectedSecret(const std::string& stored) {
    return stored.compare(0, kMarkerLength, kMarker) == 0;
}
