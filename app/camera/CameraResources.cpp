#include "app/camera/CameraResources.h"

#include <QtGlobal>

#include "app/widgets/WidgetsResources.h"

void InitCameraResources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(camera_images);
        return true;
    }();
    (void)registered;
    InitWidgetsResources();
}
