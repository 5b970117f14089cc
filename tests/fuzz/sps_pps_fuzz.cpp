// Fuzz target: H.264 parameter-set parsers and the start-code scanner on
// arbitrary bytes.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "app/clip/SpsPpsParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    log_threshold = 0;  // the parsers' notes would drown the fuzzer's output
    if (size > 65536) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    const int start = size > 0 ? (data[0] & 15) : 0;
    NalBitReader src{bytes.data(), static_cast<int32_t>(size), start, 0, start & 7};
    SpsRecord sps;
    PpsRecord pps;
    parse_sps(&src, &sps);
    parse_pps(&src, &pps);
    float rate;
    sps_frame_rate(&rate, &sps);
    dump_sps(&sps);
    StartCodeScan scan{};
    scan.state = size > 1 ? data[1] : 0;
    const size_t half = size / 2;
    scan_parameter_sets(&scan, bytes.data(), static_cast<int>(half));
    scan_parameter_sets(&scan, bytes.data() + half, static_cast<int>(size - half));
    return 0;
}
