/*
 * Pairs record fields with the property names they are filled from, one overload per record type,
 * so that one list serves whichever visitor type it is instantiated with. Each overload is a
 * single chain of && calls: the visitor gets a name and its field, text as a char array and
 * numbers as a pointer, and answers whether to go on. The functions hold no state, so the reason
 * for a false result has to be kept by the visitor, as DxFieldReader does with its result code.
 * The record is changed in place and nothing is rolled back: fields before the refused one stay
 * filled, later ones keep their old contents.
 */
#pragma once

// The properties of each record in the provider's reading order, for any
// visitor with Text, Flag, U32, I32 and U64: the first property a visitor
// refuses ends the record.

#include "runtime/syscheck/DxDiagRecords.h"

// clang-format off
template <class In>
bool VisitFields(DxFileInfo& r, In& in, bool withPath) {
    // With withPath false the left side of || is already true, so szPath is not asked for and its
    // field keeps what it held. With withPath true, a refused szPath ends the record before
    // szName. The parentheses are needed because && binds tighter than ||: without them, withPath
    // == false would make the whole expression true and no property would be read. The file time
    // comes as two separate 32-bit halves, so a single 64-bit value has to be put together as high
    // × 4294967296 + low.
    return (!withPath || in.Text("szPath", r.szPath)) &&
           in.Text("szName", r.szName) &&
           in.Text("szVersion", r.szVersion) &&
           in.Text("szLanguageEnglish", r.szLanguageEnglish) &&
           in.Text("szLanguageLocalized", r.szLanguageLocalized) &&
           in.U32("dwFileTimeLow", &r.dwFileTimeLow) &&
           in.U32("dwFileTimeHigh", &r.dwFileTimeHigh) &&
           in.Text("szDatestampEnglish", r.szDatestampEnglish) &&
           in.Text("szDatestampLocalized", r.szDatestampLocalized) &&
           in.Text("szAttributes", r.szAttributes) &&
           in.I32("lNumBytes", &r.lNumBytes) &&
           in.Flag("bExists", &r.bExists) &&
           in.Flag("bBeta", &r.bBeta) &&
           in.Flag("bDebug", &r.bDebug) &&
           in.Flag("bObsolete", &r.bObsolete) &&
           in.Flag("bProblem", &r.bProblem);
}

