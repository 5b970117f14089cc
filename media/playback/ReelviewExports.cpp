// The exports of libReelview.so: the player factory, the colour conversions
// and the in-process server entry points.

#include <new>

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/scale.h>
#include <libyuv/video_common.h>

#include "IReelview.h"
#include "media/playback/ReelviewLog.h"
#include "media/playback/ReelviewMgr.h"

namespace {

constexpr char kAssertFile[] = "./Reelview";

}  // namespace

// The int is ignored. The caller owns the reference taken here and gives it up with Release; null
// means memory ran out.
REELVIEW_API IReelview* CreateVideoPlayer(int) {
    CReelviewMgr* player = new (std::nothrow) CReelviewMgr();
    if (!player) {
        return nullptr;
    }
    player->AddRef();
    return player;
}

// Both buffers are packed without row padding. The output is the Y plane, then U, then V, each of
// the last two a quarter of Y: at 640x480, Y takes 307200 bytes, U starts at 307200, V at 384000,
// and the whole is 460800. A null buffer or zero size is logged and gives 0.
REELVIEW_API int OB_RGB24ToYUV420(uint8_t* InBuf, uint8_t* OutBuf, int iWidth, int iHeight) {
    if (!(InBuf && OutBuf && iWidth && iHeight)) {
        REELV_ASSERT_FAILED(kAssertFile, "InBuf && OutBuf && iWidth && iHeight");
        return 0;
    }
    const int ySize = iWidth * iHeight;
    libyuv::ConvertToI420(InBuf, 0, OutBuf, iWidth, OutBuf + ySize, iWidth / 2,
                          OutBuf + ySize + ySize / 4, iWidth / 2, 0, 0, iWidth, iHeight, iWidth,
                          iHeight, libyuv::kRotate0, libyuv::FOURCC_24BG);
    return 1;
}

// Reads the same plane layout as OB_RGB24ToYUV420 and writes rows of iWidth * 3 bytes, 1920 for a
// width of 640.
REELVIEW_API int OB_YUV420ToRGB24(uint8_t* InBuf, uint8_t* OutBuf, int iWidth, int iHeight) {
    if (!(InBuf && OutBuf && iWidth && iHeight)) {
        REELV_ASSERT_FAILED(kAssertFile, "InBuf && OutBuf && iWidth && iHeight");
        return 0;
    }
    const int ySize = iWidth * iHeight;
    libyuv::ConvertFromI420(InBuf, iWidth, InBuf + ySize, iWidth / 2, InBuf + ySize + ySize / 4,
                            iWidth / 2, OutBuf, iWidth * 3, iWidth, iHeight, libyuv::FOURCC_24BG);
    return 1;
}

// Hands back libyuv's own result, so 0 is success here, unlike the 1 of the two functions above.
// Strides are in bytes.
REELVIEW_API int OB_RGB24ToRGB32(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
                                 int width, int height) {
    return libyuv::RGB24ToARGB(src, srcStride, dst, dstStride, width, height);
}

REELVIEW_API int OB_RGB32ToRGB24(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
                                 int width, int height) {
    return libyuv::ARGBToRGB24(src, srcStride, dst, dstStride, width, height);
}

// Source and target are packed I420 with chroma strides of half the width; as above, 0 is success.
REELVIEW_API int OB_YUV420_Scale(const uint8_t* src, int srcWidth, int srcHeight, uint8_t* dst,
                                 int dstWidth, int dstHeight) {
    const int srcY = srcWidth * srcHeight;
    const int dstY = dstWidth * dstHeight;
    return libyuv::I420Scale(src, srcWidth, src + srcY, srcWidth / 2, src + srcY + srcY / 4,
                             srcWidth / 2, srcWidth, srcHeight, dst, dstWidth, dst + dstY,
                             dstWidth / 2, dst + dstY + dstY / 4, dstWidth / 2, dstWidth, dstHeight,
                             libyuv::kFilterLinear);
}

// S_OK only while no player exists; the manager's constructor and destructor keep the count.
REELVIEW_API int32_t DllCanUnloadNow() { return CReelviewMgr::LiveCount() == 0 ? S_OK : S_FALSE; }

REELVIEW_API int32_t DllGetClassObject(const plat::Guid*, const plat::Guid*, void** ppv) {
    if (!ppv) {
        return E_POINTER;
    }
    *ppv = nullptr;
    // No class is served this way; players come from CreateVideoPlayer.
    return CLASS_E_CLASSNOTAVAILABLE;
}

REELVIEW_API int32_t DllRegisterServer() { return S_OK; }

REELVIEW_API int32_t DllUnregisterServer() { return S_OK; }
