#include "app/portal/LoginResources.h"

#include <QtGlobal>

void InitLoginResources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(login_images);
        // The title-bar, record and menu pictures these dialogs share with
        // the main window.
        Q_INIT_RESOURCE(shell_images);
        return true;
    }();
    (void)registered;
}
