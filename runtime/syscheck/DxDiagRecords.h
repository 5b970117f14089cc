/*
 * Holds the diagnostic data as plain records, one type per kind of container, with no behaviour of
 * their own. CDxDiagReader creates them and fills them field by field; a record for a device or
 * group with sub-items also carries lists of further records, so freeing the outer record frees
 * everything below it. Fields start out as zero or empty text, and those a failed read never
 * reached keep that value. A 0 can therefore mean either a real zero or a property that was not
 * read, and only the reader's result code tells them apart.
 */
#pragma once

// The records of the DirectX diagnostic information, field for field as the
// provider names its properties: text fields are zero-terminated GBK arrays,
// flags 0 or 1. Each record owns its nested lists.

#include <cstdint>
#include <memory>
#include <vector>

// The list holds pointers, so a record keeps its address while the list grows, and the reader can
// hand out back().get() and go on filling it. Growth moves only the pointers, not records of many
// kilobytes. The lists can be moved but not copied, and so can the records that contain one.
template <class T>
using DxList = std::vector<std::unique_ptr<T>>;

// Named ahead of its definition; unique_ptr accepts a type that is still incomplete, so lists of
// it can be declared before the fields are known.
struct DxInputRelatedDevice;

// Shared by system devices, logical disks, related input devices and the DirectX file list. Array
// sizes count the terminator, so szName holds at most 259 bytes.
struct DxFileInfo {
    char szName[260] = {};
    // Driver files are read with withPath on and the files of DxDirectXFiles with it off, so don't
    // count on a path in the latter.
    char szPath[260] = {};
    char szVersion[50] = {};
    char szLanguageEnglish[100] = {};
    char szLanguageLocalized[100] = {};
    // Low and high half of one 64-bit file time: high << 32 | low. With high 1 and low 0 the value
    // is 4294967296. Compare the high halves first when ordering files.
    uint32_t dwFileTimeLow = 0;
    uint32_t dwFileTimeHigh = 0;
    char szDatestampEnglish[30] = {};
    char szDatestampLocalized[30] = {};
    char szAttributes[50] = {};
    // Signed 32 bits, so the largest size it can express is 2147483647 bytes.
    int32_t lNumBytes = 0;
    int32_t bExists = 0;
    int32_t bBeta = 0;
    int32_t bDebug = 0;
    int32_t bObsolete = 0;
    int32_t bProblem = 0;
};

// One record for the whole system. Apart from the bitmasks at the end, its fields are read in one
// pass by ReadFields; the bitmasks follow in a loop of their own in ReadSystemInfo, so they stay 0
// when that pass fails.
struct DxSystemInfo {
    uint32_t dwOSMajorVersion = 0;
    uint32_t dwOSMinorVersion = 0;
    uint32_t dwOSBuildNumber = 0;
    uint32_t dwOSPlatformID = 0;
    uint32_t dwDirectXVersionMajor = 0;
    uint32_t dwDirectXVersionMinor = 0;
    // Room for a single byte and the terminator: a letter such as c fits, a two-byte GBK character
    // does not.
    char szDirectXVersionLetter[2] = {};
    int32_t bDebug = 0;
    int32_t bNECPC98 = 0;
    // These three need the 64-bit accessor of a field visitor. EmptyProperties shows the form such
    // a property takes in a container: decimal text, not a number.
    uint64_t ullPhysicalMemory = 0;
    uint64_t ullUsedPageFile = 0;
    uint64_t ullAvailPageFile = 0;
    int32_t bNetMeetingRunning = 0;
    int32_t bIsD3D8DebugRuntimeAvailable = 0;
    int32_t bIsD3DDebugRuntime = 0;
    int32_t bIsDInput8DebugRuntimeAvailable = 0;
    int32_t bIsDInput8DebugRuntime = 0;
    int32_t bIsDMusicDebugRuntimeAvailable = 0;
    int32_t bIsDMusicDebugRuntime = 0;
    int32_t bIsDDrawDebugRuntime = 0;
    int32_t bIsDPlayDebugRuntime = 0;
    int32_t bIsDSoundDebugRuntime = 0;
    int32_t nD3DDebugLevel = 0;
    int32_t nDDrawDebugLevel = 0;
    int32_t nDIDebugLevel = 0;
    int32_t nDMusicDebugLevel = 0;
    int32_t nDPlayDebugLevel = 0;
    int32_t nDSoundDebugLevel = 0;
    int32_t nDShowDebugLevel = 0;
    char szWindowsDir[260] = {};
    char szBuildLab[100] = {};
    char szDxDiagVersion[100] = {};
    char szSetupParamEnglish[100] = {};
    char szProcessorEnglish[200] = {};
    char szSystemManufacturerEnglish[200] = {};
    char szSystemModelEnglish[200] = {};
    char szBIOSEnglish[200] = {};
    char szPhysicalMemoryEnglish[100] = {};
    char szCSDVersion[200] = {};
    char szDirectXVersionEnglish[100] = {};
    char szDirectXVersionLongEnglish[100] = {};
    char szMachineNameLocalized[200] = {};
    char szOSLocalized[100] = {};
    char szOSExLocalized[100] = {};
    char szOSExLongLocalized[300] = {};
    char szLanguagesLocalized[200] = {};
    char szPageFileLocalized[100] = {};
    char szTimeLocalized[100] = {};
    char szMachineNameEnglish[200] = {};
    char szOSEnglish[100] = {};
    char szOSExEnglish[100] = {};
    char szOSExLongEnglish[300] = {};
    char szLanguagesEnglish[200] = {};
    char szPageFileEnglish[100] = {};
    char szTimeEnglish[100] = {};
    // The row is the leaf minus 0x80000009, the column the 32-bit word within its 128 bits. Leaf
    // 0x80000010 is row 7, and its bit 70 is bit 6 of column 2, since 70 = 2 * 32 + 6. The sizes
    // must match the loops in ReadSystemInfo.
    uint32_t ExtendedCPUFunctionBitmasks[16][4] = {};  // leaves 0x80000009..0x80000018
};

