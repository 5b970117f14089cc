// Check items on this machine against independent programs, and the display
// items on private X servers of two sizes and depths.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

#include "runtime/syscheck/ProcInfo.h"
#include "runtime/syscheck/SysSource.h"
#include "runtime/syscheck/SystemInfo.h"

namespace {

std::string Shell(const std::string& command) {
    std::string out;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string After(const std::string& text, const std::string& key) {
    for (const std::string& line : Lines(text))
        if (line.compare(0, key.size(), key) == 0) return syscheck::Trim(line.substr(key.size()));
    return std::string();
}

SysCheckItem CheckItem(int type, uint64_t minimum, std::string parameter = "") {
    SysCheckItem item;
    item.type = type;
    item.minimum = minimum;
    item.parameter = std::move(parameter);
    CSystemInfo::CheckItem(&item, nullptr);
    return item;
}

TEST(SysLiveItems, MemoryAsFreeShowsIt) {
    const std::vector<std::string> lines = Lines(Shell("LC_ALL=C free -m"));
    ASSERT_GE(lines.size(), 2u);
    std::istringstream in(lines[1]);
    std::string label;
    uint64_t total = 0, used = 0, free = 0, shared = 0, cache = 0, available = 0;
    in >> label >> total >> used >> free >> shared >> cache >> available;
    const SysCheckItem memory = CheckItem(4, 0);
    // free truncates to whole MB, the item rounds up.
    EXPECT_GE(memory.value, total);
    EXPECT_LE(memory.value, total + 1);
    EXPECT_TRUE(memory.pass);
    const SysCheckItem avail = CheckItem(5, 0);
    EXPECT_NEAR(static_cast<double>(avail.value), static_cast<double>(available), 64.0);  // memory moves meanwhile
}

TEST(SysLiveItems, DisksAsDfShowsThem) {
    std::set<std::string> seen;
    uint64_t total = 0, rootFree = 0;
    for (const std::string& line : Lines(Shell("LC_ALL=C df -B1 --output=source,size,avail,target"))) {
        std::istringstream in(line);
        std::string source, target;
        uint64_t size = 0, avail = 0;
        if (!(in >> source >> size >> avail >> target)) continue;
        if (target == "/") rootFree = avail >> 30;
        if (source.compare(0, 5, "/dev/") != 0 || source.compare(0, 9, "/dev/loop") == 0) continue;
        if (seen.insert(source).second) total += size >> 30;
    }
    EXPECT_EQ(CheckItem(6, 0).value, total);
    const SysCheckItem free = CheckItem(7, 0, "/");
    EXPECT_LE(free.value, rootFree + 1);
    EXPECT_GE(free.value + 1, rootFree);
    EXPECT_EQ(CheckItem(7, 1).value, 0u);  // no path
}

TEST(SysLiveItems, ProcessorAsLscpuShowsIt) {
    const std::string lscpu = Shell("LC_ALL=C lscpu");
    const SysCheckItem cores = CheckItem(101, 0);
    EXPECT_EQ(cores.value >> 32, std::stoull(After(lscpu, "CPU(s):")));
    const SysCheckItem vendor = CheckItem(102, 0);
    const std::string v = After(lscpu, "Vendor ID:");
    EXPECT_EQ(vendor.value, v == "GenuineIntel" || v == "AuthenticAMD" ? 1u : 0u);
    const std::string name = After(lscpu, "Model name:");
    EXPECT_NE((vendor.pass ? vendor.infoText : vendor.problemText).find(name), std::string::npos);
}

TEST(SysLiveItems, DisplayDriverAsLspciShowsIt) {
    bool display = false;
    for (const std::string& line : Lines(Shell("lspci -mm -n")))
        if (line.find("\"0300\"") != std::string::npos || line.find("\"0302\"") != std::string::npos ||
            line.find("\"0380\"") != std::string::npos)
            display = true;
    const SysCheckItem driver = CheckItem(201, 0);
    if (!display) {
        std::printf("no display device on this machine: item 201 gives %llu\n",
                    static_cast<unsigned long long>(driver.value));
        EXPECT_EQ(driver.value, 1u);
        EXPECT_TRUE(driver.nameList.empty());
    } else {
        EXPECT_FALSE(driver.nameList.empty());
    }
}

// A private X server: Xvfb on the first free display, stopped by its pid.
class PrivateX {
public:
    explicit PrivateX(const std::string& screen) {
        int fds[2];
        if (pipe(fds) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes the number and its newline apart; closing the
        // pipe between the two kills it.
        std::string number;
        char c = 0;
        while (number.size() < 16 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty() && c == '\n') m_display = ":" + number;
    }
    ~PrivateX() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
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
    const std::string previous = saved ? saved : "";
    for (const char* screen : {"1920x1080x24", "1366x768x16"}) {
        PrivateX x(screen);
        ASSERT_FALSE(x.Display().empty()) << screen;
        setenv("DISPLAY", x.Display().c_str(), 1);
        const std::string xdpy = Shell("xdpyinfo");
        int w = 0, h = 0, depth = 0;
        ASSERT_EQ(std::sscanf(After(xdpy, "  dimensions:").c_str(), "%dx%d", &w, &h), 2) << screen;
        ASSERT_EQ(std::sscanf(After(xdpy, "  depth of root window:").c_str(), "%d", &depth), 1);
        const SysCheckItem reso = CheckItem(203, 1280ull * 65536 + 1024);
        EXPECT_EQ(reso.value, static_cast<uint64_t>(w) * 65536 + h) << screen;
        EXPECT_EQ(reso.pass, w >= 1280) << screen;  // only the width is judged
        const SysCheckItem colour = CheckItem(202, 24);
        EXPECT_EQ(colour.value, static_cast<uint64_t>(depth)) << screen;
        EXPECT_EQ(colour.pass, depth >= 24) << screen;
    }
    saved ? setenv("DISPLAY", previous.c_str(), 1) : unsetenv("DISPLAY");
}

}  // namespace
