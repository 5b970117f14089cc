// The device-change window: made on the first caller's thread, fed through
// that thread's message queue.

#include <gtest/gtest.h>

#include "app/record/AudioDevHelper.h"
#include "platform/sys/SysInfo.h"
#include "runtime/include/AVDevPnP.h"
#include "tests/sound/LogLines.h"

namespace {

// Posts kNoticeMessage to the helper's window and dispatches it on the same thread, so a notice
// waits in the queue until Pump runs and the sink can be checked right after. The tests share one
// helper instance, so a test that sets its stack-held sink resets it to null at the end, before
// the sink goes out of scope.
class CountingSink : public CAudioDevHelperSink {
public:
    int OnAVDeviceChanged(bool bAdded) override {
        ++calls;
        lastAdded = bAdded;
        return 0;
    }
    int calls = 0;
    bool lastAdded = false;
};

// Drains what is queued and returns once the queue is empty, without waiting for later messages.
void Pump() {
    plat::Msg msg;
    while (plat::PeekMessage(&msg, true)) {
        plat::DispatchMessage(msg);
    }
}

TEST(AudioDevHelper, OneWindowOnTheFirstCallersThread) {
    CAudioDevHelper* helper = CAudioDevHelper::Instance();
    ASSERT_EQ(helper, CAudioDevHelper::Instance());
    plat::WindowHandle wnd = helper->GetWindow();
    ASSERT_NE(wnd, 0u);
    EXPECT_TRUE(plat::IsWindow(wnd));
    EXPECT_EQ(plat::GetWindowThreadId(wnd), plat::ThreadId());
}

TEST(AudioDevHelper, NullNoticeIsRefusedWithoutASinkCall) {
    CAudioDevHelper* helper = CAudioDevHelper::Instance();
    CountingSink sink;
    helper->SetSink(&sink);
    ASSERT_TRUE(plat::PostMessage(helper->GetWindow(), CAudioDevHelper::kNoticeMessage, 0, 0));
    Pump();
    EXPECT_EQ(sink.calls, 0);
    // The search covers the whole process log, so exactly one match also requires that no other
    // test trips this assertion.
    auto lines = soundtest::FindLines("expr=pDevInfo");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, "ERR");
    // rfind from position 0 is a prefix test, which leaves the line number after it open.
    EXPECT_EQ(lines[0].second.rfind("Assert failed: file=AudioDevHelper line=", 0), 0u);
    helper->SetSink(nullptr);
}

TEST(AudioDevHelper, EachNoticeGivesOneSinkCallAndIsFreed) {
    CAudioDevHelper* helper = CAudioDevHelper::Instance();
    CountingSink sink;
    helper->SetSink(&sink);
    for (int added : {1, 0}) {
        auto* info = new AVDevInfo;
        info->kind = kAVDevKindCapture;
        info->name = "USB Microphone";
        info->added = added;
        ASSERT_TRUE(plat::PostMessage(helper->GetWindow(), CAudioDevHelper::kNoticeMessage, 0,
                                      reinterpret_cast<plat::LParam>(info)));
        Pump();  // the helper deletes the record (ASan reports a leak otherwise)
        EXPECT_EQ(sink.lastAdded, added == 1);
    }
    EXPECT_EQ(sink.calls, 2);
    helper->SetSink(nullptr);
}

}  // namespace
