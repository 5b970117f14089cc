#pragma once

// Runs a copy of a probe program in a folder of its own: the copy's folder is
// the program folder of the child, so its system.ini and default log files
// live there. Test helper; header only.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Scratch.h"

namespace probe {

namespace fs = std::filesystem;

using testsupport::FreshDir;
using testsupport::ReadFile;

struct Result {
    pid_t pid = -1;
    int exitCode = -1;  // -1 when the child did not exit normally
    std::string out;    // what it wrote to stdout
    std::string err;    // what it wrote to stderr
};

class Process {
public:
    // Copies the program named by the environment variable into dir as exeName.
    Process(const char* envVar, const fs::path& dir, const std::string& exeName) : m_dir(dir) {
        const char* source = std::getenv(envVar);
        m_exe = dir / exeName;
        if (source && *source) fs::copy_file(source, m_exe, fs::copy_options::overwrite_existing);
    }

    bool Ok() const { return fs::exists(m_exe); }
    const fs::path& Exe() const { return m_exe; }

    // Starts the copy in dir with args; prefix (e.g. faketime and its time)
    // goes before the program. stdout and stderr go to files read by Wait.
    pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& prefix = {},
                const std::vector<std::string>& env = {}) {
        std::vector<std::string> all = prefix;
        all.push_back(m_exe.string());
        all.insert(all.end(), args.begin(), args.end());
        std::string outPath = (m_dir / "stdout.txt").string();
        std::string errPath = (m_dir / "stderr.txt").string();
        pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(m_dir.c_str()) != 0) ::_exit(126);
            int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) ::dup2(fd, 2);
            int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) ::dup2(out, 1);
            for (const auto& kv : env) ::putenv(const_cast<char*>(kv.c_str()));
            std::vector<char*> argv;
            for (auto& a : all) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        m_pid = pid;
        return pid;
    }

    Result Wait() {
        Result r;
        r.pid = m_pid;
        int status = 0;
        if (m_pid > 0 && ::waitpid(m_pid, &status, 0) == m_pid && WIFEXITED(status))
            r.exitCode = WEXITSTATUS(status);
        r.out = ReadFile(m_dir / "stdout.txt");
        r.err = ReadFile(m_dir / "stderr.txt");
        m_pid = -1;
        return r;
    }

    void Kill() {
        if (m_pid > 0) ::kill(m_pid, SIGKILL);
    }

    Result Run(const std::vector<std::string>& args, const std::vector<std::string>& prefix = {},
               const std::vector<std::string>& env = {}) {
        Start(args, prefix, env);
        return Wait();
    }

private:
    fs::path m_dir;
    fs::path m_exe;
    pid_t m_pid = -1;
};

// Lines of a CR LF text, without their line ends; a last line without CR LF is
// kept as it is so a torn line shows.
inline std::vector<std::string> CrLfLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

}  // namespace probe
