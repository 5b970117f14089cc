// Sound-device lists, the mic-only filter, the echo-cancellation item and the
// video capture item on an injected sound server and V4L2 backend.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "FakeRoot.h"
#include "SysTestLog.h"
#include "platform/dxdiag/DxDiagProvider.h"
#include "platform/ini/PrivateProfile.h"
#include "runtime/syscheck/AudioDevices.h"
#include "runtime/syscheck/MSAEC.h"
#include "runtime/syscheck/StringTable.h"
#include "runtime/syscheck/SystemInfo.h"
#include "runtime/syscheck/VideoDevices.h"
#include "runtime/syscheck/WinVersion.h"

namespace {

// Fixes the language to English, so the expected text does not depend on the environment of the
// run.
std::string En(int id) { return ResStringUtf8(id, ResLanguage::kEnglish); }

// ---- the injected sound server

std::atomic<bool> g_serverDead{false};
// How many threads are inside FakeServer at this moment. The next counter keeps the highest number
// seen, which is how the threading test notices overlapping queries.
std::atomic<int> g_inside{0};
std::atomic<int> g_mostInside{0};

bool FakeServer(bool capture, AudioServerAnswer* answer) {
    const int now = ++g_inside;
    // Raises the maximum without a lock. A failed exchange reloads most, and the loop ends once
    // this thread has stored its number or another has stored one at least as high.
    int most = g_mostInside.load();
    while (now > most && !g_mostInside.compare_exchange_weak(most, now)) {
    }
    // Gives other threads a chance to enter while this one is still counted, so that missing
    // mutual exclusion is more likely to show.
    std::this_thread::yield();
    bool ok = !g_serverDead;
    if (ok && capture) {
        answer->devices = {{"alsa_input.usb", "USB Audio Mic"},
                           {"alsa_input.headset", "Built-in Headset Mic"},
                           {"alsa_input.line", "Line In"}};
        // The default is deliberately not the first device, so marking the first entry instead of
        // comparing names would fail.
        answer->defaultName = "alsa_input.headset";
    } else if (ok) {
        answer->devices = {{"alsa_output.hdmi", "HDMI Output"}, {"alsa_output.speaker", "Speakers"}};
        answer->defaultName = "alsa_output.speaker";
    }
    --g_inside;
    return ok;
}

class SoundItems : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/syscheck-sound-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        // The value is copied because later changes to the environment may invalidate the pointer.
        // The flag keeps "not set" apart from "set but empty", so TearDown can restore either.
        const char* data = std::getenv("XDG_DATA_HOME");
        m_hadData = data != nullptr;
        m_savedData = data ? data : "";
        setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
        ASSERT_EQ(MicOnlyIniPath(), Ini());  // creates the folder
        m_lang = std::getenv("LANG") ? std::getenv("LANG") : "";
        // LC_ALL and LC_MESSAGES take precedence over LANG, so they have to go for the English
        // setting below to take effect.
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        setenv("LANG", "en_US.UTF-8", 1);
        SetAudioServerQuery(&FakeServer);
        // The server state, the filter and the log are shared by the whole process, so each test
        // starts them from a known value.
        g_serverDead = false;
        SetMicFilter("");
        ClearSysLogLines();
        // These items read no diagnostic record; an empty tree keeps them off the machine's.
        m_previousBuilder = plat::SetDxDiagTreeBuilder([](bool) { return std::make_shared<plat::DxDiagContainer>(); });
    }
    void TearDown() override {
        plat::SetDxDiagTreeBuilder(m_previousBuilder);
        // A null query takes FakeServer out again, so tests that run later do not get its devices.
        SetAudioServerQuery(nullptr);
        SetMicFilter("");
        m_hadData ? setenv("XDG_DATA_HOME", m_savedData.c_str(), 1) : unsetenv("XDG_DATA_HOME");
        setenv("LANG", m_lang.c_str(), 1);
        std::system(("rm -rf '" + m_dir + "'").c_str());
    }

    std::string Ini() const { return m_dir + "/Zentro/Orbique/ConveneIni/Convene.ini"; }
    // The default "(none)" tells a missing file or key from a value that is stored.
    std::string IniValue() const { return plat::GetPrivateProfileString("CONFIG", "mic_only", "(none)", Ini()); }

    // Runs one check on a fresh item, so no names or texts carry over from an earlier run. Whether
    // the item passed is left to the caller, who reads it from the returned copy.
    static SysCheckItem Run(int type, std::string parameter = "", uint64_t minimum = 0) {
        SysCheckItem item;
        item.type = type;
        item.parameter = std::move(parameter);
        item.minimum = minimum;
        CSystemInfo::CheckItem(&item, nullptr);
        return item;
    }

    std::string m_dir, m_savedData, m_lang;
    bool m_hadData = false;
    plat::DxDiagTreeBuilder m_previousBuilder;
};

