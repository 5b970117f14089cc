#pragma once

// Small graph and window helpers of the player and its filters.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

#include "media/playback/ReelGraph.h"

// The running-graph table: a process-wide list of the graphs that run, each
// under the display name "!FilterGraph %08x pid %08x" (the graph's address and
// the process id). E_POINTER for a missing argument.
HRESULT AddGraphToRot(CReelGraph* graph, uint32_t* cookie);
void RemoveGraphFromRot(uint32_t cookie);
std::vector<std::string> RunningGraphNames();

// The first pin the filter lists; null when it has none.
CReelPin* GetFirstPin(CReelFilter* filter);
// The first input pin of the filter with a connected peer; E_FAIL when none.
HRESULT GetConnectedInPin(CReelFilter* filter, CReelPin** pin);
// The first filter of the graph with input pins and no output pin whose
// connected input carries video. E_FAIL when none.
HRESULT FindVideoRenderer(CReelGraph* graph, std::shared_ptr<CReelFilter>* renderer);
// Drops the format block of a media type.
void FreeMediaType(ReelMediaType& mt);

// An integer of a private-profile file; a file name without '/' is taken in
// the folder of the running executable.
int ReadIniInt(const std::string& file, const char* section, const char* key, int def);

// A fresh GUID text: braced upper-case, or 32 upper-case hex digits without
// braces and dashes. Empty when no random bytes can be had.
std::string NewGuidText(bool braced);

// A hidden window of the host's thread: an object that is never shown, named
// by its class name, with named properties, whose procedure runs on the
// thread it was created on for every message posted to it.
class CReelNotifyWindow : public QObject, public IGraphNotifyTarget {
public:
    using Proc = intptr_t (*)(CReelNotifyWindow* window, uint32_t message, uintptr_t wParam,
                              intptr_t lParam);

    CReelNotifyWindow(const std::string& className, Proc proc);

    // Any thread; the procedure runs later on the window's thread.
    void PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
    void PostGraphNotify(uint32_t message) override { PostMessage(message, 0, 0); }

    void SetProp(const char* name, void* value);
    void* GetProp(const char* name) const;  // null when not set
    const std::string& ClassName() const { return m_className; }

private:
    std::string m_className;
    Proc m_proc;
};
