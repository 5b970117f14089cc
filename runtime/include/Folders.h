#pragma once

#include <string>

#include "TesselApi.h"

// Well-known folders of the runtime. Paths use '/'. Each of the three folder
// functions creates the whole path first (deleting plain files that stand in
// the way of its folders) and gives the path even when that failed:
//   GetOBLocalDir:  $XDG_DATA_HOME (or ~/.local/share) + "/Zentro/Orbique"
//   GetOBPublicDir: the common application-data root + "/Orbique"
//   GetOBTempDir:   $TMPDIR (or /tmp) + "/Zentro/Orbique"
// followed, for a non-empty subDir, by '/' (unless subDir starts with one) and
// subDir. Any thread.
TESSEL_CAPI std::string GetOBLocalDir(const std::string& subDir);
TESSEL_CAPI std::string GetOBPublicDir(const std::string& subDir);
TESSEL_CAPI std::string GetOBTempDir(const std::string& subDir);

// Creates every missing folder of path (a trailing '/' is ignored). When a
// plain file has taken the name of one of the folders, that file is deleted
// and creation tried once more. Gives 1 when the folder exists afterwards.
// Failures are logged.
TESSEL_CAPI int Tql_MakeSureDirectoryPathExists(const char* path);
