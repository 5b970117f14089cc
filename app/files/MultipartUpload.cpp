/*
 * Sends a local file to an object store in parts and reports completion only after the stored
 * object's size and CRC-64 agree with the file. A run looks for an unfinished upload of the same
 * key, checks the parts it holds against the file's bytes and a saved resume record, and then
 * continues it or starts a new one. The CRC-64 of each part goes into one array and into the
 * record, so that a later run can go on from there. At the end the store's listing is checked
 * against that array, the upload is completed, and the array's values are joined into the CRC-64
 * expected of the whole object.
 */
#include "app/files/MultipartUpload.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/files/ALYunUploadFile.h"
#include "app/files/OssAccess.h"
#include "app/files/OssResumeRecord.h"
#include "app/files/UploadFileCheck.h"
#include "platform/oss/OssAbortSwitch.h"
#include "platform/oss/OssClient.h"
#include "platform/oss/OssCrc64.h"
#include "platform/oss/OssPartListing.h"

namespace {

// The helpers below log for the transfer function that calls them, named by
// `function`.
void LogStatus(const char* function, const oss::Status& status) {
    LogInfo("lumo - %s() code=%d error_code=%s error_msg=%s request_id=%s", function,
            status.code, status.errorCode.c_str(), status.errorMsg.c_str(), status.requestId.c_str());
}

// A request that was aborted is logged in one line as stopped; only a real failure also prints the
// codes and the request id.
void LogStep(const char* function, const char* step, const oss::Status& status) {
    if (status.IsOk()) {
        LogInfo("lumo - ALYunUploadFile::MulitiPartUpload() %s aosStatus Succ", step);
    } else if (status.code == oss::kStatusAborted) {
        LogInfo("lumo - %s() %s stopped", function, step);
    } else {
        LogInfo("lumo - ALYunUploadFile::MulitiPartUpload() %s aosStatus Failed", step);
        LogStatus(function, status);
    }
}

UploadResult Fail(const char* function, const std::string& reason) {
    LogInfo("lumo - %s() failed: %s", function, reason.c_str());
    return UploadResult::kFailed;
}

// The part to send next from a listing's next part-number marker: its
// decimal value, or 1 when it is empty, "0" or not a number.
int PartFromMarker(const std::string& marker) {
    // More than five digits also count as no number, which keeps the value within the range of int
    // for atoi. The marker "4" gives 4, so parts 1 to 3 count as kept.
    if (marker.empty() || marker.size() > 5 || marker.find_first_not_of("0123456789") != std::string::npos) return 1;
    const int value = std::atoi(marker.c_str());
    return value >= 1 ? value : 1;
}

// An unset hook counts as not stopped.
bool Stopped(const UploadHooks& hooks) { return hooks.stopped && hooks.stopped(); }

std::string Num(int64_t v) { return std::to_string(v); }

// The layout of a file in parts: part p (from 1) covers
// [(p - 1) * partBytes, min(p * partBytes, size)).
struct Layout {
    int64_t size = 0;
    int64_t partBytes = 0;
    int parts = 0;

