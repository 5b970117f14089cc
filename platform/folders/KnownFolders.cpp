/*
 * Resolves per-user and shared folders from the environment, with fixed fallbacks, and tests or
 * creates folders. The XDG lookups fall back to paths below HomeDir, and VideosDir also reads a
 * settings file in the configuration folder. Nothing is cached, and the lookups do not check that
 * a folder exists.
 */
#include "platform/folders/KnownFolders.h"

#include <errno.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace plat {

namespace {

// Unset and empty variables look the same to the callers.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// Drops trailing '/' but keeps a lone "/".
std::string StripSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// An XDG base variable counts only when it holds an absolute path.
std::string XdgDir(const char* var, const char* fallbackBelowHome) {
    std::string v = Env(var);
    if (!v.empty() && v[0] == '/') {
        return StripSlashes(v);
    }
    return HomeDir() + fallbackBelowHome;
}

// Value of XDG_VIDEOS_DIR in user-dirs.dirs: a shell assignment of a quoted
// "$HOME/..." or absolute path.
std::string ParseVideosDir(const std::string& file, const std::string& home) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        size_t p = line.find_first_not_of(" \t");
        // 15 is the length of "XDG_VIDEOS_DIR=". A commented-out line starts with '#' and so fails
        // the match.
        if (p == std::string::npos || line.compare(p, 15, "XDG_VIDEOS_DIR=") != 0) {
            continue;
        }
        std::string v = line.substr(p + 15);
        while (!v.empty() && (v.back() == '\r' || v.back() == ' ' || v.back() == '\t')) {
            v.pop_back();
        }
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
            v = v.substr(1, v.size() - 2);
        }
        // The character after "$HOME" must be '/' or the end, so "$HOMES/x" is not expanded. With
        // home "/home/u", "$HOME/Clips" becomes "/home/u/Clips".
        if (v.compare(0, 5, "$HOME") == 0 && (v.size() == 5 || v[5] == '/')) {
            v = home + v.substr(5);
        }
        // The first assignment found decides: a relative or empty value ends the search, and
        // VideosDir uses its fallback.
        if (v.empty() || v[0] != '/') {
            return std::string();
        }
        return StripSlashes(v);
    }
    return std::string();
}

}  // namespace

std::string HomeDir() {
    std::string home = Env("HOME");
    if (home.empty()) {
        struct passwd pw {};
        struct passwd* found = nullptr;
        char buf[4096];
        // getpwuid_r also returns 0 when there is no entry, hence the test of found. pw_dir points
        // into buf, so it is copied while buf is alive.
        if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) {
            home = found->pw_dir;
        }
    }
    if (home.empty()) {
        home = "/";
    }
    return StripSlashes(home);
}

std::string LocalAppDataDir() { return XdgDir("XDG_DATA_HOME", "/.local/share"); }

std::string ConfigHomeDir() { return XdgDir("XDG_CONFIG_HOME", "/.config"); }

std::string CommonAppDataDir() {
    std::string v = Env("LUMORA_COMMON_APPDATA");
    return v.empty() ? std::string("/var/lib") : StripSlashes(v);
}

std::string TempDir() {
    std::string v = Env("TMPDIR");
    return v.empty() ? std::string("/tmp") : StripSlashes(v);
}

std::string VideosDir() {
    std::string home = HomeDir();
    std::string dir = ParseVideosDir(ConfigHomeDir() + "/user-dirs.dirs", home);
    // user-dirs.dirs names the home folder itself when videos are disabled.
    if (dir.empty() || dir == home) {
        // A root home is dropped here to give "/Videos" rather than "//Videos".
        return (home == "/" ? std::string() : home) + "/Videos";
    }
    return dir;
}

bool DirExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Anything but a folder counts, devices and sockets included. A dangling symlink does not, as stat
// follows it.
bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Parents are made before children. For "/a//b/" the calls are mkdir "/a" and mkdir "/a//b"; the
// leading, doubled and trailing slashes are skipped. Folders made before a failure stay.
bool MakeDirs(const std::string& path, int* error) {
    int err = 0;
    if (path.empty()) {
        err = ENOENT;
    } else {
        // Walk every prefix ending before a '/', then the whole path.
        for (size_t pos = 1; pos <= path.size(); ++pos) {
            if (pos != path.size() && path[pos] != '/') {
                continue;
            }
            if (path[pos - 1] == '/') {
                continue;  // "//" or a trailing '/'
            }
            std::string part = path.substr(0, pos);
            if (mkdir(part.c_str(), 0755) == 0) {
                continue;
            }
            // Kept at once, because the stat in DirExists may change errno.
            int e = errno;
            if (e == EEXIST) {
                // A folder that already exists, or that another process has just made, is no
                // error.
                if (DirExists(part)) {
                    continue;
                }
                // With a plain file "/a/f", the path "/a/f/" gives EEXIST as the file is the last
                // part, while "/a/f/g" gives ENOTDIR.
                err = pos == path.size() || path.find_first_not_of('/', pos) == std::string::npos
                          ? EEXIST
                          : ENOTDIR;
                break;
            }
            if (DirExists(part)) {
                continue;  // e.g. EACCES on an existing parent
            }
            err = e;
            break;
        }
        // Also covers a path of slashes only, for which the loop makes no mkdir call.
        if (err == 0 && !DirExists(path)) {
            err = ENOTDIR;
        }
    }
    if (error) {
        *error = err;
    }
    return err == 0;
}

}  // namespace plat
