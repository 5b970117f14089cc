#pragma once

// Routes through the input switches in front of a capture device: every
// chain of switches from a physical video connector to the capture input is
// one route; selecting a route switches each switch on it, its sound with it.

#include <vector>

#include "media/capture/CaptureFilters.h"

class CCrossbarHelper {
public:
    // Builds the routes that end at output startOutput of startCrossbar (the
    // switch whose output feeds the capture input). *hr: the building result.
    CCrossbarHelper(IAMCrossbar* startCrossbar, long startOutput, HRESULT* hr);
    ~CCrossbarHelper();
    CCrossbarHelper(const CCrossbarHelper&) = delete;
    CCrossbarHelper& operator=(const CCrossbarHelper&) = delete;

    HRESULT CountRoutes(long* count) const;
    HRESULT GetRouteInputType(long index, long* physicalType) const;
    HRESULT GetRouteInputName(long index, char* buffer, int length) const;
    HRESULT SelectRoute(long index);
    HRESULT GetSelectedRoute(long* index) const;

    static const char* PhysicalConnectorName(long physicalType);

    // One switch on a route.
    struct Routing {
        long videoInputIndex = -1;
        long videoOutputIndex = -1;
        long relatedInputIndex = -1;
        long relatedOutputIndex = -1;
        IAMCrossbar* crossbar = nullptr;  // one reference while in a saved route
        long inputPhysicalType = 0;
        long outputPhysicalType = 0;
        long depth = 0;
    };

private:
    HRESULT BuildRoutes(IAMCrossbar* crossbar, long output, int depth, std::vector<Routing>* chain);

    std::vector<std::vector<Routing>> m_routes;  // "RoutingList": farthest switch first
    long m_selected = -1;
};
