#pragma once

// "RtmpInfo.json": the network cameras ("IPCamera", keyed by "uid") and flat
// settings such as "streamingAddress". Camera passwords are stored protected
// (DataProtect.h) and come back in the clear; an older entry that holds the
// password itself is handed back as stored and protected on its next write.

#include <QString>

#include <string>
#include <vector>

#include "app/core/IPCameraInfo.h"
#include "app/core/JsonStore.h"

class RtmpInfoJson : private CJsonStore {
public:
    static RtmpInfoJson& Instance();

    // Replaces the camera of that uid or appends it.
    void WriteRtmpMsg(const IPCameraInfo& camera);
    // Every camera in file order; members of another type are skipped.
    std::vector<IPCameraInfo> ReadRtmpMsg();
    // Removes the first camera whose uid equals uid ignoring case; true when
    // one was removed and the file written.
    bool DeleteRtmpMsg(const std::string& uid);

    void WriteRtmpInfo(const std::string& key, const std::string& value);
    // True when the member exists and holds a text.
    bool ReadRtmpInfo(const std::string& key, std::string* value);
    bool ReadRtmpInfo(const std::string& key, QString* value);

private:
    RtmpInfoJson() : CJsonStore("RtmpInfo.json", Folder::kRuleB) {}
};
