// Block upload to the second platform's upload page: step 1 announces the
// file, step 2 sends one block, step 3 closes the upload. The position is
// kept in BrivoUploadProgress.json after every block, so that an interrupted
// upload goes on with the next block, also in a later process.

#include "app/files/ALYunUploadFile.h"

#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

#include <rapidjson/document.h>

#include "app/core/BrivoUploadProgressJson.h"
#include "app/core/IniStores.h"
#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/core/TextCoding.h"
#include "app/portal/MyWinHttp.h"

namespace {

const char kUploadPage[] = "upload/recordToolUpload.htm";
const char kAgent[] = "vexa_rec";
constexpr int kRepetitions = 3;

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

int64_t BlockCount(int64_t fileSize, int64_t blockBytes) {
    return blockBytes > 0 ? (fileSize + blockBytes - 1) / blockBytes : -1;
}

// The values of one upload: from the record of a continued upload, or new.
struct UploadValues {
    std::string token;
    std::string expiration;
    int64_t blockKB = 0;
    int64_t blocks = 0;
    int64_t firstBlock = 0;
};

UploadValues ValuesOf(const std::string& videoUuid, int64_t fileSize) {
    UploadValues v;
    int partSize = 0, fileBlocks = 0, index = -1;
    std::string token, expiration;
    if (BrivoUploadProgressJson::Instance().ReadJson(videoUuid, &partSize, &fileBlocks, &index, &token,
                                                     &expiration)) {
        // A record made for a file of another size would send these bytes
        // under that upload: only one that fits is continued.
        if (partSize > 0 && BlockCount(fileSize, int64_t{partSize} * 1024) == fileBlocks && !token.empty()) {
            v.token = token;
            v.expiration = expiration;
            v.blockKB = partSize;
            v.blocks = fileBlocks;
            v.firstBlock = int64_t{index} + 1;
            if (v.firstBlock < 0 || v.firstBlock >= v.blocks) v.firstBlock = 0;
            return v;
        }
        LogWarn("lumo - ALYunUploadFile::DoUploadBrivo() progress record does not fit the file, vedioUID=%s "
                "partSize=%d file_blocks=%d fileSize=%lld: new upload",
                videoUuid.c_str(), partSize, fileBlocks, static_cast<long long>(fileSize));
    }
    v.token = QUuid::createUuid().toString(QUuid::Id128).toLower().toStdString();
    v.expiration = std::to_string(static_cast<long long>(std::time(nullptr)));
    v.blockKB = ALYunUploadFile::GetPartSizeKB(fileSize);
    v.blocks = BlockCount(fileSize, v.blockKB * 1024);
    v.firstBlock = 0;
    return v;
}

// A step-3 reply that names the stored file.
bool HasPath(const std::string& reply) {
    rapidjson::Document doc;
    doc.Parse(reply.c_str());
    return !doc.HasParseError() && doc.IsObject() && doc.HasMember("path");
}

bool Stopped(const ALYunUploadFile::BrivoHooks& hooks) { return hooks.stopped && hooks.stopped(); }

}  // namespace

