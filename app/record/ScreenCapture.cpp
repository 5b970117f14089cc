/*
 * Maps a numeric type to a new grabber that still needs InitScreenCapture; other types give null.
 */
#include "app/record/ScreenCapture.h"

#include "app/record/ScreenCaptureDxgi.h"
#include "app/record/ScreenCaptureGdi.h"

IScreenCapture* CreateScreenCapture(int iType) {
    switch (iType) {
    case 0:
        return new CGdiScreenCapture();
    case 1:
        return new CDxgiScreenCapture();
    default:
        return nullptr;
    }
}