// Its drivers come from the device's Drivers container, which has to exist for the list of devices
// to go on.
struct DxSystemDevice {
    char szDescription[500] = {};
    char szDeviceID[300] = {};
    DxList<DxFileInfo> drivers;
};

// The sizes are text, so they have to be parsed before they can be compared or added. The drivers
// are read as for a system device.
struct DxLogicalDisk {
    char szDriveLetter[64] = {};
    char szFreeSpace[128] = {};
    char szMaxSpace[128] = {};
    char szFileSystem[128] = {};
    char szModel[512] = {};
    char szPNPDeviceID[512] = {};
    uint32_t dwHardDriveIndex = 0;
    DxList<DxFileInfo> drivers;
};

struct DxDirectXFiles {
    // Holds up to 2999 bytes before the terminator, which is 1499 two-byte GBK characters; strlen
    // gives bytes, not characters.
    char szDXFileNotesLocalized[3000] = {};
    char szDXFileNotesEnglish[3000] = {};
    DxList<DxFileInfo> files;
};

// One entry of a display's deinterlaceCaps list, read from one child of its DXVADeinterlaceCaps
// container.
struct DxDeinterlaceCaps {
    char szD3DInputFormat[100] = {};
    char szD3DOutputFormat[100] = {};
    char szGuid[100] = {};
    char szCaps[100] = {};
    uint32_t dwNumPreviousOutputFrames = 0;
    uint32_t dwNumForwardRefSamples = 0;
    uint32_t dwNumBackwardRefSamples = 0;
};

