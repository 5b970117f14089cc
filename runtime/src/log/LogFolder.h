#pragma once

// Where the runtime puts the files it names after the executable (trace-log
// rings and pool statistics), and how it opens files of such fixed names.

#include <string>

namespace tracelog {

// The executable's folder when the effective user may write there, else the
// "log" folder of the per-user data folder (<local app data>/Zentro/Lumora/
// log, made with mode 0700). Ends in '/'. Decided once per process, so every
// file of one run lands in one place. Permission bits are taken as they are:
// root does not count as able to write a folder that is read-only to it.
const std::string& ProgramLogFolder();

// ProgramLogFolder() followed by the executable's file name.
std::string ProgramLogBase();

// Opens path for writing (appending, or emptied when truncate) without ever
// writing through a link: a symbolic link or a file with other hard links at
// that name is removed and a new file created in its place. -1 when that
// fails too. Close-on-exec; the file is its owner's only (mode 0600), an
// older file of the program's opened again included: its lines name the user
// and the platform.
int OpenFixedLogFile(const std::string& path, bool truncate);

}  // namespace tracelog
