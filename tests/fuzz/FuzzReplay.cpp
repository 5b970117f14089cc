// Runner of a fuzz target without libFuzzer: feeds every seed file named on
// the command line (files, or folders of files) to LLVMFuzzerTestOneInput,
// then, with --seconds N, mutations of the seeds (bytes flipped, cut, doubled,
// spliced) until N seconds have passed. Built with the sanitizers of its
// build tree, so a seed or mutation that reads out of bounds, leaks or hits
// undefined behaviour ends the run with the sanitizer's report. The mutations
// come from a fixed seed: a failing run repeats.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

bool ReadFile(const fs::path& path, Bytes* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

void Run(const Bytes& input) {
    // A copy of exactly the input's size, so reads past its end are seen.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[input.size() ? input.size() : 1]);
    if (!input.empty()) std::memcpy(copy.get(), input.data(), input.size());
    LLVMFuzzerTestOneInput(copy.get(), input.size());
}

Bytes Mutate(const std::vector<Bytes>& seeds, std::mt19937& random, size_t maxLen) {
    Bytes out = seeds[random() % seeds.size()];
    const int steps = 1 + static_cast<int>(random() % 4);
    for (int step = 0; step < steps; ++step) {
        switch (random() % 6) {
            case 0:  // flip bits of one byte
                if (!out.empty()) out[random() % out.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
                break;
            case 1:  // an interesting byte value
                if (!out.empty()) {
                    static const uint8_t kValues[] = {0, 0xFF, 0x7F, 0x80, '\n', '\r', '=', '[', ']', '&',
                                                      '#', '?', '%', '"', '{', '0'};
                    out[random() % out.size()] = kValues[random() % sizeof kValues];
                }
                break;
            case 2:  // cut the tail
                if (!out.empty()) out.resize(random() % out.size());
                break;
            case 3:  // erase a range
                if (out.size() > 1) {
                    const size_t at = random() % out.size();
                    const size_t n = 1 + random() % std::min<size_t>(64, out.size() - at);
                    out.erase(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + n));
                }
                break;
            case 4: {  // duplicate a range
                if (out.empty()) break;
                const size_t at = random() % out.size();
                const size_t n = 1 + random() % std::min<size_t>(256, out.size() - at);
                Bytes part(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + n));
                out.insert(out.begin() + static_cast<long>(random() % out.size()), part.begin(), part.end());
                break;
            }
            default: {  // splice in a piece of another seed
                const Bytes& other = seeds[random() % seeds.size()];
                if (other.empty() || out.empty()) break;
                const size_t from = random() % other.size();
                const size_t n = 1 + random() % std::min<size_t>(512, other.size() - from);
                const size_t at = random() % out.size();
                out.insert(out.begin() + static_cast<long>(at), other.begin() + static_cast<long>(from),
                           other.begin() + static_cast<long>(from + n));
                break;
            }
        }
    }
    if (out.size() > maxLen) out.resize(maxLen);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 0;
    size_t maxLen = 1 << 16;
    std::vector<fs::path> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (arg == "--max-len" && i + 1 < argc) {
            maxLen = static_cast<size_t>(std::atol(argv[++i]));
        } else {
            paths.emplace_back(arg);
        }
    }
    std::vector<fs::path> files;
    for (const fs::path& path : paths) {
        std::error_code error;
        if (fs::is_directory(path, error)) {
            for (const auto& entry : fs::recursive_directory_iterator(path, error))
                if (entry.is_regular_file()) files.push_back(entry.path());
        } else if (fs::is_regular_file(path, error)) {
            files.push_back(path);
        } else {
            std::fprintf(stderr, "no such seed: %s\n", path.c_str());
            return 2;
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "no seeds\n");
        return 2;
    }

    std::vector<Bytes> seeds;
    for (const fs::path& file : files) {
        Bytes data;
        if (!ReadFile(file, &data)) {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            return 2;
        }
        std::fprintf(stderr, "seed %s (%zu bytes)\n", file.c_str(), data.size());
        Run(data);
        seeds.push_back(std::move(data));
    }
    Run(Bytes());

    std::mt19937 random(20261215);
    long mutations = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (seconds > 0 && std::chrono::steady_clock::now() < end) {
        Run(Mutate(seeds, random, maxLen));
        ++mutations;
    }
    std::printf("%zu seeds and %ld mutations passed\n", seeds.size(), mutations);
    return 0;
}
