// The exports of the capture library.

#include <atomic>

#include "media/capture/FramefeedAdaptor.h"

namespace {
std::atomic<int32_t> g_dvSampleRate{8000};
std::atomic<int16_t> g_dvChannels{1};
}  // namespace

// The adaptor is built on the first call, even with a null ppDevice; later calls hand out the same
// object, which callers must not delete.
CAMGRAB_API int CreateVideoDeviceDS(IFramefeed** ppDevice) {
    static CFramefeedAdaptor adaptor;
    if (ppDevice) {
        *ppDevice = &adaptor;
    }
    return 1;
}

CAMGRAB_API int SetAuidoCaptureparam(int sampleRate, int channels) {
    g_dvSampleRate = sampleRate;
    g_dvChannels = int16_t(channels);
    return 1;
}