// This is the one record with 64-bit fields. The three ull properties go through U64, which
// DxFieldReader fills from a string property holding decimal digits; asking for them as a 32-bit
// number would fail its type check and end the record there.
template <class In>
bool VisitFields(DxSystemInfo& r, In& in) {
    // The order decides how much of the record is usable after a refusal. If bNetMeetingRunning,
    // the 13th of 55 properties, is refused, the twelve before it are stored and the 42 after it
    // are not asked for, so the debug levels and all the texts from szWindowsDir on keep their old
    // contents. The seven debug levels are signed and need I32, although the version numbers at
    // the top are unsigned and need U32.
    return in.U32("dwOSMajorVersion", &r.dwOSMajorVersion) &&
           in.U32("dwOSMinorVersion", &r.dwOSMinorVersion) &&
           in.U32("dwOSBuildNumber", &r.dwOSBuildNumber) &&
           in.U32("dwOSPlatformID", &r.dwOSPlatformID) &&
           in.U32("dwDirectXVersionMajor", &r.dwDirectXVersionMajor) &&
           in.U32("dwDirectXVersionMinor", &r.dwDirectXVersionMinor) &&
           in.Text("szDirectXVersionLetter", r.szDirectXVersionLetter) &&
           in.Flag("bDebug", &r.bDebug) &&
           in.Flag("bNECPC98", &r.bNECPC98) &&
           in.U64("ullPhysicalMemory", &r.ullPhysicalMemory) &&
           in.U64("ullUsedPageFile", &r.ullUsedPageFile) &&
           in.U64("ullAvailPageFile", &r.ullAvailPageFile) &&
           in.Flag("bNetMeetingRunning", &r.bNetMeetingRunning) &&
           in.Flag("bIsD3D8DebugRuntimeAvailable", &r.bIsD3D8DebugRuntimeAvailable) &&
           in.Flag("bIsD3DDebugRuntime", &r.bIsD3DDebugRuntime) &&
           in.Flag("bIsDInput8DebugRuntimeAvailable", &r.bIsDInput8DebugRuntimeAvailable) &&
           in.Flag("bIsDInput8DebugRuntime", &r.bIsDInput8DebugRuntime) &&
           in.Flag("bIsDMusicDebugRuntimeAvailable", &r.bIsDMusicDebugRuntimeAvailable) &&
           in.Flag("bIsDMusicDebugRuntime", &r.bIsDMusicDebugRuntime) &&
           in.Flag("bIsDDrawDebugRuntime", &r.bIsDDrawDebugRuntime) &&
           in.Flag("bIsDPlayDebugRuntime", &r.bIsDPlayDebugRuntime) &&
           in.Flag("bIsDSoundDebugRuntime", &r.bIsDSoundDebugRuntime) &&
           in.I32("nD3DDebugLevel", &r.nD3DDebugLevel) &&
           in.I32("nDDrawDebugLevel", &r.nDDrawDebugLevel) &&
           in.I32("nDIDebugLevel", &r.nDIDebugLevel) &&
           in.I32("nDMusicDebugLevel", &r.nDMusicDebugLevel) &&
           in.I32("nDPlayDebugLevel", &r.nDPlayDebugLevel) &&
           in.I32("nDSoundDebugLevel", &r.nDSoundDebugLevel) &&
           in.I32("nDShowDebugLevel", &r.nDShowDebugLevel) &&
           in.Text("szWindowsDir", r.szWindowsDir) &&
           in.Text("szBuildLab", r.szBuildLab) &&
           in.Text("szDxDiagVersion", r.szDxDiagVersion) &&
           in.Text("szSetupParamEnglish", r.szSetupParamEnglish) &&
           in.Text("szProcessorEnglish", r.szProcessorEnglish) &&
           in.Text("szSystemManufacturerEnglish", r.szSystemManufacturerEnglish) &&
           in.Text("szSystemModelEnglish", r.szSystemModelEnglish) &&
           in.Text("szBIOSEnglish", r.szBIOSEnglish) &&
           in.Text("szPhysicalMemoryEnglish", r.szPhysicalMemoryEnglish) &&
           in.Text("szCSDVersion", r.szCSDVersion) &&
           in.Text("szDirectXVersionEnglish", r.szDirectXVersionEnglish) &&
           in.Text("szDirectXVersionLongEnglish", r.szDirectXVersionLongEnglish) &&
           in.Text("szMachineNameLocalized", r.szMachineNameLocalized) &&
           in.Text("szOSLocalized", r.szOSLocalized) &&
           in.Text("szOSExLocalized", r.szOSExLocalized) &&
           in.Text("szOSExLongLocalized", r.szOSExLongLocalized) &&
           in.Text("szLanguagesLocalized", r.szLanguagesLocalized) &&
           in.Text("szPageFileLocalized", r.szPageFileLocalized) &&
           in.Text("szTimeLocalized", r.szTimeLocalized) &&
           in.Text("szMachineNameEnglish", r.szMachineNameEnglish) &&
           in.Text("szOSEnglish", r.szOSEnglish) &&
           in.Text("szOSExEnglish", r.szOSExEnglish) &&
           in.Text("szOSExLongEnglish", r.szOSExLongEnglish) &&
           in.Text("szLanguagesEnglish", r.szLanguagesEnglish) &&
           in.Text("szPageFileEnglish", r.szPageFileEnglish) &&
           in.Text("szTimeEnglish", r.szTimeEnglish);
}

template <class In>
bool VisitFields(DxSystemDevice& r, In& in) {
    // When szDeviceID is refused the result is false, yet szDescription has already been
    // overwritten, so a caller that reuses a record can't take a false result to mean that it is
    // unchanged.
    return in.Text("szDescription", r.szDescription) &&
           in.Text("szDeviceID", r.szDeviceID);
}

template <class In>
bool VisitFields(DxLogicalDisk& r, In& in) {
    // Free and maximum space are texts here, unlike the memory sizes of DxSystemInfo, so they are
    // stored as they come and not turned into numbers; a caller that wants to compare sizes has to
    // parse them. The drive index is asked for last: if it is refused, the six texts are already
    // in place although the call returns false.
    return in.Text("szDriveLetter", r.szDriveLetter) &&
           in.Text("szFreeSpace", r.szFreeSpace) &&
           in.Text("szMaxSpace", r.szMaxSpace) &&
           in.Text("szFileSystem", r.szFileSystem) &&
           in.Text("szModel", r.szModel) &&
           in.Text("szPNPDeviceID", r.szPNPDeviceID) &&
           in.U32("dwHardDriveIndex", &r.dwHardDriveIndex);
}

