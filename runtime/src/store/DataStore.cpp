/*
 * Stores named strings and integers under one registry key of the current user, through a single
 * process-wide object handed out by GetIDataStore. Each method gets its own copy of the key handle
 * from OpenKey and then works on it outside the lock, which covers just the shared m_key. Setters
 * create a missing key, while getters and DeleteKey fail with 0 instead.
 */
#include "runtime/include/DataStore.h"

#include <cstring>
#include <string>

#include "platform/registry/Registry.h"
#include "runtime/src/store/AutoCritSec.h"

namespace {

constexpr const char* kStoreKey = "Software\\Zentro\\Orbique\\DataStore";

// The store over the registry key. The key is opened on first need and kept.
class CDSMgr final : public IDataStore {
public:
    int DeleteKey(const char* name) override {
        plat::RegKey key;
        // An empty name is refused here as well as null; the setters and getters refuse null
        // alone.
        if (!name || !*name || !OpenKey(false, &key)) return 0;
        return key.DeleteSubKey(name) == plat::RegResult::kOk ? 1 : 0;
    }

    int SetString(const char* name, const char* text) override {
        plat::RegKey key;
        if (!name || !text || !OpenKey(true, &key)) return 0;
        return key.SetString(name, text) == plat::RegResult::kOk ? 1 : 0;
    }

    int SetInt(const char* name, int value) override {
        plat::RegKey key;
        if (!name || !OpenKey(true, &key)) return 0;
        // The cast keeps the bit pattern, so -1 is stored as 0xFFFFFFFF and GetInt casts it back
        // to -1.
        return key.SetDword(name, static_cast<uint32_t>(value)) == plat::RegResult::kOk ? 1 : 0;
    }

    int GetString(const char* name, char* buffer) override {
        plat::RegKey key;
        if (!name || !buffer || !OpenKey(false, &key)) return 0;
        std::string value;
        if (key.GetString(name, &value) != plat::RegResult::kOk) return 0;
        // The terminator counts towards the limit, so a text of exactly kDataStoreStringSize
        // characters fails. The caller's buffer must hold kDataStoreStringSize bytes and is left
        // untouched on failure.
        if (value.size() + 1 > static_cast<size_t>(kDataStoreStringSize)) return 0;
        std::memcpy(buffer, value.c_str(), value.size() + 1);
        return 1;
    }

    int GetInt(const char* name, int* value) override {
        plat::RegKey key;
        if (!name || !value || !OpenKey(false, &key)) return 0;
        uint32_t number = 0;
        if (key.GetDword(name, &number) != plat::RegResult::kOk) return 0;
        *value = static_cast<int>(number);
        return 1;
    }

private:
    // The open store key; with create, a missing key is created first.
    bool OpenKey(bool create, plat::RegKey* out) {
        CAutoCritSec lock(&m_lock);
        if (!m_key.IsValid()) {
            plat::RegResult result = create ? plat::RegKey::Create(plat::RegRoot::kCurrentUser, kStoreKey, &m_key)
                                            : plat::RegKey::Open(plat::RegRoot::kCurrentUser, kStoreKey, &m_key);
            if (result != plat::RegResult::kOk) return false;
        } else if (create) {
            // Another process may have deleted the key meanwhile.
            plat::RegKey::Create(plat::RegRoot::kCurrentUser, kStoreKey, &m_key);
        }
        *out = m_key;
        return true;
    }

    CCritSec m_lock;
    plat::RegKey m_key;
};

CDSMgr g_dataStore;

}  // namespace

int GetIDataStore(IDataStore** store) {
    if (!store) return 0;
    *store = &g_dataStore;
    return 1;
}
