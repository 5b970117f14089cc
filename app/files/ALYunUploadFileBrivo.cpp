// Block upload to the second platform's upload page: step 1 announces the
// file, step 2 sends one block, step 3 closes the upload. The position is
// kept in BrivoUploadProgress.json after every block, so that an interrupted
// upload goes on with the next block, also in a later process, but only
// when the file is still the one its blocks came from (size, modification
// time and the CRC-64 of the blocks sent).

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
#include "app/files/UploadFileCheck.h"
#include "app/portal/MyWinHttp.h"
#include "common/AddressForLog.h"

namespace {

// Joined straight onto the address from NetIni in DoUploadBrivo, with no separator put in between.
const char kUploadPage[] = "upload/recordToolUpload.htm";
const char kAgent[] = "vexa_rec";
// Further tries at one failure point. With the try that failed first, a block that keeps failing
// is sent four times before MulitiPartUploadBrivo gives up.
constexpr int kRepetitions = 3;

// Lets a unique_ptr close the file on each return path of DoUploadBrivo. unique_ptr does not call
// its deleter for null, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// Rounds up, so a shorter last block counts too: 2,500,000 bytes in blocks of 1,048,576 give 3. An
// empty file gives 0, a block size of zero or less gives -1.
int64_t BlockCount(int64_t fileSize, int64_t blockBytes) {
    return blockBytes > 0 ? (fileSize + blockBytes - 1) / blockBytes : -1;
}

// The values of one upload: from the record of a continued upload, or new.
struct UploadValues {
    // Names the upload to the platform: sent as file_hash in step 1 and as save_token from step 2
    // on. A continued upload must use the recorded one, or its blocks would belong to another
    // upload.
    std::string token;
    std::string expiration;
    int64_t blockKB = 0;
    int64_t blocks = 0;
    // 0 also means that the upload has yet to be announced, so DoUploadBrivo sends step 1 only
    // then.
    int64_t firstBlock = 0;
    // The file at the start of the upload, and the CRC-64 of the blocks
    // before firstBlock; written with every block.
    BrivoFileCheck check;
};

// Why the blocks before firstBlock cannot be continued with the file at
// localPath, or empty when they can.
std::string StoredBlocksMismatch(const UploadValues& v, const BrivoFileCheck& stored, const FileIdentity& file,
                                 const std::string& localPath, int64_t fileSize) {
    // Such a record comes from the WriteJson call without a check, made once the CRC could not be
    // kept.
    if (!stored.present) return "the record names no file to check the blocks by";
    // Size and time are compared first because they cost no reading; the CRC below reads the file
    // from its start up to the first unsent block.
    if (stored.fileSize != file.size || stored.fileMtimeNs != file.mtimeNs) {
        return "the file changed since its blocks were sent";
    }
    uint64_t crc = 0;
    // With 1024 KB blocks and firstBlock 2 the range is bytes 0 to 2,097,152, just what blocks 0
    // and 1 covered. The sum over this range in one go is compared with the one DoUploadBrivo
    // built up block by block, so both must start from 0.
    const int64_t end = std::min(v.firstBlock * v.blockKB * 1024, fileSize);
    if (!FileRangeCrc64(localPath, 0, end, &crc)) return "the file cannot be read";
    if (crc != stored.blocksCrc64) return "the blocks sent differ from the file's bytes";
    return std::string();
}

// Chooses between continuing and starting anew. A record is taken over only if its block count
// fits the file and the blocks already sent pass StoredBlocksMismatch; otherwise the function
// falls through to a new token and block size. The file's present identity goes into the check in
// both cases, for the records written from now on.
UploadValues ValuesOf(const std::string& videoUuid, const std::string& localPath, int64_t fileSize) {
    UploadValues v;
    FileIdentity file;
    if (ReadFileIdentity(localPath, &file)) {
        v.check.present = true;
        v.check.fileSize = file.size;
        v.check.fileMtimeNs = file.mtimeNs;
    }
    int partSize = 0, fileBlocks = 0, index = -1;
    std::string token, expiration;
    BrivoFileCheck stored;
    if (BrivoUploadProgressJson::Instance().ReadJson(videoUuid, &partSize, &fileBlocks, &index, &token,
                                                     &expiration, &stored)) {
        // A record made for a file of another size would send these bytes
        // under that upload: only one that fits is continued.
        if (partSize > 0 && BlockCount(fileSize, int64_t{partSize} * 1024) == fileBlocks && !token.empty()) {
            UploadValues kept = v;
            kept.token = token;
            kept.expiration = expiration;
            kept.blockKB = partSize;
            kept.blocks = fileBlocks;
            // The record holds the index of the last block sent, so the upload goes on with the
            // one after it. The sum is made in 64 bits so that a large index cannot overflow.
            kept.firstBlock = int64_t{index} + 1;
            // When the last block was sent but the upload was not closed, index 2 of 3 blocks
            // gives 3, which is out of range. The blocks are then sent again from 0, under the
            // same token and after a new step 1.
            if (kept.firstBlock < 0 || kept.firstBlock >= kept.blocks) kept.firstBlock = 0;
            // Blocks kept by the platform must be this file's.
            const std::string mismatch =
                kept.firstBlock == 0 ? std::string() : StoredBlocksMismatch(kept, stored, file, localPath, fileSize);
            if (mismatch.empty()) {
                // The CRC covers the blocks before firstBlock, so it restarts at 0 when there are
                // none; otherwise the loop in DoUploadBrivo extends the stored sum.
                kept.check.blocksCrc64 = kept.firstBlock == 0 ? 0 : stored.blocksCrc64;
                return kept;
            }
            LogWarn("lumo - %s() blocks 0 to %d of vedioUID=%s are not continued: %s; new upload", LOG_FN,
                    index, videoUuid.c_str(), mismatch.c_str());
        } else {
            LogWarn("lumo - %s() progress record does not fit the file, vedioUID=%s "
                    "partSize=%d file_blocks=%d fileSize=%lld: new upload",
                    LOG_FN, videoUuid.c_str(), partSize, fileBlocks, static_cast<long long>(fileSize));
        }
    }
    // Id128 gives 32 hex digits without braces or hyphens, here in lower case.
    v.token = QUuid::createUuid().toString(QUuid::Id128).toLower().toStdString();
    // Seconds since 1970 at the start of the upload. The text is recorded and reused, so a
    // continued upload sends the same value as its first pass.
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
    // The order matters: HasMember may be asked only of an object, and a reply that does not parse
    // has none.
    return !doc.HasParseError() && doc.IsObject() && doc.HasMember("path");
}

// A missing hook counts as not stopped.
bool Stopped(const ALYunUploadFile::BrivoHooks& hooks) { return hooks.stopped && hooks.stopped(); }

}  // namespace