template <class In>
bool VisitFields(DxDirectXFiles& r, In& in) {
    // The localized text comes before the English one here, while DxFileInfo asks for the English
    // language and datestamp first. The order of such pairs differs from record to record, so it
    // must be taken from the list concerned and not assumed.
    return in.Text("szDXFileNotesLocalized", r.szDXFileNotesLocalized) &&
           in.Text("szDXFileNotesEnglish", r.szDXFileNotesEnglish);
}

template <class In>
bool VisitFields(DxDeinterlaceCaps& r, In& in) {
    // The formats, the GUID and the capabilities are kept as text and nothing here checks their
    // form, so a caller that needs a binary GUID has to convert it. Only the three frame and
    // sample counts are numbers, and they are reached only when all four texts were accepted.
    return in.Text("szD3DInputFormat", r.szD3DInputFormat) &&
           in.Text("szD3DOutputFormat", r.szD3DOutputFormat) &&
           in.Text("szGuid", r.szGuid) &&
           in.Text("szCaps", r.szCaps) &&
           in.U32("dwNumPreviousOutputFrames", &r.dwNumPreviousOutputFrames) &&
           in.U32("dwNumForwardRefSamples", &r.dwNumForwardRefSamples) &&
           in.U32("dwNumBackwardRefSamples", &r.dwNumBackwardRefSamples);
}

