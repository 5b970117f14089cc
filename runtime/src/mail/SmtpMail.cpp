/*
 * Composes a mail with optional attachments and sends it over SMTP with libcurl, blocking the
 * caller until the dialogue ends. The public functions copy their C strings into a MailRequest and
 * pass it to one of two wrappers: SendLogged writes the outcome to the trace log, SendReported
 * returns it with an error text. Both go through SendMail, which checks the input, builds the
 * message and runs the transfer. While that runs, a debug hook records in a Progress how far the
 * dialogue got, and SendMail uses this to tell connection, login and sending failures apart.
 * Subject, body and error texts are treated as GBK.
 */
#include "runtime/include/SendMail.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include <QByteArray>
#include <curl/curl.h>

#include "platform/ini/PrivateProfile.h"
#include "platform/sys/SysInfo.h"
#include "platform/text/GbkCodec.h"
#include "runtime/src/log/TrcLog.h"

namespace {

constexpr int kSmtpPort = 25;
// A server silent for this long ends the step it is in.
constexpr long kStepTimeoutMs = 20000;

// The failed stages are told apart because SendReported has a separate message for each.
enum class MailResult { kSent, kConnectFailed, kLoginFailed, kSendFailed };

// Owns copies of the caller's texts, except for files, which is borrowed and must outlive the
// send.
struct MailRequest {
    std::string body;
    std::string recipients;
    std::string sender;
    std::string subject;
    std::string server;
    std::string loginName;
    std::string password;
    // Null means a mail without attachments.
    const std::vector<std::string>* files = nullptr;
};

std::string Text(const char* s) {
    return s ? std::string(s) : std::string();
}

// curl_global_init has to run before the first easy handle and is not to be repeated for each
// mail; call_once also holds back threads that send their first mails at the same time.
void EnsureCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    // A blank string has to leave here, since there would be no last character to measure to.
    if (a == std::string::npos) return std::string();
    const size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// The address of "Name <addr>" or a bare address.
std::string AddressOf(const std::string& entry) {
    // The last brackets count, so a '<' inside the display name does no harm. For "Name <addr>"
    // open is 5 and close is 10, which gives the 4 characters from position 6. Without a proper
    // pair the whole entry is taken as the address.
    const size_t open = entry.rfind('<');
    const size_t close = entry.rfind('>');
    if (open != std::string::npos && close != std::string::npos && close > open)
        return Trim(entry.substr(open + 1, close - open - 1));
    return Trim(entry);
}

std::vector<std::string> SplitRecipients(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    // The bound includes text.size(), so the piece after a final separator is visited too; it is
    // empty and dropped. "a;;b" is cut into "a", "" and "b" and gives two recipients. The last
    // piece sets start to size + 1, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find_first_of(",;", start);
        if (end == std::string::npos) end = text.size();
        const std::string address = AddressOf(text.substr(start, end - start));
        if (!address.empty()) out.push_back(address);
        start = end + 1;
    }
    return out;
}

// Header values never carry line breaks, so no caller text adds a header.
std::string OneLine(const std::string& s) {
    // Breaks are dropped, not replaced by blanks: "a\r\nb" becomes "ab".
    std::string out;
    for (char c : s)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

// Any character outside these would change what the URL means.
bool PlainHost(const std::string& host) {
    if (host.empty()) return false;
    // The unsigned type matters: isalnum is undefined for negative values, which a signed char
    // gives for bytes from 0x80 up. The colon is let through for IPv6 literals, which SendMail
    // puts in brackets.
    for (unsigned char c : host)
        if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ':')) return false;
    return true;
}

bool HasNonAscii(const std::string& s) {
    // Read as unsigned, because with a signed char no byte would ever reach 0x80.
    for (unsigned char c : s)
        if (c >= 0x80) return true;
    return false;
}

std::string Base64(const std::string& in) {
    // fromRawData only borrows the bytes of in, which is enough here because toBase64 builds a new
    // array before the statement ends.
    const QByteArray encoded = QByteArray::fromRawData(in.data(), static_cast<int>(in.size())).toBase64();
    return std::string(encoded.constData(), static_cast<size_t>(encoded.size()));
}

// A header text in the 8-bit code page, encoded when it is not plain ASCII.
std::string HeaderWord(const std::string& gbk) {
    if (!HasNonAscii(gbk)) return gbk;
    // This is the MIME encoded-word form: charset, B for Base64, then the data. The GBK bytes D6
    // D0 become "=?GBK?B?1tA=?=".
    return "=?GBK?B?" + Base64(gbk) + "?=";
}

