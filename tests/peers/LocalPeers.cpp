/*
 * Brings up what window tests talk to: HTTP in this process, then the platform server and object
 * store with the settings that point at them. The ASSERT macros return only from the function they
 * stand in, so a caller must check for fatal failures itself.
 */
#include "tests/peers/LocalPeers.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "app/core/TextCoding.h"
#include "app/core/WorkerThreads.h"
#include "app/files/OssAccess.h"
#include "app/files/OssSettings.h"
#include "app/portal/NetSettings.h"
#include "tests/support/PlatformPeer.h"
#include "tests/support/Waits.h"

namespace peers {

HttpSetup::HttpSetup() = default;

HttpSetup::~HttpSetup() = default;

void HttpSetup::Start() {
    ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
    ASSERT_EQ(OssHttpIoInitialize(), 0);
    m_curl = std::make_unique<CurlThread>(kCurlThreadId, "Curl http thread");
    ASSERT_TRUE(m_curl->Start());
    // Posts empty closures until one is accepted, for at most 10 s.
    ASSERT_TRUE(testsupport::WaitFor([] { return PostToCurlThread([] {}); }, 10000));
}

void HttpSetup::Stop() {
    // The worker goes first, because curl_global_cleanup must not run while another thread still
    // uses libcurl.
    m_curl.reset();
    OssHttpIoDeinitialize();
    curl_global_cleanup();
}

void StartPeers(nettest::PlatformServer* platform, oss_test::LocalStore* store, const std::string& signSuffix,
                const std::string& bucket) {
    nettest::TestCerts certs;
    ASSERT_NO_FATAL_FAILURE(testsupport::StartTestPlatform(platform, "server", signSuffix, &certs));
    NetSettings::Instance().SetSignSuffix(signSuffix);
    std::string error;
    ASSERT_TRUE(store->Start({}, &error)) << error;
    OssSettings oss;
    // Uploads and downloads share the one local store.
    oss.uploadEndpoint = oss.downloadEndpoint = store->IpEndpoint();
    oss.bucketName = bucket;
    oss.accessKeyId = oss_test::kKeyId;
    oss.accessKeySecret = oss_test::kSecret;
    ASSERT_TRUE(SaveOssSettings(oss));
}

}  // namespace peers
