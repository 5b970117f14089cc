#pragma once

// Client of the teaching platform's web API. Each asynchronous request builds
// its form fields in a fixed order, posts them through net::NetHttp to the
// base address of net.ini plus "ws/xfLumora/<path>" and returns at once; its
// reply reader runs on the HTTP worker thread (thread id 4) and calls the
// callback there exactly once (unless that thread is not running, or for a
// back-URL reply that is no JSON). Callbacks that touch widgets must hand
// their work to the GUI thread themselves (see GuiPost.h).
//
// Form values are sent form-URL-encoded, so user text cannot add or break
// fields; the platform decodes them back to the texts signed and passed here.
// Must be owned by a shared pointer (make_shared); a request keeps the object
// alive until its reply has been handled. No state: one object may serve
// several requests at once.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/portal/NetHttp.h"
#include "app/portal/PlatformRecords.h"

class NetApi : public std::enable_shared_from_this<NetApi> {
public:
    using CodeMessageCallback = std::function<void(std::string code, std::string message)>;
    using EditWaterMarkCallback = std::function<void(std::string code, std::string message, std::string markId)>;
    // checkUrl: appName, displayName; checkProtocol: privacyVersions, userVersions.
    using TwoTextCallback =
        std::function<void(std::string code, std::string message, std::string first, std::string second)>;
    using TeacherCallback =
        std::function<void(std::string code, std::string message, const std::vector<TeacherInfo>& teachers)>;
    using WaterMarkCallback =
        std::function<void(std::string code, std::string message, const std::vector<WaterMarkInfo>& marks)>;
    using DirectoryCallback = std::function<void(std::string code, std::string message, int haveGradeSubject,
                                                 const std::vector<DirectoryInfo>& dirs)>;
    using UsrSettingsCallback = std::function<void(
        std::string code, std::string message, int soundModel, int needTip, int useHighlight, int lightColor,
        int lightTrans, std::string hotkeyStart, std::string hotkeyWhiteBoard, std::string hotkeyCamera,
        const std::vector<UsrSettingInfo>& settings)>;
    using LoginCallback =
        std::function<void(std::string code, std::string message, std::string name, std::string userId,
                           std::string icon, std::wstring extra, std::string waterMarkPath, int userType)>;

    // ---- account and platform ----

    // Tells the launcher's web page (its back URL) that the program started.
    void backUrlApi(std::string userId, std::string timeStamp, CodeMessageCallback callback);
    // Logs in with the UTF-8 account and password as typed; the parameters
    // travel in the URL query, the body is empty.
    void LoginApp(std::string username, std::string password, LoginCallback callback);
    // Checks that address (ending with "/") belongs to a platform.
    void checkUrl(std::string address, TwoTextCallback callback);
    // Synchronous consent-version check over CMyWinHttp on the calling
    // thread. True when a JSON reply arrived; an output whose member is
    // absent keeps the value passed in.
    bool checkProtocolWinhttp(std::string& code, std::string& message, std::string& privacyVersions,
                              std::string& userVersions);
    void checkProtocol(TwoTextCallback callback);

    // ---- directories, saved videos, teachers ----

    // The folders of one getDir reply, at most kMaxFoldersPerReply of them
    // (the first in reply order; the rest are left out with a log line).
    static constexpr size_t kMaxFoldersPerReply = 10000;
    void FetchDirectory(std::string userId, std::string pathId, std::string subDirLevel, std::string params,
                        DirectoryCallback callback);
    void FetchSaveVideo(std::string userId, std::string pathId, std::string yunPath, std::string title,
                        std::string params, std::string videoTime, CodeMessageCallback callback);
    void getTeacherMsg(std::string userId, TeacherCallback callback);

    // ---- user settings and watermark schemes ----

    void saveUsrSettings(std::string userId, int soundModel, int needTip, int useHighlight, int lightColor,
                         int lightTrans, std::string hotkeyStart, std::string hotkeyWhiteBoard,
                         std::string hotkeyCamera, std::vector<UsrSettingInfo> settings,
                         CodeMessageCallback callback);
    void getUsrSettings(std::string userId, UsrSettingsCallback callback);
    // operateType: 0 add, 1 delete, 2 update.
    void editWaterMark(std::string userId, int operateType, WaterMarkInfo scheme, EditWaterMarkCallback callback);
    void getWaterMark(std::string userId, WaterMarkCallback callback);
    // Synchronous multipart upload of a picture (UTF-8 path) to the
    // platform's "upload/recordToolUpload.htm"; true only for status 200.
    bool DoUploadFile(const std::string& localFile, const std::string& remotePath);

    // ---- helpers ----

    // Seconds since 1970-01-01 UTC in decimal digits.
    static std::string GetTimeStamp();
    // Lower-case hex MD5 of all values in list order followed by the signing
    // suffix of NetSettings.
    static std::string MakeSign(const net::HttpFields& fields);
    // Wide text to code page 936 and back; characters 936 cannot hold become '?'.
    static std::string UnicodeToAnsi(const std::wstring& text);
    static std::wstring AnsiToUnicode(const std::string& text);
    // Replaces every from by to, never searching replaced text again.
    static std::string& ReplaceAll(std::string& text, const std::string& from, const std::string& to);
    // Trims pathId (blanks and tabs), gives its level and its parent id.
    static void SplitPathId(std::string& pathId, std::string& parent, int& level);

private:
    using Reply = std::unique_ptr<net::HttpResponse>;

    // How a request shows in the log, written by Call: "lumo > NetApi::<name>()
    // start <name>"; the parameter lines below that are asked for; once the
    // request is handed over, "lumo < NetApi::<name>() end <name>" unless
    // logsEnd is false.
    struct CallLog {
        CallLog(const char* name, const char* queryName = nullptr) : name(name), queryName(queryName) {}
        const char* name;
        // "lumo - NetApi::<queryName>() szparams=<the fields as a query>",
        // secret values masked.
        const char* queryName;
        // "lumo - NetApi::<name>() <note>".
        std::string note;
        // "lumo < NetApi::<name>() backUrl=<url>", secrets masked.
        bool logsUrl = false;
        bool logsEnd = true;
    };

    // Logs the request as log says and posts the fields to url; the reader
    // gets the response on thread id 4 while the request holds this object.
    void Call(const CallLog& log, const std::string& url, net::HttpFields fields,
              std::function<void(Reply)> reader);

    void OnBackUrlApiResponse(const CodeMessageCallback& callback, Reply response);
    void OnLoginAppResponse(const LoginCallback& callback, Reply response);
    void OnCheckUrlResponse(const TwoTextCallback& callback, Reply response);
    void OnCheckProtocolResponse(const TwoTextCallback& callback, Reply response);
    void OnFetchDirectoryResponse(const DirectoryCallback& callback, Reply response);
    void OnFetchSaveVideoResponse(const CodeMessageCallback& callback, Reply response);
    void OnGetTeacherMsgResponse(const TeacherCallback& callback, Reply response);
    void OnSaveUsrSettingsResponse(const CodeMessageCallback& callback, Reply response);
    void OnGetUsrSettingsResponse(const UsrSettingsCallback& callback, Reply response);
    void OnEditWaterMarkResponse(const EditWaterMarkCallback& callback, Reply response);
    void OnGetWaterMarkResponse(const WaterMarkCallback& callback, Reply response);
};