TEST(AudioDeviceText, GuidTextIsBracedUpperCaseInFieldOrder) {
    // DSDEVID_DefaultCapture as it lies in memory.
    const uint8_t guid[16] = {0x01, 0x00, 0xF0, 0xDE, 0x6D, 0x9C, 0xED, 0x47,
                              0xAA, 0xF1, 0x4D, 0xDA, 0x8F, 0x2B, 0x5C, 0x03};
    // The first three fields are stored with the low byte first: 01 00 F0 DE reads as DEF00001, 6D
    // 9C as 9C6D and ED 47 as 47ED. The last eight bytes are printed in the order they lie.
    EXPECT_EQ(GuidText(guid), "{DEF00001-9C6D-47ED-AAF1-4DDA8F2B5C03}");
    // The same name has to give the same 16 bytes each time, because devices are recognised by
    // them, and one more character has to change them.
    uint8_t a[16], b[16], c[16];
    DeviceGuidFromName("alsa_input.usb", a);
    DeviceGuidFromName("alsa_input.usb", b);
    DeviceGuidFromName("alsa_input.usb2", c);
    EXPECT_EQ(std::memcmp(a, b, 16), 0);
    EXPECT_NE(std::memcmp(a, c, 16), 0);
}

TEST(AudioDeviceText, ResultCodesAndEchoCancellationTexts) {
    // The last two rows have no name of their own. One is an error code and the other a non-zero
    // success code, and both get the common text.
    const std::pair<uint32_t, const char*> codes[] = {
        {0, "S_OK"},
        {0x8878000A, "DSERR_ALLOCATED"},
        {0x88780032, "DSERR_INVALIDCALL"},
        {0x80070057, "DSERR_INVALIDPARAM"},
        {0x80040110, "DSERR_NOAGGREGATION"},
        {0x88780078, "DSERR_NODRIVER"},
        {0x8007000E, "DSERR_OUTOFMEMORY"},
        {0x88780096, "DSERR_BUFFERLOST"},
        {0x88780046, "DSERR_PRIOLEVELNEEDED"},
        {0x887800DC, "OTHER ERROR CODE"},
        {1, "OTHER ERROR CODE"},
    };
    for (const auto& c : codes) EXPECT_EQ(DSErrorText(c.first), c.second) << std::hex << c.first;

    // Only statuses 2 to 8 have texts. Status 2 has a problem text but no suggestion, which is
    // given as 0, and several statuses share one suggestion.
    struct {
        int status;
        bool has;
        int problem, suggestion;
    } const rows[] = {{0, false, 0, 0},     {1, false, 0, 0},     {2, true, 232, 0},    {3, true, 233, 234},
                      {4, true, 235, 236},  {5, true, 237, 238},  {6, true, 239, 238},  {7, true, 240, 234},
                      {8, true, 241, 234},  {9, false, 0, 0},     {9999, false, 0, 0}};
    for (const auto& r : rows) {
        // Starting from -1 shows whether the call really wrote both numbers, since 0 is a valid
        // result.
        int problem = -1, suggestion = -1;
        ASSERT_EQ(AecStatusText(r.status, &problem, &suggestion), r.has) << r.status;
        if (!r.has) continue;
        EXPECT_EQ(problem, r.problem) << r.status;
        EXPECT_EQ(suggestion, r.suggestion) << r.status;
    }
}

