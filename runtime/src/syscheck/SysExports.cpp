// The system checker's exports: each passes its arguments on to one
// operation of the checker.

#include "SysChecker.h"

#include "SysServices.h"
#include "runtime/syscheck/TextUtil.h"
#include "runtime/syscheck/WinVersion.h"

// As in the other list and item exports, a null pointer is answered here and never reaches the
// checker.
bool Sys_Check(std::vector<SysCheckItem>* items) { return items ? CSystemInfo::Check(items) : false; }

bool Sys_CheckItem(SysCheckItem* item) { return item ? CSystemInfo::CheckItem(item, nullptr) : false; }

// Searches a list the caller already has, without running a check. The first item of the type is
// copied; when none matches, out keeps its old content.
bool Sys_GetCheckItem(const std::vector<SysCheckItem>* items, int type, SysCheckItem* out) {
    if (!items || !out) return false;
    for (const SysCheckItem& item : *items) {
        if (item.type != type) continue;
        *out = item;
        return true;
    }
    return false;
}

bool Sys_KillByName(const char* exeName, bool prompt) {
    return KillByNameWithPrompt(exeName, static_cast<uint8_t>(prompt) != 0);
}

bool Sys_KillByID(uint32_t processId) { return KillProcessById(processId); }

bool Sys_IsUACEnabled() { return IsUacEnabled() != 0; }

// Changes nothing and gives false whatever the argument.
bool Sys_UACEnable(uint32_t) { return false; }

bool Sys_IsSysDir(void*) { return false; }

bool Sys_Uninstall(const char* keyName, bool run) {
    if (!keyName) return false;
    return UninstallByKey(keyName, static_cast<uint8_t>(run) != 0);
}

// Only the list is tested here; text is handed on as it is, null included.
int Sys_EnumUninstall(const char* text, std::vector<UninstallEntry>* list) {
    return list ? EnumUninstall(text, list) : 0;
}

bool Sys_UninstallByLikeName(const char* names) { return UninstallByLikeName(names); }

bool Sys_IsVistaOrLater() { return IsVistaOrLater() != 0; }

// Of the four parameters only commandLine is used, as the list of names; success becomes 1 and
// failure 0.
int Sys_UnInstWarp(void*, void*, const char* commandLine, int) { return UninstallByLikeName(commandLine) ? 1 : 0; }

// The command line is taken as the executable name, and the prompt is always asked for.
bool Sys_KillByNameWithPromptWarp(void*, void*, const char* commandLine, int) {
    return Sys_KillByName(commandLine, true);
}

bool Sys_GetInfo(SysInfoItem* item) { return item ? CSystemInfo::GetInfo(item) : false; }

// Fills the items in place. The result of each query is dropped, so true doesn't mean that every
// item was filled; a null list also gives true.
bool Sys_GetInfoEx(std::vector<SysInfoItem>* items) {
    if (!items) return true;
    for (SysInfoItem& item : *items) CSystemInfo::GetInfo(&item);
    return true;
}

// Like Sys_GetCheckItem, a search for the first match in a list the caller holds; no fresh query
// is made.
bool Sys_GetInfoItem(const std::vector<SysInfoItem>* items, int type, SysInfoItem* out) {
    if (!items || !out) return false;
    for (const SysInfoItem& item : *items) {
        if (item.type != type) continue;
        *out = item;
        return true;
    }
    return false;
}

bool Sys_InstallWindbg(const char* packagePath) { return InstallWindbg(packagePath); }

int Sys_EnumServiceInfo(std::vector<ServiceInfo>* services) {
    return services ? CInfoTool::EnumServiceInfo(services, false) : 0;
}

// Turns the tool's number into a bool: anything but 0 is success.
bool Sys_GetHardwareInfo(int kind, std::vector<HardwareInfo>* list) {
    return list ? CInfoTool::GetHardwareInfo(kind, list) != 0 : false;
}

bool Sys_QueryNetCommInfo(std::vector<NetCommInfo>* list) {
    return list ? CInfoTool::QueryNetCommInfo(list) != 0 : false;
}

int Sys_GetInputAudioDevices(DSDeviceList* list) { return list ? GetInputAudioDevices(list) : 0; }

int Sys_GetOutputAudioDevices(DSDeviceList* list) { return list ? GetOutputAudioDevices(list) : 0; }

int Sys_IsMicOnly() { return IsMicOnly(); }

void Sys_SetMicOnly(int flag) { SetMicOnly(flag); }

void Sys_SetMicFilter(std::string filter) { SetMicFilter(std::move(filter)); }

int Sys_GetVersionEx(void* versionInfo) { return SysGetVersionEx(versionInfo); }