    int64_t Start(int p) const { return partBytes * (p - 1); }
    // Only the last part can be shorter. With size 250 and partBytes 100, part 3 starts at 200 and
    // has min(100, 50) = 50 bytes; a number outside 1..parts has 0.
    int64_t Bytes(int p) const { return p >= 1 && p <= parts ? std::min(partBytes, size - Start(p)) : 0; }
};

Layout LayoutOf(int64_t size) {
    Layout l;
    l.size = size;
    l.partBytes = OssPartBytes(size);
    // Rounds up, so a remainder gets a part of its own: (250 + 99) / 100 = 3. A size of 0 gives no
    // parts.
    l.parts = l.partBytes > 0 ? static_cast<int>((size + l.partBytes - 1) / l.partBytes) : 0;
    return l;
}

// Whether the parts 1..kept that the store keeps for an unfinished upload
// are the file's bytes: the resume record of that upload names this file
// (size, modification time, part size), and each part has its size and the
// CRC-64 that the listing or the record gives for it, computed here from the
// file. Their CRCs into crcs; false with the reason.
bool StoredPartsAreTheFile(const std::string& filePath, const FileIdentity& file, const Layout& layout,
                           const OssResumeRecord* record, const std::vector<oss::PartInfo>& listed, int kept,
                           const UploadHooks& hooks, std::vector<uint64_t>* crcs, std::string* reason) {
    // This holds even without a record, so the caller keeps the candidate's upload id and sends
    // from part 1.
    if (kept == 0) return true;  // nothing kept: nothing to mix in
    if (!record) {
        *reason = "no resume record names this upload";
        return false;
    }
    // The comparisons with the record come first because they cost nothing, while the loop below
    // reads every kept part from the file.
    if (record->file.size != file.size) {
        *reason = "the file was " + Num(record->file.size) + " bytes and is " + Num(file.size);
        return false;
    }
    if (record->file.mtimeNs != file.mtimeNs) {
        *reason = "the file was modified since its parts were stored";
        return false;
    }
    // With another part size the same part number would cover other bytes of the file, so the kept
    // parts could not be joined with new ones.
    if (record->partBytes != layout.partBytes) {
        *reason = "the parts were of " + Num(record->partBytes) + " bytes, now " + Num(layout.partBytes);
        return false;
    }
    // Bounds the loop: listed[p - 1] and the slot in crcs, which has one entry per part of the
    // layout, both exist for each p up to kept.
    if (kept > layout.parts || static_cast<int>(listed.size()) < kept) {
        *reason = "the store names part " + Num(kept + 1) + " next but lists " + Num(listed.size()) +
                  " parts of " + Num(layout.parts);
        return false;
    }
    for (int p = 1; p <= kept; ++p) {
        // A stop returns false with the reason left empty, so the caller has to ask for a stop
        // before it takes false as a mismatch.
        if (Stopped(hooks)) return false;
        const oss::PartInfo& part = listed[p - 1];
        // Entry p - 1 must be part p itself, so a gap or another order in the listing is refused
        // along with a wrong size.
        if (part.partNumber != p || part.size != layout.Bytes(p)) {
            *reason = "the store lists part " + Num(part.partNumber) + " of " + Num(part.size) +
                      " bytes where part " + Num(p) + " of " + Num(layout.Bytes(p)) + " belongs";
            return false;
        }
        const auto recorded = record->partCrcs.find(p);
        // One CRC-64 is enough, from the listing or from the record. Where both exist, the
        // comparison below requires both to match the file.
        if (!part.hasCrc64 && recorded == record->partCrcs.end()) {
            *reason = "part " + Num(p) + " has no CRC-64 to check it by";
            return false;
        }
        uint64_t crc = 0;
        if (!FileRangeCrc64(filePath, layout.Start(p), layout.Start(p) + layout.Bytes(p), &crc)) {
            *reason = "the file cannot be read";
            return false;
        }
        if ((part.hasCrc64 && part.crc64 != crc) || (recorded != record->partCrcs.end() && recorded->second != crc)) {
            *reason = "stored part " + Num(p) + " differs from the file's bytes";
            return false;
        }
        (*crcs)[p - 1] = crc;
    }
    return true;
}

// Whether the final listing holds exactly the file's parts, each with the
// size and (where the store tells it) the CRC-64 of what was sent.
bool ListingIsTheFile(const std::vector<oss::PartInfo>& listed, const Layout& layout,
                      const std::vector<uint64_t>& crcs, std::string* reason) {
    // The exact count also refuses surplus parts, which would otherwise go into the completion
    // with the rest of the listing.
    if (static_cast<int>(listed.size()) != layout.parts) {
        *reason = "the store lists " + Num(listed.size()) + " parts, the file has " + Num(layout.parts);
        return false;
    }
    for (int p = 1; p <= layout.parts; ++p) {
        const oss::PartInfo& part = listed[p - 1];
        if (part.partNumber != p || part.size != layout.Bytes(p)) {
            *reason = "the store lists part " + Num(part.partNumber) + " of " + Num(part.size) +
                      " bytes where part " + Num(p) + " of " + Num(layout.Bytes(p)) + " belongs";
            return false;
        }
        // A part listed without a CRC-64 passes on its number and size alone; the check of the
        // whole object at the end still covers its bytes.
        if (part.hasCrc64 && part.crc64 != crcs[p - 1]) {
            *reason = "the store's part " + Num(p) + " differs from the bytes sent";
            return false;
        }
    }
    return true;
}

uint64_t WholeCrc(const Layout& layout, const std::vector<uint64_t>& crcs) {
    oss::Crc64Joiner whole;
    // Joins the part values without reading the file again. The parts must go in by ascending
    // number and with their lengths, since a joined CRC depends on both.
    for (int p = 1; p <= layout.parts; ++p) whole.Append(crcs[p - 1], static_cast<uint64_t>(layout.Bytes(p)));
    return whole.Value();
}

}  // namespace

int64_t OssPartBytes(int64_t fileSize) {
    // GetPartSizeKB counts in units of 1024 bytes, and the lower bound applies after the
    // conversion. The result must stay the same for a given file size, or the resume record's part
    // size no longer matches.
    return std::max(ALYunUploadFile::GetPartSizeKB(fileSize) * 1024, kOssMinPartBytes);
}

