// The notifier of libTessel.so against the test PulseAudio: devices loaded
// and unloaded with pactl reach every registered window as AVDevInfo records.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/msgwin/MsgWindow.h"
#include "runtime/include/AVDevPnP.h"

namespace {

using namespace std::chrono_literals;

struct Record {
    uint32_t message;
    int32_t kind;
    std::string name;
    int32_t added;
};

class Receiver {
public:
    Receiver() { m_wnd = plat::CreateMsgWindow("PnpPulseReceiver", "", &Receiver::Proc, this); }
    ~Receiver() { plat::DestroyMsgWindow(m_wnd); }
    plat::WindowHandle Wnd() const { return m_wnd; }
    std::vector<Record> records;

private:
    static plat::LResult Proc(plat::WindowHandle, uint32_t message, plat::WParam, plat::LParam lParam,
                              void* userData) {
        auto* info = reinterpret_cast<AVDevInfo*>(lParam);
        if (info) {
            static_cast<Receiver*>(userData)->records.push_back({message, info->kind, info->name, info->added});
            delete info;
        }
        return 0;
    }
    plat::WindowHandle m_wnd = 0;
};

// Runs this thread's messages until done() or the time is up.
template <typename Done>
bool PumpUntil(Done done, std::chrono::milliseconds time) {
    auto end = std::chrono::steady_clock::now() + time;
    while (!done()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        plat::Msg msg;
        if (plat::GetMessageTimeout(&msg, static_cast<uint32_t>(left.count())) == plat::WaitResult::kMessage)
            plat::DispatchMessage(msg);
    }
    return true;
}

// pactl's output, "" when it failed.
std::string Pactl(const std::string& args) {
    std::string out;
    FILE* p = ::popen(("pactl " + args + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    if (::pclose(p) != 0) return "";
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

std::string Describe(const std::vector<Record>& records) {
    std::string text;
    for (const Record& got : records)
        text += " {" + std::to_string(got.message) + "," + std::to_string(got.kind) + "," + got.name + "," +
                std::to_string(got.added) + "}";
    return text;
}

// The records whose device name holds name (a sink's monitor source is named
// after its sink), in order of arrival. The server is shared: other devices
// may come and go meanwhile.
std::vector<Record> RecordsOf(const Receiver& r, const std::string& name) {
    std::vector<Record> own;
    for (const Record& got : r.records)
        if (got.name.find(name) != std::string::npos) own.push_back(got);
    return own;
}

bool Has(const Receiver& r, const Record& want) {
    for (const Record& got : r.records) {
        if (got.message == want.message && got.kind == want.kind && got.name == want.name &&
            got.added == want.added)
            return true;
    }
    return false;
}

constexpr uint32_t kMsgA = 0x464;
constexpr uint32_t kMsgB = 0x470;

class PulseNotifierTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr);
        s_a = new Receiver;
        s_b = new Receiver;
        ASSERT_TRUE(Sys_RegAVDevPnP(s_a->Wnd(), kMsgA));
        ASSERT_TRUE(Sys_RegAVDevPnP(s_b->Wnd(), kMsgB));
        // The watcher connects on its own thread: load a device until a notice
        // of it comes back, so the tests start with a live subscription.
        for (int attempt = 0; attempt < 5 && !s_live; ++attempt) {
            std::string module = Pactl(
                "load-module module-null-sink sink_name=lumora_pnp_prime "
                "sink_properties=device.description=PnpPrimeSink");
            ASSERT_FALSE(module.empty()) << "pactl load-module failed";
            s_live = PumpUntil([] { return Has(*s_a, {kMsgA, 2, "PnpPrimeSink", 1}); }, 2000ms);
            Pactl("unload-module " + module);
            PumpUntil(
                [] { return Has(*s_a, {kMsgA, 2, "PnpPrimeSink", 0}) && Has(*s_b, {kMsgB, 2, "PnpPrimeSink", 0}); },
                2000ms);
        }
    }
    static void TearDownTestSuite() {
        Sys_UnRegAVDevPnP(s_a->Wnd());
        Sys_UnRegAVDevPnP(s_b->Wnd());
        delete s_a;
        delete s_b;
    }
    void SetUp() override {
        ASSERT_TRUE(s_live) << "no device notice arrived from the sound server";
        s_a->records.clear();
        s_b->records.clear();
    }

    // Notices reach the windows in the order of the server's changes: once a
    // sink loaded after them has reached both windows, every record of the
    // changes before it has too.
    static void AwaitEarlierNotices() {
        const std::string module = Pactl(
            "load-module module-null-sink sink_name=lumora_pnp_mark sink_properties=device.description=PnpMarkSink");
        ASSERT_FALSE(module.empty());
        for (int added : {1, 0}) {
            if (added == 0) Pactl("unload-module " + module);
            EXPECT_TRUE(PumpUntil(
                [&] {
                    return Has(*s_a, {kMsgA, kAVDevKindRender, "PnpMarkSink", added}) &&
                           Has(*s_b, {kMsgB, kAVDevKindRender, "PnpMarkSink", added});
                },
                5000ms));
        }
    }

    static Receiver* s_a;
    static Receiver* s_b;
    static bool s_live;
};

Receiver* PulseNotifierTest::s_a = nullptr;
Receiver* PulseNotifierTest::s_b = nullptr;
bool PulseNotifierTest::s_live = false;

TEST_F(PulseNotifierTest, NullSinkLoadAndUnloadReachBothWindows) {
    std::string module = Pactl(
        "load-module module-null-sink sink_name=lumora_pnp_sink sink_properties=device.description=PnpTestSink");
    ASSERT_FALSE(module.empty());
    const Record addedA{kMsgA, kAVDevKindRender, "PnpTestSink", 1};
    const Record addedB{kMsgB, kAVDevKindRender, "PnpTestSink", 1};
    EXPECT_TRUE(PumpUntil([&] { return Has(*s_a, addedA) && Has(*s_b, addedB); }, 5000ms));
    Pactl("unload-module " + module);
    const Record removedA{kMsgA, kAVDevKindRender, "PnpTestSink", 0};
    const Record removedB{kMsgB, kAVDevKindRender, "PnpTestSink", 0};
    EXPECT_TRUE(PumpUntil([&] { return Has(*s_a, removedA) && Has(*s_b, removedB); }, 5000ms));
    AwaitEarlierNotices();
    // Each window hears of the sink once as it comes and once as it goes; its
    // monitor source, which came and went with it, is no capture device.
    EXPECT_EQ(Describe(RecordsOf(*s_a, "PnpTestSink")), Describe({addedA, removedA})) << Describe(s_a->records);
    EXPECT_EQ(Describe(RecordsOf(*s_b, "PnpTestSink")), Describe({addedB, removedB})) << Describe(s_b->records);
}

TEST_F(PulseNotifierTest, NullSourceIsACaptureDevice) {
    std::string module = Pactl(
        "load-module module-null-source source_name=lumora_pnp_source "
        "description=PnpTestSource");
    ASSERT_FALSE(module.empty());
    EXPECT_TRUE(PumpUntil([&] { return Has(*s_a, {kMsgA, kAVDevKindCapture, "PnpTestSource", 1}); }, 5000ms));
    Pactl("unload-module " + module);
    EXPECT_TRUE(PumpUntil([&] { return Has(*s_b, {kMsgB, kAVDevKindCapture, "PnpTestSource", 0}); }, 5000ms));
}

TEST_F(PulseNotifierTest, UnregisteredWindowHearsNothing) {
    ASSERT_TRUE(Sys_UnRegAVDevPnP(s_b->Wnd()));
    EXPECT_FALSE(Sys_UnRegAVDevPnP(s_b->Wnd()));
    std::string module = Pactl(
        "load-module module-null-sink sink_name=lumora_pnp_sink2 sink_properties=device.description=PnpSink2");
    ASSERT_FALSE(module.empty());
    EXPECT_TRUE(PumpUntil([&] { return Has(*s_a, {kMsgA, kAVDevKindRender, "PnpSink2", 1}); }, 5000ms));
    Pactl("unload-module " + module);
    EXPECT_TRUE(PumpUntil([&] { return Has(*s_a, {kMsgA, kAVDevKindRender, "PnpSink2", 0}); }, 5000ms));
    EXPECT_TRUE(RecordsOf(*s_b, "PnpSink2").empty()) << Describe(s_b->records);
    ASSERT_TRUE(Sys_RegAVDevPnP(s_b->Wnd(), kMsgB));
}

}  // namespace
