// Fuzz target: the rewrite of a recorded MP4 file into the moov-first layout,
// over an arbitrary input file.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/fuzz/FuzzScratch.h"
#include "platform/muxwell/Muxwell.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string in = FuzzScratchFile("optimize-in", ".mp4");
    static const std::string out = FuzzScratchFile("optimize-out", ".mp4");
    FILE* file = std::fopen(in.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    OptimizeMP4File(in.c_str(), out.c_str());
    std::remove(out.c_str());
    std::remove(in.c_str());
    return 0;
}
