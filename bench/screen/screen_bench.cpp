// screen_bench [--seconds N] [--scene still|moving|both] [--own-xvfb] [--no-ffmpeg]
//
// For each scene, runs for N seconds each: the plain grabber, the change-driven
// grabber, ffmpeg -f x11grab to -f null, and then a grabber and ffmpeg at the
// same time. Prints grabs per second and CPU milliseconds per grab of the
// grabbing thread (ffmpeg: its whole process) and, when its pid is known, of
// the X server, which does the copying.
//
// The X server is $DISPLAY, or a private Xvfb 1920x1080 when DISPLAY is unset
// or --own-xvfb is given (then its CPU is measured too; a server of your own
// can be named with LUMORA_BENCH_XSERVER_PID). The private Xvfb takes the
// display LUMORA_BENCH_DISPLAY (":N" or "N") when it is set, else a free one.
//
// Scenes: "still" paints nothing; "moving" repaints a full-screen window in a
// new colour 60 times a second.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/record/ScreenCapture.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr uint32_t kRootColour = 0x3a6ea5;

double ThreadCpuMs() {
    rusage ru{};
    getrusage(RUSAGE_THREAD, &ru);
    return ru.ru_utime.tv_sec * 1e3 + ru.ru_utime.tv_usec / 1e3 + ru.ru_stime.tv_sec * 1e3 +
           ru.ru_stime.tv_usec / 1e3;
}

// utime + stime of a process from /proc, in ms; -1 when unknown.
double ProcessCpuMs(pid_t pid) {
    if (pid <= 0) return -1;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return -1;
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::atof(field.c_str());
        if (i == 15) stime = std::atof(field.c_str());
    }
    return (utime + stime) * 1000.0 / sysconf(_SC_CLK_TCK);
}

struct Result {
    std::string name;
    double seconds = 0;
    long grabs = 0;        // calls that returned a picture
    long unchanged = 0;    // calls that reported "no change"
    double clientCpuMs = -1;
    double serverCpuMs = -1;
};

void Print(const std::string& scene, const std::string& mode, const Result& r) {
    const long calls = r.grabs + r.unchanged;
    const double perCall = calls ? 1.0 / calls : 0;
    std::printf("%-7s %-12s %-15s %9.1f %10.1f %10.3f", scene.c_str(), mode.c_str(), r.name.c_str(),
                calls / r.seconds, r.grabs / r.seconds, r.seconds * 1e3 * perCall);
    if (r.clientCpuMs >= 0) std::printf(" %10.3f", r.clientCpuMs * perCall); else std::printf(" %10s", "-");
    if (r.serverCpuMs >= 0) std::printf(" %10.3f", r.serverCpuMs * perCall); else std::printf(" %10s", "-");
    std::printf("\n");
    std::fflush(stdout);
}

Result RunGrabber(int type, double seconds, pid_t server) {
    Result r;
    r.name = type == 0 ? "plain" : "change-driven";
    std::unique_ptr<IScreenCapture> cap(CreateScreenCapture(type));
    if (!cap || cap->InitScreenCapture(0, 0, kWidth, kHeight) != 0) {
        std::fprintf(stderr, "grabber %d cannot be set up\n", type);
        return r;
    }
    std::vector<uint8_t> frame(size_t(ScreenRowBytes(kWidth)) * kHeight);
    int size = 0, w = 0, h = 0;
    const double cpu0 = ThreadCpuMs();
    const double srv0 = ProcessCpuMs(server);
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end) {
        if (cap->CaptureScreenFrame(frame.data(), &size, &w, &h) == 0) ++r.grabs;
        else ++r.unchanged;
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.clientCpuMs = ThreadCpuMs() - cpu0;
    if (srv0 >= 0) r.serverCpuMs = ProcessCpuMs(server) - srv0;
    return r;
}

// ffmpeg capturing the same 1920x1080 to nowhere, as fast as it can.
struct Ffmpeg {
    pid_t pid = -1;
    int progressFd = -1;
    Clock::time_point start;
    double srv0 = -1;

    bool Launch(double seconds, pid_t server) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        const char* display = std::getenv("DISPLAY");
        const std::string input = std::string(display ? display : ":0") + "+0,0";
        const std::string duration = std::to_string(seconds);
        const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
        srv0 = ProcessCpuMs(server);
        start = Clock::now();
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 2);
            close(fds[0]);
            execlp("ffmpeg", "ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-f", "x11grab",
                   "-framerate", "1000", "-video_size", size.c_str(), "-i", input.c_str(), "-t",
                   duration.c_str(), "-c:v", "rawvideo", "-progress", "pipe:1", "-f", "null", "-",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        progressFd = fds[0];
        return pid > 0;
    }

    Result Wait(pid_t server) {
        Result r;
        r.name = "ffmpeg x11grab";
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = read(progressFd, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
        close(progressFd);
        int status = 0;
        rusage ru{};
        wait4(pid, &status, 0, &ru);
        r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // The last "frame=" line of the progress report.
        const size_t at = out.rfind("frame=");
        if (at != std::string::npos) r.grabs = std::atol(out.c_str() + at + 6);
        r.clientCpuMs = ru.ru_utime.tv_sec * 1e3 + ru.ru_utime.tv_usec / 1e3 + ru.ru_stime.tv_sec * 1e3 +
                        ru.ru_stime.tv_usec / 1e3;
        if (srv0 >= 0) r.serverCpuMs = ProcessCpuMs(server) - srv0;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "ffmpeg failed (%d)\n", status);
        return r;
    }
};

