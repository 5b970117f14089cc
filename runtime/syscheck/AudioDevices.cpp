/*
 * Lists capture or render devices by passing a sound server answer through enumeration callbacks.
 * The public list functions go to ListDevices, which holds one lock while it runs the query,
 * derives GUIDs from server names, refills the kept list for that direction and copies it to the
 * caller. Capture listings may also pass the mic-only filter, whose switch lives in an ini file
 * and whose text lives in memory under its own lock. The query is an atomic function pointer, so
 * it can be swapped without taking the listing lock.
 */
#include "runtime/syscheck/AudioDevices.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/ini/PrivateProfile.h"
#include "platform/pulse/PulseDevices.h"
#include "runtime/include/Folders.h"
#include "runtime/src/log/TrcLog.h"

namespace {

// A local server answers in a few ms; a hung one must not hold the caller.
constexpr int kQueryTimeoutMs = 3000;

std::mutex g_listLock;  // both lists, for the whole of a listing
DSDeviceList g_captureList;
DSDeviceList g_renderList;
std::mutex g_filterLock;  // only so that a filter set during a listing cannot tear the text
std::string g_micFilter;
std::atomic<AudioServerQuery> g_query{nullptr};

// The starting hash is a parameter so that DeviceGuidFromName can run the same text twice with
// different seeds. Reading the text as unsigned char keeps bytes above 0x7F from being
// sign-extended into the high bits, which would change the GUIDs of devices with non-ASCII names.
uint64_t Fnv1a(const std::string& text, uint64_t hash) {
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// ---- enumeration

struct EnumContext {
    uint8_t guid[16];
    DSDeviceList* list;
};

DSDeviceInfo MakeRecord(const uint8_t* guid, const char* description) {
    DSDeviceInfo info;
    info.name = description ? description : "";
    std::memcpy(info.guid, guid, 16);
    info.guidText = GuidText(guid);
    return info;
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    // Blank text has to leave here, because substr would throw if given npos as its start.
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The filter's parts at ",": none for an empty filter; empty parts between
// two commas stay, a trailing empty part is dropped.
std::vector<std::string> FilterParts(const std::string& filter) {
    std::vector<std::string> parts;
    size_t start = 0;
    // A trailing comma moves start to the end of the text and ends the loop: for "a,b," start goes
    // 0, 2, 4 and the parts are "a" and "b".
    while (start < filter.size()) {
        const size_t comma = filter.find(',', start);
        if (comma == std::string::npos) {
            parts.push_back(filter.substr(start));
            break;
        }
        parts.push_back(filter.substr(start, comma - start));
        start = comma + 1;
    }
    return parts;
}

using EnumCallback = bool (*)(const uint8_t* guid, const char* description, const char* module, void* context);

bool DSEnumForOutput(const uint8_t* guid, const char* description, const char*, void* context) {
    // The primary sound driver entry comes without a GUID.
    if (!guid) return true;
    EnumContext* ctx = static_cast<EnumContext*>(context);
    std::memcpy(ctx->guid, guid, 16);
    ctx->list->push_back(MakeRecord(guid, description));
    TrcLogInfo("tessel - DSEnumForOutput() Device Name=%s, GUID=%s, TRUE", description,
               ctx->list->back().guidText.c_str());
    return true;
}

// Shared body of the two capture callbacks. It returns true even for a rejected device, because
// false would make Enumerate stop and drop the devices that follow.
bool EnumInput(const uint8_t* guid, const char* description, void* context, bool micOnlyFilter) {
    EnumContext* ctx = static_cast<EnumContext*>(context);
    bool accepted = true;
    if (micOnlyFilter && IsMicOnly()) {
        std::string filter;
        {
            // The text is copied under the lock and matched without it, so SetMicFilter waits only
            // for the copy.
            std::lock_guard<std::mutex> lock(g_filterLock);
            filter = g_micFilter;
        }
        TrcLogInfo("tessel - DSEnumForInput() mic_only=%d mic_only_filter=%s", 1, filter.c_str());
        const std::vector<std::string> parts = FilterParts(filter);
        // Mic-only without any filter text would hide every capture device. Instead the stored
        // switch is turned off and this device is accepted.
        if (parts.empty()) {
            SetMicOnly(0);
            TrcLogInfo("tessel - DSEnumForInput() mic_only_filter=%s set mic_only=%d", filter.c_str(), 0);
        } else {
            accepted = false;
            const std::string name = description ? description : "";
            for (const std::string& part : parts) {
                // The match is a case-sensitive substring search, and one matching part is enough.
                // A part that trims to nothing is found in any name, so "Mic,,USB" accepts every
                // device.
                if (name.find(Trim(part)) != std::string::npos) {
                    accepted = true;
                    break;
                }
            }
        }
    }
    const std::string text = guid ? GuidText(guid) : std::string();
    if (guid && accepted) {
        std::memcpy(ctx->guid, guid, 16);
        ctx->list->push_back(MakeRecord(guid, description));
    }
    TrcLogInfo("tessel - DSEnumForInput() Device Name=%s, GUID=%s, TRUE", description, text.c_str());
    return true;
}

bool DSEnumForInput(const uint8_t* guid, const char* description, const char*, void* context) {
    return EnumInput(guid, description, context, true);
}

// Leaves the mic-only switch alone: it is neither read nor reset on this path.
bool DSEnumForInputUnfiltered(const uint8_t* guid, const char* description, const char*, void* context) {
    return EnumInput(guid, description, context, false);
}

// Hands every device of the answer to the callback until it says stop.
void Enumerate(const AudioServerAnswer& answer, EnumCallback callback, void* context) {
    for (const AudioServerDevice& device : answer.devices) {
        uint8_t guid[16];
        DeviceGuidFromName(device.serverName, guid);
        if (!callback(guid, device.description.c_str(), device.serverName.c_str(), context)) break;
    }
}

int ListDevices(bool capture, bool micOnlyFilter, DSDeviceList* list) {
    if (!list) return -1;
    // Held across the server query too, so a second listing waits until the first has its answer
    // or has timed out.
    std::lock_guard<std::mutex> lock(g_listLock);
    AudioServerAnswer answer;
    AudioServerQuery query = g_query.load();
    // A null pointer selects the PulseAudio query. Failure returns before anything is cleared,
    // which keeps both the caller's list and the kept one as they were.
    if (!(query ? query : &PulseAudioServerQuery)(capture, &answer)) return -1;
    DSDeviceList& kept = capture ? g_captureList : g_renderList;
    list->clear();
    kept.clear();
    uint8_t defaultGuid[16] = {};
    if (!answer.defaultName.empty()) DeviceGuidFromName(answer.defaultName, defaultGuid);
    EnumContext context = {{}, &kept};
    Enumerate(answer,
              capture ? (micOnlyFilter ? &DSEnumForInput : &DSEnumForInputUnfiltered) : &DSEnumForOutput,
              &context);
    *list = kept;
    // The default device is recognised by comparing derived GUIDs, as the records do not carry the
    // server name. Only the caller's copy is marked; the entries in the kept list stay at 0.
    for (DSDeviceInfo& info : *list) info.isDefault = std::memcmp(info.guid, defaultGuid, 16) == 0 ? 1 : 0;
    return static_cast<int>(list->size());
}

}  // namespace

bool PulseAudioServerQuery(bool capture, AudioServerAnswer* answer) {
    pulse::DeviceListing listing;
    if (!pulse::ListDevicesOnce(capture ? pulse::DeviceKind::kCapture : pulse::DeviceKind::kRender, kQueryTimeoutMs,
                                &listing))
        return false;
    // Devices are appended, so the caller should pass an empty answer, as ListDevices does. On
    // failure the answer is not touched.
    for (pulse::ListedDevice& device : listing.devices)
        answer->devices.push_back({std::move(device.serverName), std::move(device.description)});
    answer->defaultName = std::move(listing.defaultName);
    return true;
}

void SetAudioServerQuery(AudioServerQuery query) { g_query.store(query); }

void DeviceGuidFromName(const std::string& name, uint8_t guid[16]) {
    const uint64_t high = Fnv1a(name, 0xcbf29ce484222325ull);
    // The second seed is mixed with the first hash, so the two halves differ although they come
    // from the same name. Changing either seed, or the byte order below, would give existing
    // devices new GUIDs.
    const uint64_t low = Fnv1a(name, 0x84222325cbf29ce4ull ^ high);
    for (int i = 0; i < 8; ++i) {
        guid[i] = static_cast<uint8_t>(high >> (8 * i));
        guid[8 + i] = static_cast<uint8_t>(low >> (8 * i));
    }
}

std::string GuidText(const uint8_t g[16]) {
    // The first three fields are read low byte first, so bytes 33 22 11 00 print as "00112233",
    // while the last eight bytes print in storage order. The cast on g[3] keeps a byte of 0x80 or
    // more from being shifted into the sign bit of an int.
    const uint32_t data1 = g[0] | g[1] << 8 | g[2] << 16 | static_cast<uint32_t>(g[3]) << 24;
    const unsigned data2 = g[4] | g[5] << 8, data3 = g[6] | g[7] << 8;
    // The text takes 38 characters and a terminator.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1, data2, data3, g[8],
                  g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
    return text;
}

int ReadAudioDevices(bool capture, bool micOnlyFilter, DSDeviceList* list) {
    return ListDevices(capture, micOnlyFilter, list);
}

int GetInputAudioDevices(DSDeviceList* list) {
    const int count = ListDevices(true, true, list);
    // Failure is folded into 0 here, so a caller that must tell an unreadable server from one
    // without devices needs ReadAudioDevices.
    return count < 0 ? 0 : count;
}

int GetOutputAudioDevices(DSDeviceList* list) {
    const int count = ListDevices(false, false, list);
    return count < 0 ? 0 : count;
}

std::string MicOnlyIniPath() { return GetOBLocalDir("ConveneIni") + "/Convene.ini"; }

int IsMicOnly() {
    const std::string value = plat::GetPrivateProfileString("CONFIG", "mic_only", "0", MicOnlyIniPath());
    // A missing entry reads as "0", and text that does not start with a number also gives 0. Other
    // numbers come back as they are, so test for non-zero rather than for 1.
    return std::atoi(Trim(value).c_str());
}

void SetMicOnly(int flag) {
    plat::WritePrivateProfileString("CONFIG", "mic_only", flag ? "1" : "0", MicOnlyIniPath());
    TrcLogInfo("tessel - SetMicOnly() set mic_only=%d", flag ? 1 : 0);
}

void SetMicFilter(std::string filter) {
    std::lock_guard<std::mutex> lock(g_filterLock);
    g_micFilter = std::move(filter);
}
