/*
 * Runs the resource registrations inside a static initializer, so the first call does the work and
 * later ones return at once.
 */
#include "app/watermark/WaterMarkResources.h"

#include <QtGlobal>

#include "app/portal/LoginResources.h"

void InitWaterMarkResources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(settings_images);
        Q_INIT_RESOURCE(shell_images);
        InitLoginResources();
        return true;
    }();
    (void)registered;
}
