#pragma once

// The system checker's C interface: check items, information items, audio
// device lists and the mic-only setting, ending processes, uninstall
// entries and the true system version. Records and lists are the checker's
// own types; caller and library are built against this one definition.
//
// The ordinals of the export table (ELF keeps none; kept for callers that
// index the table):
//   6 Sys_Check                 7 Sys_CheckItem            8 Sys_GetCheckItem
//   9 Sys_KillByName           10 Sys_KillByID            11 Sys_IsUACEnabled
//  12 Sys_UACEnable            13 Sys_IsSysDir            14 Sys_Uninstall
//  15 Sys_EnumUninstall        16 Sys_UninstallByLikeName 17 Sys_IsVistaOrLater
//  18 Sys_UnInstWarp           19 Sys_KillByNameWithPromptWarp
//  20 Sys_GetInfo              21 Sys_GetInfoEx           22 Sys_GetInfoItem
//  32 Sys_InstallWindbg        34 Sys_EnumServiceInfo     36 Sys_GetHardwareInfo
//  39 Sys_RegAVDevPnP          40 Sys_UnRegAVDevPnP       41 Sys_QueryNetCommInfo
//  45 Sys_GetInputAudioDevices 46 Sys_GetOutputAudioDevices
//  47 Sys_IsMicOnly            48 Sys_SetMicOnly          49 Sys_SetMicFilter
//  63 Sys_GetVersionEx

#include <cstdint>
#include <string>
#include <vector>

#include "TesselApi.h"
#include "runtime/syscheck/AudioDevices.h"
#include "runtime/syscheck/InfoTool.h"
#include "runtime/syscheck/ProcessTools.h"
#include "runtime/syscheck/SystemInfo.h"

TESSEL_CAPI bool Sys_Check(std::vector<SysCheckItem>* items);
TESSEL_CAPI bool Sys_CheckItem(SysCheckItem* item);
TESSEL_CAPI bool Sys_GetCheckItem(const std::vector<SysCheckItem>* items, int type, SysCheckItem* out);
TESSEL_CAPI bool Sys_KillByName(const char* exeName, bool prompt);
TESSEL_CAPI bool Sys_KillByID(uint32_t processId);
TESSEL_CAPI bool Sys_IsUACEnabled();
TESSEL_CAPI bool Sys_UACEnable(uint32_t ignored);
TESSEL_CAPI bool Sys_IsSysDir(void* ignored);
TESSEL_CAPI bool Sys_Uninstall(const char* keyName, bool run);
TESSEL_CAPI int Sys_EnumUninstall(const char* text, std::vector<UninstallEntry>* list);
TESSEL_CAPI bool Sys_UninstallByLikeName(const char* names);
TESSEL_CAPI bool Sys_IsVistaOrLater();
// The four-argument entry form of a command-line host; only the text counts.
TESSEL_CAPI int Sys_UnInstWarp(void* window, void* instance, const char* commandLine, int show);
TESSEL_CAPI bool Sys_KillByNameWithPromptWarp(void* window, void* instance, const char* commandLine, int show);
TESSEL_CAPI bool Sys_GetInfo(SysInfoItem* item);
TESSEL_CAPI bool Sys_GetInfoEx(std::vector<SysInfoItem>* items);
TESSEL_CAPI bool Sys_GetInfoItem(const std::vector<SysInfoItem>* items, int type, SysInfoItem* out);
TESSEL_CAPI bool Sys_InstallWindbg(const char* packagePath);
TESSEL_CAPI int Sys_EnumServiceInfo(std::vector<ServiceInfo>* services);
TESSEL_CAPI bool Sys_GetHardwareInfo(int kind, std::vector<HardwareInfo>* list);
TESSEL_CAPI bool Sys_QueryNetCommInfo(std::vector<NetCommInfo>* list);
TESSEL_CAPI int Sys_GetInputAudioDevices(DSDeviceList* list);
TESSEL_CAPI int Sys_GetOutputAudioDevices(DSDeviceList* list);
TESSEL_CAPI int Sys_IsMicOnly();
TESSEL_CAPI void Sys_SetMicOnly(int flag);
TESSEL_CAPI void Sys_SetMicFilter(std::string filter);
// An OSVERSIONINFOA (148 bytes) or OSVERSIONINFOEXA (156) with its size set.
TESSEL_CAPI int Sys_GetVersionEx(void* versionInfo);
