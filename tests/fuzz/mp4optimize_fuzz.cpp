// Fuzz target: the rewrite of a recorded MP4 file into the moov-first layout,
// over an arbitrary input file.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/muxwell/Muxwell.h"

namespace {

std::string ScratchFile(const char* name) {
    const char* dir = std::getenv("LUMORA_TEST_TMP");
    const std::string path = dir && *dir ? dir : "/tmp";
    std::error_code error;
    std::filesystem::create_directories(path, error);
    return path + "/" + name + "-" + std::to_string(getpid()) + ".mp4";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string in = ScratchFile("optimize-in");
    static const std::string out = ScratchFile("optimize-out");
    FILE* file = std::fopen(in.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    OptimizeMP4File(in.c_str(), out.c_str());
    std::remove(out.c_str());
    std::remove(in.c_str());
    return 0;
}
