#pragma once

// "RtmpInfo.json": the network cameras ("IPCamera", keyed by "uid") and flat
// settings such as "streamingAddress". The secrets are stored protected
// (DataProtect.h) and come back in the clear: the camera passwords, a camera
// address that carries credentials (user information, a token or key in its
// query) and every flat setting (the streaming address holds the stream key).
// A clear secret of an older file is handed back as stored and the file is
// written again with it protected, at that first read.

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
    // True when the member exists and holds a text (the clear value; empty
    // when a protected value does not open with this user's key).
    bool ReadRtmpInfo(const std::string& key, std::string* value);
    bool ReadRtmpInfo(const std::string& key, QString* value);

private:
    RtmpInfoJson() : CJsonStore("RtmpInfo.json", Folder::kRuleB) {}
    // Writes the file again, its clear secrets protected, when doc (as
    // loaded) holds any; doc stays as it is. m_lock held.
    void SealLoaded(rapidjson::Document* doc);
};
