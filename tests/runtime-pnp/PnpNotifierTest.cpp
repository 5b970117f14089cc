/*
 * Drives the notifier class with a fake backend in place of the sound server. A test sets device
 * lists, raises a notice from a short-lived thread, runs its own message loop and compares what
 * its receiving windows recorded, and sometimes the log lines. The lists and the captured notice
 * target sit in one global fake behind a mutex, which the fixture resets before it builds a
 * notifier. A window has to be registered before a notice is raised. The last tests need no fake:
 * they check how udev events are translated and read device lists from a PulseAudio server.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/SysInfo.h"
#include "runtime/src/pnp/CAVDevPnP.h"
#include "runtime/src/pnp/DeviceWatches.h"

// Declared by hand, as no header here offers them: names and parameters must match the definitions
// in PnpTestLog.cpp, or the link fails.
std::vector<std::string> PnpLogLines();
void ClearPnpLogLines();

namespace {

using namespace std::chrono_literals;

// ---- fake backend

struct FakeSystem {
    // Guards the fields below, because the backend functions may run on another thread than the
    // test that changes the lists.
    std::mutex lock;
    DSDeviceList mics;
    DSDeviceList speakers;
    bool readFails = false;
    int reads = 0;
    // Not owned. It points into the current test's notifier and dangles once that is destroyed, so
    // SetUp puts it back to null.
    DeviceChangeTarget* target = nullptr;
};
FakeSystem g_fake;

// Derives the GUID from the name alone, so "Mic A" built again by a later SetLists still counts as
// the same device.
DSDeviceInfo Device(const std::string& name) {
    DSDeviceInfo d;
    d.name = name;
    DeviceGuidFromName("server." + name, d.guid);
    return d;
}

// On failure it returns before touching the two outputs, so the caller's lists keep what they
// held.
bool FakeRead(DSDeviceList* mics, DSDeviceList* speakers) {
    std::lock_guard<std::mutex> lock(g_fake.lock);
    ++g_fake.reads;
    if (g_fake.readFails) return false;
    *mics = g_fake.mics;
    *speakers = g_fake.speakers;
    return true;
}

// Starts no thread and leaves the watch list empty. It only keeps the target, so that a test
// decides when a notice comes and on which thread.
void FakeStartWatches(DeviceChangeTarget* target, std::vector<std::unique_ptr<DeviceWatch>>*) {
    std::lock_guard<std::mutex> lock(g_fake.lock);
    g_fake.target = target;
}

const PnpBackend kFakeBackend = {&FakeRead, &FakeStartWatches};

// Swaps both lists under one lock, so a read sees either the old pair or the new one. The order
// given here is also the order in which added devices are expected to be reported.
void SetLists(std::vector<std::string> mics, std::vector<std::string> speakers) {
    std::lock_guard<std::mutex> lock(g_fake.lock);
    g_fake.mics.clear();
    g_fake.speakers.clear();
    for (auto& n : mics) g_fake.mics.push_back(Device(n));
    for (auto& n : speakers) g_fake.speakers.push_back(Device(n));
}

// ---- receiving windows

struct Record {
    plat::WindowHandle wnd;
    uint32_t message;
    int32_t kind;
    std::string name;
    int32_t added;
    uint32_t threadId;
    // Leaves out wnd and threadId, which is why the expected records below can hold 0 in both
    // places. Tests that care about the thread check it separately.
    bool operator==(const Record& o) const {
        return message == o.message && kind == o.kind && name == o.name && added == o.added;
    }
};

// Lets gtest print a failed comparison readably. The message is in hex and the rest in decimal, as
// in {msg 464, kind 1, "Mic B", added 1}.
std::ostream& operator<<(std::ostream& os, const Record& r) {
    return os << "{msg " << std::hex << r.message << std::dec << ", kind " << r.kind << ", \"" << r.name
              << "\", added " << r.added << "}";
}

// A window that notes each device record it is sent. The window keeps a pointer to this object, so
// a receiver must stay where it was built. Its records need no lock, since they are filled while
// the thread that made the window dispatches messages.
class Receiver {
public:
    Receiver() { m_wnd = plat::CreateMsgWindow("PnpReceiver", "", &Receiver::Proc, this); }
    ~Receiver() {
        if (m_wnd) plat::DestroyMsgWindow(m_wnd);
    }
    plat::WindowHandle Wnd() const { return m_wnd; }
    // Zeroes the handle so that the destructor does not destroy the window a second time.
    void Destroy() {
        plat::DestroyMsgWindow(m_wnd);
        m_wnd = 0;
    }
    std::vector<Record> records;

private:
    // The message hands over a heap-allocated AVDevInfo that the receiving window has to delete,
    // so two windows can never be sent the same one. A message with a zero lParam carries no
    // record and is ignored.
    static plat::LResult Proc(plat::WindowHandle wnd, uint32_t message, plat::WParam, plat::LParam lParam,
                              void* userData) {
        Receiver* self = static_cast<Receiver*>(userData);
        AVDevInfo* info = reinterpret_cast<AVDevInfo*>(lParam);
        if (info) {
            self->records.push_back({wnd, message, info->kind, info->name, info->added, plat::ThreadId()});
            delete info;
        }
        return 0;
    }
    plat::WindowHandle m_wnd = 0;
};

// Runs this thread's messages for the given time.
void Pump(std::chrono::milliseconds time) {
    // The deadline is fixed once, so incoming messages do not prolong the wait: with 50 ms, a
    // message after 20 ms leaves 30. Less than one millisecond left rounds down to 0 and ends the
    // loop.
    auto end = std::chrono::steady_clock::now() + time;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        plat::Msg msg;
        if (plat::GetMessageTimeout(&msg, static_cast<uint32_t>(left.count())) == plat::WaitResult::kMessage)
            plat::DispatchMessage(msg);
    }
}

std::unique_ptr<DevBroadcastInterface> Interface(const plat::Guid& cls, const std::string& name) {
    return std::make_unique<DevBroadcastInterface>(MakeInterfaceBroadcast(cls, name));
}

// Compares whole lines, so the expected text must start with the level that the test log puts in
// front, "4 " or "16 ".
bool LogHas(const std::string& line) {
    auto lines = PnpLogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

constexpr uint32_t kMsgA = 0x464;
constexpr uint32_t kMsgB = 0x465;

class NotifierTest : public ::testing::Test {
protected:
    // The fake is put in order before the notifier exists, so nothing from the previous test can
    // reach it. The log is cleared before that too, so lines written by the constructor would be
    // kept.
    void SetUp() override {
        SetLists({"Mic A"}, {"Speaker S"});
        {
            std::lock_guard<std::mutex> lock(g_fake.lock);
            g_fake.readFails = false;
            g_fake.target = nullptr;
        }
        ClearPnpLogLines();
        m_pnp = std::make_unique<CAVDevPnP>(kFakeBackend);
    }
    // The receivers are locals of the test body and are already gone here, so the notifier
    // outlives windows that are still registered with it.
    void TearDown() override { m_pnp.reset(); }

    // A notice as a watcher thread would give it.
    void Notice(uint32_t event, std::unique_ptr<DevBroadcastInterface> data = nullptr) {
        DeviceChangeTarget* target;
        {
            // The target is copied and the lock released before the call. If DeviceChanged led to
            // FakeRead, holding the lock until the join would hang both threads.
            std::lock_guard<std::mutex> lock(g_fake.lock);
            target = g_fake.target;
        }
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_NE(target, nullptr) << "no watcher was started";
        // The lambda takes event and data by reference, which holds because the thread is joined
        // before they go out of scope.
        std::thread watcher([&] { target->DeviceChanged(event, std::move(data)); });
        watcher.join();
        // The hidden window and the receivers belong to this thread, so records appear only while
        // it runs its messages.
        Pump(50ms);
    }

    std::unique_ptr<CAVDevPnP> m_pnp;
};

TEST_F(NotifierTest, InterfaceNoticesReachEveryWindowWithItsMessage) {
    Receiver a, b;
    ASSERT_TRUE(m_pnp->Register(a.Wnd(), kMsgA));
    ASSERT_TRUE(m_pnp->Register(b.Wnd(), kMsgB));
    // The hidden window belongs to the thread that registered, so that thread must keep running
    // messages for notices to get through.
    EXPECT_EQ(plat::GetWindowThreadId(m_pnp->HiddenWindow()), plat::ThreadId());

    Notice(kDbtDeviceArrival, Interface(kClassCapture, "/dev/video7"));
    Notice(kDbtDeviceRemoveComplete, Interface(kClassCapture, "/dev/video7"));
    Notice(kDbtDeviceArrival, Interface(kClassRender, "render-if"));
    // Capture interfaces come out as kind 1 and render ones as kind 2; added is 1 for an arrival
    // and 0 for a removal.
    const std::vector<Record> expectA = {{0, kMsgA, 1, "/dev/video7", 1, 0},
                                         {0, kMsgA, 1, "/dev/video7", 0, 0},
                                         {0, kMsgA, 2, "render-if", 1, 0}};
    EXPECT_EQ(a.records, expectA);
    ASSERT_EQ(b.records.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(b.records[i].message, kMsgB);
        EXPECT_EQ(b.records[i].name, expectA[i].name);
        EXPECT_EQ(b.records[i].threadId, plat::ThreadId()) << "read on the receiver's thread";
    }
    EXPECT_TRUE(LogHas("4 tessel - CAVDevPnP::OnDeviceChange nEventType = 8000"));
    EXPECT_TRUE(LogHas("4 tessel > CAVDevPnP::BroadcastDeviceChangedMsg"));
    EXPECT_TRUE(LogHas("4 tessel < CAVDevPnP::BroadcastDeviceChangedMsg"));
}

TEST_F(NotifierTest, IrrelevantNoticesAreDeclined) {
    Receiver a;
    ASSERT_TRUE(m_pnp->Register(a.Wnd(), kMsgA));
    const plat::Guid other = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Each declined call differs from the accepted one in a single point: class, device type,
    // event or missing data. The temporary notice lives until the end of the statement, so the raw
    // pointer holds for the call.
    EXPECT_FALSE(m_pnp->OnDeviceChange(kDbtDeviceArrival, Interface(other, "x").get()));
    auto wrongType = Interface(kClassCapture, "x");
    wrongType->deviceType = 3;
    EXPECT_FALSE(m_pnp->OnDeviceChange(kDbtDeviceArrival, wrongType.get()));
    EXPECT_FALSE(m_pnp->OnDeviceChange(0x8006, Interface(kClassCapture, "x").get()));
    EXPECT_FALSE(m_pnp->OnDeviceChange(kDbtDeviceArrival, nullptr));
    EXPECT_TRUE(m_pnp->OnDeviceChange(kDbtDeviceArrival, Interface(kClassCapture, "y").get()));
    Pump(20ms);
    // A single record shows that the declined notices posted nothing, not just that they returned
    // false.
    ASSERT_EQ(a.records.size(), 1u);
    EXPECT_EQ(a.records[0].name, "y");
}

TEST_F(NotifierTest, ListChangesAreFoundOneAtATimeInOrder) {
    Receiver a;
    ASSERT_TRUE(m_pnp->Register(a.Wnd(), kMsgA));

    // Between two notices Mic A went and Mic B, Mic C and Speaker T came.
    SetLists({"Mic B", "Mic C"}, {"Speaker S", "Speaker T"});
    // One notice reports one difference, and the kept lists take it over before the next. From {A}
    // to {B, C} that gives B in, C in, A out; then the speakers give T in, and the fifth notice
    // finds nothing.
    for (int i = 0; i < 5; ++i) Notice(kDbtDevNodesChanged);
    const std::vector<Record> expect = {{0, kMsgA, 1, "Mic B", 1, 0},
                                        {0, kMsgA, 1, "Mic C", 1, 0},
                                        {0, kMsgA, 1, "Mic A", 0, 0},
                                        {0, kMsgA, 2, "Speaker T", 1, 0}};
    EXPECT_EQ(a.records, expect);
    EXPECT_TRUE(LogHas("4 tessel < CAVDevPnP::OnDevNodesChanged() insert mic deviceName = Mic B"));
    EXPECT_TRUE(LogHas("4 tessel < CAVDevPnP::OnDevNodesChanged() remove mic deviceName = Mic A"));
    EXPECT_TRUE(LogHas("4 tessel < CAVDevPnP::OnDevNodesChanged() insert speaker deviceName = Speaker T"));
    EXPECT_TRUE(LogHas("4 tessel < CAVDevPnP::OnDevNodesChanged()")) << "the fifth notice finds nothing";
    EXPECT_TRUE(LogHas("4 tessel - CAVDevPnP::OnDeviceChange nEventType = 7"));

    SetLists({"Mic B", "Mic C"}, {"Speaker T"});
    Notice(kDbtDevNodesChanged);
    ASSERT_EQ(a.records.size(), 5u);
    EXPECT_EQ(a.records[4], (Record{0, kMsgA, 2, "Speaker S", 0, 0}));
    EXPECT_TRUE(LogHas("4 tessel < CAVDevPnP::OnDevNodesChanged() remove speaker deviceName = Speaker S"));
}

TEST_F(NotifierTest, UnreadableListsReportNoChange) {
    Receiver a;
    ASSERT_TRUE(m_pnp->Register(a.Wnd(), kMsgA));
    {
        std::lock_guard<std::mutex> lock(g_fake.lock);
        g_fake.readFails = true;
    }
    Notice(kDbtDevNodesChanged);
    EXPECT_TRUE(a.records.empty()) << "a failed read is no removal of every device";
    {
        std::lock_guard<std::mutex> lock(g_fake.lock);
        g_fake.readFails = false;
    }
    // If the failed read had emptied the kept lists, this notice would report Mic A as new.
    Notice(kDbtDevNodesChanged);
    EXPECT_TRUE(a.records.empty());
}

TEST_F(NotifierTest, RegisteringTwiceKeepsOneEntryWithTheLatestMessage) {
    Receiver a;
    ASSERT_TRUE(m_pnp->Register(a.Wnd(), kMsgA));
    ASSERT_TRUE(m_pnp->Register(a.Wnd(), kMsgB));
    Notice(kDbtDeviceArrival, Interface(kClassCapture, "cam"));
    ASSERT_EQ(a.records.size(), 1u);
    EXPECT_EQ(a.records[0].message, kMsgB);

    // The first call removes the window and the second finds none left, so the two registrations
    // made one entry.
    EXPECT_TRUE(m_pnp->Unregister(a.Wnd()));
    EXPECT_FALSE(m_pnp->Unregister(a.Wnd()));
    Notice(kDbtDeviceArrival, Interface(kClassCapture, "cam"));
    EXPECT_EQ(a.records.size(), 1u);
}

TEST_F(NotifierTest, DeadWindowIsLoggedAndOthersStillHear) {
    Receiver dead, alive;
    ASSERT_TRUE(m_pnp->Register(dead.Wnd(), kMsgA));
    ASSERT_TRUE(m_pnp->Register(alive.Wnd(), kMsgA));
    // Destroy zeroes the receiver's handle, so it is copied first for the log line expected below.
    const plat::WindowHandle deadWnd = dead.Wnd();
    dead.Destroy();
    Notice(kDbtDeviceArrival, Interface(kClassCapture, "cam"));
    EXPECT_EQ(alive.records.size(), 1u);
    char line[128];
    std::snprintf(line, sizeof line,
                  "16 tessel - CAVDevPnP::BroadcastDeviceChangedMsg PostMessage error hWnd = %x",
                  static_cast<unsigned>(deadWnd));
    EXPECT_TRUE(LogHas(line)) << line;
}

TEST_F(NotifierTest, ListsAreKeptFromTheFirstRegistrationAndNoChangeIsLost) {
    Receiver a;
    // Mic B already there at registration: never reported.
    SetLists({"Mic A", "Mic B"}, {"Speaker S"});
    ASSERT_TRUE(m_pnp->Register(a.Wnd(), kMsgA));
    Notice(kDbtDevNodesChanged);
    EXPECT_TRUE(a.records.empty());

    // A camera notice in between does not swallow the microphone that came
    // meanwhile: its own notice still reports it.
    SetLists({"Mic A", "Mic B", "Mic C"}, {"Speaker S"});
    // An interface notice must not refresh the kept lists. If it did, Mic C would already be in
    // them and the next notice would find no difference.
    Notice(kDbtDeviceArrival, Interface(kClassCapture, "cam"));
    Notice(kDbtDevNodesChanged);
    Notice(kDbtDevNodesChanged);
    const std::vector<Record> expect = {{0, kMsgA, 1, "cam", 1, 0}, {0, kMsgA, 1, "Mic C", 1, 0}};
    EXPECT_EQ(a.records, expect);
}

TEST_F(NotifierTest, ANewRegistrarTakesOverWhenTheHiddenWindowsThreadEnded) {
    Receiver a;
    // The receiver belongs to the test's thread, but the hidden window belongs to this one and
    // goes away when it ends.
    std::thread first([&] { EXPECT_TRUE(m_pnp->Register(a.Wnd(), kMsgA)); });
    first.join();
    const plat::WindowHandle gone = m_pnp->HiddenWindow();
    EXPECT_FALSE(plat::IsWindow(gone));

    // A notice while nobody owns the window waits for the next one.
    {
        DeviceChangeTarget* target;
        {
            std::lock_guard<std::mutex> lock(g_fake.lock);
            target = g_fake.target;
        }
        ASSERT_NE(target, nullptr);
        // Called directly, because at this point there is no live hidden window to receive the
        // notice.
        target->DeviceChanged(kDbtDeviceArrival, Interface(kClassCapture, "early"));
    }
    // The same window registers again, which makes a new hidden window but no second entry: the
    // two notices give two records, not four.
    ASSERT_TRUE(m_pnp->Register(a.Wnd(), kMsgA));
    EXPECT_NE(m_pnp->HiddenWindow(), gone);
    EXPECT_EQ(plat::GetWindowThreadId(m_pnp->HiddenWindow()), plat::ThreadId());
    Pump(50ms);
    Notice(kDbtDeviceArrival, Interface(kClassCapture, "later"));
    ASSERT_EQ(a.records.size(), 2u);
    EXPECT_EQ(a.records[0].name, "early");
    EXPECT_EQ(a.records[1].name, "later");
}

// ---- udev events

TEST(VideoEvents, BecomeCaptureInterfaceNotices) {
    struct Case {
        const char* action;
        const char* devnode;
        const char* syspath;
        const char* caps;
        bool accepted;
        uint32_t event;
        const char* name;
    };
    // Missing capabilities do not rule a device out, but capabilities without "capture" do.
    // Without a device node the sysfs path serves as the name. Actions other than add and remove,
    // or none at all, are declined.
    const Case cases[] = {
        {"add", "/dev/video0", "/sys/x/video0", ":capture:", true, kDbtDeviceArrival, "/dev/video0"},
        {"remove", "/dev/video0", "/sys/x/video0", ":capture:", true, kDbtDeviceRemoveComplete, "/dev/video0"},
        {"add", "/dev/video2", "/sys/x/video2", nullptr, true, kDbtDeviceArrival, "/dev/video2"},
        {"add", nullptr, "/sys/x/video3", nullptr, true, kDbtDeviceArrival, "/sys/x/video3"},
        {"add", "/dev/video1", "/sys/x/video1", ":", false, 0, ""},  // a metadata node
        {"change", "/dev/video0", "/sys/x/video0", ":capture:", false, 0, ""},
        {nullptr, "/dev/video0", "/sys/x/video0", nullptr, false, 0, ""},
    };
    for (const Case& c : cases) {
        uint32_t event = 0;
        DevBroadcastInterface b;
        bool accepted = VideoEventToBroadcast(c.action, c.devnode, c.syspath, c.caps, &event, &b);
        EXPECT_EQ(accepted, c.accepted) << (c.action ? c.action : "null") << " " << c.syspath;
        // For a declined event the outputs are not checked, so nothing may be read into them.
        if (!accepted) continue;
        EXPECT_EQ(event, c.event);
        EXPECT_EQ(b.name, c.name);
        EXPECT_TRUE(SameGuid(b.classGuid, kClassCapture));
        EXPECT_EQ(b.deviceType, kDbtDevTypeDeviceInterface);
        // The size grows with the name: "/dev/video0" has 11 characters and gives 43.
        EXPECT_EQ(b.size, std::strlen(c.name) + 32);
    }
}

// ---- the real lists of the test PulseAudio

TEST(AudioDeviceLists, ComeFromTheSoundServer) {
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr);
    // The capture listing reads the mic-only setting of the per-user folder: keep it off the real one.
    char home[] = "/tmp/pnp-lists-XXXXXX";
    // mkdtemp writes the final name over the X characters, so home has to be a writable array and
    // not a pointer to a literal.
    ASSERT_NE(mkdtemp(home), nullptr);
    setenv("XDG_DATA_HOME", home, 1);
    DSDeviceList inputs, outputs;
    ASSERT_GT(GetInputAudioDevices(&inputs), 0);
    ASSERT_GT(GetOutputAudioDevices(&outputs), 0);

    // Returns a pointer into the list, good only while that list is unchanged. This is why the
    // second listing goes into a list of its own.
    auto find = [](const DSDeviceList& list, const std::string& name) -> const DSDeviceInfo* {
        for (const auto& d : list) {
            if (d.name == name) return &d;
        }
        return nullptr;
    };
    const DSDeviceInfo* sink = find(outputs, "TestSink");
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(sink->isDefault, 1);
    for (const auto& d : inputs) EXPECT_EQ(d.name.find("Monitor"), std::string::npos) << d.name;
    EXPECT_EQ(std::count_if(inputs.begin(), inputs.end(), [](const DSDeviceInfo& d) { return d.isDefault; }), 1);
    EXPECT_GE(inputs.size(), 2u) << "the sine source and the pipe microphone";
    // Compares each pair of inputs once, as two devices with one GUID could not be told apart.
    for (size_t i = 0; i < inputs.size(); ++i) {
        for (size_t j = i + 1; j < inputs.size(); ++j)
            EXPECT_NE(std::memcmp(inputs[i].guid, inputs[j].guid, 16), 0);
    }

    // The same devices give the same GUIDs next time.
    DSDeviceList again;
    ASSERT_EQ(GetOutputAudioDevices(&again), static_cast<int>(outputs.size()));
    const DSDeviceInfo* sinkAgain = find(again, "TestSink");
    ASSERT_NE(sinkAgain, nullptr);
    EXPECT_EQ(std::memcmp(sink->guid, sinkAgain->guid, 16), 0);

    // The notifier reads the same lists, the capture one without the mic-only filter.
    DSDeviceList mics, speakers;
    ASSERT_TRUE(SystemPnpBackend().readAudioLists(&mics, &speakers));
    ASSERT_EQ(mics.size(), inputs.size());
    ASSERT_EQ(speakers.size(), outputs.size());
    for (size_t i = 0; i < mics.size(); ++i) {
        EXPECT_EQ(mics[i].name, inputs[i].name);
        EXPECT_EQ(mics[i].guidText, inputs[i].guidText);
    }
    unsetenv("XDG_DATA_HOME");
    std::system((std::string("rm -rf ") + home).c_str());
}

TEST(AudioDeviceLists, UnreachableServerGivesNothingAndLeavesTheList) {
    // Copied into a string, since the pointer from getenv may not survive the setenv that follows.
    std::string saved = std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "";
    setenv("PULSE_SERVER", "unix:/nonexistent/lumora-pnp", 1);
    // Starts with one entry, so a call that cleared the list before failing would be noticed.
    DSDeviceList list(1);
    list[0].name = "kept";
    EXPECT_EQ(GetInputAudioDevices(&list), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "kept");
    // The same failure comes out as -1 here but as 0 from GetInputAudioDevices.
    EXPECT_EQ(ReadAudioDevices(false, false, &list), -1);
    setenv("PULSE_SERVER", saved.c_str(), 1);
}

}  // namespace