std::string DateHeader() {
    const time_t now = ::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[64];
    // The day and month names are English whatever the locale.
    static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Minutes east of UTC. The sign is printed on its own and the parts are taken from the
    // absolute value, as division would otherwise give negative hours and minutes: 28800 seconds
    // give 480 and "+0800", -12600 seconds give -210 and "-0330".
    const long offset = local.tm_gmtoff / 60;
    std::snprintf(text, sizeof text, "Date: %s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                  kDays[local.tm_wday], local.tm_mday, kMonths[local.tm_mon], local.tm_year + 1900,
                  local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+',
                  (offset < 0 ? -offset : offset) / 60, (offset < 0 ? -offset : offset) % 60);
    return text;
}

// The certificate authorities that verify the server: "caFile" of section
// "mail" in the system.ini beside the program; empty: the system's bundle.
std::string MailCaFile() {
    std::string file = plat::GetPrivateProfileString("mail", "caFile", "", plat::ExeDirSlash() + "system.ini");
    return Trim(file);
}

// Tests by really opening the file, so permissions count as well as existence. SendMail does this
// for the attachments before it contacts the server.
bool Readable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// How far the dialogue got, read from the commands libcurl sends. Only the
// command words are looked at: the login lines are never kept or logged.
struct Progress {
    // Set for SendLogged's mails only; SendReported leaves the step lines out of the log.
    bool logSteps = false;
    bool connected = false;   // past greeting, hello and TLS: AUTH or MAIL sent
    bool authStarted = false; // AUTH sent
    bool authenticated = false;  // MAIL FROM sent
};

// Reached from both AUTH and MAIL FROM, because a dialogue without a login has no AUTH. The first
// call wins, so the step is logged once.
void MarkConnected(Progress* p) {
    if (p->connected) return;
    p->connected = true;
    if (p->logSteps) TrcLogInfo("tessel - SendCustomMessage() Connect OK");
}

// libcurl calls this during curl_easy_perform for each piece of traffic and trace text; outgoing
// commands arrive as CURLINFO_HEADER_OUT. The return value has to be 0.
int OnCurlDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    Progress* p = static_cast<Progress*>(user);
    if (type != CURLINFO_HEADER_OUT) return 0;
    auto startsWith = [&](const char* word) {
        // data has no terminating zero, so the size is checked before comparing.
        const size_t n = std::strlen(word);
        return size >= n && ::strncasecmp(data, word, n) == 0;
    };
    if (startsWith("AUTH ")) {
        MarkConnected(p);
        p->authStarted = true;
    } else if (startsWith("MAIL FROM")) {
        // MAIL FROM follows a login that was accepted, or one that was not needed, so sending it
        // proves that stage is over.
        MarkConnected(p);
        if (!p->authenticated) {
            p->authenticated = true;
            if (p->logSteps) TrcLogInfo("tessel - SendCustomMessage() Authenticate OK");
        }
    }
    return 0;
}

// Frees the list on every way out of SendMail, early returns and exceptions included.
struct CurlSlist {
    curl_slist* list = nullptr;
    ~CurlSlist() { curl_slist_free_all(list); }
    bool Add(const std::string& s) {
        curl_slist* next = curl_slist_append(list, s.c_str());
        // A failed append returns null and leaves the old list intact, so list keeps its value and
        // the destructor still frees it.
        if (!next) return false;
        list = next;
        return true;
    }
};

