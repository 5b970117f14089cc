#pragma once

// Well-known folders and folder creation. Paths use '/', never end in '/'
// (except the root itself) and are UTF-8. The environment is read on every
// call, so a changed HOME or XDG variable takes effect at once. Any thread.

#include <string>

#include "platform/PlatformApi.h"

namespace plat {

// $HOME, or the passwd entry's home folder when HOME is unset or empty.
std::string HomeDir();

// Per-user application data: $XDG_DATA_HOME (absolute only), else ~/.local/share.
PLAT_API std::string LocalAppDataDir();

// Application data for all users: $LUMORA_COMMON_APPDATA, else /var/lib.
std::string CommonAppDataDir();

// Per-user configuration: $XDG_CONFIG_HOME (absolute only), else ~/.config.
std::string ConfigHomeDir();

// Temporary folder: $TMPDIR, else /tmp; trailing '/' removed.
PLAT_API std::string TempDir();

// The user's videos folder: XDG_VIDEOS_DIR of $XDG_CONFIG_HOME/user-dirs.dirs
// ("$HOME/..." or an absolute path), else ~/Videos.
PLAT_API std::string VideosDir();

// True when the path names an existing folder (symlinks followed).
PLAT_API bool DirExists(const std::string& path);

// True when the path exists and is not a folder.
PLAT_API bool FileExists(const std::string& path);

// Creates every missing folder of the path (mode 0755, a trailing '/' is
// ignored). True when the path is a folder afterwards. Never deletes anything:
// a plain file in the way makes it fail with ENOTDIR or EEXIST in *error
// (errno style, 0 on success) and the caller decides what to do about it.
PLAT_API bool MakeDirs(const std::string& path, int* error = nullptr);

}  // namespace plat
