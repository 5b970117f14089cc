#pragma once

// Single-purpose probes of the machine for the system checker. Each reads
// one source below the SysSource root and answers plain values or narrow
// (GBK) text; a missing source gives the empty value. What this system
// does not have (Office, Internet Explorer, codec packs, the security suite,
// post-mortem debuggers, version resources of files) is reported absent.

#include <cstdint>
#include <string>
#include <vector>

struct ServiceInfo {
    uint32_t dwProcessId = 0;  // 0 when stopped
    std::string strServiceName;
    std::string strDisplayName;
    std::string strExeName;
};

struct HardwareInfo {
    char szDeviceDesc[260] = {};
    char szDrvVersion[260] = {};
    char szDrvDate[260] = {};
};

struct NetCommInfo {
    std::string strMac;
    uint32_t dwIfIndex = 0;
    int64_t llLinkSpeed = 0;  // bits per second
    float fUsage = 0;         // percent of the link in use
};

// A class id of the component registry.
struct ClassId {
    uint8_t bytes[16] = {};
};

class CInfoTool {
public:
    // Processor, memory, disks, screen.
    static uint32_t GetCpuMHz();
    static uint32_t GetProcessorCount();
    static int GetCpuInfo(std::string* vendor, std::string* identifier, std::string* name);
    static void GetCpuVendor(std::string* vendor);
    static uint64_t GetTotalPhysMemMB();
    static uint64_t GetAvailPhysMemMB();
    // For a folder its file system; for null the sum over the local disks,
    // each truncated to whole GB on its own.
    static uint64_t GetDiskTotalGB(const char* folder);
    static uint64_t GetDiskFreeGB(const char* folder);
    static int GetColorDepth();
    static int GetScreenSize(uint16_t* width, uint16_t* height);
    static std::string GetColorDepthName(int bits);

    // Display controllers and drivers.
    static int GetVideoControllerList(std::vector<std::string>* list);
    // kind 1 display adapters, 2 sound and media devices, 3 network adapters.
    static int GetHardwareInfo(int kind, std::vector<HardwareInfo>* list);

    // Software and documents.
    static std::string GetOfficeName(int majorVersion);
    static int GetOfficeAnimationVersion(std::string* version);
    static int32_t GetClsid(const std::string& text, ClassId* id);
    // No print verbs exist here: the "print" command of a type stands for the
    // desktop entry that opens it (xdg-mime), "printto" is always empty.
    static std::string GetPrintToCommand(const std::string& docType);
    static std::string GetPrintCommand(const std::string& docType);
    // The MIME type of a file-name extension (shared MIME database, then
    // /etc/mime.types); empty when unknown.
    static std::string GetMimeType(const std::string& docType);
    // The desktop entry xdg-mime names for a MIME type; empty when none.
    static std::string GetDefaultApplication(const std::string& mimeType);
    static std::string GetDocumentProgram(const std::string& docType);
    // A text editor (the default application of text/plain) stands in for
    // WordPad.
    static int IsWordpadExists();
    static std::string GetIEVersion(bool details);
    static uint32_t GetCodecPackVersion(int* mega);
    static int GetSafeguardVersion(std::string* programVersion, std::string* libraryVersion);
    static int GetDebuggerType();

    // Processes and services.
    static uint64_t GetProcessMemMB(uint32_t processId);
    static std::string GetProcessExeName(uint32_t processId);
    static int EnumServiceInfo(std::vector<ServiceInfo>* services, bool includeStopped);

    // Network adapters and their load.
    static int QueryNetCommInfo(std::vector<NetCommInfo>* list);

    // Files.
    static int IsFileExists(const char* fileName);
    // kind 1 "FileVersion", 2 "ProductVersion", 3 "FileDescription".
    static std::string GetFileVersionString(const std::string& fileName, int kind);
    static std::string GetParentDir(const std::string& path);
};

// The version-resource string of a key of a file; files here carry none.
std::string GetVersionInfoString(const std::string& fileName, const std::string& key);

// The network-traffic table's measurement, for tests: forgets every adapter.
void ResetNetTrafficTable();
