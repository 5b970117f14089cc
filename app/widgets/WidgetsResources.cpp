#include "app/widgets/WidgetsResources.h"

#include <QtGlobal>

void InitWidgetsResources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(widgets_images);
        // The title-bar, record and dialog pictures the panels share with the
        // main window and the login dialogs.
        Q_INIT_RESOURCE(shell_images);
        Q_INIT_RESOURCE(login_images);
        return true;
    }();
    (void)registered;
}
