#pragma once

// The installed file names of the updater's peers. The published update
// information and the command lines name the items as the original
// installation did ("Lumora.exe", "Tessel.dll"); on this platform the same
// items are these files of the program folder.

#include <string>

// "Lumora.exe" -> "Lumora", "Lumora_update.exe" -> "Lumora_update",
// "Lumora_update2.exe" -> "Lumora_update2", "Tessel.dll" -> "libTessel.so";
// any other name is returned as it is.
std::wstring LinuxFileName(const std::wstring& publishedName);

// The program files the updater starts, looks for or ends.
inline const wchar_t kRecorderExe[] = L"Lumora";          // "Lumora.exe"
inline const wchar_t kUpdaterExe[] = L"Lumora_update";    // "Lumora_update.exe"
inline const wchar_t kUpdater2Exe[] = L"Lumora_update2";  // "Lumora_update2.exe"
inline const wchar_t kRuntimeLib[] = L"libTessel.so";     // "Tessel.dll"
