#include "platform/mediainfo/ZentroMediaInfo.h"

#include <sys/stat.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "common/AvHandles.h"
#include "platform/text/GbkCodec.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/dict.h>
}

namespace {

// The OS file name for a name in the 8-bit code page; false when the name is
// not valid GBK (a replaced character would name another file).
bool LocalNameToOs(const char* localName, std::string* osName) {
    if (localName == nullptr || *localName == '\0') {
        return false;
    }
    std::string local(localName);
    std::string utf8 = plat::GbkToUtf8(local, plat::BadInput::kStop);
    if (plat::Utf8ToGbk(utf8, plat::BadInput::kStop) != local) {
        return false;
    }
    *osName = std::move(utf8);
    return true;
}

// Duration in microseconds; AV_NOPTS_VALUE when neither the container nor a
// stream gives one.
int64_t DurationUs(const AVFormatContext* ctx) {
    if (ctx->duration != AV_NOPTS_VALUE && ctx->duration >= 0) {
        return ctx->duration;
    }
    int64_t best = AV_NOPTS_VALUE;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* st = ctx->streams[i];
        if (st->duration == AV_NOPTS_VALUE || st->duration < 0) {
            continue;
        }
        int64_t us = av_rescale_q(st->duration, st->time_base, AVRational{1, AV_TIME_BASE});
        if (best == AV_NOPTS_VALUE || us > best) {
            best = us;
        }
    }
    return best;
}

}  // namespace

int GetMediaInfo(const char* pFileName, void* pInfo) {
    std::string path;
    if (pInfo == nullptr || !LocalNameToOs(pFileName, &path)) {
        return 0;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return 0;
    }

    // Only the file protocol: a name never becomes a network address or a
    // protocol of libavformat's own.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    std::string url = "file:" + path;
    AVFormatContext* raw = nullptr;
    int rc = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        return 0;
    }
    AvInputPtr ctx(raw);
    if (avformat_find_stream_info(ctx.get(), nullptr) < 0) {
        return 0;
    }
    bool hasMedia = false;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        AVMediaType type = ctx->streams[i]->codecpar->codec_type;
        hasMedia = hasMedia || type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO;
    }
    int64_t us = DurationUs(ctx.get());
    if (!hasMedia || us == AV_NOPTS_VALUE) {
        return 0;
    }

    // Whole seconds as the player and the clip editor show a length: the
    // milliseconds, cut to the second.
    int64_t seconds = (us + 500) / 1000 / 1000;
    if (seconds > std::numeric_limits<int32_t>::max()) {
        seconds = std::numeric_limits<int32_t>::max();
    }
    ZentroMediaInfoRecord record;
    std::memcpy(&record, pInfo, sizeof(record));
    record.nDuration = static_cast<int32_t>(seconds);
    uint64_t size = static_cast<uint64_t>(st.st_size);
    record.nFileSizeLow = static_cast<uint32_t>(size);
    record.nFileSizeHigh = static_cast<uint32_t>(size >> 32);
    std::memcpy(pInfo, &record, sizeof(record));
    return 1;
}
