#pragma once

// Utility functions of the library: files, text, network and process facts.
// Paths use '/'. Every function may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <string>

namespace zn {

// The path exists and is not a folder / is a folder (symlinks followed).
bool FileExists(const std::string& path);
bool DirExists(const std::string& path);

// Size of an existing file, opened read-only; 0 when it can't be opened.
uint64_t GetFileSize64(const std::string& path);

// Copies at most size - 1 characters and always ends with a zero. Gives the
// position of that zero; null when either pointer is null, dst when size is 0
// (nothing written then).
char* CopyString(char* dst, const char* src, size_t size);

// Case change (ASCII letters) and trimming of white space, in place.
void ToLower(char* text);
void ToUpper(char* text);
void Trim(char* text);
void ToLower(std::string& text);
void ToUpper(std::string& text);
void Trim(std::string& text);

// The part after the last '/' (the whole path when there is none).
std::string FileNamePart(const std::string& path);
// From the last '.' on when no '/' follows it; else an empty text.
std::string ExtensionPart(const std::string& path);

// Folder of the process's executable without a trailing '/'.
const std::string& GetModuleDir();

// Resolves host (at most 259 characters) and writes its IPv4 addresses in
// dotted form into buffer, each replacing the one before, so the last one
// stays. False when the name is too long or the lookup fails.
bool GetHostIp(const char* host, char* buffer, size_t size);

// First IPv4 address of host, or of this machine's own name when host is null
// or empty, in network byte order; 0xFFFFFFFF when the lookup fails.
uint32_t GetHostAddr(const char* host);

// "%d.%d.%d.%d" of an address in host byte order.
std::string IpToText(uint32_t address);

// A fresh GUID as 32 lower-case hex digits into buffer (at least 33 bytes);
// gives buffer, or null when no GUID can be made.
char* NewGuidText(char* buffer);

// 16 bytes as 32 lower-case hex digits and a zero (buffer of 33 bytes).
void BytesToHex(const uint8_t* bytes, char* buffer);

// Reads 16 bytes from the first 32 hex digits of text and gives 16; a text
// shorter than 32 characters gives its length and writes nothing. A character
// that is no hex digit counts as 0.
int HexToBytes(const char* text, uint8_t* bytes);

// Splits text at separator and stores each non-empty piece as a 16-bit number.
// Gives the number stored, or 0 (nothing stored) when there are more
// non-empty pieces than count.
int SplitToShorts(char separator, const char* text, uint16_t* values, int count);

// MAC address "%02X:%02X:%02X:%02X:%02X:%02X" of the physical network
// adapters (those IsPhysicalNetAdapter accepts) that comes first in text
// order; with context not 0 only the adapter whose interface index equals
// context counts. False when none was found or the buffer is too small.
bool GetMacAddress(char* buffer, size_t size, uint32_t context);
// The same over another root than /sys/class/net.
bool GetMacAddressAt(const std::string& netRoot, char* buffer, size_t size, uint32_t context);

// File name of the executable of the process's parent ("" and false when it
// can't be read).
bool GetParentProcessName(uint32_t processId, std::string* name);

// Monotonic performance counter: ticks per second and the current count.
double PerfFrequency();
double PerfCounter();
// Milliseconds of the monotonic clock, wrapping at 2^32.
uint32_t TickCount();

}  // namespace zn

// True when the network interface is a physical device: it has a bus device
// behind it (not a loopback, bridge, tunnel or other virtual interface).
bool IsPhysicalNetAdapter(const char* name);
bool IsPhysicalNetAdapterAt(const std::string& netRoot, const char* name);
