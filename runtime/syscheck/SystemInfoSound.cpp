// Sound and video capture check items.
#include <cstdint>

#include "runtime/syscheck/AudioDevices.h"
#include "runtime/syscheck/MSAEC.h"
#include "runtime/syscheck/SysLog.h"
#include "runtime/syscheck/SystemInfo.h"
#include "runtime/syscheck/VideoDevices.h"

namespace {

using ull = unsigned long long;

// The separator goes before every name but the first, so "a" and "b" give "a, b" and an empty list
// gives an empty text.
std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) text += ", ";
        text += names[i];
    }
    return text;
}

// Reports rather than judges: the minimum is not consulted and the item passes even with no
// device. The value is the result of the enumeration, nameList takes every device, and infoText
// gets the name of the default one or keeps its content if none is marked.
void SoundItem(SysCheckItem* item, bool capture) {
    DSDeviceList devices;
    item->value = static_cast<uint64_t>(capture ? GetInputAudioDevices(&devices) : GetOutputAudioDevices(&devices));
    for (const DSDeviceInfo& device : devices) {
        item->nameList.push_back(device.name);
        if (device.isDefault) item->infoText = device.name;
    }
    TrcLogInfo(capture ? "tessel - CSystemInfo::Chk_SOUND_INPUT() list_count=%lld list=%s"
                       : "tessel - CSystemInfo::Chk_SOUND_OUTPUT() list_count=%lld list=%s",
               static_cast<long long>(item->value), Joined(item->nameList).c_str());
    item->pass = true;
}

}  // namespace

void CSystemInfo::Chk_SOUND_INPUT(SysCheckItem* item, CDxDiagReader*) { SoundItem(item, true); }

void CSystemInfo::Chk_SOUND_OUTPUT(SysCheckItem* item, CDxDiagReader*) { SoundItem(item, false); }

// The AEC status goes into the value and the texts, while pass is true in every case, so a caller
// has to look at the value to see a problem.
void CSystemInfo::Chk_AEC_STATUS(SysCheckItem* item, CDxDiagReader*) {
    int32_t error = 0;
    const int status = CMSAEC::GetAECStatus(item->parameter.c_str(), &error);
    int problem = 0, suggestion = 0;
    if (status == kAecEnabled) {
        item->infoText = ResText(191);
    } else if (AecStatusText(status, &problem, &suggestion)) {
        item->problemText = ResText(problem);
        // A suggestion id of 0 means there is none, and the field is then emptied. A status
        // without texts of its own falls to the next branch, which shows the error code.
        item->suggestionText = suggestion ? ResText(suggestion) : std::string();
    } else {
        item->problemText = ResText(189, static_cast<int>(error));
        item->suggestionText = ResText(190);
    }
    TrcLogInfo("tessel - CSystemInfo::Chk_AEC_STATUS() status=%d", status);
    item->value = static_cast<uint64_t>(status);
    item->pass = true;
}

// Lists every capture device but counts only those that work and are not virtual. One broken and
// one virtual camera give value 0, which fails a minimum of 1.
void CSystemInfo::Chk_VIDEO_CAP(SysCheckItem* item, CDxDiagReader*) {
    const std::vector<VideoCapDevice> devices = EnumVideoCaptureDevices();
    uint64_t count = 0;
    bool sawVirtual = false;
    std::string list;
    for (const VideoCapDevice& device : devices) {
        item->nameList.push_back(device.name);
        if (!list.empty()) list += ", ";
        list += device.name;
        if (device.works && !device.isVirtual) {
            list += ResText(101);
            ++count;
        } else {
            // The two marks are independent, so a virtual device that does not work gets both.
            if (!device.works) list += ResText(102);
            if (device.isVirtual) list += ResText(103);
        }
        sawVirtual = sawVirtual || device.isVirtual;
    }
    item->value = count;
    TrcLogInfo("tessel - CSystemInfo::Chk_VIDEO_CAP() list_count=%lld list=%s", static_cast<long long>(count),
               list.c_str());
    item->pass = item->value >= item->minimum;
    if (item->pass) {
        // With a minimum of 0 a machine without devices passes too; there is no list to show then,
        // so infoText is left alone.
        if (!devices.empty()) item->infoText = ResText(104, list.c_str());
    } else if (devices.empty()) {
        item->problemText = ResText(105);
        item->suggestionText = ResText(106);
    } else {
        item->problemText = ResText(104, list.c_str());
        // One virtual device in the list is enough to select suggestion 108, even if a real one
        // failed as well.
        item->suggestionText = ResText(sawVirtual ? 108 : 107);
    }
}