// With 72 properties this is the longest list, and each one is required: a single refusal, even of
// the last test result, makes the whole call return false. A caller that can live with a partly
// filled record must therefore look at the fields and not only at the result.
template <class In>
bool VisitFields(DxDisplayInfo& r, In& in) {
    // The display mode is delivered twice, as text in two languages and as the four numbers from
    // dwWidth to dwRefreshRate; the two forms are read independently and not compared. iAdapter is
    // unsigned in spite of its prefix and goes through U32, while the two file sizes, lDriverSize
    // and lMiniVddSize, are signed and go through I32. The language order changes within the
    // record: the driver dates start with English, the szMiniVdd dates with the localized text.
    // The vendor, device, subsystem and revision identifiers are texts, so they can't be compared
    // directly with the numeric identifiers of the input records.
    return in.Text("szDeviceName", r.szDeviceName) &&
           in.Text("szDescription", r.szDescription) &&
           in.Text("szKeyDeviceID", r.szKeyDeviceID) &&
           in.Text("szKeyDeviceKey", r.szKeyDeviceKey) &&
           in.Text("szManufacturer", r.szManufacturer) &&
           in.Text("szChipType", r.szChipType) &&
           in.Text("szDACType", r.szDACType) &&
           in.Text("szRevision", r.szRevision) &&
           in.Text("szDisplayMemoryLocalized", r.szDisplayMemoryLocalized) &&
           in.Text("szDisplayMemoryEnglish", r.szDisplayMemoryEnglish) &&
           in.Text("szDisplayModeLocalized", r.szDisplayModeLocalized) &&
           in.Text("szDisplayModeEnglish", r.szDisplayModeEnglish) &&
           in.U32("dwWidth", &r.dwWidth) &&
           in.U32("dwHeight", &r.dwHeight) &&
           in.U32("dwBpp", &r.dwBpp) &&
           in.U32("dwRefreshRate", &r.dwRefreshRate) &&
           in.Text("szMonitorName", r.szMonitorName) &&
           in.Text("szMonitorMaxRes", r.szMonitorMaxRes) &&
           in.Text("szDriverName", r.szDriverName) &&
           in.Text("szDriverVersion", r.szDriverVersion) &&
           in.Text("szDriverAttributes", r.szDriverAttributes) &&
           in.Text("szDriverLanguageEnglish", r.szDriverLanguageEnglish) &&
           in.Text("szDriverLanguageLocalized", r.szDriverLanguageLocalized) &&
           in.Text("szDriverDateEnglish", r.szDriverDateEnglish) &&
           in.Text("szDriverDateLocalized", r.szDriverDateLocalized) &&
           in.I32("lDriverSize", &r.lDriverSize) &&
           in.Text("szMiniVdd", r.szMiniVdd) &&
           in.Text("szMiniVddDateLocalized", r.szMiniVddDateLocalized) &&
           in.Text("szMiniVddDateEnglish", r.szMiniVddDateEnglish) &&
           in.I32("lMiniVddSize", &r.lMiniVddSize) &&
           in.Text("szVdd", r.szVdd) &&
           in.Flag("bCanRenderWindow", &r.bCanRenderWindow) &&
           in.Flag("bDriverBeta", &r.bDriverBeta) &&
           in.Flag("bDriverDebug", &r.bDriverDebug) &&
           in.Flag("bDriverSigned", &r.bDriverSigned) &&
           in.Flag("bDriverSignedValid", &r.bDriverSignedValid) &&
           in.Text("szDeviceIdentifier", r.szDeviceIdentifier) &&
           in.Text("szDriverSignDate", r.szDriverSignDate) &&
           in.U32("dwDDIVersion", &r.dwDDIVersion) &&
           in.Text("szDDIVersionEnglish", r.szDDIVersionEnglish) &&
           in.Text("szDDIVersionLocalized", r.szDDIVersionLocalized) &&
           in.U32("iAdapter", &r.iAdapter) &&
           in.Text("szVendorId", r.szVendorId) &&
           in.Text("szDeviceId", r.szDeviceId) &&
           in.Text("szSubSysId", r.szSubSysId) &&
           in.Text("szRevisionId", r.szRevisionId) &&
           in.U32("dwWHQLLevel", &r.dwWHQLLevel) &&
           in.Flag("bNoHardware", &r.bNoHardware) &&
           in.Flag("bDDAccelerationEnabled", &r.bDDAccelerationEnabled) &&
           in.Flag("b3DAccelerationExists", &r.b3DAccelerationExists) &&
           in.Flag("b3DAccelerationEnabled", &r.b3DAccelerationEnabled) &&
           in.Flag("bAGPEnabled", &r.bAGPEnabled) &&
           in.Flag("bAGPExists", &r.bAGPExists) &&
           in.Flag("bAGPExistenceValid", &r.bAGPExistenceValid) &&
           in.Text("szDXVAModes", r.szDXVAModes) &&
           in.Text("szDDStatusLocalized", r.szDDStatusLocalized) &&
           in.Text("szDDStatusEnglish", r.szDDStatusEnglish) &&
           in.Text("szD3DStatusLocalized", r.szD3DStatusLocalized) &&
           in.Text("szD3DStatusEnglish", r.szD3DStatusEnglish) &&
           in.Text("szAGPStatusLocalized", r.szAGPStatusLocalized) &&
           in.Text("szAGPStatusEnglish", r.szAGPStatusEnglish) &&
           in.Text("szNotesLocalized", r.szNotesLocalized) &&
           in.Text("szNotesEnglish", r.szNotesEnglish) &&
           in.Text("szRegHelpText", r.szRegHelpText) &&
           in.Text("szTestResultDDLocalized", r.szTestResultDDLocalized) &&
           in.Text("szTestResultDDEnglish", r.szTestResultDDEnglish) &&
           in.Text("szTestResultD3D7Localized", r.szTestResultD3D7Localized) &&
           in.Text("szTestResultD3D7English", r.szTestResultD3D7English) &&
           in.Text("szTestResultD3D8Localized", r.szTestResultD3D8Localized) &&
           in.Text("szTestResultD3D8English", r.szTestResultD3D8English) &&
           in.Text("szTestResultD3D9Localized", r.szTestResultD3D9Localized) &&
           in.Text("szTestResultD3D9English", r.szTestResultD3D9English);
}