UploadResult RunMultipartUpload(const OssSettings& settings, const std::string& objectKey,
                                const std::string& localPath, const UploadHooks& hooks) {
    oss::RequestOptions options;
    InitOssRequestOptions(&options, settings, false, false);
    // The switch lets a stop cut a request that is under way, while hooks.stopped is asked only
    // between steps.
    options.ctl->abortSwitch = hooks.abortSwitch;
    const std::string& bucket = settings.bucketName;
    const std::string filePath = AnsiToUtf8(localPath);
    // A request cut by a stop is no failure of the transfer.
    auto failed = [&hooks](const oss::Status& status) {
        // The conditional binds last, so either test gives kStopped. An error of another kind also
        // counts as stopped once a stop has been requested.
        return Stopped(hooks) || status.code == oss::kStatusAborted ? UploadResult::kStopped : UploadResult::kFailed;
    };

    FileIdentity file;
    // This identity is what the resume record stores and what the file is compared with again
    // before completion.
    if (!ReadFileIdentity(filePath, &file)) return Fail(LOG_FN, "the file " + localPath + " cannot be read");
    const Layout layout = LayoutOf(file.size);
    // Slot p - 1 belongs to part p. It is filled either by the check of the kept parts or after
    // the part is sent, so all slots are set when the loop below ends.
    std::vector<uint64_t> crcs(static_cast<size_t>(layout.parts), 0);

    std::vector<oss::UploadInfo> unfinished;
    oss::Status status = oss::ListUploadsOfKey(options, bucket, objectKey, &unfinished);
    LogStep(LOG_FN, "oss_list_multipart_upload1", status);
    if (!status.IsOk()) return failed(status);

    std::string uploadId;
    int partNumber = 1;
    if (!unfinished.empty()) {
        // The upload our record names, else the newest of this very key.
        OssResumeRecord record;
        const bool haveRecord = LoadOssResumeRecord(objectKey, &record);
        std::string candidate = unfinished.back().uploadId;
        for (const oss::UploadInfo& upload : unfinished) {
            if (haveRecord && upload.uploadId == record.uploadId) candidate = upload.uploadId;
        }
        oss::PartListing listing;
        status = oss::ListPartsWithMarker(options, bucket, objectKey, candidate, &listing);
        if (!status.IsOk()) {
            LogStep(LOG_FN, "aos_status_is_ok2", status);
            return failed(status);
        }
        const int next = PartFromMarker(listing.nextPartNumberMarker);
        std::string reason;
        // A record that names another upload is no evidence for this candidate. Without one, the
        // candidate is continued only if it keeps no parts.
        const OssResumeRecord* own = haveRecord && record.uploadId == candidate ? &record : nullptr;
        if (StoredPartsAreTheFile(filePath, file, layout, own, listing.parts, next - 1, hooks, &crcs, &reason)) {
            uploadId = candidate;
            partNumber = next;
        } else {
            // Has to come before the mismatch is logged, or a stop during the check would go on to
            // start a new upload.
            if (Stopped(hooks)) return UploadResult::kStopped;
            LogInfo("lumo - %s() uploadId=%s is not continued: %s; a new upload starts", LOG_FN,
                    candidate.c_str(), reason.c_str());
            // The check may have filled some slots before it failed: a mismatch at part 3 leaves
            // those of parts 1 and 2 set.
            std::fill(crcs.begin(), crcs.end(), 0);
        }
    }
    // When a candidate was accepted, status is still the success of its part listing, and the two
    // lines below pass it on.
    if (uploadId.empty()) status = oss::InitMultipartUpload(options, bucket, objectKey, &uploadId);
    LogStep(LOG_FN, "aos_status_is_ok2", status);
    if (!status.IsOk()) return failed(status);
    LogInfo("lumo - %s() uploadId=%s from part %d", LOG_FN, uploadId.c_str(), partNumber);

    OssResumeRecord record;
    record.objectKey = objectKey;
    record.uploadId = uploadId;
    record.file = file;
    record.partBytes = layout.partBytes;
    // The new record starts with the parts just verified, so it covers the whole upload even after
    // several interrupted runs.
    for (int p = 1; p < partNumber && p <= layout.parts; ++p) record.partCrcs[p] = crcs[p - 1];
    OssResumeRecordWriter writer;
    writer.Begin(record);

    // If all parts are already stored, the loop is skipped: with 3 parts and next part 4, control
    // goes straight to the listing.
    for (; partNumber <= layout.parts; ++partNumber) {
        if (Stopped(hooks)) {
            LogInfo("lumo - %s() stopped before part %d", LOG_FN, partNumber);
            return UploadResult::kStopped;
        }
        oss::UploadFile range;
        range.path = filePath;
        range.start = layout.Start(partNumber);
        // The end is exclusive: in the example of 250 bytes, part 3 is the range 200 to 250.
        range.end = range.start + layout.Bytes(partNumber);
        uint64_t sent = 0;
        status = oss::UploadPartFromFile(options, bucket, objectKey, uploadId, partNumber, range, nullptr, &sent);
        if (!status.IsOk()) {
            if (failed(status) == UploadResult::kStopped) {
                LogInfo("lumo - ALYunUploadFile::MulitiPartUpload() stopped during part %d", partNumber);
                return UploadResult::kStopped;
            }
            LogInfo("lumo - ALYunUploadFile::MulitiPartUpload() Upload failed error_code=%s ",
                    status.errorCode.c_str());
            LogStatus(LOG_FN, status);
            return UploadResult::kFailed;
        }
        crcs[partNumber - 1] = sent;
        // Appended only after the store has accepted the part, so the record never names a part
        // whose upload failed.
        writer.Append(partNumber, sent);
        // Counts from the start of the file, kept parts included. A run resumed at part 2 of 250
        // bytes in parts of 100 first reports 200 of 250.
        if (hooks.progress) hooks.progress(range.end, layout.size);
    }

    // Every part, over as many listing pages as the store needs.
    oss::PartListing listing;
    // The store is asked again because its own list of parts is what gets checked and then handed
    // to the completion.
    status = oss::ListPartsWithMarker(options, bucket, objectKey, uploadId, &listing);
    LogStep(LOG_FN, "aos_status_is_ok3", status);
    if (!status.IsOk()) return failed(status);
    // The last point where a stop leaves the upload unfinished, with its record in place for a
    // later run.
    if (Stopped(hooks)) return UploadResult::kStopped;
    // Nothing is completed that would not be the file.
    FileIdentity now;
    // A file modified between two parts would give an object mixed from two states, even if each
    // part's CRC-64 matches what was sent.
    if (!ReadFileIdentity(filePath, &now) || now != file) return Fail(LOG_FN, "the file changed during the upload");
    std::string reason;
    if (!ListingIsTheFile(listing.parts, layout, crcs, &reason)) return Fail(LOG_FN, reason);

    oss::KeyValues replyHeaders;
    status = oss::CompleteMultipartUpload(options, bucket, objectKey, uploadId, listing.parts, {}, &replyHeaders);
    LogStep(LOG_FN, "aos_status_is_ok4", status);
    if (!status.IsOk()) {
        // A completion that the store took and found wrong ends the upload too.
        if (status.code == oss::kStatusCrcMismatch) RemoveOssResumeRecord(objectKey);
        return failed(status);
    }
    // The completed upload has nothing left to resume, so the record goes before the object is
    // checked, and a failed check below does not bring it back.
    RemoveOssResumeRecord(objectKey);

    // The object the store now holds must be the file.
    const uint64_t whole = WholeCrc(layout, crcs);
    oss::ObjectMeta meta;
    status = oss::HeadObject(options, bucket, objectKey, &meta);
    if (!status.IsOk()) {
        if (failed(status) == UploadResult::kStopped) return UploadResult::kStopped;
        LogStatus(LOG_FN, status);
        return Fail(LOG_FN, "the stored object cannot be checked");
    }
    if (meta.size != layout.size) {
        return Fail(LOG_FN, "the stored object has " + Num(meta.size) + " bytes, the file " + Num(layout.size));
    }
    uint64_t storeCrc = meta.crc64;
    bool haveCrc = meta.hasCrc64;
    if (!haveCrc) {
        const std::string text = oss::HeaderValue(replyHeaders, "x-oss-hash-crc64ecma");
        // Accepts plain decimal digits only. The largest 64-bit value, 18446744073709551615, has
        // 20 digits, hence the length limit.
        if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos && text.size() <= 20) {
            storeCrc = std::strtoull(text.c_str(), nullptr, 10);
            haveCrc = true;
        }
    }
    // Matching sizes are not enough for success; without a CRC-64 from either source the result is
    // a failure, although the object is already stored.
    if (!haveCrc) return Fail(LOG_FN, "the store tells no CRC-64 of the stored object");
    if (storeCrc != whole) {
        // The longest text has 83 characters, with two numbers of 20 digits each, so it fits.
        char text[160];
        std::snprintf(text, sizeof text, "the stored object's CRC-64 is %" PRIu64 ", the file's %" PRIu64, storeCrc,
                      whole);
        return Fail(LOG_FN, text);
    }
    LogInfo("lumo - %s() object checked: %lld bytes, CRC-64 %" PRIu64, LOG_FN,
            static_cast<long long>(layout.size), whole);
    return UploadResult::kCompleted;
}
