#pragma once

// The preview player of the playback library libReelview.so and the
// library's colour conversions.
//
// Windows. The "window" of this interface is a QWidget*: InitMgr takes the
// host's widget the video is shown in, and GetVideoWindow gives the child
// widget the library created inside it (or a top-level widget of its own when
// the host gave none). The host may move, resize and raise that child; it
// must not delete it. InitMgr, CleanupMgr, Play, GetFrameRate, GetVideoWindow
// and the last Release run on the Qt GUI thread, since they create, show and
// delete widgets; GetDestBuffer and CommitDestBuffer may run on any thread.
// A host that writes frames on another thread stops doing so before it calls
// CleanupMgr: a buffer it was given dies with the display.
// A host widget destroyed while the player still runs leaves the player
// intact: it only loses its picture.
//
// Frames: RGB24 pictures of the size given to InitMgr, three bytes a pixel in
// the order blue, green, red, rows one right after the other (width x 3
// bytes), the bottom row of the picture first, as the capture library hands
// them over.
//
// Results: int32_t results are HRESULT values (0 success, negative failure).

#include <cstdint>

#include "platform/guid/Guid.h"

class QWidget;

#define REELVIEW_API extern "C" __attribute__((visibility("default")))

// {C99F720F-FDB9-4CE1-BD55-0D58D110F8E9}
constexpr plat::Guid IID_IReelview = {
    0xC99F720F, 0xFDB9, 0x4CE1, {0xBD, 0x55, 0x0D, 0x58, 0xD1, 0x10, 0xF8, 0xE9}};

class IReelview {
public:
    // IID_IReelview or the IUnknown id give this interface with a reference taken.
    virtual int32_t QueryInterface(const plat::Guid& iid, void** ppv) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

    // Builds and runs the display for frames of nWidth x nHeight inside hWnd.
    virtual int32_t InitMgr(int nWidth, int nHeight, QWidget* hWnd) = 0;
    // Tears the display down; InitMgr may build it again. 0.
    virtual int32_t CleanupMgr() = 0;
    // Non-zero resumes, zero pauses. 0, or 1 before InitMgr.
    virtual int Play(int bRun) = 0;
    // The buffer waiting for the next frame (null when none waits; the host
    // then drops its frame) and its size in bytes. 0, or 1 when there is no
    // display (both outputs 0).
    virtual int GetDestBuffer(uint8_t** ppBuffer, int* pSize) = 0;
    // The waiting buffer is filled. 0.
    virtual int CommitDestBuffer() = 0;
    // Not implemented: E_NOTIMPL.
    virtual int32_t Reserved(void* p1, void* p2) = 0;
    // Frames shown per second since the display ran; 0 before InitMgr.
    virtual double GetFrameRate() = 0;
    // The widget showing the picture; null before InitMgr.
    virtual QWidget* GetVideoWindow() = 0;

protected:
    virtual ~IReelview() = default;
};

// Ordinal 1. A new player with one reference; null when out of memory. The
// argument is not used (hosts pass 0).
REELVIEW_API IReelview* CreateVideoPlayer(int reserved);

// Contiguous I420 of a w x h picture: Y (w x h), then U and V ((w/2) x (h/2) each).
// Ordinals 2 and 3: 1, or 0 when an argument is 0.
REELVIEW_API int OB_RGB24ToYUV420(uint8_t* InBuf, uint8_t* OutBuf, int iWidth, int iHeight);
REELVIEW_API int OB_YUV420ToRGB24(uint8_t* InBuf, uint8_t* OutBuf, int iWidth, int iHeight);
// Ordinals 4 to 6: libyuv's result (0 on success). A negative height reads
// the source from its last row to its first.
REELVIEW_API int OB_RGB24ToRGB32(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
                                 int width, int height);
REELVIEW_API int OB_RGB32ToRGB24(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
                                 int width, int height);
REELVIEW_API int OB_YUV420_Scale(const uint8_t* src, int srcWidth, int srcHeight, uint8_t* dst,
                                 int dstWidth, int dstHeight);

// Ordinals 7 to 10, the in-process server entry points. There is no COM class
// registry on this platform: register and unregister succeed without effect,
// and players are made by CreateVideoPlayer only, so DllGetClassObject gives
// no class factory (CLASS_E_CLASSNOTAVAILABLE). DllCanUnloadNow: S_OK (0) when
// no player is alive, else S_FALSE (1).
REELVIEW_API int32_t DllCanUnloadNow();
REELVIEW_API int32_t DllGetClassObject(const plat::Guid* clsid, const plat::Guid* iid, void** ppv);
REELVIEW_API int32_t DllRegisterServer();
REELVIEW_API int32_t DllUnregisterServer();
