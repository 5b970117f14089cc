#pragma once

// Anti-virus products of the machine: those the security centre reports
// (this system has none, so that query fails), else the known products
// recognised by the executables of their services.

#include <cstdint>
#include <string>
#include <vector>

struct AVProductInfo {
    std::string displayName;
    int32_t bFoundByService = 0;
    uint32_t productState = 0;
    std::string versionNumber;
    std::string companyName;
    int onAccessScanningEnabled = 0;
    int productUptoDate = 0;
};

class CAVInfo {
public:
    // 1 when the security centre answered (also with no product), else 0.
    static int GetAntVirusTool(std::vector<AVProductInfo>* products);
    // Appends the known products among the services; the vector's size.
    static int GetAntVirusToolByService(std::vector<AVProductInfo>* products);
};
