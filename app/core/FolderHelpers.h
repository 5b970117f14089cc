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

// The name of a zip entry in UTF-8: the stored bytes when the entry's flags
// say UTF-8 (bit 11); else the Info-ZIP Unicode Path field (0x7075) of its
// extra data when that field belongs to the stored name (CRC-32); else the
// stored bytes as they are when the entry was made on a Unix host (its
// "version made by") and they are valid UTF-8, the file names of such hosts;
// else the stored bytes read in the 8-bit code page (GBK).
std::string ZipEntryNameUtf8(const std::string& stored, unsigned long flags, unsigned long versionMadeBy,
                             const std::string& extra);

// Unpacks every entry of a zip archive under targetFolder by its stored name
// (folders created, existing files replaced). False when the archive cannot be
// opened, at the first entry that cannot be unpacked, for an entry whose
// name would land outside targetFolder (absolute, or with ".." elements), and
// for one whose way passes through a link below targetFolder (links are never
// followed there; a link standing at a file's place is replaced).
bool UnzipToFolder(const std::wstring& archive, const std::wstring& targetFolder);
