/*
 * Finds the ways a video signal can pass through chained input switches to a capture input, and
 * sets the switches for a chosen one. The constructor walks recursively from the capture side
 * towards the connectors and stores finished chains in reverse, so a route begins at its physical
 * connector. The remaining methods work by index into that stored list, which stays unchanged
 * after construction. Saved records hold references on their switches until the destructor
 * releases them.
 */
#include "media/capture/CrossbarHelper.h"

#include <cstring>

namespace {
constexpr long kFirstAudioType = 4096;
}

CCrossbarHelper::CCrossbarHelper(IAMCrossbar* startCrossbar, long startOutput, HRESULT* hr) {
    std::vector<Routing> chain;
    HRESULT r = BuildRoutes(startCrossbar, startOutput, 0, &chain);
    // S_OK can come with an empty route list, when no input qualifies, so CountRoutes is what
    // tells whether there is something to select.
    if (hr) {
        *hr = r;
    }
}

CCrossbarHelper::~CCrossbarHelper() {
    for (std::vector<Routing>& route : m_routes) {
        for (Routing& r : route) {
            r.crossbar->ReleaseCrossbar();
        }
    }
}

// Depth-first search; chain holds the records from the start switch down to this depth. S_FALSE
// tells the caller that nothing lies upstream and its own input is the connector; at depth 0 the
// same condition is E_FAIL, because there is no caller input to end a route at.
HRESULT CCrossbarHelper::BuildRoutes(IAMCrossbar* crossbar, long output, int depth, std::vector<Routing>* chain) {
    if (!crossbar) {
        return depth > 0 ? S_FALSE : E_FAIL;
    }
    long outputs = 0, inputs = 0;
    if (Failed(crossbar->GetPinCounts(&outputs, &inputs)) || output < 0 || output >= outputs) {
        return depth > 0 ? S_FALSE : E_FAIL;
    }
    long relatedOutput = -1, outputType = 0;
    crossbar->GetCrossbarPinInfo(false, output, &relatedOutput, &outputType);
    for (long i = 0; i < inputs; ++i) {
        long relatedInput = -1, inputType = 0;
        // Audio inputs start no route of their own; they come along as the related pin of a video
        // input.
        if (Failed(crossbar->GetCrossbarPinInfo(true, i, &relatedInput, &inputType)) ||
            inputType >= kFirstAudioType || crossbar->CanRoute(output, i) != S_OK) {
            continue;
        }
        Routing rec;
        rec.videoInputIndex = i;
        rec.videoOutputIndex = output;
        rec.relatedInputIndex = relatedInput;
        rec.relatedOutputIndex = relatedOutput;
        rec.crossbar = crossbar;
        rec.inputPhysicalType = inputType;
        rec.outputPhysicalType = outputType;
        rec.depth = depth;
        // Drops what an earlier input left at this depth or deeper. At depth 1, a chain of three
        // records shrinks to the start switch's record before this input's is added.
        chain->resize(size_t(depth));
        chain->push_back(rec);
        long upstreamOutput = -1;
        IAMCrossbar* upstream = crossbar->UpstreamOfInput(i, &upstreamOutput);
        if (BuildRoutes(upstream, upstreamOutput, depth + 1, chain) == S_FALSE) {
            // No switch further upstream: this input is a connector and ends a route.
            std::vector<Routing> route(chain->begin(), chain->begin() + depth + 1);
            // Reversed so that front() is the connector's switch, which GetRouteInputType relies
            // on. A switch shared by several routes gets one reference per record, matching the
            // destructor.
            std::vector<Routing> saved(route.rbegin(), route.rend());
            for (Routing& r : saved) {
                r.crossbar->AddRefCrossbar();
            }
            m_routes.push_back(std::move(saved));
        }
    }
    return S_OK;
}

HRESULT CCrossbarHelper::CountRoutes(long* count) const {
    if (!count) {
        return E_POINTER;
    }
    *count = long(m_routes.size());
    return S_OK;
}

HRESULT CCrossbarHelper::GetRouteInputType(long index, long* physicalType) const {
    if (index < 0 || index >= long(m_routes.size()) || !physicalType) {
        return E_FAIL;
    }
    *physicalType = m_routes[size_t(index)].front().inputPhysicalType;
    return S_OK;
}

HRESULT CCrossbarHelper::GetRouteInputName(long index, char* buffer, int length) const {
    long type = 0;
    if (!buffer || length <= 0 || Failed(GetRouteInputType(index, &type))) {
        return E_FAIL;
    }
    // strncpy writes no terminator when the name fills the space, hence the explicit one: with
    // length 6, "Video Tuner" becomes "Video".
    std::strncpy(buffer, PhysicalConnectorName(type), size_t(length) - 1);
    buffer[length - 1] = '\0';
    return S_OK;
}

HRESULT CCrossbarHelper::SelectRoute(long index) {
    if (index < 0 || index >= long(m_routes.size())) {
        return E_FAIL;
    }
    HRESULT hr = E_FAIL;
    for (const Routing& r : m_routes[size_t(index)]) {
        hr = r.crossbar->Route(r.videoOutputIndex, r.videoInputIndex);
        // An index of -1 marks a video pin without a related sound pin; the sound is switched only
        // when both sides have one.
        if (r.relatedOutputIndex != -1 && r.relatedInputIndex != -1) {
            r.crossbar->Route(r.relatedOutputIndex, r.relatedInputIndex);
        }
    }
    m_selected = index;
    return hr;
}

HRESULT CCrossbarHelper::GetSelectedRoute(long* index) const {
    if (!index) {
        return E_POINTER;
    }
    *index = m_selected;
    return S_OK;
}

const char* CCrossbarHelper::PhysicalConnectorName(long t) {
    switch (t) {
    case 1: return "Video Tuner";
    case 2: return "Video Composite";
    case 3: return "Video SVideo";
    case 4: return "Video RGB";
    case 5: return "Video YRYBY";
    case 6: return "Video SerialDigital";
    case 7: return "Video ParallelDigital";
    case 8: return "Video SCSI";
    case 9: return "Video AUX";
    case 10: return "Video 1394";
    case 11: return "Video USB";
    case 12: return "Video Decoder";
    case 13: return "Video Encoder";
    case 4096: return "Audio Tuner";
    case 4097: return "Audio Line";
    case 4098: return "Audio Mic";
    case 4099: return "Audio AESDigital";
    case 4100: return "Audio SPDIFDigital";
    case 4101: return "Audio SCSI";
    case 4102: return "Audio AUX";
    case 4103: return "Audio 1394";
    case 4104: return "Audio USB";
    case 4105: return "Audio Decoder";
    default: return "Unknown";
    }
}
