#pragma once

// Small synchronous HTTP client with the calling pattern of a WinHTTP
// session: CrackUrlEx splits the URL, OpenPostConn opens the session and the
// connection to one host, each request operation replaces the current
// request, and the handles close with the object. It runs over libcurl (one
// multi handle per object, driven on the calling thread), so the request body
// is streamed as it is written and reply bytes are read as they arrive.
//
// Every wait is bounded by NetSettings: connecting (5 s), each wait for reply
// data (5 s) and each wait for the peer to take request data (30 s), and each
// request as a whole (15 s plus time for the bytes it sends). Reply texts are
// held up to 8 MiB and downloads up to 64 MiB; larger ones fail. No proxy
// is used; https servers are always verified (chain and host name) against
// the CA file of NetSettings or libcurl's bundle. Failures are false results
// with a warning line; nothing is retried.
//
// No locking: one thread creates, uses and destroys an object.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

class CMyWinHttp {
public:
    using FieldMap = std::map<std::string, std::string>;

    CMyWinHttp();
    virtual ~CMyWinHttp();
    CMyWinHttp(const CMyWinHttp&) = delete;
    CMyWinHttp& operator=(const CMyWinHttp&) = delete;

    // Splits scheme://host[:port]/path[?query]. bHttps becomes false for
    // http, true for https and stays as it was for any other scheme; the port
    // is the URL's or the scheme's default. False (with a warning) when the
    // URL cannot be split, the host has 256 or more characters or the path
    // 2048 or more.
    bool CrackUrlEx(const std::string& url, std::string& csHostName, int& nHostPort, std::string& csUrlPathOnly,
                    std::string& csExtraInfo, bool& bHttps);

    // Opens session and connection to host and port (0: the scheme's default)
    // with agent as user agent, closing whatever was open.
    bool OpenPostConn(const std::string& host, int port, const std::string& agent);

    // Form POST of body to object (path and query); the reply text only for
    // status 200 or 206 (reply untouched otherwise).
    bool Post(const std::string& object, const std::string& body, std::string& reply, bool https);

    // Multipart POST of the fields (in name order) and the rest of file,
    // fileLength bytes from its current position; the reply is logged only.
    bool PostWithFile(const std::string& object, const FieldMap& fields, FILE* file, int64_t fileLength, bool https);

    // Multipart POST of the fields and, when fields["step"] is "2", the block
    // of file at blockOffset; the reply text for status 200 or 206.
    bool PostWithFileMultipart(const std::string& object, const FieldMap& fields, FILE* file, int64_t blockOffset,
                               uint32_t blockLength, std::string& reply, bool https);

    // HEAD for the length, then GET into the local file (replaced). Only a
    // complete reply of status 200 is stored: an error page or a cut-off
    // transfer gives false and leaves the local file alone.
    bool downloadFile2(const std::string& object, const std::wstring& localFile, bool https);

    // One piece of the current request's body; false with a warning when the
    // peer does not take it.
    bool WriteData(const void* data, uint32_t length, uint32_t* written);
    // At most maximum reply bytes of the current request; 0 bytes at the end
    // of the reply. False when the transfer failed or timed out.
    bool ReadData(void* buffer, uint32_t maximum, uint32_t* read);
    // Status of the current request; 0 (with a warning) when unknown.
    uint32_t QueryStatusCode();
    // Content-Length of the current reply; 0 (with a warning) when it has none.
    uint32_t QueryContentLength();

    std::string MakePreFileData(const FieldMap& fields);
    std::string MakePostFileEndData();
    std::string MakeMultipartHeader();

    // Closes request, connection and session, each only when open.
    void CloseHandles();

    // A flag that, once true, ends the running and every later request
    // within a poll slice (a failure with a warning). Null: none. The flag
    // must outlive its use here.
    void SetAbortFlag(const std::atomic<bool>* flag) { m_abort = flag; }

private:
    struct Session;
    struct Request;

    enum class Method { kGet, kHead, kPost };

    bool OpenRequest(Method method, const std::string& object, bool https);
    bool AddRequestHeaders(const std::string& headers);
    // Starts the request with optional data of its own and the announced
    // total length of the body; drives it until that data has been taken.
    bool SendRequest(const std::string& optional, uint64_t totalLength);
    bool ReceiveResponse();
    // Reads the reply up to its Content-Length or its end; false when a read
    // failed (*reply then holds what arrived).
    bool ReadReply(std::string* reply);
    bool WriteFileBytes(FILE* file, uint64_t count, const char* method);
    void CloseRequest();
    // Runs the transfer until ready() holds, the transfer ends or nothing
    // moved for idleMs.
    template <typename Ready>
    bool Drive(Ready ready, long idleMs);
    void Fail(int error);

    std::string csHostName;
    int nHostPort = 0;
    std::unique_ptr<Session> hSession;
    bool hConnect = false;
    std::unique_ptr<Request> hRequest;
    std::string csBoundary;
    std::string m_agent;
    int m_lastError = 0;
    const std::atomic<bool>* m_abort = nullptr;
};
