// Format list of a capture device: built once per device object from what the
// driver lists, from the configured list of a capture card, or from a fixed
// default list, and filtered by the host's quality level.

#include <cstdlib>
#include <cstring>

#include "media/capture/CaptureFilters.h"
#include "media/capture/DVCapture.h"
#include "media/capture/DsUtils.h"
#include "media/capture/Framefeed.h"
#include "media/capture/VidevLog.h"
#include "platform/ini/PrivateProfile.h"

// One size the device may offer, before the quality level is applied.
struct CFramefeed::Candidate {
    VideoFormatInfo info;
};

namespace {

// The table is indexed by the type number, so its order must follow the values of the DT_
// constants. Numbers outside 0 to 5 read as DT_NODEF.
const char* DeviceTypeName(int type) {
    static const char* const kNames[] = {"DT_NODEF", "DT_DV", "DT_Analog_WDM", "DT_Analog_VFW", "DT_Analog_Audio", "DT_Camera"};
    return (type >= 0 && type <= 5) ? kNames[type] : "DT_NODEF";
}

// Strips spaces and tabs at both ends only. Text made up of blanks alone becomes empty, which
// callers treat like a missing setting.
std::string TrimBlanks(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) {
        return std::string();
    }
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Sorts by width, then height, as long as heights stay below 10000: 640x480 gives 6400480 and
// 1280x720 gives 12800720. Equal sizes share a key, so a later one replaces the earlier.
int64_t KeyOf(int width, int height) { return int64_t(width) * 10000 + height; }

VideoFormatInfo SizeOnly(int width, int height) {
    VideoFormatInfo info;
    info.nWidth = width;
    info.nHeight = height;
    return info;
}

}  // namespace

void CFramefeed::GetFormatList(CSourceFilter* filter) {
    if (!filter) {
        return;
    }
    FillFormatList(filter);
}

