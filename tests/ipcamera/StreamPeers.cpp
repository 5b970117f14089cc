#include "tests/ipcamera/StreamPeers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TraceLog.h"
#include "tests/support/Scratch.h"
#include "tests/support/WaitUntil.h"

extern char** environ;

namespace ipcamtest {

bool Child::Start(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    m_pid = pid;
    return true;
}

void Child::Stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = 0;
}

bool WaitListening(int port, int timeoutMs) {
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    return testsupport::WaitUntil([&] {
        std::ifstream tcp("/proc/net/tcp");
        std::string line;
        while (std::getline(tcp, line)) {
            std::istringstream fields(line);
            std::string slot, address, remote, state;
            fields >> slot >> address >> remote >> state;
            if (address == local && state == "0A") return true;
        }
        return false;
    }, timeoutMs, 20);
}

std::vector<std::string> SourceArgs(int width, int height, int fps, const std::string& format,
                                    const std::string& output) {
    char picture[96];
    std::snprintf(picture, sizeof picture, "testsrc2=size=%dx%d:rate=%d", width, height, fps);
    return {"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i", picture, "-f", "lavfi",
            "-i", "sine=frequency=1000:sample_rate=44100", "-c:v", "libx264", "-preset", "ultrafast", "-tune",
            "zerolatency", "-g", std::to_string(fps), "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", "-f", format,
            output};
}

bool PrivateNginx::Start() {
    namespace fs = std::filesystem;
    fs::create_directories(m_dir + "/logs");
    std::ofstream conf(m_dir + "/nginx.conf");
    conf << "daemon on; master_process off; worker_processes 1;\n"
         << "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
         << "pid " << m_dir << "/nginx.pid;\n"
         << "error_log " << m_dir << "/logs/error.log info;\n"
         << "events { worker_connections 64; }\n"
         << "rtmp { access_log " << m_dir << "/logs/rtmp_access.log;\n"
         << "  server { listen 127.0.0.1:" << m_port << "; application live { live on; } } }\n";
    conf.close();
    Child nginx;
    if (!nginx.Start({"nginx", "-e", m_dir + "/logs/error.log", "-p", m_dir, "-c", m_dir + "/nginx.conf"}))
        return false;
    // With daemon on the started process forks and exits; the pid file names the server.
    waitpid(nginx.pid(), nullptr, 0);
    testsupport::WaitUntil([&] {
        std::ifstream pid(m_dir + "/nginx.pid");
        if (pid >> m_pid && m_pid > 0) return true;
        m_pid = 0;
        return false;
    }, 20000, 20);
    return m_pid > 0 && WaitListening(m_port, 20000);
}

void PrivateNginx::Stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    testsupport::WaitUntil([&] { return kill(m_pid, 0) != 0; }, 20000, 20);
    if (kill(m_pid, 0) == 0) kill(m_pid, SIGKILL);
    m_pid = 0;
}

PublishedStream::PublishedStream(const std::string& dir, const std::string& name)
    : m_nginx(dir, m_port.port()),
      m_url("rtmp://127.0.0.1:" + std::to_string(m_port.port()) + "/live/" + name) {}

bool PublishedStream::Start() {
    return m_port.port() != 0 && m_nginx.Start() && m_publisher.Start(SourceArgs(1280, 720, 15, "flv", m_url));
}

SilentListener::SilentListener() {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(m_fd, 16) == 0 &&
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        m_port = ntohs(address.sin_port);
}

SilentListener::~SilentListener() {
    if (m_fd >= 0) close(m_fd);
}

std::string ScratchDir(const std::string& name) {
    return testsupport::FreshDir("ipcamera-" + name + "-" + std::to_string(getpid())).string();
}

std::string ReadOwnLog() {
    namespace fs = std::filesystem;
    ForceWrite(nullptr, TRC_LEVEL_INFO, "ipcamera test: log read");
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    char pid[32];
    std::snprintf(pid, sizeof pid, "_%04x_", static_cast<unsigned>(getpid()));
    std::string all;
    for (const fs::directory_entry& entry : fs::directory_iterator(exe.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(exe.filename().string() + "_", 0) != 0 || name.find(pid) == std::string::npos ||
            entry.path().extension() != ".log")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        all += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
}

}  // namespace ipcamtest