// The eleven 3000-byte texts alone make this record 33000 bytes, which counts when one is placed
// on the stack, as BuildSystemDxDiagTree does. The arrays must stay arrays: the Text method of
// EmptyProperties takes a reference to an array of known size, so a pointer or std::string would
// not match it.
struct DxDisplayInfo {
    char szDeviceName[100] = {};
    char szDescription[200] = {};
    char szKeyDeviceID[200] = {};
    char szKeyDeviceKey[200] = {};
    char szManufacturer[200] = {};
    char szChipType[100] = {};
    char szDACType[100] = {};
    char szRevision[100] = {};
    char szDisplayMemoryLocalized[100] = {};
    char szDisplayMemoryEnglish[100] = {};
    char szDisplayModeLocalized[100] = {};
    char szDisplayModeEnglish[100] = {};
    // On this system's own tree the width, height and colour depth are set for the first display
    // only and are 0 for the others. Check for 0 before dividing by them.
    uint32_t dwWidth = 0;
    uint32_t dwHeight = 0;
    uint32_t dwBpp = 0;
    uint32_t dwRefreshRate = 0;
    char szMonitorName[100] = {};
    char szMonitorMaxRes[100] = {};
    char szDriverName[100] = {};
    char szDriverVersion[100] = {};
    char szDriverAttributes[100] = {};
    char szDriverLanguageEnglish[100] = {};
    char szDriverLanguageLocalized[100] = {};
    char szDriverDateEnglish[100] = {};
    char szDriverDateLocalized[100] = {};
    int32_t lDriverSize = 0;
    char szMiniVdd[100] = {};
    char szMiniVddDateLocalized[100] = {};
    char szMiniVddDateEnglish[100] = {};
    int32_t lMiniVddSize = 0;
    char szVdd[100] = {};
    int32_t bCanRenderWindow = 0;
    int32_t bDriverBeta = 0;
    int32_t bDriverDebug = 0;
    // BuildSystemDxDiagTree leaves this flag and the next one at 0, so there a 0 doesn't mean that
    // the driver was found to be unsigned.
    int32_t bDriverSigned = 0;
    int32_t bDriverSignedValid = 0;
    uint32_t dwDDIVersion = 0;
    char szDDIVersionEnglish[100] = {};
    char szDDIVersionLocalized[100] = {};
    // Counts from 0, while the number in szDeviceName counts from 1 in the tree of
    // BuildSystemDxDiagTree: adapter 0 is DISPLAY1.
    uint32_t iAdapter = 0;
    // Identifiers here are text with a 0x prefix, such as 0x10DE, unlike the numeric dwVendorID of
    // the input records. Convert before comparing the two kinds.
    char szVendorId[50] = {};
    char szDeviceId[50] = {};
    char szSubSysId[50] = {};
    char szRevisionId[50] = {};
    uint32_t dwWHQLLevel = 0;
    char szDeviceIdentifier[100] = {};
    char szDriverSignDate[50] = {};
    int32_t bNoHardware = 0;
    int32_t bDDAccelerationEnabled = 0;
    int32_t b3DAccelerationExists = 0;
    int32_t b3DAccelerationEnabled = 0;
    int32_t bAGPEnabled = 0;
    int32_t bAGPExists = 0;
    int32_t bAGPExistenceValid = 0;
    char szDXVAModes[100] = {};
    char szDDStatusLocalized[100] = {};
    char szDDStatusEnglish[100] = {};
    char szD3DStatusLocalized[100] = {};
    char szD3DStatusEnglish[100] = {};
    char szAGPStatusLocalized[100] = {};
    char szAGPStatusEnglish[100] = {};
    char szNotesLocalized[3000] = {};
    char szNotesEnglish[3000] = {};
    char szRegHelpText[3000] = {};
    char szTestResultDDLocalized[3000] = {};
    char szTestResultDDEnglish[3000] = {};
    char szTestResultD3D7Localized[3000] = {};
    char szTestResultD3D7English[3000] = {};
    char szTestResultD3D8Localized[3000] = {};
    char szTestResultD3D8English[3000] = {};
    char szTestResultD3D9Localized[3000] = {};
    char szTestResultD3D9English[3000] = {};
    // Empty both for a display without such capabilities and for one whose reading stopped
    // earlier.
    DxList<DxDeinterlaceCaps> deinterlaceCaps;
};