// Sends the mail. *exception is set when the message could not even be put
// together (an attachment that can't be read, no recipient, no memory).
MailResult SendMail(const MailRequest& req, bool logSteps, bool* exception) {
    *exception = false;
    EnsureCurl();
    // The envelope gets the bare addresses, while the To header further down shows the caller's
    // text with its display names.
    const std::vector<std::string> recipients = SplitRecipients(req.recipients);
    if (recipients.empty()) {
        *exception = true;
        return MailResult::kSendFailed;
    }
    // All attachments are checked before any connection is made, so an unreadable one is reported
    // as a composing error and not as a broken transfer.
    if (req.files) {
        for (const std::string& file : *req.files) {
            if (!Readable(file)) {
                *exception = true;
                return MailResult::kSendFailed;
            }
        }
    }
    // A host that is empty or has other characters counts as a failed connection, without setting
    // *exception.
    if (!PlainHost(req.server)) return MailResult::kConnectFailed;

    CURL* curl = curl_easy_init();
    if (!curl) {
        *exception = true;
        return MailResult::kSendFailed;
    }
    curl_mime* mime = curl_mime_init(curl);
    // libcurl keeps only pointers to these lists, so they have to live until the transfer is over;
    // as locals they are freed after curl_easy_cleanup.
    CurlSlist rcpt, headers;
    bool built = mime != nullptr;
    // Once built is false the && skips the remaining steps, so a single test after the composing
    // covers every failure.
    for (const std::string& r : recipients) built = built && rcpt.Add("<" + r + ">");
    built = built && headers.Add(DateHeader()) && headers.Add("From: " + OneLine(req.sender)) &&
            headers.Add("To: " + OneLine(req.recipients)) &&
            headers.Add("Subject: " + HeaderWord(OneLine(req.subject)));
    if (built) {
        curl_mimepart* text = curl_mime_addpart(mime);
        // The body is handed over as its GBK bytes, which the charset names; quoted-printable
        // turns them into plain ASCII lines for the transport.
        built = text && curl_mime_data(text, req.body.data(), req.body.size()) == CURLE_OK &&
                curl_mime_type(text, "text/plain; charset=GBK") == CURLE_OK &&
                curl_mime_encoder(text, "quoted-printable") == CURLE_OK;
    }
    if (built && req.files) {
        for (const std::string& file : *req.files) {
            curl_mimepart* part = curl_mime_addpart(mime);
            // The file is only named here and gets read during curl_easy_perform.
            // curl_mime_filedata also sets the part's file name to the last component of the path.
            built = built && part && curl_mime_filedata(part, file.c_str()) == CURLE_OK &&
                    curl_mime_type(part, "application/octet-stream") == CURLE_OK &&
                    curl_mime_encoder(part, "base64") == CURLE_OK;
        }
    }
    if (!built) {
        curl_mime_free(mime);
        curl_easy_cleanup(curl);
        *exception = true;
        return MailResult::kSendFailed;
    }

    // A colon can only come from an IPv6 literal, because the port is not part of server. Without
    // brackets its colons would run into the ":25" that follows.
    const bool ipv6 = req.server.find(':') != std::string::npos;
    const std::string url = "smtp://" + (ipv6 ? "[" + req.server + "]" : req.server) + ":" +
                            std::to_string(kSmtpPort);
    const std::string from = "<" + AddressOf(req.sender) + ">";
    Progress progress;
    progress.logSteps = logSteps;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp");
    // The login never travels in the clear: a server that does not take
    // STARTTLS, or whose certificate does not verify, gets no AUTH.
    curl_easy_setopt(curl, CURLOPT_USE_SSL,
                     static_cast<long>(req.loginName.empty() && req.password.empty() ? CURLUSESSL_TRY : CURLUSESSL_ALL));
    // The two checks complement each other: the first verifies the certificate chain, the second
    // that the certificate was issued for this host name.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string caFile = MailCaFile();
    if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_USERNAME, req.loginName.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, req.password.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt.list);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kStepTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, kStepTimeoutMs / 1000);
    // Less than 1 byte per second over 20 seconds aborts the transfer. There is no limit on the
    // total time, so a large attachment may take as long as it needs while data keeps moving.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStepTimeoutMs / 1000);
    // Verbose only so that the debug hook sees the commands; it prints nothing.
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, OnCurlDebug);
    // progress is a local, which is enough because the hook runs only while this function is using
    // the handle.
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &progress);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);

    const CURLcode rc = curl_easy_perform(curl);
    curl_mime_free(mime);
    curl_easy_cleanup(curl);

    if (rc == CURLE_OK) {
        if (logSteps) TrcLogInfo("tessel - SendCustomMessage() SendMessage OK");
        return MailResult::kSent;
    }
    // AUTH without a later MAIL FROM means the dialogue ended during the login, whatever code
    // libcurl gives. This has to be tested before the fallback at the end, which would call it a
    // connection failure.
    if (rc == CURLE_LOGIN_DENIED || (progress.authStarted && !progress.authenticated))
        return MailResult::kLoginFailed;
    // The login stage was passed, so the failure belongs to the sender, the recipients or the
    // message data. What remains ended before AUTH or MAIL FROM, such as an unknown host, a
    // timeout or a failed TLS start.
    if (progress.authenticated) return MailResult::kSendFailed;
    return MailResult::kConnectFailed;
}

