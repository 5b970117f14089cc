#pragma once

// Tool 3: arrows, repainting the scene on every move (the head turns). GUI
// thread.

#include "app/whiteboard/GraphicsArrowItem.h"
#include "app/whiteboard/PointToolSteps.h"

class ArrowTool : public pointtool::StraightTool<GraphicsArrowItem> {
public:
    using StraightTool::StraightTool;
};
