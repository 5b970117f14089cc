#pragma once

#include <string>

// One network camera: how it is reached and the picture size asked from it.
// Texts are ANSI (GBK); the password is held in the clear only in memory.
struct IPCameraInfo {
    std::string uid;
    std::string url;
    std::string userName;
    std::string password;
    bool useVioce = false;
    bool useTCP = false;
    std::string displayName;
    int width = 0;
    int height = 0;
};
