/*
 * Walks a tree of DirectX diagnostic containers and copies their properties into owned records.
 * Open obtains the provider and its root container, and the group readers return a failure code
 * until both are there. A group reader finds its container from the root, fills the group's own
 * fields if it has any, then goes through the children by index where the group is a list, adding
 * one record per child and stopping at the first failure. ReadList holds that loop for the flat
 * lists, while related input devices are read recursively. ReadAll runs the group readers in turn
 * and keeps the results in the reader's members.
 */
#include "runtime/syscheck/DxDiagReader.h"

#include <cstdio>

#include "runtime/syscheck/DxDiagFields.h"

using plat::DxDiagContainer;
using plat::kDxFail;
using plat::kDxInvalidArg;
using plat::kDxOk;

namespace {

using Container = std::shared_ptr<DxDiagContainer>;

// Reads the properties of a record; the reader's code, 0 when all were read.
template <class T>
int32_t Fields(const DxDiagContainer& c, T& record) {
    DxFieldReader in(c);
    // The return value can be dropped here because the field reader itself keeps the result code.
    ReadFields(record, in);
    return in.Result();
}

}  // namespace

// Can be called again: the old root is released before the old provider, and records already
// gathered stay. When Initialize fails, m_provider remains set while m_root is empty, so the group
// readers pass their first check and return kDxFail at the second, and IsOpen gives false.
int32_t CDxDiagReader::Open(bool allowWhqlChecks) {
    m_root.reset();
    m_provider.reset();
    const int32_t created = plat::DxDiagProvider::Create(&m_provider);
    if (created != kDxOk) return created;
    const int32_t initialised = m_provider->Initialize(16, 111, allowWhqlChecks);
    if (initialised != kDxOk) return initialised;
    return m_provider->GetRootContainer(&m_root);
}

// Appends to out without clearing it, so reading twice into the same list gives two records per
// child. readOne gets the child container and the new record; any code but kDxOk from it ends the
// list and is returned. A group without children succeeds and adds nothing.
template <class T, class ReadOne>
int32_t CDxDiagReader::ReadList(const std::string& group, DxList<T>* out, ReadOne readOne) {
    if (!m_provider) return kDxInvalidArg;
    Container container;
    if (!m_root) return kDxFail;
    const int32_t found = m_root->Child(group, &container);
    if (found != kDxOk) return found;
    for (uint32_t i = 0; i < container->ChildCount(); ++i) {
        // The record joins the list before its child is looked up, so after a failure the last
        // entry may be empty or half filled. If the third of five children can't be read, the list
        // has grown by three.
        out->push_back(std::make_unique<T>());
        std::string name;
        Container child;
        // A child is reached in two steps, index to name and name to container. A failure in
        // either is reported as kDxFail, not with its own code.
        if (container->ChildName(i, &name) != kDxOk || container->Child(name, &child) != kDxOk) return kDxFail;
        const int32_t result = readOne(*child, *out->back());
        if (result != kDxOk) return result;
    }
    return kDxOk;
}

// Calls ReadFields directly instead of going through Fields, which has no way to pass withPath on.
int32_t CDxDiagReader::ReadFileInfo(const DxDiagContainer& file, DxFileInfo* out, bool withPath) {
    DxFieldReader in(file);
    ReadFields(*out, in, withPath);
    return in.Result();
}

int32_t CDxDiagReader::ReadDriverFiles(const DxDiagContainer& device, DxList<DxFileInfo>* out) {
    Container drivers;
    // When this lookup fails, its code travels back through ReadList and ends the whole list of
    // devices. A Drivers container with no entries is fine and leaves the device's list empty.
    const int32_t found = device.Child("Drivers", &drivers);
    if (found != kDxOk) return found;
    for (uint32_t i = 0; i < drivers->ChildCount(); ++i) {
        out->push_back(std::make_unique<DxFileInfo>());
        std::string name;
        Container file;
        if (drivers->ChildName(i, &name) != kDxOk || drivers->Child(name, &file) != kDxOk) return kDxFail;
        const int32_t result = ReadFileInfo(*file, out->back().get(), true);
        if (result != kDxOk) return result;
    }
    return kDxOk;
}

