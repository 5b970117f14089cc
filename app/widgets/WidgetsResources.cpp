#include "app/widgets/WidgetsResources.h"

#include <QtGlobal>

void InitWidgetsResources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(widgets_images);
        return true;
    }();
    (void)registered;
}
