/*
 * The static local registers the three picture sets on the first call only, while
 * InitWidgetsResources runs on each call.
 */
#include "app/clip/ClipResources.h"

#include <QtGlobal>

#include "app/widgets/WidgetsResources.h"

void InitClipResources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(clip_images);
        Q_INIT_RESOURCE(shell_images);
        Q_INIT_RESOURCE(login_images);
        return true;
    }();
    (void)registered;
    InitWidgetsResources();
}
