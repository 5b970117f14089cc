// Uploads one file (256 MiB by default) to the local object store of the
// tests, alternately by the transfer worker's multipart upload (parts of
// OssPartBytes) and by curl -T as a single PUT signed here, and reports for
// each the throughput in MB/s and the CPU seconds (user + system) per GiB of
// the uploading process, best of the rounds, and the ratios. Ours is the
// transfer as the upload thread runs it after its fixed 50 ms start-up wait
// (a stop's grace time, not part of the throughput): the folder's marker,
// then the multipart upload with its resume record, progress and final
// check. The store runs as its own process; its CPU is not counted. A third
// line shows curl sending the worker's very parts (the same part requests,
// one connection, curl's defaults), which tells the store's cost per request
// from the client's.
//
//   upload_bench [MIB [ROUNDS]]     (defaults: 256 3)
//
// Its files lie in a folder of the run in LUMORA_BENCH_DIR, else in the
// system's temporary folder, removed at the end.

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/files/MultipartUpload.h"
#include "app/files/OssAccess.h"
#include "app/files/OssSettings.h"
#include "platform/oss/OssAbortSwitch.h"
#include "platform/oss/OssClient.h"
#include "platform/oss/OssSigner.h"
#include "tests/oss/LocalStore.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Cost {
    double wall = 1e30;  // seconds, best round
    double cpu = 1e30;   // user + system seconds, best round
};

double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

double SelfCpu() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return Seconds(ru.ru_utime) + Seconds(ru.ru_stime);
}

// A round's times, kept where they beat the best so far.
void Keep(double wall, double cpu, Cost* cost) {
    if (wall < cost->wall) cost->wall = wall;
    if (cpu < cost->cpu) cost->cpu = cpu;
}

// The worker's transfer as its upload thread runs it once its start-up wait
// is over: the folder's marker, then the multipart upload with its resume
// record, progress reports and final check.
bool OursOnce(const std::string& path, const std::string& key, Cost* cost) {
    OssSettings settings;
    if (!LoadUsableOssSettings(false, &settings)) return false;
    int reports = 0;
    UploadHooks hooks;
    hooks.stopped = [] { return false; };
    hooks.abortSwitch = std::make_shared<oss::AbortSwitch>();
    hooks.progress = [&reports](int64_t, int64_t) { ++reports; };
    const double cpu0 = SelfCpu();
    const auto t0 = Clock::now();
    const bool ok = AliyunCreateDir(key.substr(0, key.rfind('/') + 1)) &&
                    RunMultipartUpload(settings, key, path, hooks) == UploadResult::kCompleted;
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    if (ok) Keep(wall, SelfCpu() - cpu0, cost);
    return ok && reports > 0;
}

// Runs curl with args and keeps its wall and CPU time when it succeeds.
bool RunCurl(std::vector<std::string> args, Cost* cost) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto t0 = Clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) != pid) return false;
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = Seconds(ru.ru_utime) + Seconds(ru.ru_stime);
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (ok) Keep(wall, cpu, cost);
    return ok;
}

bool CurlOnce(const oss_test::LocalStore& store, const std::string& path, const std::string& key, Cost* cost) {
    const std::string bucket = "kelvo";
    const std::string date = oss::HttpDate(std::time(nullptr));
    const std::string type = "application/octet-stream";
    const oss::KeyValues headers = {{"Content-Type", type}, {"Date", date}};
    const std::string auth = oss::AuthorizationV1(oss_test::kKeyId, oss_test::kSecret,
                                                  oss::StringToSign("PUT", headers, "/" + bucket + "/" + key));
    return RunCurl({"curl", "-sS", "-f", "-o", "/dev/null", "-T", path,
                    "-H", "Content-Type: " + type, "-H", "Date: " + date,
                    "-H", "Authorization: " + auth,
                    store.IpEndpoint() + "/" + bucket + "/" + key},
                   cost);
}

// curl sends the file's parts (partBytes each, as separate files in dir) to
// a multipart upload of key, one after the other over one connection.
bool CurlPartsOnce(const oss_test::LocalStore& store, const std::vector<std::string>& parts, const std::string& key,
                   const std::string& configPath, Cost* cost) {
    const std::string bucket = "kelvo";
    OssSettings s = LoadOssSettings();
    oss::RequestOptions options;
    InitOssRequestOptions(&options, s, false, false);
    std::string uploadId;
    if (!oss::InitMultipartUpload(options, bucket, key, &uploadId).IsOk()) return false;
    {
        std::ofstream config(configPath, std::ios::trunc);
        const std::string date = oss::HttpDate(std::time(nullptr));
        const std::string type = "application/octet-stream";
        const oss::KeyValues headers = {{"Content-Type", type}, {"Date", date}};
        for (size_t i = 0; i < parts.size(); ++i) {
            const std::string number = std::to_string(i + 1);
            const oss::KeyValues query = {{"partNumber", number}, {"uploadId", uploadId}};
            const std::string auth = oss::AuthorizationV1(
                oss_test::kKeyId, oss_test::kSecret,
                oss::StringToSign("PUT", headers, oss::CanonicalResource(bucket, key, query)));
            if (i > 0) config << "next\n";
            config << "url = \"" << store.IpEndpoint() << "/" << bucket << "/" << key << "?partNumber=" << number
                   << "&uploadId=" << uploadId << "\"\n"
                   << "upload-file = \"" << parts[i] << "\"\n"
                   << "output = \"/dev/null\"\n"
                   << "silent\nshow-error\nfail\n"
                   << "header = \"Content-Type: " << type << "\"\n"
                   << "header = \"Date: " << date << "\"\n"
                   << "header = \"Authorization: " << auth << "\"\n";
        }
    }
    return RunCurl({"curl", "-K", configPath}, cost);
}