// Makes one pass over the upload and returns kBrivoComplete, kBrivoStopped, kBrivoFailed or the
// index of the block that failed, with 0 also standing for a failed step 1. The three constants
// must therefore stay outside the range of block indices, since the caller tells the cases apart
// by value.
int ALYunUploadFile::DoUploadBrivo(const std::string& objectKey, const std::string& videoUuid,
                                   const std::string& localPath, int64_t fileSize, const BrivoHooks& hooks) {
    UploadValues v = ValuesOf(videoUuid, localPath, fileSize);
    const int64_t blockBytes = v.blockKB * 1024;

    const std::string uploadUrl = NetIni::Instance().GetAddress() + kUploadPage;
    CMyWinHttp http;
    std::string host, urlPath, extra;
    int port = 0;
    bool https = false;
    if (!http.CrackUrlEx(uploadUrl, host, port, urlPath, extra, https)) {
        LogError("lumo - %s() CrackUrlEx failed uploadURL=%s", LOG_FN,
                 AddressForLog(uploadUrl).c_str());
        return kBrivoFailed;
    }
    LogInfo("lumo - ALYunUploadFile::DoUploadBrivo() CrackUrlEx uploadURL=%s csHostName=%s nHostPort=%d "
            "csUrlPathOnly=%s csExtraInfo=%s bHttps=%d",
            AddressForLog(uploadUrl).c_str(), host.c_str(), port, urlPath.c_str(), AddressForLog(extra).c_str(),
            https ? 1 : 0);
    const std::string object = urlPath + extra;
    if (!http.OpenPostConn(host, port, kAgent)) {
        LogError("lumo - %s() OpenPostConn failed host=%s port=%d", LOG_FN, host.c_str(), port);
        return kBrivoFailed;
    }
    // Set before the first request, so that each of them is sent with the flag in place.
    http.SetAbortFlag(hooks.abort);
    std::unique_ptr<FILE, FileCloser> file(std::fopen(localPath.c_str(), "rb"));
    if (!file) {
        LogError("lumo - %s() cannot open localPath=%s", LOG_FN, localPath.c_str());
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
                AddressForLog(uploadUrl).c_str(), https ? 1 : 0, ok ? 1 : 0);
        if (!ok) return failedAs(0);
    }

    // The map is reused from step to step, so the fields of step 1 must go before step 2 is sent.
    // In a continued upload they were never set and erasing them does nothing.
    fields.erase("file_hash");
    fields.erase("file_blocks");
    fields.erase("block_size");
    fields.erase("file_size");
    fields["save_token"] = v.token;
    fields["block_hash"] = "null";
    fields["step"] = "2";
    fields["type"] = "block";
    BrivoUploadProgressJson& progress = BrivoUploadProgressJson::Instance();
    // With 2,500,000 bytes and 1,048,576 byte blocks, i runs from 0 to 2, and the last block
    // covers 2,097,152 to 2,500,000, which is 402,848 bytes. An empty file sends no block and goes
    // on to step 3.
    for (int64_t i = v.firstBlock; i * blockBytes < fileSize; ++i) {
        if (Stopped(hooks)) return kBrivoStopped;
        const int64_t offset = i * blockBytes;
        const int64_t end = std::min(offset + blockBytes, fileSize);
        fields["block_index"] = std::to_string(i);
        if (!http.PostWithFileMultipart(object, fields, file.get(), offset, static_cast<uint32_t>(end - offset), reply,
                                        https)) {
            LogWarn("lumo - %s() PostWithFileMultipart step=2 block_index=%lld failed", LOG_FN,
                    static_cast<long long>(i));
            return failedAs(static_cast<int>(i));
        }
        // Reports the end position in the file, not the bytes of this pass, so a continued upload
        // does not start its progress at zero again.
        if (hooks.progress) hooks.progress(end);
        // A record whose check cannot be kept makes the next transfer start over.
        if (v.check.present && !FileRangeCrc64(localPath, offset, end, &v.check.blocksCrc64)) {
            v.check.present = false;
        }
        if (v.check.present) {
            progress.WriteJson(videoUuid, static_cast<int>(v.blockKB), static_cast<int>(v.blocks),
                               static_cast<int>(i), v.token, v.expiration, v.check);
        } else {
            progress.WriteJson(videoUuid, static_cast<int>(v.blockKB), static_cast<int>(v.blocks),
                               static_cast<int>(i), v.token, v.expiration);
        }
    }

    if (Stopped(hooks)) return kBrivoStopped;
    // Only the file the blocks came from is closed as the upload.
    FileIdentity now;
    if (!ReadFileIdentity(localPath, &now) || now.size != v.check.fileSize || now.mtimeNs != v.check.fileMtimeNs) {
        LogWarn("lumo - %s() the file changed during the upload, vedioUID=%s", LOG_FN,
                videoUuid.c_str());
        return kBrivoFailed;
    }
    fields.erase("block_hash");
    fields.erase("block_index");
    fields["step"] = "3";
    fields["type"] = "block";
    // The closing request names an empty range, as step 1 does.
    const bool ok = http.PostWithFileMultipart(object, fields, file.get(), 0, 0, reply, https);
    LogInfo("lumo - ALYunUploadFile::DoUploadBrivo() PostWithFileMultipart step=3 url=%s bHttps=%d ret=%d",
            AddressForLog(uploadUrl).c_str(), https ? 1 : 0, ok ? 1 : 0);
    if (!ok) return failedAs(kBrivoFailed);
    // A request that went through is not yet a stored file; the reply must name the path as well.
    if (!HasPath(reply)) {
        LogWarn("lumo - %s() step 3 reply without path: %s", LOG_FN, reply.c_str());
        return kBrivoFailed;
    }
    // The record goes only after a confirmed close. On each earlier return it stays for the next
    // pass.
    progress.DeleteIni(videoUuid);
    return kBrivoComplete;
}

