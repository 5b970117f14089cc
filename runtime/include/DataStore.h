#pragma once

#include "TesselApi.h"

// Key/value store of the runtime in the current user's registry, under
// "Software\Zentro\Orbique\DataStore". Shared by every process of the user;
// a write replaces the whole value, so readers see the old or the new one.
// Every operation gives 1 on success, 0 on failure, and may be called from
// any thread.
class IDataStore {
public:
    // Deletes the sub-key name (with everything below it).
    virtual int DeleteKey(const char* name) = 0;
    // Writes a string value; the store key is created when missing.
    virtual int SetString(const char* name, const char* text) = 0;
    // Writes a 32-bit number value; the store key is created when missing.
    virtual int SetInt(const char* name, int value) = 0;
    // Reads a string value into buffer, which holds kDataStoreStringSize bytes;
    // a value that does not fit with its terminating zero fails.
    virtual int GetString(const char* name, char* buffer) = 0;
    // Reads a 32-bit number value.
    virtual int GetInt(const char* name, int* value) = 0;

protected:
    ~IDataStore() = default;  // the store lives as long as the library
};

constexpr int kDataStoreStringSize = 2048;

// Stores the process-wide store in *store; callers never delete it. Gives 1
// (0 for a null pointer).
TESSEL_CAPI int GetIDataStore(IDataStore** store);
