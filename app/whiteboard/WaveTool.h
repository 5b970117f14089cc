#pragma once

// Tool 4: wave lines, repainting the scene on every move. GUI thread.

#include "app/whiteboard/GraphicsWaveItem.h"
#include "app/whiteboard/PointToolSteps.h"

class WaveTool : public pointtool::StraightTool<GraphicsWaveItem> {
public:
    using StraightTool::StraightTool;
};