// Nothing ties a property name to the field beside it except this list. Two unsigned fields
// swapped between their names would still compile and read without an error, but leave each value
// in the wrong place. That matters most here, where many neighbouring names differ in one word
// only.
template <class In>
bool VisitFields(DxSoundDevice& r, In& in) {
    // dwDevnode leads, so a container without it leaves the record wholly untouched. The twelve
    // hardware buffer counts follow a fixed pattern: mixing before 3D, within each the maximum
    // before the free count, and within those the order all, static, streaming. A new count is
    // easiest to check against that pattern. The default-device and effect flags are plain values:
    // a flag of 0 does not end the record, only a refused property does.
    return in.U32("dwDevnode", &r.dwDevnode) &&
           in.Text("szGuidDeviceID", r.szGuidDeviceID) &&
           in.Text("szHardwareID", r.szHardwareID) &&
           in.Text("szRegKey", r.szRegKey) &&
           in.Text("szManufacturerID", r.szManufacturerID) &&
           in.Text("szProductID", r.szProductID) &&
           in.Text("szDescription", r.szDescription) &&
           in.Text("szDriverName", r.szDriverName) &&
           in.Text("szDriverPath", r.szDriverPath) &&
           in.Text("szDriverVersion", r.szDriverVersion) &&
           in.Text("szDriverLanguageEnglish", r.szDriverLanguageEnglish) &&
           in.Text("szDriverLanguageLocalized", r.szDriverLanguageLocalized) &&
           in.Text("szDriverAttributes", r.szDriverAttributes) &&
           in.Text("szDriverDateEnglish", r.szDriverDateEnglish) &&
           in.Text("szDriverDateLocalized", r.szDriverDateLocalized) &&
           in.Text("szOtherDrivers", r.szOtherDrivers) &&
           in.Text("szProvider", r.szProvider) &&
           in.Text("szType", r.szType) &&
           in.I32("lNumBytes", &r.lNumBytes) &&
           in.Flag("bDriverBeta", &r.bDriverBeta) &&
           in.Flag("bDriverDebug", &r.bDriverDebug) &&
           in.Flag("bDriverSigned", &r.bDriverSigned) &&
           in.Flag("bDriverSignedValid", &r.bDriverSignedValid) &&
           in.I32("lAccelerationLevel", &r.lAccelerationLevel) &&
           in.Flag("bDefaultSoundPlayback", &r.bDefaultSoundPlayback) &&
           in.Flag("bDefaultVoicePlayback", &r.bDefaultVoicePlayback) &&
           in.Flag("bVoiceManager", &r.bVoiceManager) &&
           in.Flag("bEAX20Listener", &r.bEAX20Listener) &&
           in.Flag("bEAX20Source", &r.bEAX20Source) &&
           in.Flag("bI3DL2Listener", &r.bI3DL2Listener) &&
           in.Flag("bI3DL2Source", &r.bI3DL2Source) &&
           in.Flag("bZoomFX", &r.bZoomFX) &&
           in.U32("dwFlags", &r.dwFlags) &&
           in.U32("dwMinSecondarySampleRate", &r.dwMinSecondarySampleRate) &&
           in.U32("dwMaxSecondarySampleRate", &r.dwMaxSecondarySampleRate) &&
           in.U32("dwPrimaryBuffers", &r.dwPrimaryBuffers) &&
           in.U32("dwMaxHwMixingAllBuffers", &r.dwMaxHwMixingAllBuffers) &&
           in.U32("dwMaxHwMixingStaticBuffers", &r.dwMaxHwMixingStaticBuffers) &&
           in.U32("dwMaxHwMixingStreamingBuffers", &r.dwMaxHwMixingStreamingBuffers) &&
           in.U32("dwFreeHwMixingAllBuffers", &r.dwFreeHwMixingAllBuffers) &&
           in.U32("dwFreeHwMixingStaticBuffers", &r.dwFreeHwMixingStaticBuffers) &&
           in.U32("dwFreeHwMixingStreamingBuffers", &r.dwFreeHwMixingStreamingBuffers) &&
           in.U32("dwMaxHw3DAllBuffers", &r.dwMaxHw3DAllBuffers) &&
           in.U32("dwMaxHw3DStaticBuffers", &r.dwMaxHw3DStaticBuffers) &&
           in.U32("dwMaxHw3DStreamingBuffers", &r.dwMaxHw3DStreamingBuffers) &&
           in.U32("dwFreeHw3DAllBuffers", &r.dwFreeHw3DAllBuffers) &&
           in.U32("dwFreeHw3DStaticBuffers", &r.dwFreeHw3DStaticBuffers) &&
           in.U32("dwFreeHw3DStreamingBuffers", &r.dwFreeHw3DStreamingBuffers) &&
           in.U32("dwTotalHwMemBytes", &r.dwTotalHwMemBytes) &&
           in.U32("dwFreeHwMemBytes", &r.dwFreeHwMemBytes) &&
           in.U32("dwMaxContigFreeHwMemBytes", &r.dwMaxContigFreeHwMemBytes) &&
           in.U32("dwUnlockTransferRateHwBuffers", &r.dwUnlockTransferRateHwBuffers) &&
           in.U32("dwPlayCpuOverheadSwBuffers", &r.dwPlayCpuOverheadSwBuffers) &&
           in.Text("szNotesLocalized", r.szNotesLocalized) &&
           in.Text("szNotesEnglish", r.szNotesEnglish) &&
           in.Text("szRegHelpText", r.szRegHelpText) &&
           in.Text("szTestResultLocalized", r.szTestResultLocalized) &&
           in.Text("szTestResultEnglish", r.szTestResultEnglish);
}