int ALYunUploadFile::DoUploadBrivo(const std::string& objectKey, const std::string& videoUuid,
                                   const std::string& localPath, int64_t fileSize, const BrivoHooks& hooks) {
    const UploadValues v = ValuesOf(videoUuid, fileSize);
    const int64_t blockBytes = v.blockKB * 1024;

    const std::string uploadUrl = NetIni::Instance().GetAddress() + kUploadPage;
    CMyWinHttp http;
    std::string host, urlPath, extra;
    int port = 0;
    bool https = false;
    if (!http.CrackUrlEx(uploadUrl, host, port, urlPath, extra, https)) {
        LogError("lumo - ALYunUploadFile::DoUploadBrivo() CrackUrlEx failed uploadURL=%s", uploadUrl.c_str());
        return kBrivoFailed;
    }
    LogInfo("lumo - ALYunUploadFile::DoUploadBrivo() CrackUrlEx uploadURL=%s csHostName=%s nHostPort=%d "
            "csUrlPathOnly=%s csExtraInfo=%s bHttps=%d",
            uploadUrl.c_str(), host.c_str(), port, urlPath.c_str(), extra.c_str(), https ? 1 : 0);
    const std::string object = urlPath + extra;
    if (!http.OpenPostConn(host, port, kAgent)) {
        LogError("lumo - ALYunUploadFile::DoUploadBrivo() OpenPostConn failed host=%s port=%d", host.c_str(), port);
        return kBrivoFailed;
    }
    http.SetAbortFlag(hooks.abort);
    std::unique_ptr<FILE, FileCloser> file(std::fopen(localPath.c_str(), "rb"));
    if (!file) {
        LogError("lumo - ALYunUploadFile::DoUploadBrivo() cannot open localPath=%s", localPath.c_str());
        return kBrivoFailed;
    }

    std::string path64;
    Base64Encode(objectKey, &path64);
    CMyWinHttp::FieldMap fields;
    fields["path"] = path64;
    fields["expiration"] = v.expiration;
    std::string reply;
    // A request that failed because of a stop ends the pass quietly.
    auto failedAs = [&hooks](int result) { return Stopped(hooks) ? kBrivoStopped : result; };

    if (v.firstBlock == 0) {
        if (Stopped(hooks)) return kBrivoStopped;
        fields["file_hash"] = v.token;
        fields["file_blocks"] = std::to_string(v.blocks);
        fields["block_size"] = std::to_string(blockBytes);
        fields["file_size"] = std::to_string(fileSize);
        fields["step"] = "1";
        fields["type"] = "block";
        const bool ok = http.PostWithFileMultipart(object, fields, file.get(), 0, 0, reply, https);
        LogInfo("lumo - ALYunUploadFile::DoUploadBrivo() PostWithFileMultipart step=0 url=%s bHttps=%d ret=%d",
                uploadUrl.c_str(), https ? 1 : 0, ok ? 1 : 0);
        if (!ok) return failedAs(0);
    }

    fields.erase("file_hash");
    fields.erase("file_blocks");
    fields.erase("block_size");
    fields.erase("file_size");
    fields["save_token"] = v.token;
    fields["block_hash"] = "null";
    fields["step"] = "2";
    fields["type"] = "block";
    BrivoUploadProgressJson& progress = BrivoUploadProgressJson::Instance();
    for (int64_t i = v.firstBlock; i * blockBytes < fileSize; ++i) {
        if (Stopped(hooks)) return kBrivoStopped;
        const int64_t offset = i * blockBytes;
        const int64_t end = std::min(offset + blockBytes, fileSize);
        fields["block_index"] = std::to_string(i);
        if (!http.PostWithFileMultipart(object, fields, file.get(), offset, static_cast<uint32_t>(end - offset), reply,
                                        https)) {
            LogWarn("lumo - ALYunUploadFile::DoUploadBrivo() PostWithFileMultipart step=2 block_index=%lld failed",
                    static_cast<long long>(i));
            return failedAs(static_cast<int>(i));
        }
        if (hooks.progress) hooks.progress(end);
        progress.WriteJson(videoUuid, static_cast<int>(v.blockKB), static_cast<int>(v.blocks), static_cast<int>(i),
                           v.token, v.expiration);
    }

    if (Stopped(hooks)) return kBrivoStopped;
    fields.erase("block_hash");
    fields.erase("block_index");
    fields["step"] = "3";
    fields["type"] = "block";
    const bool ok = http.PostWithFileMultipart(object, fields, file.get(), 0, 0, reply, https);
    LogInfo("lumo - ALYunUploadFile::DoUploadBrivo() PostWithFileMultipart step=3 url=%s bHttps=%d ret=%d",
            uploadUrl.c_str(), https ? 1 : 0, ok ? 1 : 0);
    if (!ok) return failedAs(kBrivoFailed);
    if (!HasPath(reply)) {
        LogWarn("lumo - ALYunUploadFile::DoUploadBrivo() step 3 reply without path: %s", reply.c_str());
        return kBrivoFailed;
    }
    progress.DeleteIni(videoUuid);
    return kBrivoComplete;
}

ALYunUploadFile::BrivoOutcome ALYunUploadFile::MulitiPartUploadBrivo(const std::string& objectKey,
                                                                     const std::string& videoUuid,
                                                                     const std::string& localPath, int64_t fileSize,
                                                                     const BrivoHooks& hooks) {
    int r = DoUploadBrivo(objectKey, videoUuid, localPath, fileSize, hooks);
    while (r != kBrivoComplete) {
        if (r == kBrivoStopped) return BrivoOutcome::kStopped;
        if (r == kBrivoFailed) return BrivoOutcome::kFailed;
        const int failurePoint = r;
        for (int n = 0; n < kRepetitions && r == failurePoint; ++n) {
            LogInfo("lumo - ALYunUploadFile::MulitiPartUploadBrivo() DoUploadBrivo Failed, state=%d", r);
            r = DoUploadBrivo(objectKey, videoUuid, localPath, fileSize, hooks);
        }
        if (r == failurePoint) return BrivoOutcome::kFailed;
    }
    return BrivoOutcome::kCompleted;
}