int32_t CDxDiagReader::ReadDeinterlaceCaps(const DxDiagContainer& display, DxList<DxDeinterlaceCaps>* out) {
    Container caps;
    // The container has to exist even for a display with no such capabilities, or the display list
    // ends at that device.
    const int32_t found = display.Child("DXVADeinterlaceCaps", &caps);
    if (found != kDxOk) return found;
    for (uint32_t i = 0; i < caps->ChildCount(); ++i) {
        out->push_back(std::make_unique<DxDeinterlaceCaps>());
        std::string name;
        Container one;
        if (caps->ChildName(i, &name) != kDxOk || caps->Child(name, &one) != kDxOk) return kDxFail;
        const int32_t result = Fields(*one, *out->back());
        if (result != kDxOk) return result;
    }
    return kDxOk;
}

// Reads one node and then, depth first, everything below it, so the recursion goes as deep as the
// device tree. The caller creates the record; this method fills it and appends to its two lists.
int32_t CDxDiagReader::ReadInputRelatedDevice(const DxDiagContainer& node, DxInputRelatedDevice* out) {
    int32_t result = Fields(node, *out);
    if (result != kDxOk) return result;
    for (uint32_t i = 0; i < node.ChildCount(); ++i) {
        std::string name;
        Container child;
        if (node.ChildName(i, &name) != kDxOk || node.Child(name, &child) != kDxOk) return kDxFail;
        // The child's name decides what it is: Drivers holds the files of this node, any other
        // name is a device beneath it. A node without a Drivers child is no error here, unlike in
        // ReadDriverFiles.
        if (name == "Drivers") {
            for (uint32_t j = 0; j < child->ChildCount(); ++j) {
                out->drivers.push_back(std::make_unique<DxFileInfo>());
                std::string fileName;
                Container file;
                if (child->ChildName(j, &fileName) != kDxOk || child->Child(fileName, &file) != kDxOk) return kDxFail;
                result = ReadFileInfo(*file, out->drivers.back().get(), true);
                if (result != kDxOk) return result;
            }
        } else {
            out->children.push_back(std::make_unique<DxInputRelatedDevice>());
            result = ReadInputRelatedDevice(*child, out->children.back().get());
            if (result != kDxOk) return result;
        }
    }
    return kDxOk;
}

int32_t CDxDiagReader::ReadSystemInfo(std::unique_ptr<DxSystemInfo>* out) {
    if (!m_provider) return kDxInvalidArg;
    Container group;
    // A failed lookup gives kDxFail here, whatever code Child returned. The record in *out is
    // replaced only after the group is found, so until then an earlier one survives.
    if (!m_root || m_root->Child("DxDiag_SystemInfo", &group) != kDxOk) return kDxFail;
    *out = std::make_unique<DxSystemInfo>();
    DxFieldReader in(*group);
    if (!ReadFields(**out, in)) return in.Result();
    for (int i = 0; i < 16; ++i) {
        static const char* const kBits[4] = {"0_31", "32_63", "64_95", "96_127"};
        for (int j = 0; j < 4; ++j) {
            char name[80];
            // i + 9 is printed as two hex digits and completes the leaf number: i = 0 gives 09, i
            // = 7 gives 10 and i = 15 gives 18. For i = 7 and j = 2 the name is
            // ExtendedCPUFunctionBitmasks_0x80000010_bits64_95. The longest name has 49
            // characters, so it fits the buffer with its terminator.
            std::snprintf(name, sizeof name, "ExtendedCPUFunctionBitmasks_0x800000%.2x_bits%s", i + 9, kBits[j]);
            if (!in.U32(name, &(*out)->ExtendedCPUFunctionBitmasks[i][j])) return in.Result();
        }
    }
    return kDxOk;
}