// This resembles the list for DxSoundDevice but is not a shortened copy of it. The description
// comes first and the GUID second, and there are no signing flags, hardware identifier or registry
// key.
template <class In>
bool VisitFields(DxSoundCaptureDevice& r, In& in) {
    // Merging this with the playback list would change the order of the calls, and the order
    // decides which code is kept when several properties fail. If both szDescription and dwFormats
    // were refused by the container, the code for szDescription would be the one reported, since
    // dwFormats is not reached.
    return in.Text("szDescription", r.szDescription) &&
           in.Text("szGuidDeviceID", r.szGuidDeviceID) &&
           in.Text("szDriverName", r.szDriverName) &&
           in.Text("szDriverPath", r.szDriverPath) &&
           in.Text("szDriverVersion", r.szDriverVersion) &&
           in.Text("szDriverLanguageEnglish", r.szDriverLanguageEnglish) &&
           in.Text("szDriverLanguageLocalized", r.szDriverLanguageLocalized) &&
           in.Text("szDriverAttributes", r.szDriverAttributes) &&
           in.Text("szDriverDateEnglish", r.szDriverDateEnglish) &&
           in.Text("szDriverDateLocalized", r.szDriverDateLocalized) &&
           in.I32("lNumBytes", &r.lNumBytes) &&
           in.Flag("bDriverBeta", &r.bDriverBeta) &&
           in.Flag("bDriverDebug", &r.bDriverDebug) &&
           in.Flag("bDefaultSoundRecording", &r.bDefaultSoundRecording) &&
           in.Flag("bDefaultVoiceRecording", &r.bDefaultVoiceRecording) &&
           in.U32("dwFlags", &r.dwFlags) &&
           in.U32("dwFormats", &r.dwFormats);
}

template <class In>
bool VisitFields(DxMusicPort& r, In& in) {
    // The description closes the record, after the GUID, six flags and two channel limits. A port
    // whose description is refused therefore gives false although everything needed to tell it
    // apart by GUID is already stored.
    return in.Text("szGuid", r.szGuid) &&
           in.Flag("bSoftware", &r.bSoftware) &&
           in.Flag("bKernelMode", &r.bKernelMode) &&
           in.Flag("bUsesDLS", &r.bUsesDLS) &&
           in.Flag("bExternal", &r.bExternal) &&
           in.U32("dwMaxAudioChannels", &r.dwMaxAudioChannels) &&
           in.U32("dwMaxChannelGroups", &r.dwMaxChannelGroups) &&
           in.Flag("bDefaultPort", &r.bDefaultPort) &&
           in.Flag("bOutputPort", &r.bOutputPort) &&
           in.Text("szDescription", r.szDescription);
}

template <class In>
bool VisitFields(DxMusicInfo& r, In& in) {
    // A bDMusicInstalled of false is a value and not a refusal: DxFieldReader stores 0 and returns
    // true, so the other nine properties are still asked for and still have to be present. A
    // caller must test the field itself to learn the installation state; the result of the call
    // doesn't tell it.
    return in.Flag("bDMusicInstalled", &r.bDMusicInstalled) &&
           in.Text("szGMFilePath", r.szGMFilePath) &&
           in.Text("szGMFileVersion", r.szGMFileVersion) &&
           in.Flag("bAccelerationEnabled", &r.bAccelerationEnabled) &&
           in.Flag("bAccelerationExists", &r.bAccelerationExists) &&
           in.Text("szNotesLocalized", r.szNotesLocalized) &&
           in.Text("szNotesEnglish", r.szNotesEnglish) &&
           in.Text("szRegHelpText", r.szRegHelpText) &&
           in.Text("szTestResultLocalized", r.szTestResultLocalized) &&
           in.Text("szTestResultEnglish", r.szTestResultEnglish);
}