// Repaints a full-screen window in a new colour 60 times a second.
class MovingScene {
public:
    MovingScene() : m_thread([this] { Run(); }) {}
    ~MovingScene() {
        m_stop = true;
        m_thread.join();
    }

private:
    void Run() {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_window_t w = xcb_generate_id(c);
        uint32_t values[] = {0x000000, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s->root, 0, 0, kWidth, kHeight, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                          values);
        xcb_map_window(c, w);
        uint32_t colour = 0x102030;
        Clock::time_point next = Clock::now();
        while (!m_stop) {
            colour = (colour * 1103515245u + 12345u) & 0xffffff;
            xcb_change_window_attributes(c, w, XCB_CW_BACK_PIXEL, &colour);
            xcb_clear_area(c, 0, w, 0, 0, 0, 0);
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
        }
        xcb_destroy_window(c, w);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        xcb_disconnect(c);
    }
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A private Xvfb, ended by its pid.
struct OwnXvfb {
    pid_t pid = -1;
    bool Start() {
        int n = 150;
        const char* given = std::getenv("LUMORA_BENCH_DISPLAY");
        if (given && *given) {
            n = std::atoi(given + (given[0] == ':' ? 1 : 0));
        } else {
            for (; n < 400; ++n) {
                struct stat st;
                const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
                const std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
                if (stat(lock.c_str(), &st) != 0 && stat(sock.c_str(), &st) != 0) break;
            }
        }
        const std::string display = ":" + std::to_string(n);
        pid = fork();
        if (pid == 0) {
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1920x1080x24", "-noreset", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid < 0) return false;
        setenv("DISPLAY", display.c_str(), 1);
        for (int i = 0; i < 200; ++i) {
            // Ended: the display is another server's.
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return false;
            }
            xcb_connection_t* c = xcb_connect(nullptr, nullptr);
            const bool ok = !xcb_connection_has_error(c);
            if (ok) {
                xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
                xcb_change_window_attributes(c, s->root, XCB_CW_BACK_PIXEL, &kRootColour);
                xcb_clear_area(c, 0, s->root, 0, 0, 0, 0);
                std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            }
            xcb_disconnect(c);
            if (ok) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    ~OwnXvfb() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    double seconds = 5;
    std::string scene = "both";
    bool ownXvfb = std::getenv("DISPLAY") == nullptr;
    bool withFfmpeg = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
        else if (a == "--scene" && i + 1 < argc) scene = argv[++i];
        else if (a == "--own-xvfb") ownXvfb = true;
        else if (a == "--no-ffmpeg") withFfmpeg = false;
        else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--scene still|moving|both] [--own-xvfb] [--no-ffmpeg]\n",
                         argv[0]);
            return 2;
        }
    }

    OwnXvfb xvfb;
    pid_t server = -1;
    if (ownXvfb) {
        if (!xvfb.Start()) {
            std::fprintf(stderr, "cannot start Xvfb\n");
            return 1;
        }
        server = xvfb.pid;
    } else if (const char* p = std::getenv("LUMORA_BENCH_XSERVER_PID")) {
        server = std::atoi(p);
    }
    std::printf("display %s, %dx%d, %.1f s per run, %u cpus\n", std::getenv("DISPLAY"), kWidth, kHeight, seconds,
                std::thread::hardware_concurrency());
    // grabs/s counts every call; pictures/s only those that brought a picture
    // (the change-driven grabber reports "no change" on a still screen).
    std::printf("%-7s %-12s %-15s %9s %10s %10s %10s %10s\n", "scene", "mode", "grabber", "grabs/s", "pictures/s",
                "wall ms/gr", "cpu ms/gr", "srv ms/gr");

    std::vector<std::string> scenes;
    if (scene == "still" || scene == "both") scenes.push_back("still");
    if (scene == "moving" || scene == "both") scenes.push_back("moving");
    for (const std::string& sc : scenes) {
        std::unique_ptr<MovingScene> moving;
        if (sc == "moving") {
            moving = std::make_unique<MovingScene>();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        for (int type : {0, 1}) Print(sc, "alone", RunGrabber(type, seconds, server));
        if (!withFfmpeg) continue;
        Ffmpeg alone;
        if (alone.Launch(seconds, server)) Print(sc, "alone", alone.Wait(server));
        for (int type : {0, 1}) {
            Ffmpeg beside;
            if (!beside.Launch(seconds, -1)) continue;
            Result ours = RunGrabber(type, seconds, -1);
            Result theirs = beside.Wait(-1);
            Print(sc, "side-by-side", ours);
            Print(sc, "side-by-side", theirs);
        }
    }
    return 0;
}
