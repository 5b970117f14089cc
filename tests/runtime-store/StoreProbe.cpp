// A second process for the runtime's shared services.
//   set <name> <text>       IDataStore::SetString
//   setint <name> <n>       IDataStore::SetInt
//   get <name>              prints the string value, exit 3 when missing
//   getint <name>           prints the number, exit 3 when missing
//   hammer <name> <count>   writes "v<i>:" padded to 1500 bytes with the digit of i, count times
//   mkdirs <path>           Tql_MakeSureDirectoryPathExists, exit 0 on success
//   sleep <ms>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "runtime/include/DataStore.h"
#include "runtime/include/Folders.h"

int main(int argc, char** argv) {
    IDataStore* store = nullptr;
    if (!GetIDataStore(&store) || !store) return 1;
    for (int i = 1; i < argc; ++i) {
        std::string cmd = argv[i];
        if (cmd == "set" && i + 2 < argc) {
            if (!store->SetString(argv[i + 1], argv[i + 2])) return 2;
            i += 2;
        } else if (cmd == "setint" && i + 2 < argc) {
            if (!store->SetInt(argv[i + 1], std::atoi(argv[i + 2]))) return 2;
            i += 2;
        } else if (cmd == "get" && i + 1 < argc) {
            char buffer[kDataStoreStringSize];
            if (!store->GetString(argv[i + 1], buffer)) return 3;
            std::printf("%s\n", buffer);
            i += 1;
        } else if (cmd == "getint" && i + 1 < argc) {
            int value = 0;
            if (!store->GetInt(argv[i + 1], &value)) return 3;
            std::printf("%d\n", value);
            i += 1;
        } else if (cmd == "hammer" && i + 2 < argc) {
            int count = std::atoi(argv[i + 2]);
            for (int n = 0; n < count; ++n) {
                std::string value = "v" + std::to_string(n) + ":";
                value.resize(1500, static_cast<char>('0' + n % 10));
                if (!store->SetString(argv[i + 1], value.c_str())) return 2;
            }
            i += 2;
        } else if (cmd == "mkdirs" && i + 1 < argc) {
            if (!Tql_MakeSureDirectoryPathExists(argv[i + 1])) return 4;
            i += 1;
        } else if (cmd == "sleep" && i + 1 < argc) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[i + 1])));
            i += 1;
        } else {
            std::fprintf(stderr, "bad command %s\n", argv[i]);
            return 1;
        }
    }
    std::fflush(stdout);
    return 0;
}