template <class In>
bool VisitFields(DxInputDevice& r, In& in) {
    // The four properties beginning with szFF or lFF are as mandatory as the rest. A device whose
    // container lacks szFFDriverName makes the call return false, with its name, attached flag and
    // four identification numbers already stored. Unlike the display and sound drivers, the driver
    // date exists in English only.
    return in.Text("szInstanceName", r.szInstanceName) &&
           in.Flag("bAttached", &r.bAttached) &&
           in.U32("dwVendorID", &r.dwVendorID) &&
           in.U32("dwProductID", &r.dwProductID) &&
           in.U32("dwJoystickID", &r.dwJoystickID) &&
           in.U32("dwDevType", &r.dwDevType) &&
           in.Text("szFFDriverName", r.szFFDriverName) &&
           in.Text("szFFDriverDateEnglish", r.szFFDriverDateEnglish) &&
           in.Text("szFFDriverVersion", r.szFFDriverVersion) &&
           in.I32("lFFDriverSize", &r.lFFDriverSize);
}

template <class In>
bool VisitFields(DxInputRelatedDevice& r, In& in) {
    // Vendor and product are numbers here, as in DxInputDevice, so the two records can be matched
    // by comparing these fields directly. szFlags1 and szFlags2 are texts, in contrast to the
    // numeric dwFlags of the sound and network records, and reading them through U32 would fail
    // the type check of DxFieldReader.
    return in.U32("dwVendorID", &r.dwVendorID) &&
           in.U32("dwProductID", &r.dwProductID) &&
           in.Text("szDescription", r.szDescription) &&
           in.Text("szLocation", r.szLocation) &&
           in.Text("szMatchingDeviceId", r.szMatchingDeviceId) &&
           in.Text("szUpperFilters", r.szUpperFilters) &&
           in.Text("szService", r.szService) &&
           in.Text("szLowerFilters", r.szLowerFilters) &&
           in.Text("szOEMData", r.szOEMData) &&
           in.Text("szFlags1", r.szFlags1) &&
           in.Text("szFlags2", r.szFlags2);
}

template <class In>
bool VisitFields(DxInputInfo& r, In& in) {
    // The notes carry the word Input in their property names, where the display, sound and music
    // records use plain szNotesLocalized and szNotesEnglish. The names are passed to the visitor
    // exactly as spelled, so they can't be made uniform without asking the container for different
    // properties.
    return in.Flag("bPollFlags", &r.bPollFlags) &&
           in.Text("szInputNotesLocalized", r.szInputNotesLocalized) &&
           in.Text("szInputNotesEnglish", r.szInputNotesEnglish) &&
           in.Text("szRegHelpText", r.szRegHelpText);
}

template <class In>
bool VisitFields(DxNetServiceProvider& r, In& in) {
    // The state flags are only stored and have no influence on the reading: with bFileMissing or
    // bProblem set, the list still goes on to dwDXVer and can return true. True means that the
    // record is complete, not that the service provider is in order.
    return in.Text("szNameLocalized", r.szNameLocalized) &&
           in.Text("szNameEnglish", r.szNameEnglish) &&
           in.Text("szGuid", r.szGuid) &&
           in.Text("szFile", r.szFile) &&
           in.Text("szPath", r.szPath) &&
           in.Text("szVersionLocalized", r.szVersionLocalized) &&
           in.Text("szVersionEnglish", r.szVersionEnglish) &&
           in.Flag("bRegistryOK", &r.bRegistryOK) &&
           in.Flag("bProblem", &r.bProblem) &&
           in.Flag("bFileMissing", &r.bFileMissing) &&
           in.Flag("bInstalled", &r.bInstalled) &&
           in.U32("dwDXVer", &r.dwDXVer);
}

