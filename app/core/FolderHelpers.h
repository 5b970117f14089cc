#pragma once

// The program's folder, the per-user data folder and folder clean-up. Wide
// paths are UTF-32 std::wstring; narrow paths are UTF-8, as handed to the
// system. Paths use '/'. Any thread.

#include <string>

// Folder of the running executable ending in '/'; empty when unknown.
std::wstring GetAppDirectory();

// <local app data>/Zentro/Lumora/<subFolder>, each level created when missing
// (creation failures are not reported; the path is returned anyway).
std::wstring GetUserDataDir(const std::wstring& subFolder);

// folder + '/' + subFolder, creating the folder and then the sub-folder when
// missing. A sub-folder name is one path element: '/' and '\' in it become '_',
// and "." or ".." become "_".
std::wstring EnsureSubDirectory(const std::wstring& folder, const std::wstring& subFolder);

// Removes the folder with everything in it. Symbolic links are removed, never
// followed. False for an empty path and at the first entry that cannot be
// removed (the rest is then left alone).
bool DeleteDirectoryTree(const std::wstring& folder);

bool DirectoryExistsA(const std::string& path);  // exists and is a folder
bool FileExistsA(const std::string& path);       // exists and is no folder

// Unpacks every entry of a zip archive under targetFolder by its stored name
// (folders created, existing files replaced). False when the archive cannot be
// opened, at the first entry that cannot be unpacked, for an entry whose
// name would land outside targetFolder (absolute, or with ".." elements), and
// for one whose way passes through a link below targetFolder (links are never
// followed there; a link standing at a file's place is replaced).
bool UnzipToFolder(const std::wstring& archive, const std::wstring& targetFolder);
