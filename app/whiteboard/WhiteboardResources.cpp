/*
 * Registers three resource sets through a static local's initialiser, which C++ runs only once.
 */
#include "app/whiteboard/WhiteboardResources.h"

#include <QtGlobal>

void InitWhiteboardResources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(whiteboard_images);
        Q_INIT_RESOURCE(board_images);
        Q_INIT_RESOURCE(seg_images);
        return true;
    }();
    (void)registered;
}
