#pragma once

// The sound-device lists of the system checker, as the device notifier uses
// them: capture devices are PulseAudio sources other than sink monitors,
// render devices are sinks. Any thread; the list reads are serialised.

#include <cstdint>
#include <string>
#include <vector>

struct SysAudioDevice {
    std::string name;      // the device's description
    uint8_t guid[16] = {};  // stable per device (from its server name)
    int isDefault = 0;     // 1 for the server's default source / sink
};
using SysAudioDeviceList = std::vector<SysAudioDevice>;

// Clears list and fills it; gives the number of entries, 0 (list untouched)
// when the server cannot be read.
int Sys_GetInputAudioDevices(SysAudioDeviceList* list);
int Sys_GetOutputAudioDevices(SysAudioDeviceList* list);

// The microphone-only setting, kept in memory (off at start). No microphone
// filter exists here, and without one the setting filters nothing.
int Sys_IsMicOnly();
void Sys_SetMicOnly(int flag);

// As the two list functions, but -1 when the server cannot be read.
int ReadAudioDevices(bool capture, SysAudioDeviceList* list);

// 16 bytes from a device's server name: the same name always gives the same bytes.
void DeviceGuidFromName(const std::string& name, uint8_t guid[16]);