int32_t CDxDiagReader::ReadSystemDevices(DxList<DxSystemDevice>* out) {
    return ReadList("DxDiag_SystemDevices", out, [this](const DxDiagContainer& c, DxSystemDevice& r) {
        const int32_t result = Fields(c, r);
        // The driver files are read only after the device's own fields succeeded, so the first
        // failure is the one returned.
        return result != kDxOk ? result : ReadDriverFiles(c, &r.drivers);
    });
}

int32_t CDxDiagReader::ReadLogicalDisks(DxList<DxLogicalDisk>* out) {
    return ReadList("DxDiag_LogicalDisks", out, [this](const DxDiagContainer& c, DxLogicalDisk& r) {
        const int32_t result = Fields(c, r);
        return result != kDxOk ? result : ReadDriverFiles(c, &r.drivers);
    });
}

int32_t CDxDiagReader::ReadDirectXFiles(std::unique_ptr<DxDirectXFiles>* out) {
    if (!m_provider) return kDxInvalidArg;
    Container group;
    if (!m_root) return kDxFail;
    const int32_t found = m_root->Child("DxDiag_DirectXFiles", &group);
    if (found != kDxOk) return found;
    *out = std::make_unique<DxDirectXFiles>();
    int32_t result = Fields(*group, **out);
    if (result != kDxOk) return result;
    for (uint32_t i = 0; i < group->ChildCount(); ++i) {
        (*out)->files.push_back(std::make_unique<DxFileInfo>());
        std::string name;
        Container file;
        if (group->ChildName(i, &name) != kDxOk || group->Child(name, &file) != kDxOk) return kDxFail;
        // These files are direct children of the group, with no Drivers container between, and are
        // read with withPath off.
        result = ReadFileInfo(*file, (*out)->files.back().get(), false);
        if (result != kDxOk) return result;
    }
    return kDxOk;
}

int32_t CDxDiagReader::ReadDisplayDevices(DxList<DxDisplayInfo>* out) {
    return ReadList("DxDiag_DisplayDevices", out, [this](const DxDiagContainer& c, DxDisplayInfo& r) {
        const int32_t result = Fields(c, r);
        return result != kDxOk ? result : ReadDeinterlaceCaps(c, &r.deinterlaceCaps);
    });
}

int32_t CDxDiagReader::ReadSoundDevices(DxList<DxSoundDevice>* playback, DxList<DxSoundCaptureDevice>* capture) {
    // Generic, because the two lists hold different record types and Fields is instantiated for
    // each. A failure in the playback list leaves capture untouched.
    const auto plain = [](const DxDiagContainer& c, auto& r) { return Fields(c, r); };
    const int32_t result = ReadList("DxDiag_DirectSound.DxDiag_SoundDevices", playback, plain);
    if (result != kDxOk) return result;
    return ReadList("DxDiag_DirectSound.DxDiag_SoundCaptureDevices", capture, plain);
}

int32_t CDxDiagReader::ReadMusicInfo(std::unique_ptr<DxMusicInfo>* out) {
    if (!m_provider) return kDxInvalidArg;
    Container group;
    if (!m_root) return kDxFail;
    const int32_t found = m_root->Child("DxDiag_DirectMusic", &group);
    if (found != kDxOk) return found;
    *out = std::make_unique<DxMusicInfo>();
    const int32_t result = Fields(*group, **out);
    if (result != kDxOk) return result;
    // The ports need a lookup of their own from the root. If it fails, *out still holds the
    // group's fields, with ports empty.
    return ReadList("DxDiag_DirectMusic.DxDiag_DirectMusicPorts", &(*out)->ports,
                    [](const DxDiagContainer& c, DxMusicPort& r) { return Fields(c, r); });
}

