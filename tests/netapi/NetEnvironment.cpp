// The process-wide world of the platform-client tests: installed as a test
// environment by every program that links this file.

#include "tests/netapi/PlatformServer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "app/core/IniStores.h"
#include "app/core/TextCoding.h"
#include "app/core/WorkerThreads.h"
#include "app/portal/NetSettings.h"

namespace nettest {

// Built on first use, so it does not depend on initialization order across source files.
NetWorld& World() {
    static NetWorld world;
    return world;
}

void DrainCurlThread() {
    // Shared ownership keeps the promise alive for the task even if the wait below times out and
    // this function returns first.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> future = done->get_future();
    if (!PostToCurlThread([done] { done->set_value(); })) return;
    // The result is ignored: after 30 seconds the caller continues whether or not the task has
    // run.
    future.wait_for(std::chrono::seconds(30));
}

namespace {

class NetEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // QCoreApplication keeps references to argc and argv, so they must outlive this function.
        static int argc = 1;
        static char name[] = "netapi_test";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QCoreApplication>(argc, argv);
        ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
        m_curl = std::make_unique<CurlThread>(kCurlThreadId, "Curl http thread");
        ASSERT_TRUE(m_curl->Start());
        std::promise<std::thread::id> id;
        // The task records the id of the thread it runs on; get() below blocks until then, so
        // capturing the local by reference works.
        ASSERT_TRUE(PostToCurlThread([&id] { id.set_value(std::this_thread::get_id()); }));
        NetWorld& world = World();
        world.curlThread = id.get_future().get();

        const fs::path dir = TestRoot() / "server";
        // Clears certificates and logs left by an earlier run before new ones are written.
        fs::remove_all(dir);
        ASSERT_TRUE(MakeTestCerts(dir / "certs", &world.certs)) << "see " << (dir / "certs" / "openssl.log");
        world.signSuffix = "qzwk";
        ASSERT_TRUE(world.server.Start(dir, world.signSuffix, world.certs)) << "see " << (dir / "server.log");
        // The client settings get the same suffix the server was started with.
        NetSettings::Instance().SetSignSuffix(world.signSuffix);
        NetIni::Instance().SetInfo(world.server.HttpBase(), "kelvo", "Test");
    }

    // Undoes SetUp in reverse; curl's global cleanup must wait until the curl thread object is
    // gone.
    void TearDown() override {
        World().server.Stop();
        m_curl.reset();
        curl_global_cleanup();
        m_app.reset();
    }

private:
    std::unique_ptr<QCoreApplication> m_app;
    std::unique_ptr<CurlThread> m_curl;
};

}  // namespace

// GoogleTest takes ownership of the environment. The constant below calls this during static
// initialization, before main runs the tests.
void InstallNetEnvironment() {
    ::testing::AddGlobalTestEnvironment(new NetEnvironment);
}

// Every test program of this group runs against the world above.
const bool kEnvironmentInstalled = (InstallNetEnvironment(), true);

}  // namespace nettest