template <class In>
bool VisitFields(DxNetApp& r, In& in) {
    // The program and its launcher each have a file, a path and a version in two languages, which
    // makes eight texts in a row whose names differ mainly in the Exe or Launcher prefix. There is
    // no bInstalled as in DxNetServiceProvider, so code written for both records can't rely on
    // that flag.
    return in.Text("szName", r.szName) &&
           in.Text("szGuid", r.szGuid) &&
           in.Text("szExeFile", r.szExeFile) &&
           in.Text("szExePath", r.szExePath) &&
           in.Text("szExeVersionLocalized", r.szExeVersionLocalized) &&
           in.Text("szExeVersionEnglish", r.szExeVersionEnglish) &&
           in.Text("szLauncherFile", r.szLauncherFile) &&
           in.Text("szLauncherPath", r.szLauncherPath) &&
           in.Text("szLauncherVersionLocalized", r.szLauncherVersionLocalized) &&
           in.Text("szLauncherVersionEnglish", r.szLauncherVersionEnglish) &&
           in.Flag("bRegistryOK", &r.bRegistryOK) &&
           in.Flag("bProblem", &r.bProblem) &&
           in.Flag("bFileMissing", &r.bFileMissing) &&
           in.U32("dwDXVer", &r.dwDXVer);
}

template <class In>
bool VisitFields(DxNetVoiceCodec& r, In& in) {
    // The kind of call has to match the type the container delivers, not merely the size of the
    // number. A bit rate of 8000 delivered as a signed 32-bit value would be refused by
    // DxFieldReader, although it fits into dwMaxBitsPerSecond.
    return in.Text("szName", r.szName) &&
           in.Text("szGuid", r.szGuid) &&
           in.Text("szDescription", r.szDescription) &&
           in.U32("dwFlags", &r.dwFlags) &&
           in.U32("dwMaxBitsPerSecond", &r.dwMaxBitsPerSecond);
}

template <class In>
bool VisitFields(DxNetAdapter& r, In& in) {
    // The English name precedes the localized one here, the reverse of DxNetServiceProvider. Each
    // name is written into its own field by its property name, so the order affects only what is
    // already filled when a refusal occurs.
    return in.Text("szAdapterName", r.szAdapterName) &&
           in.Text("szSPNameEnglish", r.szSPNameEnglish) &&
           in.Text("szSPNameLocalized", r.szSPNameLocalized) &&
           in.Text("szGuid", r.szGuid) &&
           in.U32("dwFlags", &r.dwFlags);
}

template <class In>
bool VisitFields(DxNetworkInfo& r, In& in) {
    // All eleven properties are texts. The voice wizard results are grouped by language, three
    // localized and then three English, and not in alternating pairs like the notes and test
    // results above them. A refusal of szVoiceWizardFullDuplexTestEnglish thus leaves the
    // localized results complete and all three English ones unread.
    return in.Text("szNetworkNotesLocalized", r.szNetworkNotesLocalized) &&
           in.Text("szNetworkNotesEnglish", r.szNetworkNotesEnglish) &&
           in.Text("szRegHelpText", r.szRegHelpText) &&
           in.Text("szTestResultLocalized", r.szTestResultLocalized) &&
           in.Text("szTestResultEnglish", r.szTestResultEnglish) &&
           in.Text("szVoiceWizardFullDuplexTestLocalized", r.szVoiceWizardFullDuplexTestLocalized) &&
           in.Text("szVoiceWizardHalfDuplexTestLocalized", r.szVoiceWizardHalfDuplexTestLocalized) &&
           in.Text("szVoiceWizardMicTestLocalized", r.szVoiceWizardMicTestLocalized) &&
           in.Text("szVoiceWizardFullDuplexTestEnglish", r.szVoiceWizardFullDuplexTestEnglish) &&
           in.Text("szVoiceWizardHalfDuplexTestEnglish", r.szVoiceWizardHalfDuplexTestEnglish) &&
           in.Text("szVoiceWizardMicTestEnglish", r.szVoiceWizardMicTestEnglish);
}

template <class In>
bool VisitFields(DxShowFilter& r, In& in) {
    // ClsidFilter and ClsidCat lack the sz prefix but are char arrays like the other texts, so
    // they go through Text and are held in written form, not as binary identifiers. The pin counts
    // and the merit come last and are reached only when all seven texts were accepted.
    return in.Text("szName", r.szName) &&
           in.Text("szVersion", r.szVersion) &&
           in.Text("ClsidFilter", r.ClsidFilter) &&
           in.Text("szFileName", r.szFileName) &&
           in.Text("szFileVersion", r.szFileVersion) &&
           in.Text("szCatName", r.szCatName) &&
           in.Text("ClsidCat", r.ClsidCat) &&
           in.U32("dwInputs", &r.dwInputs) &&
           in.U32("dwOutputs", &r.dwOutputs) &&
           in.U32("dwMerit", &r.dwMerit);
}
// clang-format on
