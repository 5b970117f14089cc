// A sound device appearing and leaving on the test PulseAudio reaches the
// helper's sink through the runtime's notifier.

#include <gtest/gtest.h>

#include "app/record/AudioDevHelper.h"
#include "platform/sys/SysInfo.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class RecordingSink : public CAudioDevHelperSink {
public:
    int OnAVDeviceChanged(bool bAdded) override {
        calls.push_back(bAdded);
        return 0;
    }
    std::vector<bool> calls;
};

std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// Pumps this thread's queue until the sink has `count` calls or `ms` pass.
void PumpUntil(const RecordingSink& sink, size_t count, uint64_t ms = 10000) {
    const uint64_t end = plat::TickCount64() + ms;
    while (sink.calls.size() < count && plat::TickCount64() < end) {
        plat::Msg msg;
        if (plat::GetMessageTimeout(&msg, 50) == plat::WaitResult::kMessage) {
            plat::DispatchMessage(msg);
        }
    }
}

TEST(AudioDevHelperPulse, SinkLoadAndUnloadGiveTwoCalls) {
    CAudioDevHelper* helper = CAudioDevHelper::Instance();
    RecordingSink sink;
    helper->SetSink(&sink);
    PumpUntil(sink, 1, 1500);  // let the notifier connect; a start-up notice may come
    sink.calls.clear();

    const std::string module = Shell(
        "pactl load-module module-null-sink sink_name=lumora_devtest "
        "sink_properties=device.description=DevTest");
    ASSERT_FALSE(module.empty());
    PumpUntil(sink, 1);
    Shell("pactl unload-module " + module);
    PumpUntil(sink, 2);
    helper->SetSink(nullptr);

    ASSERT_GE(sink.calls.size(), 2u);
    EXPECT_TRUE(sink.calls.front());
    EXPECT_FALSE(sink.calls.back());
}

}  // namespace
