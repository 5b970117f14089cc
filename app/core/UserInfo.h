#pragma once

// The one process-wide record of the current session: who is logged in, the
// platform application and upload folder of the session, the display name and
// picture, the back address of the starting web page and the raw command line.
// Narrow texts are ANSI (GBK). No lock: written on the GUI thread; other
// threads take copies of single fields. Nothing here is ever written to disk.

#include <cstdint>
#include <string>
#include <utility>

class CUserInfo {
public:
    // Constructed on first use (thread-safe), destroyed at exit.
    static CUserInfo& Instance();

    void SetCmdParam(std::string value) { cmdParam = std::move(value); }
    std::string GetCmdParam() const { return cmdParam; }
    void SetCommandLine(std::wstring value) { commandLine = std::move(value); }
    std::wstring GetCommandLine() const { return commandLine; }
    void SetUserId(std::string value) { userId = std::move(value); }
    std::string GetUserId() const { return userId; }
    void SetAppName(std::string value) { appName = std::move(value); }
    std::string GetAppName() const { return appName; }
    void SetPathId(std::string value) { pathId = std::move(value); }
    std::string GetPathId() const { return pathId; }
    void SetVersion(std::string value) { version = std::move(value); }
    std::string GetVersion() const { return version; }
    void SetTimeStamp(std::string value) { timeStamp = std::move(value); }
    std::string GetTimeStamp() const { return timeStamp; }
    void SetRealName(std::wstring value) { realName = std::move(value); }
    std::wstring GetRealName() const { return realName; }
    void SetLoginName(std::string value) { loginName = std::move(value); }
    std::string GetLoginName() const { return loginName; }
    // Held in memory for the session only.
    void SetLoginPassword(std::string value) { loginPassword = std::move(value); }
    std::string GetLoginPassword() const { return loginPassword; }
    void SetIconUrl(std::string value) { iconUrl = std::move(value); }
    std::string GetIconUrl() const { return iconUrl; }
    void SetBackUrlBase(std::string value) { backUrlBase = std::move(value); }
    std::string GetBackUrlBase() const { return backUrlBase; }
    void SetLoginExtra(std::string value) { loginExtra = std::move(value); }
    std::string GetLoginExtra() const { return loginExtra; }
    void SetWaterMarkPath(std::string value) { waterMarkPath = std::move(value); }
    std::string GetWaterMarkPath() const { return waterMarkPath; }
    // -1 while unknown.
    void SetUserType(int value) { userType = value; }
    int GetUserType() const { return userType; }

private:
    CUserInfo() = default;
    CUserInfo(const CUserInfo&) = delete;
    CUserInfo& operator=(const CUserInfo&) = delete;

    std::string cmdParam;
    std::wstring commandLine;
    std::string userId;
    std::string appName;
    std::string pathId;
    std::string version;
    std::string timeStamp;
    std::wstring realName;
    std::string loginName;
    std::string loginPassword;
    std::string iconUrl;
    std::string backUrlBase;
    std::string loginExtra;
    std::string waterMarkPath;
    int32_t userType = -1;
};
