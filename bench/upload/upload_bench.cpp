// Uploads one file (256 MiB by default) to the local object store of the
// tests, alternately by the transfer worker (multipart, 200 KiB parts at this
// size) and by curl -T as a single PUT signed here, and reports for each the
// throughput in MB/s and the CPU seconds (user + system) per GiB of the
// uploading process, best of the rounds, and the ratios. The store runs as
// its own process; its CPU is not counted.
//
//   upload_bench [MIB [ROUNDS]]     (defaults: 256 2)

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/files/ALYunUploadFile.h"
#include "app/files/OssAccess.h"
#include "app/files/OssSettings.h"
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

class DoneSink : public IYunUploadFileSink {
public:
    int OnFileProgress(const std::string&, int) override { return 0; }
    int OnFileState(const std::string&, int state) override {
        Finish(state != 3);
        return 0;
    }
    int OnFileComplete(const std::string&, const std::string&) override {
        Finish(true);
        return 0;
    }
    bool Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait(lock, [this] { return m_done; });
        return m_ok;
    }

private:
    void Finish(bool ok) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
        m_ok = ok;
        m_cond.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_done = false;
    bool m_ok = false;
};

bool OursOnce(const std::string& path, int64_t size, const std::string& key, Cost* cost) {
    DoneSink sink;
    ALYunUploadFile worker(&sink);
    const double cpu0 = SelfCpu();
    const auto t0 = Clock::now();
    worker.StartUpload(path, key, size);
    const bool ok = sink.Wait();
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = SelfCpu() - cpu0;
    if (ok && wall < cost->wall) cost->wall = wall;
    if (ok && cpu < cost->cpu) cost->cpu = cpu;
    return ok;
}

bool CurlOnce(const oss_test::LocalStore& store, const std::string& path, const std::string& key, Cost* cost) {
    const std::string bucket = "kelvo";
    const std::string date = oss::HttpDate(std::time(nullptr));
    const std::string type = "application/octet-stream";
    const oss::KeyValues headers = {{"Content-Type", type}, {"Date", date}};
    const std::string auth = oss::AuthorizationV1(oss_test::kKeyId, oss_test::kSecret,
                                                  oss::StringToSign("PUT", headers, "/" + bucket + "/" + key));
    std::vector<std::string> args = {"curl", "-sS", "-f", "-o", "/dev/null", "-T", path,
                                     "-H", "Content-Type: " + type, "-H", "Date: " + date,
                                     "-H", "Authorization: " + auth,
                                     store.IpEndpoint() + "/" + bucket + "/" + key};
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
    if (ok && wall < cost->wall) cost->wall = wall;
    if (ok && cpu < cost->cpu) cost->cpu = cpu;
    return ok;
}

void Print(const char* name, const Cost& c, int64_t size) {
    const double gib = double(size) / (1024.0 * 1024.0 * 1024.0);
    std::printf("%-24s %8.1f MB/s  %7.3f CPU s/GiB  (wall %.2f s, CPU %.2f s)\n", name, double(size) / 1e6 / c.wall,
                c.cpu / gib, c.wall, c.cpu);
}

}  // namespace

int main(int argc, char** argv) {
    const int64_t mib = argc > 1 ? std::atoll(argv[1]) : 256;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
    if (mib <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: upload_bench [MIB [ROUNDS]]\n");
        return 2;
    }
    if (!std::getenv("LUMORA_SOURCE_DIR")) setenv("LUMORA_SOURCE_DIR", LUMORA_SOURCE_DIR_DEFAULT, 1);
    const fs::path dir = fs::temp_directory_path() / ("lumora-upload-bench-" + std::to_string(getpid()));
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
            oss_test::WriteFile(path, oss_test::PatternBytes(static_cast<size_t>(size), 3));
            Cost ours, curl;
            bool ok = SaveOssSettings(s);
            for (int r = 0; ok && r < rounds; ++r) {
                ok = store.Reset() && OursOnce(path, size, "bench/0123456789abcdef0123456789abcdef.mp4", &ours);
                if (!ok) std::fprintf(stderr, "our upload failed\n");
                ok = ok && store.Reset() && CurlOnce(store, path, "bench/curl.mp4", &curl);
                if (!ok) std::fprintf(stderr, "curl upload failed (or our upload before it)\n");
            }
            if (ok) {
                std::printf("%lld MiB to the local store on 127.0.0.1, best of %d rounds\n",
                            static_cast<long long>(mib), rounds);
                Print("ours (multipart worker)", ours, size);
                Print("curl -T (one PUT)", curl, size);
                std::printf("ratio ours/curl: throughput %.2f, CPU per GiB %.2f\n", curl.wall / ours.wall,
                            ours.cpu / curl.cpu);
                rc = 0;
            }
        }
    }
    OssHttpIoDeinitialize();
    std::error_code ec;
    fs::remove_all(dir, ec);
    return rc;
}
