#pragma once

// Reads the DirectX diagnostic information into its records, one group at a
// time or all at once. Every reader returns a result code (0 or a failure);
// the records filled before a failure stay.

#include <cstdint>
#include <memory>

#include "platform/dxdiag/DxDiagProvider.h"
#include "runtime/syscheck/DxDiagRecords.h"

class CDxDiagReader {
public:
    CDxDiagReader() = default;
    ~CDxDiagReader() = default;
    CDxDiagReader(const CDxDiagReader&) = delete;
    CDxDiagReader& operator=(const CDxDiagReader&) = delete;

    int32_t Open(bool allowWhqlChecks);
    bool IsOpen() const { return m_provider && m_root; }
    int32_t ReadAll();

    int32_t ReadSystemInfo(std::unique_ptr<DxSystemInfo>* out);
    int32_t ReadSystemDevices(DxList<DxSystemDevice>* out);
    int32_t ReadDirectXFiles(std::unique_ptr<DxDirectXFiles>* out);
    int32_t ReadDisplayDevices(DxList<DxDisplayInfo>* out);
    int32_t ReadSoundDevices(DxList<DxSoundDevice>* playback, DxList<DxSoundCaptureDevice>* capture);
    int32_t ReadMusicInfo(std::unique_ptr<DxMusicInfo>* out);
    int32_t ReadInputInfo(std::unique_ptr<DxInputInfo>* out);
    int32_t ReadNetworkInfo(std::unique_ptr<DxNetworkInfo>* out);
    int32_t ReadShowFilters(std::unique_ptr<DxShowFilters>* out);
    int32_t ReadLogicalDisks(DxList<DxLogicalDisk>* out);

    int32_t ReadDriverFiles(const plat::DxDiagContainer& device, DxList<DxFileInfo>* out);
    int32_t ReadFileInfo(const plat::DxDiagContainer& file, DxFileInfo* out, bool withPath);
    int32_t ReadDeinterlaceCaps(const plat::DxDiagContainer& display, DxList<DxDeinterlaceCaps>* out);
    int32_t ReadInputRelatedDevice(const plat::DxDiagContainer& node, DxInputRelatedDevice* out);

    // What ReadAll gathered.
    const DxSystemInfo* SystemInfo() const { return m_systemInfo.get(); }
    const DxList<DxDisplayInfo>& DisplayDevices() const { return m_displayDevices; }
    const DxList<DxSoundDevice>& SoundDevices() const { return m_soundDevices; }
    const DxList<DxSoundCaptureDevice>& SoundCaptureDevices() const { return m_soundCaptureDevices; }

private:
    template <class T, class ReadOne>
    int32_t ReadList(const std::string& group, DxList<T>* out, ReadOne readOne);

    std::unique_ptr<plat::DxDiagProvider> m_provider;
    std::shared_ptr<plat::DxDiagContainer> m_root;
    std::unique_ptr<DxSystemInfo> m_systemInfo;
    DxList<DxSystemDevice> m_systemDevices;
    std::unique_ptr<DxDirectXFiles> m_directXFiles;
    DxList<DxDisplayInfo> m_displayDevices;
    DxList<DxSoundDevice> m_soundDevices;
    DxList<DxSoundCaptureDevice> m_soundCaptureDevices;
    std::unique_ptr<DxMusicInfo> m_music;
    std::unique_ptr<DxInputInfo> m_input;
    std::unique_ptr<DxNetworkInfo> m_network;
    std::unique_ptr<DxShowFilters> m_showFilters;
    DxList<DxLogicalDisk> m_logicalDisks;
};

// Frees a list of records with their nested lists.
template <class T>
void FreeDxList(DxList<T>* list) {
    list->clear();
}

// The records of this system (display devices from PCI class 03): the
// builder the library registers for the provider.
std::shared_ptr<plat::DxDiagContainer> BuildSystemDxDiagTree(bool allowWhqlChecks);
