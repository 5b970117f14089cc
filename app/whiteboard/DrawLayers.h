#pragma once

// The two drawing layers over the recording area: the whiteboard pages and
// the doodle canvas. Top-level windows without parent, owned by the
// recording-area frame. GUI thread.

#include "app/whiteboard/DoodleWidget.h"
#include "app/whiteboard/WhiteBlackBoardWidget.h"
