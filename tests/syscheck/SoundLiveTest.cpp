// The sound-device lists and items against pactl on the test PulseAudio,
// with a null sink and a pipe source loaded and unloaded here; the video
// capture item against the machine's /dev/video* nodes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "platform/dxdiag/DxDiagProvider.h"
#include "platform/ini/PrivateProfile.h"
#include "runtime/syscheck/AudioDevices.h"
#include "runtime/syscheck/SystemInfo.h"

namespace {

// pactl's output, "" when it failed.
std::string Pactl(const std::string& args) {
    // The arguments go through the shell unquoted, so they must already be valid shell words. The
    // trailing newline is trimmed because callers put the result, such as a module index, straight
    // into the next command.
    std::string out;
    FILE* p = ::popen(("pactl " + args + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    // Partial output of a failed command is dropped, which lets SetUp recognise a module that did
    // not load by its empty index.
    if (::pclose(p) != 0) return "";
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// Server names of `pactl list short sources|sinks`, monitors left out.
std::set<std::string> PactlNames(const char* kind) {
    std::set<std::string> names;
    std::istringstream in(Pactl(std::string("list short ") + kind));
    for (std::string line; std::getline(in, line);) {
        // The short listing starts each line with an index and the server name. Only the name is
        // kept, and lines without both fields are passed over.
        std::istringstream fields(line);
        std::string index, name;
        if (!(fields >> index >> name)) continue;
        // The suffix is 8 characters long, so the size test keeps the subtraction from wrapping on
        // shorter names.
        if (name.size() > 8 && name.compare(name.size() - 8, 8, ".monitor") == 0) continue;
        names.insert(name);
    }
    return names;
}

// The key must include its colon and trailing space, as in "Default Sink: ", because the rest of
// the line is returned untrimmed. A key that is not found gives an empty string.
std::string PactlDefault(const char* key) {
    std::istringstream in(Pactl("info"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return line.substr(std::strlen(key));
    return std::string();
}

// Turns pactl's names into the texts the device lists carry, so that both sides can be compared as
// sets, whatever order the server uses.
std::set<std::string> GuidTexts(const std::set<std::string>& serverNames) {
    std::set<std::string> texts;
    for (const std::string& name : serverNames) {
        uint8_t guid[16];
        DeviceGuidFromName(name, guid);
        texts.insert(GuidText(guid));
    }
    return texts;
}

// Asks the server anew at each call, so after the default has been changed it gives the text of
// the new one.
std::string DefaultText(const char* key) {
    uint8_t guid[16];
    DeviceGuidFromName(PactlDefault(key), guid);
    return GuidText(guid);
}

class SoundLive : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body but TearDown still runs, which is why the
        // cleanup there tests for empty strings.
        ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr);
        char dir[] = "/tmp/syscheck-live-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        // The mic_only setting is stored under this folder, so the tests never touch the user's
        // own file.
        setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
        m_previousBuilder = plat::SetDxDiagTreeBuilder([](bool) { return std::make_shared<plat::DxDiagContainer>(); });
        // The defaults are read before the modules are loaded, so that TearDown puts back what the
        // server had at the start.
        m_defaultSink = PactlDefault("Default Sink: ");
        m_defaultSource = PactlDefault("Default Source: ");
        // The process id in the names keeps two runs on the same server from colliding.
        const std::string tag = std::to_string(::getpid());
        m_sinkName = "syscheck_sink_" + tag;
        m_sourceName = "syscheck_pipe_" + tag;
        // Loading a module prints its index, and that index is what TearDown needs to unload it.
        m_sink = Pactl("load-module module-null-sink sink_name=" + m_sinkName +
                       " sink_properties=device.description=SysCheckSink");
        m_source = Pactl("load-module module-pipe-source source_name=" + m_sourceName + " file=" + m_dir +
                         "/mic.fifo format=s16le rate=48000 channels=1 source_properties=device.description=SysCheckPipe");
        ASSERT_FALSE(m_sink.empty());
        ASSERT_FALSE(m_source.empty());
    }
    void TearDown() override {
        if (!m_sink.empty()) Pactl("unload-module " + m_sink);
        if (!m_source.empty()) Pactl("unload-module " + m_source);
        // Other tests of this server count on its defaults.
        if (!m_defaultSink.empty()) Pactl("set-default-sink " + m_defaultSink);
        if (!m_defaultSource.empty()) Pactl("set-default-source " + m_defaultSource);
        SetMicFilter("");
        plat::SetDxDiagTreeBuilder(m_previousBuilder);
        std::system(("rm -rf '" + m_dir + "'").c_str());
    }

    // A set ignores the order of the list, and a missing or additional device still makes the
    // comparison fail.
    static std::set<std::string> Texts(const DSDeviceList& list) {
        std::set<std::string> texts;
        for (const DSDeviceInfo& d : list) texts.insert(d.guidText);
        return texts;
    }
    // The texts of all marked devices are joined, so a list with two defaults gives a longer
    // string than any single GUID and fails the comparison.
    static std::string Marked(const DSDeviceList& list) {
        std::string text;
        for (const DSDeviceInfo& d : list)
            if (d.isDefault) text += d.guidText;
        return text;
    }

    std::string m_dir, m_sink, m_source, m_sinkName, m_sourceName, m_defaultSink, m_defaultSource;
    plat::DxDiagTreeBuilder m_previousBuilder;
};

TEST_F(SoundLive, ListsMatchPactlWithTheDefaultsMarked) {
    DSDeviceList inputs, outputs;
    const int in = GetInputAudioDevices(&inputs);
    const int out = GetOutputAudioDevices(&outputs);
    EXPECT_EQ(Texts(inputs), GuidTexts(PactlNames("sources")));
    EXPECT_EQ(Texts(outputs), GuidTexts(PactlNames("sinks")));
    EXPECT_EQ(Marked(inputs), DefaultText("Default Source: "));
    EXPECT_EQ(Marked(outputs), DefaultText("Default Sink: "));
    auto named = [](const DSDeviceList& list, const char* name) {
        return std::count_if(list.begin(), list.end(), [&](const DSDeviceInfo& d) { return d.name == name; });
    };
    EXPECT_EQ(named(inputs, "SysCheckPipe"), 1);
    EXPECT_EQ(named(outputs, "SysCheckSink"), 1);
    for (const DSDeviceInfo& d : inputs) EXPECT_EQ(d.name.find("Monitor of"), std::string::npos) << d.name;

    SysCheckItem input;
    // Type 301 checks the inputs and 302 the outputs. Each value has to equal the count the list
    // function returned above.
    input.type = 301;
    EXPECT_TRUE(CSystemInfo::CheckItem(&input, nullptr));
    EXPECT_EQ(input.value, static_cast<uint64_t>(in));
    SysCheckItem output;
    output.type = 302;
    EXPECT_TRUE(CSystemInfo::CheckItem(&output, nullptr));
    EXPECT_EQ(output.value, static_cast<uint64_t>(out));

    // The default follows the server.
    Pactl("set-default-sink " + m_sinkName);
    // Makes sure that the server took the change before the lists are compared with it.
    ASSERT_EQ(PactlDefault("Default Sink: "), m_sinkName);
    ASSERT_EQ(GetOutputAudioDevices(&outputs), out);
    EXPECT_EQ(Marked(outputs), DefaultText("Default Sink: "));
    // The item is reused from the check above, so its names are emptied before the second run.
    output.nameList.clear();
    CSystemInfo::CheckItem(&output, nullptr);
    EXPECT_EQ(output.infoText, "SysCheckSink");

    // Unloaded devices leave the lists.
    Pactl("unload-module " + m_sink);
    Pactl("unload-module " + m_source);
    // Empty indexes keep TearDown from unloading the same modules a second time.
    m_sink.clear();
    m_source.clear();
    EXPECT_EQ(GetInputAudioDevices(&inputs), in - 1);
    EXPECT_EQ(GetOutputAudioDevices(&outputs), out - 1);
    EXPECT_EQ(Texts(inputs), GuidTexts(PactlNames("sources")));
    EXPECT_EQ(Texts(outputs), GuidTexts(PactlNames("sinks")));
}

TEST_F(SoundLive, MicOnlyWithAFilterNarrowsTheListAndIsKept) {
    DSDeviceList all;
    const int count = GetInputAudioDevices(&all);
    // The pipe source and at least one other input are needed, or the filter would have nothing to
    // remove.
    ASSERT_GE(count, 2);
    SetMicOnly(1);
    // The first entry matches no device and the second is only part of "SysCheckPipe", so one
    // matching entry found anywhere in the name is enough.
    SetMicFilter("Nothing Such, SysCheck");
    DSDeviceList narrowed;
    ASSERT_EQ(GetInputAudioDevices(&narrowed), 1);
    EXPECT_EQ(narrowed[0].name, "SysCheckPipe");
    const std::string ini = m_dir + "/Zentro/Orbique/ConveneIni/Convene.ini";
    EXPECT_EQ(plat::GetPrivateProfileString("CONFIG", "mic_only", "", ini), "1");
    EXPECT_EQ(IsMicOnly(), 1);
    // The notifier's read ignores the filter.
    DSDeviceList unfiltered;
    EXPECT_EQ(ReadAudioDevices(true, false, &unfiltered), count);
    // The filter text is still set here, and switching mic_only off alone brings back the full
    // list.
    SetMicOnly(0);
    EXPECT_EQ(GetInputAudioDevices(&narrowed), count);
}

bool HasVideoNodes() {
    // A folder that cannot be opened counts as having no nodes. Only the prefix is compared, so
    // video0 and video10 both match.
    DIR* dir = ::opendir("/dev");
    if (!dir) return false;
    bool found = false;
    while (const dirent* e = ::readdir(dir)) found = found || std::strncmp(e->d_name, "video", 5) == 0;
    ::closedir(dir);
    return found;
}

TEST(VideoLive, CapturesCountedOnThisMachine) {
    auto previous = plat::SetDxDiagTreeBuilder([](bool) { return std::make_shared<plat::DxDiagContainer>(); });
    SysCheckItem item;
    item.type = 601;
    item.minimum = 1;
    CSystemInfo::CheckItem(&item, nullptr);
    plat::SetDxDiagTreeBuilder(previous);
    std::printf("video capture devices: %llu (%s)\n", static_cast<unsigned long long>(item.value),
                item.nameList.empty() ? "no /dev/video* node" : item.problemText.c_str());
    // What a real device answers cannot be known beforehand, so the result is only printed there.
    // Without nodes the outcome is certain: 0 devices against a minimum of 1 fails.
    if (HasVideoNodes()) GTEST_SKIP() << "this machine has video nodes";
    EXPECT_EQ(item.value, 0u);
    EXPECT_FALSE(item.pass);
    EXPECT_TRUE(item.nameList.empty());
}

}  // namespace
