#pragma once

// Update check against the object store and the hand-over to the updater.
// GUI thread; the download blocks the caller.
//
// The installed release's version is key "ver" of section "conf" in
// "lumora_cur_info.ini" beside the program; the published one is the same key
// of "lumora_update_info.ini", fetched from the store (bucket of the storage
// settings) under "LumoraAutoUpdatePackage/" or, when "system.ini" beside the
// program says ver=localTest, "LumoraAutoUpdatePackageTest/". The download is
// kept in the per-user "update" folder while an update is due and deleted
// otherwise. Only a published version newer than the installed one is an
// update: an older one is never installed over a newer release. The
// published file must carry a valid signature (its key + ".sig", downloaded
// beside it) under the key installed with the program ("update_key.pem" in the
// program folder); an unsigned or wrongly signed file is no update and both
// downloads are deleted.

#include <string>

#include "app/core/ReleaseVersion.h"

// Reads key "ver" of section "conf" (GB2312 ini) into *version when the file
// exists (empty when the key is missing); leaves it alone otherwise. Path in
// the local code page.
void ReadIniVersion(const std::string& path, std::string* version);

// What a check found: an update is due, none is, or the check failed (the
// published information or its signature could not be fetched, or it is
// not the maker's).
enum class UpdateCheckResult { kNoUpdate, kUpdate, kFailed };

// The check with the program's folder and the per-user download folder.
UpdateCheckResult CheckForUpdate();
// Whether an update is due (a failed check is none).
bool CheckNeedUpdate();

// The check with explicit folders (local code page, ending in '/'): the
// program's folder holding system.ini and lumora_cur_info.ini, and the folder
// the published information is downloaded into.
UpdateCheckResult CheckForUpdateIn(const std::string& appFolder, const std::string& downloadFolder);
bool CheckNeedUpdateIn(const std::string& appFolder, const std::string& downloadFolder);

// Starts the updater with "UAC_REGISTER_FLAG", '#' and text as its one
// argument; does not wait and reports nothing. No consent prompt exists on
// this platform: the updater runs with the caller's rights.
void LaunchUpdater(const std::wstring& updaterPath, const std::wstring& text);

// The updater beside the program.
std::wstring UpdaterPath();
