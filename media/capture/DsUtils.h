#pragma once

// Free utilities of the capture library: device enumeration into
// DsDeviceRecord lists, device typing, test paths, binding a device by its
// path, media subtype names, the running-object table and the loader of the
// network-camera plug-in. Host thread, except DecideDeviceType, which the
// sink also runs for every sample.

#include <cstdint>
#include <string>

#include "media/capture/CaptureFilters.h"
#include "media/include/IFramefeed.h"

class CFilterGraph;

namespace UDsUtils {

enum class Category { kVideoInput, kAudioInput };

// Lists the capture devices of a category. A device path is the node, two
// backslashes and the node's persistent identifier; the identifier is the
// part after the backslashes. 0 (with an error line) when the category has
// no devices.
bool EnumDevices(Category category, DsDeviceList* list, bool renderTest, const plat::Guid* excludedClsid);

// 5 for null; 1 for a DV camcorder, 2 for an analog capture card (it has
// analog standards), 5 for every other camera.
int DecideDeviceType(CSourceFilter* filter);

// usable: a test path from the device's capture output to a sink could be
// made (or renderTest is off); noPin: the device has no capture output.
bool TestSrcFilter(CSourceFilter* filter, bool renderTest, int* usable, int* noPin);

bool IsIntegratedCamera(const std::string& name);

// Opens the device whose path matches; with fallback the first device that
// opens when none matches. The filter comes with one reference.
bool BindToDevice(Category category, const std::string& devicePath, CSourceFilter** filter, bool fallback);

bool MatchDevicePath(const std::string& a, const std::string& b);
std::string DeviceIdFromDisplayName(const std::string& displayName);

std::string GetSubtypeName(uint32_t subtype);
std::string GetExeFileName();
std::string GetExeFolder();

// Property pages: none of our filters has any.
HRESULT ShowPropertyPages(IBaseFilter* object, plat::WindowHandle parent, const char* caption);

HRESULT AddToRot(CFilterGraph* graph, uint32_t* cookie);
void RemoveFromRot(uint32_t cookie);

// The network camera: "Streamcam.ax" beside the program, export CreateFilter.
// Null when the file or its export is missing; the file is tried again on
// the next call and stays loaded once found.
CSourceFilter* LoadStreamcamFilter();
const std::string& GetStreamcamDeviceId();

}  // namespace UDsUtils
