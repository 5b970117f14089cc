/*
 * Runs the Python platform server as a child process and drives it over HTTP. Certificates are
 * made first with the openssl tool, then Start launches the script and reads the listener ports
 * from a ready file the script writes. After that, each control method builds a small JSON text
 * and sends it through Control to a "/_ctl/" path on the plain HTTP port, so none of them works
 * before Start has succeeded. Recorded requests come back as JSON, with bodies in base64, and are
 * unpacked into Recorded values. Stop ends the child and also runs from the destructor.
 */
#include "tests/netapi/PlatformServer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/core/StringHelpers.h"
#include "app/core/TextCoding.h"
#include "tests/support/TestApp.h"
#include "tests/support/WaitUntil.h"

namespace nettest {

fs::path TestRoot() {
    return fs::path(testsupport::TestTmpDir().toStdString());
}

// ---- certificates ----

namespace {

// Runs through the shell, so arguments in command must already be quoted. Output and errors are
// appended to one log, which keeps the messages of all openssl steps. Only exit status 0 counts as
// success.
bool Run(const std::string& command, const fs::path& log) {
    const std::string line = command + " >>'" + log.string() + "' 2>&1";
    return std::system(line.c_str()) == 0;
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// Makes the CA first, then a key, a signing request and a CA-signed certificate for each of the
// two servers. The paths in certs are filled in even when a step fails, so callers must check the
// result before using them.
bool MakeTestCerts(const fs::path& dir, TestCerts* certs) {
    fs::create_directories(dir);
    const fs::path log = dir / "openssl.log";
    // The opening quote is part of this prefix and each use adds the closing one: d + "ca.key'"
    // gives '<dir>/ca.key' as one shell word.
    const std::string d = "'" + dir.string() + "/";
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    // The extension files are needed because the signing step takes the host names from them.
    // Clients check the host against subjectAltName, so this is what separates the server
    // certificate from the wrong one.
    WriteText(dir / "server.ext",
              "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    WriteText(dir / "wrong.ext",
              "subjectAltName=DNS:wrong.invalid\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    bool ok = Run("openssl req -x509" + key + " -keyout " + d + "ca.key' -out " + d +
                      "ca.pem' -days 2 -subj '/CN=Lumora Test CA'"
                      " -addext 'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign,cRLSign'",
                  log);
    for (const char* name : {"server", "wrong"}) {
        const std::string n = name;
        // The ok && guard skips the remaining commands after a failure, as each step reads files
        // made by the one before.
        ok = ok && Run("openssl req" + key + " -keyout " + d + n + ".key' -out " + d + n + ".csr' -subj '/CN=" + n + "'",
                       log);
        ok = ok && Run("openssl x509 -req -in " + d + n + ".csr' -CA " + d + "ca.pem' -CAkey " + d +
                           "ca.key' -CAcreateserial -days 2 -out " + d + n + ".pem' -extfile " + d + n + ".ext'",
                       log);
    }
    certs->ca = dir / "ca.pem";
    certs->serverCert = dir / "server.pem";
    certs->serverKey = dir / "server.key";
    certs->wrongCert = dir / "wrong.pem";
    certs->wrongKey = dir / "wrong.key";
    return ok;
}

// ---- server process ----

bool PlatformServer::Start(const fs::path& dir, const std::string& signSuffix, const TestCerts& certs) {
    // Without the variable the script is looked up relative to the current directory.
    const char* source = std::getenv("LUMORA_SOURCE_DIR");
    const std::string script = std::string(source ? source : ".") + "/tests/netapi/platform_server.py";
    const fs::path ready = dir / "server.ready";
    // A ready file from an earlier run would end the wait below at once and supply ports that are
    // no longer served.
    fs::remove(ready);
    std::vector<std::string> args = {"/usr/bin/python3",
                                     "-B",
                                     script,
                                     "--ready",
                                     ready.string(),
                                     "--sign-suffix",
                                     signSuffix,
                                     "--https",
                                     "https",
                                     certs.serverCert.string(),
                                     certs.serverKey.string(),
                                     "--https",
                                     "wrong",
                                     certs.wrongCert.string(),
                                     certs.wrongKey.string(),
                                     "--dual",
                                     "dual",
                                     certs.wrongCert.string(),
                                     certs.wrongKey.string()};
    std::vector<char*> argv;
    // argv only borrows the strings of args, so args must not be changed or destroyed before the
    // exec. The closing null pointer marks the end of the list for execv.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string logPath = (dir / "server.log").string();
    // The argument list and the log path are built before the fork, because allocating memory in
    // the child could deadlock if another thread held the allocator's lock at that moment.
    m_pid = fork();
    if (m_pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // If the log cannot be opened, the server still starts and keeps the output it inherited.
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips exit handlers and the flushing of buffers
        // copied from the parent; the parent then sees an ended child and Start returns false.
        _exit(127);
    }
    if (m_pid < 0) return false;
    bool ended = false;
    // Waits for whichever comes first, the ready file or the end of the child. With WNOHANG
    // waitpid returns 0 while the child runs and its pid once it has ended, which also reaps it.
    testsupport::WaitUntil([&] {
        if (fs::exists(ready)) return true;
        int status = 0;
        ended = waitpid(m_pid, &status, WNOHANG) == m_pid;
        return ended;
    }, 20000, 50);
    if (ended) {
        // The child is already reaped, so its pid may be reused; clearing it keeps Stop from
        // signalling an unrelated process.
        m_pid = -1;
        return false;
    }
    rapidjson::Document ports;
    ports.Parse(ReadText(ready).c_str());
    // This also catches a wait that ran out: a missing file reads as empty text, which does not
    // parse. m_pid stays set then, so Stop still ends the child.
    if (ports.HasParseError() || !ports.IsObject()) return false;
    // The keys "https", "wrong" and "dual" are the listener names passed on the command line
    // above.
    m_httpPort = ports["http"].GetInt();
    m_httpsPort = ports["https"].GetInt();
    m_wrongPort = ports["wrong"].GetInt();
    m_dualPort = ports["dual"].GetInt();
    return true;
}

void PlatformServer::Stop() {
    // The check matters because kill treats 0 and -1 as groups of processes, not as one child. It
    // also makes a repeated Stop do nothing.
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        // Blocks until the server has exited, so its ports are free and no zombie is left when
        // Stop returns.
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
}

std::string PlatformServer::HttpBase() const {
    return "http://127.0.0.1:" + std::to_string(m_httpPort) + "/";
}

std::string PlatformServer::HttpsBase() const {
    return "https://127.0.0.1:" + std::to_string(m_httpsPort) + "/";
}

namespace {

// libcurl takes a return value other than the number of bytes offered as a write error and aborts
// the transfer.
size_t AppendTo(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

std::string Base64(const std::string& bytes) {
    std::string out;
    HttpBase64Encode(bytes, &out);
    return out;
}

std::string FromBase64(const std::string& text) {
    std::string out;
    HttpBase64Decode(text, &out);
    return out;
}

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// The length is passed explicitly, so a value with a zero byte inside is written whole.
void Put(JsonWriter& w, const char* key, const std::string& value) {
    w.Key(key);
    w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

// Reads an array of two-string arrays, so [["a","1"],["a","2"]] gives two pairs in that order,
// duplicates kept. A missing or non-array member gives an empty list.
std::vector<std::pair<std::string, std::string>> Pairs(const rapidjson::Value& object, const char* name) {
    std::vector<std::pair<std::string, std::string>> pairs;
    if (!object.HasMember(name) || !object[name].IsArray()) return pairs;
    for (const auto& pair : object[name].GetArray()) {
        pairs.emplace_back(std::string(pair[0].GetString(), pair[0].GetStringLength()),
                           std::string(pair[1].GetString(), pair[1].GetStringLength()));
    }
    return pairs;
}

}  // namespace

// True only for a completed transfer with status 200. A reply pointer receives whatever arrived,
// even on failure, so the result must be checked before the text is used.
bool PlatformServer::Control(const std::string& path, const std::string& body, std::string* reply) {
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    const std::string url = "http://127.0.0.1:" + std::to_string(m_httpPort) + path;
    std::string out;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals for its time-outs, which matters in a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    // Setting the option overrides proxy variables in the environment, which could otherwise
    // reroute these loopback requests.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    // Reading the record is the one GET; every other path is a POST. The size is set before the
    // copy because libcurl then copies exactly that many bytes and does not stop at a zero byte.
    if (path != "/_ctl/requests") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendTo);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
    const CURLcode res = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (reply) *reply = out;
    return res == CURLE_OK && status == 200;
}

bool PlatformServer::Reset() {
    return Control("/_ctl/reset", "{}", nullptr);
}

// Method and content type are left out when empty, so the server can tell "not set" from a value.
// The other settings are sent every time, with the defaults of Script where the test set none.
bool PlatformServer::Add(const Script& script) {
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    Put(w, "path", script.path);
    if (!script.method.empty()) Put(w, "method", script.method);
    w.Key("status");
    w.Int(script.status);
    // A JSON string must be valid text, so arbitrary bytes travel in base64 under a key of their
    // own.
    if (script.bodyIsBinary) {
        Put(w, "body_b64", Base64(script.body));
    } else {
        Put(w, "body", script.body);
    }
    if (!script.contentType.empty()) Put(w, "content_type", script.contentType);
    w.Key("headers");
    w.StartArray();
    for (const auto& header : script.headers) {
        w.StartArray();
        w.String(header.first.c_str());
        w.String(header.second.c_str());
        w.EndArray();
    }
    w.EndArray();
    w.Key("delay_ms");
    w.Int(script.delayMs);
    w.Key("interim_100");
    w.Bool(script.interim100);
    w.Key("chunked");
    w.Bool(script.chunked);
    w.Key("drop");
    w.Bool(script.drop);
    w.Key("extra_length");
    w.Int(script.extraLength);
    w.Key("repeat");
    w.Int(script.repeat);
    w.Key("deep");
    w.Int(script.deepNesting);
    w.Key("huge");
    w.Int64(script.hugeBlanks);
    w.Key("drip_ms");
    w.Int(script.dripMs);
    w.EndObject();
    return Control("/_ctl/reply", buffer.GetString(), nullptr);
}

bool PlatformServer::AddFile(const std::string& path, const std::string& data) {
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    Put(w, "path", path);
    Put(w, "data_b64", Base64(data));
    w.EndObject();
    return Control("/_ctl/file", buffer.GetString(), nullptr);
}

bool PlatformServer::AddBlockFault(int step, int block, const std::vector<int>& attempts, const std::string& action,
                                   int delayMs) {
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    w.Key("step");
    w.Int(step);
    w.Key("block");
    // A negative block is sent as null, for the steps that concern no single block: step 1 with
    // block -1 and attempts {1} becomes "step":1, "block":null, "attempts":[1].
    if (block < 0) {
        w.Null();
    } else {
        w.Int(block);
    }
    w.Key("attempts");
    w.StartArray();
    for (int attempt : attempts) w.Int(attempt);
    w.EndArray();
    Put(w, "action", action);
    w.Key("delay_ms");
    w.Int(delayMs);
    w.EndObject();
    return Control("/_ctl/block_fault", buffer.GetString(), nullptr);
}

// If the control request fails, doc is left as it was. On true it holds an object whose strings it
// owns, so text may go out of scope.
bool PlatformServer::BlockUploads(rapidjson::Document* doc) {
    std::string text;
    if (!Control("/_ctl/blocks", "{}", &text)) return false;
    doc->Parse(text.c_str());
    return !doc->HasParseError() && doc->IsObject();
}

// An unreachable server and an empty record both give an empty list, so tests compare the size
// with the number they expect before indexing.
std::vector<Recorded> PlatformServer::Requests() {
    std::vector<Recorded> list;
    std::string text;
    if (!Control("/_ctl/requests", std::string(), &text)) return list;
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    if (doc.HasParseError() || !doc.IsArray()) return list;
    for (const auto& item : doc.GetArray()) {
        Recorded r;
        r.tls = item["tls"].GetBool();
        r.port = item["port"].GetInt();
        // Members read without a HasMember check must be present, since RapidJSON asserts on a
        // missing one; time and parts are optional.
        if (item.HasMember("time") && item["time"].IsNumber()) r.time = item["time"].GetDouble();
        r.method = item["method"].GetString();
        r.path = item["path"].GetString();
        r.query = item["query"].GetString();
        r.body = FromBase64(item["body_b64"].GetString());
        r.headers = Pairs(item, "headers");
        r.fields = Pairs(item, "fields");
        r.queryFields = Pairs(item, "query_fields");
        for (const auto& problem : item["problems"].GetArray()) r.problems.push_back(problem.GetString());
        if (item.HasMember("parts")) {
            for (const auto& part : item["parts"].GetArray()) {
                Recorded::Part p;
                p.name = part["name"].GetString();
                // A part without a file name has a non-string value here and keeps the empty
                // default.
                if (part["filename"].IsString()) p.filename = part["filename"].GetString();
                p.data = FromBase64(part["data_b64"].GetString());
                p.size = part["size"].GetInt64();
                r.parts.push_back(std::move(p));
            }
        }
        list.push_back(std::move(r));
    }
    return list;
}

std::string Recorded::Header(const std::string& name) const {
    for (const auto& header : headers) {
        // The first match wins when a header was sent more than once.
        if (EqualsIgnoringAsciiCase(header.first, name)) return header.second;
    }
    return std::string();
}

std::string Recorded::Field(const std::string& name) const {
    // Names are compared exactly, unlike header names. An absent field and one sent empty both
    // return an empty string.
    for (const auto& field : fields) {
        if (field.first == name) return field.second;
    }
    return std::string();
}

}  // namespace nettest
