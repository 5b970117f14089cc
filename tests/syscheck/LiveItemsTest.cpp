// Check items on this machine against independent programs, and the display
// items on private X servers of two sizes and depths.
#include <gtest/gtest.h>

#include <algorithm>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "LiveTools.h"
#include "runtime/syscheck/ProcInfo.h"
#include "runtime/syscheck/SysSource.h"
#include "runtime/syscheck/InfoTool.h"
#include "runtime/syscheck/StringTable.h"
#include "runtime/syscheck/SystemInfo.h"
#include "runtime/syscheck/WinVersion.h"
#include "tests/support/WaitUntil.h"

namespace {

using livetools::After;
using livetools::Lines;
using livetools::Shell;

// Total and available memory as free shows them, in MB.
bool FreeMegabytes(uint64_t* total, uint64_t* available) {
    // The first line is the heading and the second the memory row: a label, then six numbers with
    // the total first and the available memory last. With fewer columns the chain of reads fails
    // and the function returns false.
    const std::vector<std::string> lines = Lines(Shell("LC_ALL=C free -m"));
    if (lines.size() < 2) return false;
    std::istringstream in(lines[1]);
    std::string label;
    uint64_t used = 0, free = 0, shared = 0, cache = 0;
    return static_cast<bool>(in >> label >> *total >> used >> free >> shared >> cache >> *available);
}

// Runs one item through the checker and returns it with its measured value, its verdict against
// minimum and its texts.
SysCheckItem CheckItem(int type, uint64_t minimum, std::string parameter = "") {
    SysCheckItem item;
    item.type = type;
    item.minimum = minimum;
    item.parameter = std::move(parameter);
    CSystemInfo::CheckItem(&item, nullptr);
    return item;
}

TEST(SysLiveItems, MemoryAsFreeShowsIt) {
    uint64_t total = 0, available = 0;
    ASSERT_TRUE(FreeMegabytes(&total, &available));
    const SysCheckItem memory = CheckItem(4, 0);
    // free truncates to whole MB, the item rounds up.
    EXPECT_GE(memory.value, total);
    EXPECT_LE(memory.value, total + 1);
    EXPECT_TRUE(memory.pass);
    // Memory moves meanwhile: the item lies within what free showed just
    // before and just after it, with a little room.
    const SysCheckItem avail = CheckItem(5, 0);
    uint64_t after = 0;
    ASSERT_TRUE(FreeMegabytes(&total, &after));
    // The room of 64 MB is added to the smaller side of each comparison. Subtracting it from an
    // unsigned number below 64 would wrap round to a huge value.
    EXPECT_GE(avail.value + 64, std::min(available, after));
    EXPECT_LE(avail.value, std::max(available, after) + 64);
}

TEST(SysLiveItems, DisksAsDfShowsThem) {
    std::set<std::string> seen;
    uint64_t total = 0, rootFree = 0;
    for (const std::string& line : Lines(Shell("LC_ALL=C df -B1 --output=source,size,avail,target"))) {
        std::istringstream in(line);
        std::string source, target;
        uint64_t size = 0, avail = 0;
        // The heading doesn't parse as a name and two numbers, so it drops out here.
        if (!(in >> source >> size >> avail >> target)) continue;
        // Taken before the filter below, so the free space of "/" is known even where the root
        // isn't mounted from a /dev/ source, as in a container.
        if (target == "/") rootFree = avail >> 30;
        if (source.compare(0, 5, "/dev/") != 0 || source.compare(0, 9, "/dev/loop") == 0) continue;
        // A source mounted in several places counts once. Each size is cut to whole GB before it
        // is added, so two disks of 1.5 GB make 2, not 3; the item has to round in the same order
        // to match.
        if (seen.insert(source).second) total += size >> 30;
    }
    EXPECT_EQ(CheckItem(6, 0).value, total);
    const SysCheckItem free = CheckItem(7, 0, "/");
    // Free space may move between df and the item, so one GB either way is allowed, again by
    // adding only.
    EXPECT_LE(free.value, rootFree + 1);
    EXPECT_GE(free.value + 1, rootFree);
    EXPECT_EQ(CheckItem(7, 1).value, 0u);  // no path
}

TEST(SysLiveItems, ProcessorAsLscpuShowsIt) {
    const std::string lscpu = Shell("LC_ALL=C lscpu");
    const SysCheckItem cores = CheckItem(101, 0);
    // The processor count is in the upper 32 bits of the value; the lower half isn't compared
    // here.
    EXPECT_EQ(cores.value >> 32, std::stoull(After(lscpu, "CPU(s):")));
    const SysCheckItem vendor = CheckItem(102, 0);
    const std::string v = After(lscpu, "Vendor ID:");
    // The value is 1 for these two vendor names and 0 for others.
    EXPECT_EQ(vendor.value, v == "GenuineIntel" || v == "AuthenticAMD" ? 1u : 0u);
    const std::string name = After(lscpu, "Model name:");
    // The verdict decides which text is filled with the model name, so the search follows pass.
    EXPECT_NE((vendor.pass ? vendor.infoText : vendor.problemText).find(name), std::string::npos);
}

TEST(SysLiveItems, DisplayDriverAsLspciShowsIt) {
    bool display = false;
    // With -n the class is a quoted number: 0300 is a VGA controller, 0302 a 3D controller and
    // 0380 another display controller.
    for (const std::string& line : Lines(Shell("lspci -mm -n")))
        if (line.find("\"0300\"") != std::string::npos || line.find("\"0302\"") != std::string::npos ||
            line.find("\"0380\"") != std::string::npos)
            display = true;
    const SysCheckItem driver = CheckItem(201, 0);
    if (!display) {
        std::printf("no display device on this machine: item 201 gives %llu\n",
                    static_cast<unsigned long long>(driver.value));
        // With no display device nothing lacks a driver, so the value is 1 and the list of names
        // stays empty.
        EXPECT_EQ(driver.value, 1u);
        EXPECT_TRUE(driver.nameList.empty());
    } else {
        EXPECT_FALSE(driver.nameList.empty());
    }
}

// A private X server: Xvfb on the first free display, stopped by its pid.
class PrivateX {
public:
    // Starts the server and waits until it has written its display number into the pipe. Failures
    // aren't thrown: Display() is then empty, and a test must check that before it uses the
    // server.
    explicit PrivateX(const std::string& screen) {
        int fds[2];
        if (pipe(fds) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            // With -displayfd the server picks a free display itself and reports the number on
            // this descriptor, so no number has to be guessed that another server may hold.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            // Reached only if Xvfb couldn't be started. _exit leaves without running the exit
            // handlers or flushing the buffers copied from the test program, and it closes the
            // pipe, which ends the parent's read.
            _exit(127);
        }
        // The parent must drop its own write end. Otherwise its read below would never see the end
        // of the pipe if the child dies, and the test would hang.
        close(fds[1]);
        // The server writes the number and its newline apart; closing the
        // pipe between the two kills it.
        std::string number;
        char c = 0;
        while (number.size() < 16 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        // Only a number followed by its newline counts: "12\n" gives ":12", but a "1" cut off by a
        // dying server gives no display.
        if (!number.empty() && c == '\n') m_display = ":" + number;
    }
    ~PrivateX() {
        // m_pid is -1 when the pipe or the fork failed, and kill with -1 would signal every
        // process this user may signal.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            // Collects the stopped child, so no zombie stays behind and the server is gone before
            // the next one starts.
            waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

TEST(SysLiveItems, ResolutionAndDepthAsXdpyinfoShowsThemOnTwoServers) {
    const char* saved = std::getenv("DISPLAY");
    // Copied because setenv may replace the storage that saved points to. Afterwards saved only
    // tells whether the variable was set at all.
    const std::string previous = saved ? saved : "";
    for (const char* screen : {"1920x1080x24", "1366x768x16"}) {
        PrivateX x(screen);
        ASSERT_FALSE(x.Display().empty()) << screen;
        setenv("DISPLAY", x.Display().c_str(), 1);
        const std::string xdpy = Shell("xdpyinfo");
        int w = 0, h = 0, depth = 0;
        ASSERT_EQ(std::sscanf(After(xdpy, "  dimensions:").c_str(), "%dx%d", &w, &h), 2) << screen;
        ASSERT_EQ(std::sscanf(After(xdpy, "  depth of root window:").c_str(), "%d", &depth), 1);
        // Width and height are packed as width * 65536 + height, in the minimum as well as in the
        // value: 1920x1080 gives 125830200.
        const SysCheckItem reso = CheckItem(203, 1280ull * 65536 + 1024);
        EXPECT_EQ(reso.value, static_cast<uint64_t>(w) * 65536 + h) << screen;
        // The second server shows the rule: 1366x768 is lower than the 1024 lines asked for, yet
        // it passes because 1366 is at least 1280.
        EXPECT_EQ(reso.pass, w >= 1280) << screen;  // only the width is judged
        const SysCheckItem colour = CheckItem(202, 24);
        EXPECT_EQ(colour.value, static_cast<uint64_t>(depth)) << screen;
        // 24 bits pass and 16 bits fail, so the two servers cover both verdicts.
        EXPECT_EQ(colour.pass, depth >= 24) << screen;
    }
    saved ? setenv("DISPLAY", previous.c_str(), 1) : unsetenv("DISPLAY");
}

// The counterpart of CheckItem for information items: it has no minimum, and got takes the place
// of pass.
SysInfoItem Info(int type, const std::string& parameter = "") {
    SysInfoItem item;
    item.type = type;
    item.parameter = parameter;
    CSystemInfo::GetInfo(&item);
    return item;
}

TEST(SysLiveInfo, ProcessorAndCachesAsLscpuShowsThem) {
    const std::string lscpu = Shell("LC_ALL=C lscpu");
    const SysInfoItem cores = Info(301);
    EXPECT_TRUE(cores.got);
    EXPECT_EQ(cores.value >> 32, std::stoull(After(lscpu, "CPU(s):")));
    EXPECT_EQ(Info(302).text, After(lscpu, "Vendor ID:"));
    EXPECT_EQ(Info(304).text, After(lscpu, "Model name:"));

    const SysInfoItem conf = Info(305);
    ASSERT_TRUE(conf.got);
    std::map<std::string, uint64_t> caches;  // "L2" → bytes
    for (const std::string& line : Lines(Shell("LC_ALL=C lscpu -C=NAME,ONE-SIZE --bytes --noheadings"))) {
        std::istringstream in(line);
        std::string n;
        uint64_t bytes = 0;
        if (in >> n >> bytes) caches[n] = bytes;
    }
    if (caches.empty()) {
        std::printf("lscpu shows no caches: only the form of item 305 is checked\n");
    } else {
        // Bytes become whole KB, so 1048576 reads as "L2CacheSize=1024KB". The line ends on both
        // sides make sure the whole line matches and not the tail of a longer number. A cache
        // missing from the map is created as 0 by the lookup.
        EXPECT_NE(conf.text.find("\r\nL2CacheSize=" + std::to_string(caches["L2"] / 1024) + "KB\r\n"), std::string::npos)
            << conf.text;
        // No third-level cache reads as 0 KB.
        EXPECT_NE(conf.text.find("\r\nL3CacheSize=" + std::to_string(caches["L3"] / 1024) + "KB\r\n"), std::string::npos)
            << conf.text;
        const std::string l1d = std::to_string(caches["L1d"] / 1024), l1i = std::to_string(caches["L1i"] / 1024);
        // Data and instruction caches are both of level 1 and may differ in size; the text gives
        // one L1 figure, and either size is accepted.
        EXPECT_TRUE(conf.text.find("\r\nL1CacheSize=" + l1d + "KB") != std::string::npos ||
                    conf.text.find("\r\nL1CacheSize=" + l1i + "KB") != std::string::npos)
            << conf.text;
    }
    EXPECT_EQ(conf.text.compare(0, 12, "ProcessorId="), 0);
    EXPECT_NE(conf.text.find("\r\nFeatures("), std::string::npos);
}

TEST(SysLiveInfo, MemoryAsFreeShowsItAndAProcessWorkingSet) {
    uint64_t total = 0, available = 0;
    ASSERT_TRUE(FreeMegabytes(&total, &available));
    const SysInfoItem all = Info(201);
    EXPECT_TRUE(all.got);
    EXPECT_GE(all.value, total);
    EXPECT_LE(all.value, total + 1);
    // Compared as doubles, so the difference may be negative without wrapping.
    EXPECT_NEAR(static_cast<double>(Info(202).value), static_cast<double>(available), 64.0);

    uint64_t rssKB = 0;
    // The pid is written out because /proc/self would show the cat process. VmRSS is in kB, hence
    // the division by 1024 below, and 16 MB of room covers what the test allocates between the two
    // readings.
    for (const std::string& line : Lines(Shell("cat /proc/" + std::to_string(getpid()) + "/status")))
        if (line.compare(0, 6, "VmRSS:") == 0) rssKB = std::stoull(syscheck::Trim(line.substr(6)));
    const SysInfoItem own = Info(203, std::to_string(getpid()));
    EXPECT_TRUE(own.got);
    EXPECT_NEAR(static_cast<double>(own.value), static_cast<double>(rssKB / 1024), 16.0);
    // Not a number: process 0, which has no working set.
    const SysInfoItem word = Info(203, "abc");
    EXPECT_TRUE(word.got);
    EXPECT_EQ(word.value, 0u);
}

TEST(SysLiveInfo, BoardAndBiosAsDmiShowsThem) {
    std::string text;
    const auto dmi = [](const char* name) {
        std::string value;
        syscheck::ReadRootLine(std::string("/sys/class/dmi/id/") + name, &value);
        return value;
    };
    const SysInfoItem board = Info(601);
    if (!syscheck::RootPathExists("/sys/class/dmi/id")) {
        std::printf("no /sys/class/dmi/id on this machine: item 601 gives empty texts\n");
        EXPECT_TRUE(board.got);
        return;
    }
    ASSERT_TRUE(board.got);
    std::string date = dmi("bios_date");  // mm/dd/yyyy
    // The item gives the date as year, month, day: "04/15/2021" becomes "20210415". A date of
    // another length is expected as an empty text.
    if (date.size() == 10) date = date.substr(6, 4) + date.substr(0, 2) + date.substr(3, 2);
    else date.clear();
    EXPECT_EQ(board.text, "BaseBoardManuFacturer=" + dmi("board_vendor") + "\r\nBaseBoardModel=" + dmi("board_name") +
                              "\r\nBiosBrand=" + dmi("bios_vendor") + "\r\nBiosVersion=" + dmi("bios_version") +
                              "\r\nBiosDate=" + date);
}

TEST(SysLiveInfo, ScreenAsXdpyinfoShowsIt) {
    const char* saved = std::getenv("DISPLAY");
    const std::string previous = saved ? saved : "";
    PrivateX x("1600x900x24");
    ASSERT_FALSE(x.Display().empty());
    setenv("DISPLAY", x.Display().c_str(), 1);
    // A server just started on a loaded machine may not take clients at once.
    std::string xdpy;
    // The result of the wait isn't looked at: if the dimensions never appear, the first sscanf
    // assertion below fails.
    testsupport::WaitUntil([&] {
        xdpy = Shell("xdpyinfo");
        return !After(xdpy, "  dimensions:").empty();
    }, 30000, 100);
    int w = 0, h = 0, depth = 0;
    ASSERT_EQ(std::sscanf(After(xdpy, "  dimensions:").c_str(), "%dx%d", &w, &h), 2);
    ASSERT_EQ(std::sscanf(After(xdpy, "  depth of root window:").c_str(), "%d", &depth), 1);
    EXPECT_EQ(Info(401).value, static_cast<uint64_t>(depth));
    // For this screen the packed value is 1600 * 65536 + 900 = 104858500.
    EXPECT_EQ(Info(402).value, static_cast<uint64_t>(w) * 65536 + h);
    saved ? setenv("DISPLAY", previous.c_str(), 1) : unsetenv("DISPLAY");
}

TEST(SysLiveInfo, WindowsNameOemAndUnknownTypes) {
    const SysInfoItem plain = Info(101);
    // With this parameter the name also carries the maker in brackets; without it the maker must
    // not appear.
    const SysInfoItem oem = Info(101, "incoeminfo");
    EXPECT_TRUE(plain.got);
    EXPECT_FALSE(plain.text.empty());
    const std::string maker = GetOemManufacturer();
    if (!maker.empty()) {
        EXPECT_NE(oem.text.find("(" + maker + ")"), std::string::npos) << oem.text;
        EXPECT_EQ(plain.text.find("(" + maker + ")"), std::string::npos) << plain.text;
    } else {
        std::printf("no OEM manufacturer here: both names are the same\n");
        EXPECT_EQ(oem.text, plain.text);
    }
    for (int type : {999, 350, 701, 801}) {
        SysInfoItem item;
        item.type = type;
        // The text is set beforehand so that a write by GetInfo would show. An unknown type is not
        // an error: the call returns true and leaves text and value alone.
        item.got = true;
        item.text = "unchanged";
        EXPECT_TRUE(CSystemInfo::GetInfo(&item)) << type;
        EXPECT_EQ(item.text, "unchanged") << type;
        EXPECT_EQ(item.value, 0u) << type;
    }
    const SysInfoItem dx = Info(501);
    EXPECT_TRUE(dx.got);
    EXPECT_FALSE(dx.text.empty());
    EXPECT_NE(Info(351).text.find("GB"), std::string::npos);
}

// A desktop of its own: one editor for text/plain, one program for doc files.
class OwnDesktop {
public:
    // Points the XDG variables at a fresh folder with two programs and their default types, so the
    // answers don't depend on what this machine has installed. The variables change for the whole
    // process until the destructor runs.
    OwnDesktop() {
        char pattern[] = "/tmp/lumora-xdg-XXXXXX";
        m_dir = mkdtemp(pattern);
        Shell("mkdir -p '" + m_dir + "/config' '" + m_dir + "/data/applications'");
        for (const char* app : {"lumora-editor", "lumora-writer"}) {
            FILE* f = std::fopen((m_dir + "/data/applications/" + app + ".desktop").c_str(), "w");
            // %%f is written to the file as %f, the placeholder for the opened file in a desktop
            // entry.
            std::fprintf(f, "[Desktop Entry]\nType=Application\nName=%s\nExec=/bin/true %%f\n", app);
            std::fclose(f);
        }
        FILE* f = std::fopen((m_dir + "/config/mimeapps.list").c_str(), "w");
        std::fprintf(f, "[Default Applications]\ntext/plain=lumora-editor.desktop\napplication/msword=lumora-writer.desktop\n");
        std::fclose(f);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS",
                                 "XDG_CURRENT_DESKTOP"}) {
            const char* v = std::getenv(name);
            // "\x01" marks a variable that wasn't set. An empty text couldn't do that, since a
            // variable may be set and empty.
            m_saved.emplace_back(name, v ? std::string(v) : std::string("\x01"));
        }
        setenv("XDG_CONFIG_HOME", (m_dir + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_dir + "/data").c_str(), 1);
        // This folder is never created, so the system's own lists and programs can't answer.
        setenv("XDG_CONFIG_DIRS", (m_dir + "/none").c_str(), 1);
        setenv("XDG_DATA_DIRS", (m_dir + "/none").c_str(), 1);
        // Lookups of default programs can depend on the running desktop, which has to stay out of
        // this test.
        unsetenv("XDG_CURRENT_DESKTOP");
    }
    ~OwnDesktop() {
        // Marked variables are removed again and the others get their old value.
        for (const auto& s : m_saved) s.second == "\x01" ? unsetenv(s.first.c_str()) : setenv(s.first.c_str(), s.second.c_str(), 1);
        Shell("rm -rf '" + m_dir + "'");
    }

private:
    std::string m_dir;
    std::vector<std::pair<std::string, std::string>> m_saved;
};

TEST(SysLiveDocs, DocumentTypesAsXdgMimeAnswers) {
    OwnDesktop desktop;
    const std::string editor = syscheck::Trim(Shell("xdg-mime query default text/plain"));
    const std::string writer = syscheck::Trim(Shell("xdg-mime query default application/msword"));
    // First makes sure that xdg-mime itself sees the private desktop; otherwise the comparisons
    // below would say nothing about the checker.
    ASSERT_EQ(editor, "lumora-editor.desktop");
    ASSERT_EQ(writer, "lumora-writer.desktop");
    // The extension is given in capitals and must still be found.
    EXPECT_EQ(CInfoTool::GetMimeType("DOC"), "application/msword");

    // The blank after the semicolon must not spoil the second extension.
    const SysCheckItem text = CheckItem(505, 0, "txt; log");
    EXPECT_TRUE(text.pass);
    EXPECT_EQ(text.value, 1u);
    EXPECT_EQ(text.infoText, LoadResString(227));
    const SysCheckItem doc = CheckItem(505, 0, "doc");
    EXPECT_TRUE(doc.pass);

    // Without Office: ppt and its sister pps need one program, listed once.
    const SysCheckItem office = CheckItem(505, 0, "doc;ppt;pps;docx");
    EXPECT_FALSE(office.pass);
    // doc isn't named, because the writer entry covers it. Of four types asked for, three are
    // reported, and two programs are suggested.
    EXPECT_EQ(office.problemText, ResText(225, "ppt,pps,docx"));
    EXPECT_EQ(office.suggestionText,
              ResText(226, (CInfoTool::GetDocumentProgram("ppt") + "," + CInfoTool::GetDocumentProgram("docx")).c_str()));
}

TEST(SysLiveDocs, PrinterAsLpstatShowsIt) {
    const std::string lpstat = Shell("LC_ALL=C lpstat -a");
    std::string printer;
    // Each line of lpstat -a starts with the printer's name, so the text up to the first blank is
    // the first printer.
    if (!lpstat.empty()) printer = lpstat.substr(0, lpstat.find(' '));
    if (printer.empty()) {
        // No print server answers: a printer name no server knows stands in.
        std::printf("no CUPS server or no printer (lpstat -a answers nothing): a fake name is checked\n");
        printer = "Lumora Doc Printer";
    }
    const SysCheckItem item = CheckItem(501, 2, printer);
    // Decided by what lpstat printed and not by printer, which by now always holds a name.
    if (lpstat.empty()) {
        EXPECT_EQ(item.value, 0u);
        EXPECT_FALSE(item.pass);
        EXPECT_EQ(item.problemText, ResText(209, printer.c_str()));
        EXPECT_EQ(item.suggestionText, ResText(210, printer.c_str()));
    } else {
        EXPECT_EQ(item.value, 2u);
        EXPECT_TRUE(item.pass);
        EXPECT_EQ(item.infoText, ResText(213, printer.c_str()));
    }
}

}  // namespace