void Print(const char* name, const Cost& c, int64_t size) {
    const double gib = double(size) / (1024.0 * 1024.0 * 1024.0);
    std::printf("%-24s %8.1f MB/s  %7.3f CPU s/GiB  (wall %.2f s, CPU %.2f s)\n", name, double(size) / 1e6 / c.wall,
                c.cpu / gib, c.wall, c.cpu);
}

}  // namespace

int main(int argc, char** argv) {
    const int64_t mib = argc > 1 ? std::atoll(argv[1]) : 256;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (mib <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: upload_bench [MIB [ROUNDS]]\n");
        return 2;
    }
    if (!std::getenv("LUMORA_SOURCE_DIR")) setenv("LUMORA_SOURCE_DIR", LUMORA_SOURCE_DIR_DEFAULT, 1);
    // A folder of this run, in the caller's work folder when one is named.
    const char* work = std::getenv("LUMORA_BENCH_DIR");
    const fs::path dir = (work && *work ? fs::path(work) : fs::temp_directory_path()) /
                         ("lumora-upload-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    setenv("LUMORA_TEST_TMP", dir.c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);

    if (OssHttpIoInitialize() != 0) {
        std::fprintf(stderr, "cannot initialise the HTTP layer\n");
        return 1;
    }
    int rc = 1;
    {
        oss_test::LocalStore store;
        std::string error;
        if (!store.Start({}, &error)) {
            std::fprintf(stderr, "local store: %s\n", error.c_str());
        } else {
            OssSettings s;
            s.uploadEndpoint = s.downloadEndpoint = store.IpEndpoint();
            s.bucketName = "kelvo";
            s.accessKeyId = oss_test::kKeyId;
            s.accessKeySecret = oss_test::kSecret;
            const int64_t size = mib << 20;
            const std::string path = (dir / "bench.mp4").string();
            const std::string bytes = oss_test::PatternBytes(static_cast<size_t>(size), 3);
            oss_test::WriteFile(path, bytes);
            // The worker's parts as files of their own, for curl.
            const int64_t partBytes = OssPartBytes(size);
            std::vector<std::string> parts;
            for (int64_t at = 0; at < size; at += partBytes) {
                parts.push_back((dir / ("part" + std::to_string(parts.size() + 1))).string());
                oss_test::WriteFile(parts.back(), bytes.substr(static_cast<size_t>(at), static_cast<size_t>(partBytes)));
            }
            Cost ours, curl, curlParts;
            bool ok = SaveOssSettings(s);
            for (int r = 0; ok && r < rounds; ++r) {
                ok = store.Reset() && OursOnce(path, "bench/0123456789abcdef0123456789abcdef.mp4", &ours);
                if (!ok) std::fprintf(stderr, "our upload failed\n");
                ok = ok && store.Reset() && CurlOnce(store, path, "bench/curl.mp4", &curl);
                if (!ok) std::fprintf(stderr, "curl upload failed (or our upload before it)\n");
                ok = ok && store.Reset() &&
                     CurlPartsOnce(store, parts, "bench/curl-parts.mp4", (dir / "parts.curlrc").string(), &curlParts);
                if (!ok) std::fprintf(stderr, "curl's part upload failed (or an upload before it)\n");
            }
            if (ok) {
                std::printf("%lld MiB to the local store on 127.0.0.1 (ours in %zu parts of %lld KiB), best of %d "
                            "rounds\n",
                            static_cast<long long>(mib), parts.size(), static_cast<long long>(partBytes / 1024),
                            rounds);
                Print("ours (multipart worker)", ours, size);
                Print("curl -T (one PUT)", curl, size);
                Print("curl, the same parts", curlParts, size);
                std::printf("ratio ours/curl: throughput %.2f, CPU per GiB %.2f\n", curl.wall / ours.wall,
                            ours.cpu / curl.cpu);
                std::printf("ratio ours/curl with the same parts: throughput %.2f, CPU per GiB %.2f\n",
                            curlParts.wall / ours.wall, ours.cpu / curlParts.cpu);
                rc = 0;
            }
        }
    }
    OssHttpIoDeinitialize();
    std::error_code ec;
    fs::remove_all(dir, ec);
    return rc;
}
