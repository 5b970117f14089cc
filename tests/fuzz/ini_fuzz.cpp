// Fuzz target: the private-profile reader over an arbitrary file: every
// section and key listed is read back as text and as a number, and a key is
// written into a copy and read again.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/fuzz/FuzzScratch.h"
#include "platform/ini/PrivateProfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = FuzzScratchFile("ini-fuzz", ".ini");
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);

    for (const std::string& section : plat::GetPrivateProfileSections(path)) {
        for (const std::string& key : plat::GetPrivateProfileKeys(section, path)) {
            plat::GetPrivateProfileString(section, key, "-", path);
            plat::GetPrivateProfileInt(section, key, -1, path);
        }
        plat::WritePrivateProfileString(section.c_str(), "FuzzKey", "value", path);
        plat::GetPrivateProfileString(section, "FuzzKey", "", path);
        plat::WritePrivateProfileString(section.c_str(), "FuzzKey", nullptr, path);
    }
    plat::WritePrivateProfileString("Fuzz", "k", "v", path);
    plat::WritePrivateProfileString("Fuzz", nullptr, nullptr, path);
    std::remove(path.c_str());
    return 0;
}