// Describes one playback device. Capture devices have a smaller record of their own, read from a
// separate container, so a field added here does not appear there.
struct DxSoundDevice {
    uint32_t dwDevnode = 0;
    char szGuidDeviceID[100] = {};
    char szHardwareID[200] = {};
    char szRegKey[200] = {};
    char szManufacturerID[100] = {};
    char szProductID[100] = {};
    char szDescription[200] = {};
    char szDriverName[200] = {};
    // One byte longer than the 260 of the other path fields, so a path of 260 bytes still fits
    // with its terminator. A copy into one of those needs a length check.
    char szDriverPath[261] = {};
    char szDriverVersion[100] = {};
    char szDriverLanguageEnglish[100] = {};
    char szDriverLanguageLocalized[100] = {};
    char szDriverAttributes[100] = {};
    char szDriverDateEnglish[60] = {};
    char szDriverDateLocalized[60] = {};
    char szOtherDrivers[200] = {};
    char szProvider[200] = {};
    char szType[100] = {};
    int32_t lNumBytes = 0;
    int32_t bDriverBeta = 0;
    int32_t bDriverDebug = 0;
    int32_t bDriverSigned = 0;
    int32_t bDriverSignedValid = 0;
    int32_t lAccelerationLevel = 0;
    int32_t bDefaultSoundPlayback = 0;
    int32_t bDefaultVoicePlayback = 0;
    int32_t bVoiceManager = 0;
    int32_t bEAX20Listener = 0;
    int32_t bEAX20Source = 0;
    int32_t bI3DL2Listener = 0;
    int32_t bI3DL2Source = 0;
    int32_t bZoomFX = 0;
    uint32_t dwFlags = 0;
    uint32_t dwMinSecondarySampleRate = 0;
    uint32_t dwMaxSecondarySampleRate = 0;
    uint32_t dwPrimaryBuffers = 0;
    uint32_t dwMaxHwMixingAllBuffers = 0;
    uint32_t dwMaxHwMixingStaticBuffers = 0;
    uint32_t dwMaxHwMixingStreamingBuffers = 0;
    uint32_t dwFreeHwMixingAllBuffers = 0;
    uint32_t dwFreeHwMixingStaticBuffers = 0;
    uint32_t dwFreeHwMixingStreamingBuffers = 0;
    uint32_t dwMaxHw3DAllBuffers = 0;
    uint32_t dwMaxHw3DStaticBuffers = 0;
    uint32_t dwMaxHw3DStreamingBuffers = 0;
    uint32_t dwFreeHw3DAllBuffers = 0;
    uint32_t dwFreeHw3DStaticBuffers = 0;
    uint32_t dwFreeHw3DStreamingBuffers = 0;
    uint32_t dwTotalHwMemBytes = 0;
    uint32_t dwFreeHwMemBytes = 0;
    uint32_t dwMaxContigFreeHwMemBytes = 0;
    uint32_t dwUnlockTransferRateHwBuffers = 0;
    uint32_t dwPlayCpuOverheadSwBuffers = 0;
    char szNotesLocalized[3000] = {};
    char szNotesEnglish[3000] = {};
    char szRegHelpText[3000] = {};
    char szTestResultLocalized[3000] = {};
    char szTestResultEnglish[3000] = {};
};

// Filled only after the whole playback list was read without failure.
struct DxSoundCaptureDevice {
    char szDescription[200] = {};
    char szGuidDeviceID[100] = {};
    char szDriverName[200] = {};
    char szDriverPath[261] = {};
    char szDriverVersion[100] = {};
    char szDriverLanguageEnglish[100] = {};
    char szDriverLanguageLocalized[100] = {};
    char szDriverAttributes[100] = {};
    char szDriverDateEnglish[60] = {};
    char szDriverDateLocalized[60] = {};
    int32_t lNumBytes = 0;
    int32_t bDriverBeta = 0;
    int32_t bDriverDebug = 0;
    int32_t bDefaultSoundRecording = 0;
    int32_t bDefaultVoiceRecording = 0;
    uint32_t dwFlags = 0;
    uint32_t dwFormats = 0;
};

struct DxMusicPort {
    char szGuid[300] = {};
    int32_t bSoftware = 0;
    int32_t bKernelMode = 0;
    int32_t bUsesDLS = 0;
    int32_t bExternal = 0;
    uint32_t dwMaxAudioChannels = 0;
    uint32_t dwMaxChannelGroups = 0;
    int32_t bDefaultPort = 0;
    int32_t bOutputPort = 0;
    char szDescription[300] = {};
};

// The group's own fields are read before the ports, so a record with texts but no ports can come
// from a failed port lookup as well as from a system without ports.
struct DxMusicInfo {
    int32_t bDMusicInstalled = 0;
    char szGMFilePath[260] = {};
    char szGMFileVersion[100] = {};
    int32_t bAccelerationEnabled = 0;
    int32_t bAccelerationExists = 0;
    char szNotesLocalized[3000] = {};
    char szNotesEnglish[3000] = {};
    char szRegHelpText[3000] = {};
    char szTestResultLocalized[3000] = {};
    char szTestResultEnglish[3000] = {};
    DxList<DxMusicPort> ports;
};

// A flat entry without driver files or children; the device trees use DxInputRelatedDevice
// instead.
struct DxInputDevice {
    char szInstanceName[260] = {};
    int32_t bAttached = 0;
    uint32_t dwJoystickID = 0;
    uint32_t dwVendorID = 0;
    uint32_t dwProductID = 0;
    uint32_t dwDevType = 0;
    char szFFDriverName[260] = {};
    char szFFDriverDateEnglish[260] = {};
    char szFFDriverVersion[260] = {};
    int32_t lFFDriverSize = 0;
};

