/*
 * Registers the panel's pictures once, on the first call, then the login ones.
 */
#include "app/files/FilesResources.h"

#include <QtGlobal>

#include "app/portal/LoginResources.h"

void InitFilesResources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(files_images);
        return true;
    }();
    (void)registered;
    InitLoginResources();
}