// Collects candidates in a map keyed by size, then copies those the quality level admits into
// m_VideoInfo. Because the map is sorted, format indexes rise with width, whatever order the
// driver or the setting used.
int CFramefeed::FillFormatList(CSourceFilter* filter) {
    int type = UDsUtils::DecideDeviceType(filter);
    VidevLogInfo("videv - CFramefeed::FillFormatList() DeviceType=%s", DeviceTypeName(type));
    CandidateMap map;
    int widestWidth = 0, widestHeight = 0;
    double highestRate = 0;
    // Sizes for this type come from settings or the fixed list; the driver's own list isn't read.
    if (type == DT_Analog_WDM) {
        std::string list = TrimBlanks(plat::GetPrivateProfileString("CONFIG", "card_video_list", "", ObsetPath()));
        if (!list.empty()) {
            size_t start = 0;
            // Takes entries such as "720_576, 640_480" one by one. After a trailing comma, start
            // equals the list's length, substr() yields an empty piece, and the piece is skipped.
            while (start <= list.size()) {
                size_t comma = list.find(',', start);
                std::string piece = TrimBlanks(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
                if (!piece.empty()) {
                    size_t us = piece.find('_');
                    int w = std::atoi(piece.substr(0, us).c_str());
                    // Without an underscore the whole piece is read as the width and the height is
                    // 0.
                    int h = us == std::string::npos ? 0 : std::atoi(piece.substr(us + 1).c_str());
                    map[KeyOf(w, h)] = Candidate{SizeOnly(w, h)};
                }
                if (comma == std::string::npos) {
                    break;
                }
                start = comma + 1;
            }
        } else {
            static const int kDefault[][2] = {{176, 144}, {320, 240}, {352, 288}, {640, 480},
                                              {720, 576}, {1024, 768}, {1280, 720}};
            for (const auto& s : kDefault) {
                map[KeyOf(s[0], s[1])] = Candidate{SizeOnly(s[0], s[1])};
            }
            const std::string convene = ConveneSettingsPath();
            std::string fullHd = TrimBlanks(plat::GetPrivateProfileString("CONFIG", "full_hd", "", convene));
            // A missing or blank setting is written back as 0, so the key then stands in the file
            // for editing. Any nonzero number adds 1920x1080.
            if (fullHd.empty()) {
                plat::WritePrivateProfileString("CONFIG", "full_hd", "0", convene);
            } else if (std::atoi(fullHd.c_str()) != 0) {
                map[KeyOf(1920, 1080)] = Candidate{SizeOnly(1920, 1080)};
            }
        }
    } else {
        FillFormatListImpl(filter, &map, &widestWidth, &widestHeight, &highestRate);
    }
    // Adds half and quarter sizes of the widest DV format: 720x576 yields 360x288 and 180x144.
    // They take the highest rate found for any size and the rate table of the map's first entry.
    if (type == DT_DV && widestWidth > 0) {
        int w = widestWidth, h = widestHeight;
        for (int i = 0; i < 2; ++i) {
            w /= 2;
            h /= 2;
            VideoFormatInfo info = SizeOnly(w, h);
            info.dMaxFrameRate = highestRate;
            info.dMinFrameRate = 0;
            if (!map.empty()) {
                const VideoFormatInfo& first = map.begin()->second.info;
                info.nFrameRateCount = first.nFrameRateCount;
                std::memcpy(info.nFrameRates, first.nFrameRates, sizeof info.nFrameRates);
            }
            map[KeyOf(w, h)] = Candidate{info};
        }
    }
    for (const auto& entry : map) {
        const VideoFormatInfo& c = entry.second.info;
        bool take = false;
        // Levels 0 and 3 take everything, 2 takes heights up to 720 and 1 up to 240. From the
        // fixed list, level 1 keeps 176x144 and 320x240.
        switch (m_qualityLevel) {
        case 0:
        case 3: take = true; break;
        case 2: take = c.nHeight <= 720; break;
        case 1: take = c.nHeight <= 240; break;
        default: break;
        }
        if (take) {
            AddFormat(c);
        }
    }
    // If nothing was taken, the narrowest candidate is tried regardless of level, so that the list
    // need not stay empty. AddFormat() can still refuse it.
    if (m_VideoInfo.nFormatCount == 0 && !map.empty()) {
        AddFormat(map.begin()->second.info);
    }
    return 1;
}

// Fills the map from the filter's capabilities, or from its media types when it reports none. The
// widest size and highest rate are only ever raised, so the caller must initialise them; they
// serve the reduced DV sizes.
int CFramefeed::FillFormatListImpl(CSourceFilter* filter, CandidateMap* map, int* widestWidth,
                                   int* widestHeight, double* highestRate) {
    if (!filter) {
        VIDEV_ASSERT_FAILED("Framefeed", "pPin && pCamgrab");
        return 0;
    }
    const bool dv = UDsUtils::DecideDeviceType(filter) == DT_DV;
    const bool ntsc = dv && CDVCapture::GetSignalResolution(filter) == 1;
    const int count = filter->GetNumberOfCapabilities();
    VidevLogInfo("videv - CFramefeed::FillFormatImpl() GetNumberOfCapabilities nCounts=%d", count);

    std::vector<StreamCaps> types;
    if (count > 0) {
        for (int i = 0; i < count; ++i) {
            StreamCaps caps;
            // An index whose capabilities can't be read is skipped and the others still count.
            if (filter->GetStreamCaps(i, &caps)) {
                types.push_back(caps);
            }
        }
    } else {
        for (const AmMediaType& mt : filter->EnumMediaTypes()) {
            StreamCaps caps;
            caps.mediaType = mt;
            types.push_back(caps);
        }
    }

    uint32_t groupSubtype = 0;
    std::string group;
    // Writes one log line per run of entries with the same subtype. The empty test keeps the first
    // subtype change from logging a blank line.
    auto flush = [&]() {
        if (!group.empty()) {
            VidevLogInfo("videv - CFramefeed::FillFormatImpl() subtype=%s %s",
                         UDsUtils::GetSubtypeName(groupSubtype).c_str(), group.c_str());
        }
        group.clear();
    };
    for (const StreamCaps& caps : types) {
        const AmMediaType& mt = caps.mediaType;
        if (!mt.video) {
            break;
        }
        // Entries without a positive height are left out before they can affect the map or the
        // widest size.
        if (mt.height <= 0) {
            continue;
        }
        VideoFormatInfo info = SizeOnly(mt.width, mt.height);
        // Intervals are in units of 100 ns, so the longest one gives the lowest rate: 400000 gives
        // 25 frames per second. A zero interval gives rate 0 and avoids dividing by zero.
        info.dMinFrameRate = caps.maxFrameInterval ? double(10000000 / caps.maxFrameInterval) : 0;
        info.dMaxFrameRate = caps.minFrameInterval ? double(10000000 / caps.minFrameInterval) : 0;
        // DV gets a fixed table of four rates, chosen by the signal. Both tables have the same
        // length, so one sizeof serves either.
        if (dv) {
            static const int kNtscRates[] = {6, 10, 15, 30};
            static const int kPalRates[] = {5, 8, 12, 25};
            info.nFrameRateCount = 4;
            std::memcpy(info.nFrameRates, ntsc ? kNtscRates : kPalRates, sizeof kNtscRates);
        }
        (*map)[KeyOf(mt.width, mt.height)] = Candidate{info};
        // Strictly greater, so among entries of equal width the first one decides the height.
        if (mt.width > *widestWidth) {
            *widestWidth = mt.width;
            *widestHeight = mt.height;
        }
        if (info.dMaxFrameRate > *highestRate) {
            *highestRate = info.dMaxFrameRate;
        }
        if (mt.subtype != groupSubtype) {
            flush();
            groupSubtype = mt.subtype;
        }
        char piece[96];
        std::snprintf(piece, sizeof piece, "%d*%d(%.2f,%.2f) ", mt.width, mt.height, info.dMinFrameRate,
                      info.dMaxFrameRate);
        group += piece;
    }
    // The loop flushes only when the subtype changes, so the last run has to be written here.
    flush();
    return 1;
}

// Silently refuses sizes taller than wide, sizes already listed and anything beyond
// kMaxVideoFormats. nIndex always equals the array position.
void CFramefeed::AddFormat(const VideoFormatInfo& c) {
    if (c.nWidth < c.nHeight || FindFormat(c.nWidth, c.nHeight) >= 0 ||
        m_VideoInfo.nFormatCount >= kMaxVideoFormats) {
        return;
    }
    VideoFormatInfo& rec = m_VideoInfo.formats[m_VideoInfo.nFormatCount];
    rec = VideoFormatInfo{};
    rec.nIndex = m_VideoInfo.nFormatCount;
    rec.nWidth = c.nWidth;
    rec.nHeight = c.nHeight;
    rec.dMinFrameRate = c.dMinFrameRate;
    rec.dMaxFrameRate = c.dMaxFrameRate;
    rec.nFrameRateCount = c.nFrameRateCount;
    std::memcpy(rec.nFrameRates, c.nFrameRates, sizeof rec.nFrameRates);
    ++m_VideoInfo.nFormatCount;
}

// Adds a size without the shape and duplicate checks of AddFormat(), and leaves the rates at their
// defaults. Returns the new index, or -1 when the list is full.
int CFramefeed::AppendFormat(int width, int height) {
    if (m_VideoInfo.nFormatCount >= kMaxVideoFormats) {
        return -1;
    }
    VideoFormatInfo& rec = m_VideoInfo.formats[m_VideoInfo.nFormatCount];
    rec = VideoFormatInfo{};
    rec.nIndex = m_VideoInfo.nFormatCount;
    rec.nWidth = width;
    rec.nHeight = height;
    return m_VideoInfo.nFormatCount++;
}