// A node of a device tree. It owns its children outright and has no link back to its parent, so
// code that needs the parent must carry it along while descending.
struct DxInputRelatedDevice {
    uint32_t dwVendorID = 0;
    uint32_t dwProductID = 0;
    char szDescription[260] = {};
    char szLocation[260] = {};
    char szMatchingDeviceId[260] = {};
    char szUpperFilters[260] = {};
    char szService[260] = {};
    char szLowerFilters[260] = {};
    char szOEMData[260] = {};
    char szFlags1[260] = {};
    char szFlags2[260] = {};
    DxList<DxFileInfo> drivers;
    // Children that are not called Drivers end up here, in the container's order. Destroying a
    // node destroys its subtree recursively.
    DxList<DxInputRelatedDevice> children;
};

struct DxInputInfo {
    int32_t bPollFlags = 0;
    char szInputNotesLocalized[3000] = {};
    char szInputNotesEnglish[3000] = {};
    char szRegHelpText[3000] = {};
    // This list and the next two hold one top node each after a full read; the actual devices are
    // in that node's children. They are read after devices, so they are empty when that list
    // failed.
    DxList<DxInputRelatedDevice> gameports;
    DxList<DxInputRelatedDevice> usbRoot;
    DxList<DxInputRelatedDevice> ps2Devices;
    DxList<DxInputDevice> devices;
};

struct DxNetServiceProvider {
    char szNameLocalized[200] = {};
    char szNameEnglish[200] = {};
    char szGuid[100] = {};
    char szFile[100] = {};
    char szPath[260] = {};
    char szVersionLocalized[50] = {};
    char szVersionEnglish[50] = {};
    int32_t bRegistryOK = 0;
    int32_t bProblem = 0;
    int32_t bFileMissing = 0;
    int32_t bInstalled = 0;
    uint32_t dwDXVer = 0;
};

struct DxNetApp {
    char szName[200] = {};
    char szGuid[100] = {};
    char szExeFile[100] = {};
    char szExePath[260] = {};
    char szExeVersionLocalized[50] = {};
    char szExeVersionEnglish[50] = {};
    char szLauncherFile[100] = {};
    char szLauncherPath[260] = {};
    char szLauncherVersionLocalized[50] = {};
    char szLauncherVersionEnglish[50] = {};
    int32_t bRegistryOK = 0;
    int32_t bProblem = 0;
    int32_t bFileMissing = 0;
    uint32_t dwDXVer = 0;
};

struct DxNetVoiceCodec {
    char szName[200] = {};
    char szGuid[100] = {};
    char szDescription[500] = {};
    uint32_t dwFlags = 0;
    uint32_t dwMaxBitsPerSecond = 0;
};

struct DxNetAdapter {
    char szAdapterName[200] = {};
    char szSPNameEnglish[200] = {};
    char szSPNameLocalized[200] = {};
    char szGuid[100] = {};
    uint32_t dwFlags = 0;
};

// The four lists are filled in the order they are declared, and a failure leaves the later ones
// empty.
struct DxNetworkInfo {
    char szNetworkNotesLocalized[3000] = {};
    char szNetworkNotesEnglish[3000] = {};
    char szRegHelpText[3000] = {};
    char szTestResultLocalized[3000] = {};
    char szTestResultEnglish[3000] = {};
    char szVoiceWizardFullDuplexTestLocalized[200] = {};
    char szVoiceWizardHalfDuplexTestLocalized[200] = {};
    char szVoiceWizardMicTestLocalized[200] = {};
    char szVoiceWizardFullDuplexTestEnglish[200] = {};
    char szVoiceWizardHalfDuplexTestEnglish[200] = {};
    char szVoiceWizardMicTestEnglish[200] = {};
    DxList<DxNetServiceProvider> serviceProviders;
    DxList<DxNetApp> applications;
    DxList<DxNetVoiceCodec> voiceCodecs;
    DxList<DxNetAdapter> adapters;
};

struct DxShowFilter {
    char szName[1024] = {};
    char szVersion[32] = {};
    // Text like the sz fields, despite the name; the same holds for ClsidCat.
    char ClsidFilter[300] = {};
    char szFileName[260] = {};
    char szFileVersion[32] = {};
    char szCatName[1024] = {};
    char ClsidCat[300] = {};
    uint32_t dwInputs = 0;
    uint32_t dwOutputs = 0;
    uint32_t dwMerit = 0;
};

// The record of the DirectShow filters group: only its list.
struct DxShowFilters {
    // Can be empty after a failed read too, because ReadShowFilters creates the record before it
    // looks for the group.
    DxList<DxShowFilter> filters;
};

