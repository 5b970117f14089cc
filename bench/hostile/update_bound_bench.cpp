// The updater's package fetch against a store that sends a package without
// end (the local object store of the tests with its "endless" fault): for the
// bound of a signed size (a 200-byte package) and the bound without sizes
// (64 MiB), what the store got to send, what the fetch left on disk, how long
// it took and how it ended.
//
//   update_bound_bench

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/files/OssSettings.h"
#include "platform/oss/OssClient.h"
#include "platform/text/GbkCodec.h"
#include "tests/oss/LocalStore.h"
#include "tests/oss/StoreTest.h"
#include "updater/UpdateInfo.h"
#include "updater/UploadPanel.h"

namespace {

namespace fs = std::filesystem;

class UpdateBoundBench : public oss_test::StoreTest {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(oss::HttpIoInitialize(nullptr, 0), 0);
        StoreTest::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        StoreTest::TearDownTestSuite();
        oss::HttpIoDeinitialize();
    }
};

const char* Outcome(UploadPanel::Fetch f) {
    switch (f) {
    case UploadPanel::Fetch::kDone: return "done";
    case UploadPanel::Fetch::kFailed: return "failed";
    case UploadPanel::Fetch::kRefused: return "refused, run ends";
    }
    return "?";
}

}  // namespace

TEST_F(UpdateBoundBench, EndlessPackage) {
    const fs::path root = oss_test::FreshDir("update-bound");
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    OssSettings s;
    s.uploadEndpoint = s_store->IpEndpoint();
    s.downloadEndpoint = s_store->IpEndpoint();
    s.bucketName = "kelvo";
    s.accessKeyId = oss_test::kKeyId;
    s.accessKeySecret = oss_test::kSecret;
    ASSERT_TRUE(SaveOssSettings(s));
    oss::RequestOptions options;
    options.config.endpoint = s_store->IpEndpoint();
    options.config.accessKeyId = oss_test::kKeyId;
    options.config.accessKeySecret = oss_test::kSecret;
    options.ctl = std::make_unique<oss::HttpController>();
    ASSERT_TRUE(oss::PutObjectFromBuffer(options, "kelvo", "lumora/seg.zip", std::string(200, 'z')).IsOk());

    struct Case {
        const char* label;
        int64_t bound;
    } cases[] = {{"signed size 200 B", 200}, {"no sizes: 64 MiB", kMaxPackageBytes}};
    std::printf("%-20s %18s %14s %10s  %s\n", "bound", "store sent MiB", "left on disk", "seconds", "outcome");
    for (const Case& c : cases) {
        const int before = s_store->Count("EndlessMiB");
        ASSERT_TRUE(s_store->Fault("kind=GetObject&action=endless"));
        const fs::path local = root / "app" / "seg.zip";
        fs::create_directories(local.parent_path());
        bool ok = false;
        const auto start = std::chrono::steady_clock::now();
        const UploadPanel::Fetch got =
            UploadPanel::GetObjectToFile(plat::Utf8ToGbk(local.string()), "lumora/seg.zip", L"unused", c.bound, &ok);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        uintmax_t left = 0;
        for (const auto& entry : fs::directory_iterator(local.parent_path())) left += entry.file_size();
        std::printf("%-20s %18d %14ju %10.2f  %s\n", c.label, s_store->Count("EndlessMiB") - before, left, seconds,
                    Outcome(got));
    }
}
