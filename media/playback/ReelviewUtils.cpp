/*
 * Finds pins and renderers in a filter graph, lists the running graphs, reads integer settings and
 * carries graph events to a window's own thread. FindVideoRenderer relies on GetConnectedInPin, so
 * a filter counts as the renderer only once an input is connected and carries video. The
 * running-graph table is the one process-wide state here, and the three functions that use it take
 * its mutex. An entry stays listed until RemoveGraphFromRot gets the cookie that AddGraphToRot
 * handed out.
 */
#include "media/playback/ReelviewUtils.h"

#include <cstdio>
#include <map>
#include <mutex>

#include <QVariant>

#include "platform/guid/Guid.h"
#include "platform/ini/PrivateProfile.h"
#include "platform/sys/SysInfo.h"

namespace {

// Numbering starts at 1, so a cookie still at 0, such as the player's initial m_dwRotCookie, does
// not match the first entries.
struct RunningGraphs {
    std::mutex mutex;
    uint32_t nextCookie = 1;
    std::map<uint32_t, std::string> names;
};

RunningGraphs& Rot() {
    static RunningGraphs rot;
    return rot;
}

}  // namespace

HRESULT AddGraphToRot(CReelGraph* graph, uint32_t* cookie) {
    if (!graph || !cookie) {
        return E_POINTER;
    }
    char name[64];
    // The cast keeps only the low 32 bits of the address, so on a 64-bit build the name is a label
    // and not a usable pointer.
    std::snprintf(name, sizeof name, "!FilterGraph %08x pid %08x",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(graph)),
                  static_cast<unsigned>(plat::ProcessId()));
    RunningGraphs& rot = Rot();
    std::lock_guard<std::mutex> lock(rot.mutex);
    *cookie = rot.nextCookie++;
    // Only text is stored: an entry neither keeps the graph alive nor notices its end.
    rot.names[*cookie] = name;
    return S_OK;
}

void RemoveGraphFromRot(uint32_t cookie) {
    RunningGraphs& rot = Rot();
    std::lock_guard<std::mutex> lock(rot.mutex);
    // Erasing a cookie that is not listed does nothing, so removing twice is harmless.
    rot.names.erase(cookie);
}

std::vector<std::string> RunningGraphNames() {
    RunningGraphs& rot = Rot();
    std::lock_guard<std::mutex> lock(rot.mutex);
    std::vector<std::string> out;
    for (const auto& entry : rot.names) {
        out.push_back(entry.second);
    }
    return out;
}

CReelPin* GetFirstPin(CReelFilter* filter) {
    if (!filter || filter->GetPinCount() <= 0) {
        return nullptr;
    }
    return filter->GetPin(0);
}

HRESULT GetConnectedInPin(CReelFilter* filter, CReelPin** pin) {
    if (!filter || !pin) {
        return E_POINTER;
    }
    *pin = nullptr;
    for (int i = 0; i < filter->GetPinCount(); ++i) {
        CReelPin* candidate = filter->GetPin(i);
        if (candidate && candidate->Direction() == PinDirection::kInput && candidate->ConnectedTo()) {
            *pin = candidate;
            return S_OK;
        }
    }
    return E_FAIL;
}

HRESULT FindVideoRenderer(CReelGraph* graph, std::shared_ptr<CReelFilter>* renderer) {
    if (!graph || !renderer) {
        return E_POINTER;
    }
    renderer->reset();
    for (const std::shared_ptr<CReelFilter>& filter : graph->Filters()) {
        int inputs = 0;
        int outputs = 0;
        for (int i = 0; i < filter->GetPinCount(); ++i) {
            if (CReelPin* pin = filter->GetPin(i)) {
                ++(pin->Direction() == PinDirection::kInput ? inputs : outputs);
            }
        }
        // A renderer is a pure sink: a converter has an output pin and is passed over, even when
        // it carries video.
        if (inputs == 0 || outputs != 0) {
            continue;
        }
        CReelPin* input = nullptr;
        if (Failed(GetConnectedInPin(filter.get(), &input))) {
            continue;
        }
        ReelMediaType mt;
        if (Succeeded(input->ConnectionMediaType(&mt)) && GuidEquals(mt.majortype, MEDIATYPE_Video)) {
            *renderer = filter;
            return S_OK;
        }
    }
    return E_FAIL;
}

void FreeMediaType(ReelMediaType& mt) {
    mt.hasFormat = false;
    mt.formattype = GUID_NULL;
    mt.vih = VideoInfoHeader{};
}

int ReadIniInt(const std::string& file, const char* section, const char* key, int def) {
    const std::string path =
        file.find('/') == std::string::npos ? plat::ExeDirSlash() + file : file;
    return plat::GetPrivateProfileInt(section, key, def, path);
}

std::string NewGuidText(bool braced) {
    return braced ? plat::NewGuidBraced() : plat::NewGuidHexUpper();
}

CReelNotifyWindow::CReelNotifyWindow(const std::string& className, Proc proc)
    : m_className(className), m_proc(proc) {
    setObjectName(QString::fromStdString(className));
}

void CReelNotifyWindow::PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // The queued call has this object as its context, so Qt drops messages still waiting when the
    // window is destroyed, and the procedure never runs inside PostMessage itself.
    QMetaObject::invokeMethod(
        this, [this, message, wParam, lParam] { m_proc(this, message, wParam, lParam); },
        Qt::QueuedConnection);
}

void CReelNotifyWindow::SetProp(const char* name, void* value) {
    // The property holds the bare pointer and takes no ownership. A stored null reads back the
    // same as a name that was never set.
    setProperty(name, QVariant::fromValue(value));
}

void* CReelNotifyWindow::GetProp(const char* name) const {
    const QVariant value = property(name);
    return value.isValid() ? value.value<void*>() : nullptr;
}
