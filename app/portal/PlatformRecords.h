#pragma once

// Plain value records filled from the platform's replies and passed between
// windows by value (to callbacks in vectors by constant reference).

#include <string>

// One upload folder of the platform.
struct DirectoryInfo {
    std::string pathId;        // trimmed; levels joined by "_"
    std::string parentPathId;  // empty for a top-level id and for one with exactly three "_"
    std::string dirName;       // the user's code page (GBK)
    int level = 0;             // number of "_" in pathId plus 1
    int canUpload = 0;         // as sent by the platform
    std::string params;        // opaque; sent back unchanged by the uploader
    std::string yunPath;       // storage path; sent back unchanged by the uploader
};

// One teacher on whose behalf an account of user type 1 records. GBK texts.
struct TeacherInfo {
    std::string grade;
    std::string subject;
    std::string name;
};

// Placement of one selected watermark scheme on the recording area.
struct UsrSettingInfo {
    std::string id;  // id of the scheme
    std::string markPos;
    int markDisW = 0;
    int markDisH = 0;
    int markWidth = 0;
    int markHeight = 0;
    bool needFit = false;  // never sent to the platform
};

// One watermark scheme. The last five members never travel to or from the
// platform.
struct WaterMarkInfo {
    std::string id;         // decimal digits
    bool markType = false;  // true: text scheme; false: image scheme
    int transparency = 0;
    std::string text;   // GBK
    std::string color;  // six hex digits such as "000000"
    int fontType = 0;
    int fontSize = 0;
    bool isBold = false;
    std::string imageUrl;
    std::string imagePath;  // local file of the downloaded picture
    int imageWidth = 0;
    int imageHeight = 0;
    bool isSelected = false;
    bool imageChanged = false;
};
