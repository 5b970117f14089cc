#pragma once

// The uninstall entry of the installation in the machine hive of the
// file-backed registry store: DisplayIcon (only when the present one holds a
// '*'), Publisher, DisplayVersion and DisplayName under
// "SOFTWARE\Wow6432Node\Microsoft\Windows\CurrentVersion\Uninstall\<name>",
// or the same key without "Wow6432Node\" when that one has no DisplayIcon.
// The key is never created. Values are 8-bit (GBK) strings. Any thread.

#include <string>

// The value (at most 127 characters, else empty); empty on any failure.
std::string GetRegValue(const std::string& keyPath, const std::string& valueName);
// Writes into an existing key only.
void SetRegValue(const std::string& keyPath, const std::string& valueName, const std::string& text);

// versionInfo: "<key name>&<version>&<publisher>", blanks and tabs around
// the fields trimmed, empty fields skipped. appDir ends in '/'.
void WriteUninstallEntry(const std::wstring& versionInfo, const std::wstring& appDir);
