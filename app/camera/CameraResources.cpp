#include "app/camera/CameraResources.h"

#include <QtGlobal>

#include "app/widgets/WidgetsResources.h"

void InitCameraResources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(camera_images);
        Q_INIT_RESOURCE(settings_images);  // the check boxes of the network-camera dialog
        return true;
    }();
    (void)registered;
    InitWidgetsResources();
}