int32_t CDxDiagReader::ReadInputInfo(std::unique_ptr<DxInputInfo>* out) {
    if (!m_provider) return kDxInvalidArg;
    Container group;
    if (!m_root) return kDxFail;
    const int32_t found = m_root->Child("DxDiag_DirectInput", &group);
    if (found != kDxOk) return found;
    *out = std::make_unique<DxInputInfo>();
    DxInputInfo& info = **out;
    int32_t result = Fields(*group, info);
    if (result != kDxOk) return result;
    result = ReadList("DxDiag_DirectInput.DxDiag_DirectInputDevices", &info.devices,
                      [](const DxDiagContainer& c, DxInputDevice& r) { return Fields(c, r); });
    if (result != kDxOk) return result;
    // Each of these containers is the top node of a device tree, not a list. It becomes one record
    // with its children below it, so after a full read the three lists have one entry each.
    const std::pair<const char*, DxList<DxInputRelatedDevice>*> trees[] = {
        {"DxDiag_DirectInput.DxDiag_DirectInputGameports", &info.gameports},
        {"DxDiag_DirectInput.DxDiag_DirectInputUSBRoot", &info.usbRoot},
        {"DxDiag_DirectInput.DxDiag_DirectInputPS2Devices", &info.ps2Devices},
    };
    for (const auto& tree : trees) {
        Container root;
        result = m_root->Child(tree.first, &root);
        if (result != kDxOk) return result;
        tree.second->push_back(std::make_unique<DxInputRelatedDevice>());
        result = ReadInputRelatedDevice(*root, tree.second->back().get());
        if (result != kDxOk) return result;
    }
    return kDxOk;
}

int32_t CDxDiagReader::ReadNetworkInfo(std::unique_ptr<DxNetworkInfo>* out) {
    if (!m_provider) return kDxInvalidArg;
    Container group;
    if (!m_root) return kDxFail;
    const int32_t found = m_root->Child("DxDiag_DirectPlay", &group);
    if (found != kDxOk) return found;
    *out = std::make_unique<DxNetworkInfo>();
    DxNetworkInfo& info = **out;
    int32_t result = Fields(*group, info);
    if (result != kDxOk) return result;
    const auto plain = [](const DxDiagContainer& c, auto& r) { return Fields(c, r); };
    // The first failure ends the read. If the applications fail, serviceProviders is complete
    // while voiceCodecs and adapters are still empty.
    if ((result = ReadList("DxDiag_DirectPlay.DxDiag_DirectPlaySPs", &info.serviceProviders, plain)) != kDxOk)
        return result;
    if ((result = ReadList("DxDiag_DirectPlay.DxDiag_DirectPlayApps", &info.applications, plain)) != kDxOk)
        return result;
    if ((result = ReadList("DxDiag_DirectPlay.DxDiag_DirectPlayVoiceCodecs", &info.voiceCodecs, plain)) != kDxOk)
        return result;
    return ReadList("DxDiag_DirectPlay.DxDiag_DirectPlayAdapters", &info.adapters, plain);
}

// Replaces *out before the group is looked up, so a missing group leaves an empty record there,
// not the previous one.
int32_t CDxDiagReader::ReadShowFilters(std::unique_ptr<DxShowFilters>* out) {
    if (!m_provider) return kDxInvalidArg;
    *out = std::make_unique<DxShowFilters>();
    return ReadList("DxDiag_DirectShowFilters", &(*out)->filters,
                    [](const DxDiagContainer& c, DxShowFilter& r) { return Fields(c, r); });
}

// One failing group doesn't stop the others, and the result only tells whether there was a
// provider. This matters for the tree of BuildSystemDxDiagTree: it has no DxDiag_SystemDevices,
// and stopping there would leave the display devices unread. The lists are appended to, so a
// second call adds to what the first one gathered.
int32_t CDxDiagReader::ReadAll() {
    if (!m_provider) return kDxInvalidArg;
    ReadSystemInfo(&m_systemInfo);
    ReadSystemDevices(&m_systemDevices);
    ReadDirectXFiles(&m_directXFiles);
    ReadDisplayDevices(&m_displayDevices);
    ReadSoundDevices(&m_soundDevices, &m_soundCaptureDevices);
    ReadMusicInfo(&m_music);
    ReadInputInfo(&m_input);
    ReadNetworkInfo(&m_network);
    ReadShowFilters(&m_showFilters);
    ReadLogicalDisks(&m_logicalDisks);
    return kDxOk;
}