// Null texts become empty strings, so the code behind this never meets a null pointer.
MailRequest MakeRequest(const char* body, const char* recipients, const char* sender,
                        const char* subject, const char* server, const char* loginName,
                        const char* password, const std::vector<std::string>* files) {
    MailRequest req;
    req.body = Text(body);
    req.recipients = Text(recipients);
    req.sender = Text(sender);
    req.subject = Text(subject);
    // Trimmed because PlainHost refuses blanks, and a stray one around the name would count as a
    // failed connection.
    req.server = Trim(Text(server));
    req.loginName = Text(loginName);
    req.password = Text(password);
    req.files = files;
    return req;
}

// Logs the request without the password, then the steps and the outcome. The MailResult is
// dropped: a refused login still ends with bException=0, and only the missing "OK" step lines show
// it. bException=1 stands for a mail that could not be composed or a C++ exception.
void SendLogged(const MailRequest& req) {
    TrcLogInfo("tessel > SendCustomMessage() szMultipleRecipients=%s szMailFrom=%s szMailSubject=%s "
               "szMailSVR=%s szLoginName=%s file_list=%d",
               req.recipients.c_str(), req.sender.c_str(), req.subject.c_str(), req.server.c_str(),
               req.loginName.c_str(), req.files ? static_cast<int>(req.files->size()) : 0);
    bool exception = false;
    // Nothing is thrown on to the caller, who has no result to look at anyway.
    try {
        SendMail(req, true, &exception);
    } catch (...) {
        exception = true;
    }
    TrcLogInfo("tessel < SendCustomMessage() bException=%d", exception ? 1 : 0);
}

// Returns true once the mail is sent and then leaves both outputs untouched. Otherwise it fills in
// those that are not null.
bool SendReported(const MailRequest& req, char* errorText, uint16_t* errorLength) {
    MailResult result;
    try {
        bool exception = false;
        // The exception flag is not needed here, since SendMail returns kSendFailed whenever it
        // sets it.
        result = SendMail(req, false, &exception);
    } catch (...) {
        // Nothing was sent: a failure to send, not a success.
        result = MailResult::kSendFailed;
    }
    const char* utf8 = nullptr;
    switch (result) {
    case MailResult::kSent:
        return true;
    case MailResult::kConnectFailed:
        utf8 = "smtp服务器连接出错";
        break;
    case MailResult::kLoginFailed:
        utf8 = "密码错误";
        break;
    case MailResult::kSendFailed:
        utf8 = "发送邮件出错";
        break;
    }
    const std::string gbk = plat::Utf8ToGbk(utf8);
    // The caller's buffer must hold the whole text and its zero, as no size is passed in. The
    // longest of the three texts takes 19 bytes: 4 ASCII letters, 7 characters of 2 bytes each and
    // the zero.
    if (errorText) std::memcpy(errorText, gbk.c_str(), gbk.size() + 1);
    // The length includes the terminating zero: the 4 characters of the login message give 9.
    if (errorLength) *errorLength = static_cast<uint16_t>(gbk.size() + 1);
    return false;
}

}  // namespace

// The caller learns nothing about the outcome; it is found only in the trace log.
void SendEMail(const char* body, const char* recipients, const char* sender, const char* subject,
               const char* server, const char* loginName, const char* password) {
    SendLogged(MakeRequest(body, recipients, sender, subject, server, loginName, password, nullptr));
}

void SendEMailWithFile(const char* body, const char* recipients, const char* sender,
                       const char* subject, const char* server, const char* loginName,
                       const char* password, const std::vector<std::string>& files) {
    // Passing the address of files is enough, because the send is finished when this call returns.
    SendLogged(MakeRequest(body, recipients, sender, subject, server, loginName, password, &files));
}

// Unlike SendEMail it reports the outcome to the caller and writes no log lines of its own.
bool SendEMail2(const char* body, const char* recipients, const char* sender, const char* subject,
                const char* server, const char* loginName, const char* password, char* errorText,
                uint16_t* errorLength) {
    return SendReported(MakeRequest(body, recipients, sender, subject, server, loginName, password, nullptr),
                        errorText, errorLength);
}

bool SendEMailWithFile2(const char* body, const char* recipients, const char* sender,
                        const char* subject, const char* server, const char* loginName,
                        const char* password, const std::vector<std::string>& files,
                        char* errorText, uint16_t* errorLength) {
    return SendReported(MakeRequest(body, recipients, sender, subject, server, loginName, password, &files),
                        errorText, errorLength);
}