TEST_F(SoundItems, MicOnlyFilterRules) {
    // One row holds the stored setting, the filter, the names expected in server order and the
    // setting afterwards.
    struct Case {
        const char* iniBefore;  // null: no ini file
        const char* filter;
        std::vector<std::string> listed;
        const char* iniAfter;
    };
    const std::vector<std::string> all = {"USB Audio Mic", "Built-in Headset Mic", "Line In"};
    // The filter works only when the setting is 1. Entries are split at commas, trimmed and looked
    // for anywhere in the name, with case counting, so "usb" finds nothing. An empty entry between
    // two commas matches every device, but a trailing comma adds no entry. A wholly empty filter
    // lists everything and stores 0.
    const Case cases[] = {
        {nullptr, "USB,Headset", all, "(none)"},
        {"0", "USB,Headset", all, "0"},
        {"1", "USB,Headset", {"USB Audio Mic", "Built-in Headset Mic"}, "1"},
        {" 1 ", "  USB  , Nothing", {"USB Audio Mic"}, " 1 "},
        {"1", "USB,", {"USB Audio Mic"}, "1"},
        {"1", "Nothing,,Else", all, "1"},
        {"1", "usb", {}, "1"},
        {"1", "Nothing", {}, "1"},
        {"1", "", all, "0"},
        {"yes", "USB", all, "yes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.iniBefore ? c.iniBefore : "no ini") + " / " + c.filter);
        ::unlink(Ini().c_str());
        if (c.iniBefore) {
            ASSERT_TRUE(plat::WritePrivateProfileString("CONFIG", "mic_only", c.iniBefore, Ini()));
        }
        SetMicFilter(c.filter);
        ClearSysLogLines();
        SysCheckItem item = Run(301);
        EXPECT_TRUE(item.pass);
        EXPECT_EQ(item.value, c.listed.size());
        EXPECT_EQ(item.nameList, c.listed);
        std::string joined;
        // Builds the list as the log line writes it, with a comma and a space only between names.
        for (const std::string& n : c.listed) joined += (joined.empty() ? "" : ", ") + n;
        EXPECT_TRUE(SysLogHas({"4 tessel - CSystemInfo::Chk_SOUND_INPUT() list_count=" + std::to_string(c.listed.size()) +
                               " list=" + joined}));
        // The profile reader trims the blanks around a value, so the stored " 1 " comes back as
        // "1".
        EXPECT_EQ(IniValue(), std::string(c.iniAfter) == " 1 " ? "1" : c.iniAfter);
        // Every device is seen and logged, listed or not.
        for (const std::string& n : all) EXPECT_TRUE(SysLogHas({"tessel - DSEnumForInput() Device Name=" + n + ", GUID={"}));
        // The render list knows no filter.
        EXPECT_EQ(Run(302).value, 2u);
    }
}

TEST_F(SoundItems, MicOnlyLogLinesAndTheEmptyFilterSwitchingItOff) {
    SetMicOnly(1);
    EXPECT_EQ(IniValue(), "1");
    EXPECT_EQ(IsMicOnly(), 1);
    EXPECT_TRUE(SysLogHas({"4 tessel - SetMicOnly() set mic_only=1"}));
    SetMicFilter("Headset");
    DSDeviceList list;
    // Of the three inputs only "Built-in Headset Mic" contains the filter word. Its default mark
    // and its GUID must survive the filtering.
    ASSERT_EQ(GetInputAudioDevices(&list), 1);
    EXPECT_EQ(list[0].name, "Built-in Headset Mic");
    EXPECT_EQ(list[0].isDefault, 1);
    uint8_t guid[16];
    DeviceGuidFromName("alsa_input.headset", guid);
    EXPECT_EQ(std::memcmp(list[0].guid, guid, 16), 0);
    EXPECT_EQ(list[0].guidText, GuidText(guid));
    EXPECT_TRUE(SysLogHas({"tessel - DSEnumForInput() mic_only=1 mic_only_filter=Headset"}));

    // mic_only is still 1 here, so this is the one combination that makes a mere listing write to
    // the settings file.
    SetMicFilter("");
    ClearSysLogLines();
    EXPECT_EQ(GetInputAudioDevices(&list), 3);
    EXPECT_EQ(IsMicOnly(), 0);
    EXPECT_EQ(IniValue(), "0");
    EXPECT_TRUE(SysLogHas({"tessel - DSEnumForInput() mic_only_filter= set mic_only=0"}));
    EXPECT_TRUE(SysLogHas({"tessel - SetMicOnly() set mic_only=0"}));
    // Switched off by the first device: the others see it off.
    int filterLines = 0;
    for (const std::string& line : SysLogLines()) filterLines += line.find("mic_only_filter=") != std::string::npos;
    // The line that reports the filter and the line that switches the setting off both contain
    // this text. One device meeting both accounts for two lines, and a second device still seeing
    // the setting on would add more.
    EXPECT_EQ(filterLines, 2);
}

TEST_F(SoundItems, DefaultsAreMarkedAndTheInfoTextNamesThem) {
    SysCheckItem in = Run(301);
    // The info text names only the default device, while the log line lists them all.
    EXPECT_EQ(in.infoText, "Built-in Headset Mic");
    SysCheckItem out = Run(302);
    EXPECT_TRUE(out.pass);
    EXPECT_EQ(out.value, 2u);
    EXPECT_EQ(out.infoText, "Speakers");
    EXPECT_TRUE(out.problemText.empty());
    EXPECT_TRUE(SysLogHas({"4 tessel - CSystemInfo::Chk_SOUND_OUTPUT() list_count=2 list=HDMI Output, Speakers"}));
    EXPECT_TRUE(SysLogHas({"4 tessel - DSEnumForOutput() Device Name=Speakers, GUID={", "}, TRUE"}));
    DSDeviceList list;
    ASSERT_EQ(GetOutputAudioDevices(&list), 2);
    EXPECT_EQ(list[0].isDefault, 0);
    EXPECT_EQ(list[1].isDefault, 1);
}

// The listing functions return 0 on failure, just as for a server without devices.
// ReadAudioDevices returns -1, so its callers can tell the two apart.
TEST_F(SoundItems, ADeadServerGivesNothingAndLeavesTheList) {
    g_serverDead = true;
    // The list starts with one made-up entry, which must survive: a failed query may not clear
    // what the caller had.
    DSDeviceList list(1);
    list[0].name = "kept";
    EXPECT_EQ(GetInputAudioDevices(&list), 0);
    EXPECT_EQ(GetOutputAudioDevices(&list), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "kept");
    EXPECT_EQ(ReadAudioDevices(true, false, &list), -1);
    SysCheckItem item = Run(301);
    // A failed query does not fail the item, because the minimum is 0 and a count of 0 meets it.
    EXPECT_TRUE(item.pass);
    EXPECT_EQ(item.value, 0u);
    EXPECT_TRUE(item.nameList.empty());
}

TEST_F(SoundItems, ListingsFromTwoThreadsWaitForEachOther) {
    // Earlier listings in this process have already raised the maximum, so it is reset for this
    // measurement.
    g_mostInside = 0;
    std::atomic<bool> consistent{true};
    auto work = [&](bool capture) {
        for (int i = 0; i < 200; ++i) {
            DSDeviceList list;
            // Both directions take part, so inputs and outputs must share one lock. A separate
            // lock for each would let the two kinds overlap.
            const int n = capture ? GetInputAudioDevices(&list) : GetOutputAudioDevices(&list);
            if (n != (capture ? 3 : 2) || list.size() != static_cast<size_t>(n)) consistent = false;
        }
    };
    std::thread a(work, true), b(work, false), c(work, true);
    a.join();
    b.join();
    c.join();
    EXPECT_TRUE(consistent);
    // The maximum is exactly 1: FakeServer was entered, and at no time by two threads at once.
    EXPECT_EQ(g_mostInside.load(), 1);
}

TEST_F(SoundItems, EchoCancellationIsNotOfferedHere) {
    SysCheckItem item = Run(303, "USB Audio Mic");
    EXPECT_TRUE(item.pass);
    // Status 3 is not a failure of the item, which still passes. It only adds the problem and
    // suggestion texts that AecStatusText gives for 3, numbers 233 and 234.
    EXPECT_EQ(item.value, 3u);
    EXPECT_EQ(item.problemText, En(233));
    EXPECT_EQ(item.suggestionText, En(234));
    EXPECT_TRUE(item.infoText.empty());
    EXPECT_TRUE(SysLogHas({"4 tessel - CSystemInfo::Chk_AEC_STATUS() status=3"}));

    int32_t error = 0;
    // A null device name is reported through the assertion log and answered with status 2 instead
    // of being used.
    EXPECT_EQ(CMSAEC::GetAECStatus(nullptr, &error), 2);
    EXPECT_TRUE(SysLogHas({"16 Assert failed: file=SysChecker\\MSAEC line=", "expr=szRecordDevice"}));

    // On the systems that had the effect, the missing sound library gives 0,
    // which has no texts of its own.
    WindowsVersion xp;
    xp.isWindows = true;
    xp.version.dwOSVersionInfoSize = 156;
    xp.version.dwMajorVersion = 5;
    xp.version.dwMinorVersion = 1;
    xp.version.dwBuildNumber = 2600;
    xp.version.dwPlatformId = kVerPlatformWin32Nt;
    // The pretended version holds until the end of the test, when the scope object is destroyed.
    ScopedWindowsVersion scope(xp);
    SysCheckItem onXp = Run(303, "");
    EXPECT_TRUE(onXp.pass);
    EXPECT_EQ(onXp.value, 0u);
    // Status 0 has no row of its own in AecStatusText, so the general text with the number in it
    // is used, together with suggestion 190.
    EXPECT_EQ(onXp.problemText, "Acoustic Echo Cancellation (AEC) can't be enabled, error code=0.");
    EXPECT_EQ(onXp.suggestionText, En(190));
}

// ---- the injected V4L2 backend

struct FakeNode {
    const char* path;
    // A node with opens false fails in FakeOpen. One with opens true and answers false can be
    // opened but fails the capability query.
    bool opens;
    bool answers;
    const char* driver;
    const char* card;
    uint32_t deviceCaps;
};
std::vector<FakeNode> g_nodes;
// Goes up with each successful open and down with each close, so any value other than 0 after a
// check means a descriptor was leaked or closed twice.
std::atomic<int> g_open{0};

int FakeOpen(const char* path, int) {
    for (size_t i = 0; i < g_nodes.size(); ++i) {
        if (std::strcmp(g_nodes[i].path, path) != 0) continue;
        // Leaving the loop leads to the same ENOENT as an unknown path, and the open counter is
        // not touched.
        if (!g_nodes[i].opens) break;
        ++g_open;
        // The descriptor is the node's position plus 100, from which FakeIoctl finds the node
        // again. This holds as long as g_nodes does not change while a descriptor is open.
        return static_cast<int>(100 + i);
    }
    errno = ENOENT;
    return -1;
}

int FakeIoctl(int fd, unsigned long request, void* arg) {
    // A descriptor that FakeOpen did not hand out makes at() throw instead of reading past the
    // list.
    const FakeNode& node = g_nodes.at(static_cast<size_t>(fd - 100));
    if (request != VIDIOC_QUERYCAP || !node.answers) {
        errno = EINVAL;
        return -1;
    }
    auto* cap = static_cast<v4l2_capability*>(arg);
    // The driver and card fields have a fixed size, so longer names are cut to fit and still end
    // with a zero byte.
    std::snprintf(reinterpret_cast<char*>(cap->driver), sizeof cap->driver, "%s", node.driver);
    std::snprintf(reinterpret_cast<char*>(cap->card), sizeof cap->card, "%s", node.card);
    cap->device_caps = node.deviceCaps;
    // Under V4L2 device_caps is valid only when this flag is set in capabilities, so without it a
    // reader may ignore the field.
    cap->capabilities = node.deviceCaps | V4L2_CAP_DEVICE_CAPS;
    return 0;
}

int FakeClose(int) {
    --g_open;
    return 0;
}

std::vector<std::string> FakeList() {
    // Nodes that will not open are listed too, in the order of g_nodes, so the checks meet them as
    // they would a busy device.
    std::vector<std::string> paths;
    for (const FakeNode& n : g_nodes) paths.push_back(n.path);
    return paths;
}

const VideoCapOps kFakeOps = {&FakeOpen, &FakeIoctl, &FakeClose, &FakeList};

class VideoItem : public SoundItems {
protected:
    void SetUp() override {
        // The base class prepares the environment, the log and the empty diagnostic tree first,
        // and TearDown undoes the steps in reverse.
        SoundItems::SetUp();
        SetVideoCapOps(&kFakeOps);
    }
    void TearDown() override {
        // The backend is taken out before the nodes are cleared, so nothing can query it with an
        // empty table.
        SetVideoCapOps(nullptr);
        g_nodes.clear();
        SoundItems::TearDown();
    }
};

constexpr uint32_t kCapture = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;

TEST_F(VideoItem, WorkingAndVirtualDevices) {
    const FakeNode webcam = {"/dev/video0", true, true, "uvcvideo", "HD Webcam", kCapture};
    // The second node of the same webcam delivers only metadata. It lacks the video capture flag,
    // so it must be neither listed nor counted.
    const FakeNode metadata = {"/dev/video1", true, true, "uvcvideo", "HD Webcam", V4L2_CAP_META_CAPTURE};
    const FakeNode loopback = {"/dev/video2", true, true, "v4l2loopback", "Dummy video device", kCapture};
    // This node cannot be opened and the next one opens but does not answer. Neither gives a card
    // name, so both appear under their path with the "failed" text.
    const FakeNode busy = {"/dev/video3", false, false, "", "", 0};
    const FakeNode mute = {"/dev/video4", true, false, "", "", 0};
    const std::string ok = En(101), failed = En(102), virt = En(103);
    // The value counts only working devices, whereas the list also names the virtual and the
    // failed ones.
    struct Case {
        std::vector<FakeNode> nodes;
        uint64_t minimum;
        uint64_t value;
        bool pass;
        std::string list;  // empty: no device
        int suggestion;    // 0: passed
    } const cases[] = {
        {{loopback}, 1, 0, false, "Dummy video device" + virt, 108},
        {{webcam, metadata, loopback}, 1, 1, true, "HD Webcam" + ok + ", Dummy video device" + virt, 0},
        {{busy, mute}, 1, 0, false, "/dev/video3" + failed + ", /dev/video4" + failed, 107},
        {{webcam, busy}, 2, 1, false, "HD Webcam" + ok + ", /dev/video3" + failed, 107},
        {{}, 1, 0, false, "", 106},
        {{}, 0, 0, true, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        g_nodes = c.nodes;
        ClearSysLogLines();
        SysCheckItem item = Run(601, "", c.minimum);
        EXPECT_EQ(item.value, c.value);
        EXPECT_EQ(item.pass, c.pass);
        EXPECT_TRUE(SysLogHas({"4 tessel - CSystemInfo::Chk_VIDEO_CAP() list_count=" + std::to_string(c.value) +
                               " list=" + c.list}));
        // The same sentence goes to the info text when the item passes and to the problem text
        // when it fails. With no device there is nothing to list, so the info text stays empty on
        // a pass and fixed text 105 is the problem on a failure.
        if (c.pass) {
            EXPECT_EQ(item.infoText, c.list.empty() ? "" : "Current video capture device:" + c.list);
            EXPECT_TRUE(item.problemText.empty());
        } else if (c.list.empty()) {
            EXPECT_EQ(item.problemText, En(105));
            EXPECT_EQ(item.suggestionText, En(106));
        } else {
            EXPECT_EQ(item.problemText, "Current video capture device:" + c.list);
            EXPECT_EQ(item.suggestionText, En(c.suggestion));
            EXPECT_TRUE(item.infoText.empty());
        }
        EXPECT_EQ(g_open.load(), 0) << "every opened node is closed";
    }
}

}  // namespace