// Repeats passes until the upload is complete, stopped or failed for good. A new pass reads the
// record again, so it goes on at the block that failed instead of resending those before it.
ALYunUploadFile::BrivoOutcome ALYunUploadFile::MulitiPartUploadBrivo(const std::string& objectKey,
                                                                     const std::string& videoUuid,
                                                                     const std::string& localPath, int64_t fileSize,
                                                                     const BrivoHooks& hooks) {
    int r = DoUploadBrivo(objectKey, videoUuid, localPath, fileSize, hooks);
    while (r != kBrivoComplete) {
        if (r == kBrivoStopped) return BrivoOutcome::kStopped;
        if (r == kBrivoFailed) return BrivoOutcome::kFailed;
        const int failurePoint = r;
        // The tries are counted per failure point. If block 5 fails and a repeat gets as far as
        // block 7, this loop ends and the outer one grants block 7 three repeats of its own.
        for (int n = 0; n < kRepetitions && r == failurePoint; ++n) {
            LogInfo("lumo - ALYunUploadFile::MulitiPartUploadBrivo() DoUploadBrivo Failed, state=%d", r);
            r = DoUploadBrivo(objectKey, videoUuid, localPath, fileSize, hooks);
        }
        if (r == failurePoint) return BrivoOutcome::kFailed;
    }
    return BrivoOutcome::kCompleted;
}
