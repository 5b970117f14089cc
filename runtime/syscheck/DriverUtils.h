#pragma once

// Driver status of the desktop-sharing mirror driver and of a printer, and
// the DirectX version with its number tokens.

#include <cstdint>
#include <string>
#include <vector>

// Driver status: 0 not present, 1 present but too old, 2 present.
class CDriverUtils {
public:
    // The mirror display driver; this system has none.
    static int GetDSDriverStatus();
    // 2 when the print system knows the printer, else 0.
    static int GetPrinterDriverStatus(const char* szPrinterName);
};

// Major × 65536 + minor × 256 + letter index; text "%d.%d" or "%d.%d%c".
int32_t GetDirectXVersion(uint32_t* packed, char* text, int size);
int32_t GetDirectXVersionFromDxDiag(uint32_t* major, uint32_t* minor, char* letter);
int32_t GetDirectXVersionFromFiles(uint32_t* major, uint32_t* minor, char* letter);
int32_t GetFileVersionNumbers(const char* fileName, uint32_t* mostSignificant, uint32_t* leastSignificant);

int SplitNumberTokens(const std::string& text, std::vector<std::string>* tokens);
std::string GetNumberToken(const std::string& text, int n);
