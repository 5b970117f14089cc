#pragma once

// The sound-device lists of the system checker and of the device notifier:
// capture devices are the sound server's sources other than sink monitors,
// render devices are its sinks; the server's default source and sink are
// marked. A device's GUID is derived from its server name, so the same
// device keeps its GUID. Capture and render listings share one lock.
//
// Mic-only: kept in "ConveneIni/Convene.ini" [CONFIG] mic_only of the
// per-user product folder and read afresh for every capture device; when on,
// only capture devices whose description holds one of the comma-separated
// parts of the filter text are listed.

#include <cstdint>
#include <string>
#include <vector>

struct DSDeviceInfo {
    std::string name;       // the device's description
    uint8_t guid[16] = {};  // Data1 (4 bytes), Data2, Data3 (2 each), Data4 (8), host order
    std::string guidText;   // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
    int32_t isDefault = 0;  // 1 for the server's default device of that kind
};
using DSDeviceList = std::vector<DSDeviceInfo>;

// Clear list and fill it; give the number of entries. A server that cannot be
// read (or answers too late) gives 0 and leaves list untouched.
int GetInputAudioDevices(DSDeviceList* list);
int GetOutputAudioDevices(DSDeviceList* list);

int IsMicOnly();
void SetMicOnly(int flag);
// No lock: set the filter before listing.
void SetMicFilter(std::string filter);

// As the two list functions, but -1 when the server cannot be read; the
// capture list passes the mic-only filter only when micOnlyFilter is set.
int ReadAudioDevices(bool capture, bool micOnlyFilter, DSDeviceList* list);

// 16 bytes from a device's server name: the same name always gives the same bytes.
void DeviceGuidFromName(const std::string& name, uint8_t guid[16]);
// The braced upper-case text form of a GUID.
std::string GuidText(const uint8_t guid[16]);

// What the sound server says: its devices (server name and description) and
// the server name of its default device of the kind asked for.
struct AudioServerDevice {
    std::string serverName;
    std::string description;
};
struct AudioServerAnswer {
    std::vector<AudioServerDevice> devices;
    std::string defaultName;
};
// False when the server cannot be read.
using AudioServerQuery = bool (*)(bool capture, AudioServerAnswer* answer);
// The PulseAudio query, bounded by a time limit.
bool PulseAudioServerQuery(bool capture, AudioServerAnswer* answer);
// Replaces the query (tests); null restores the PulseAudio one.
void SetAudioServerQuery(AudioServerQuery query);

// "<per-user product folder>/ConveneIni/Convene.ini".
std::string MicOnlyIniPath();
