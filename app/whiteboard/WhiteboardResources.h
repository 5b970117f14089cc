#pragma once

// Registers the whiteboard's pictures (":/toolbar/images/..." and the figure
// previews, ":/seg_<folder>/images/seg/..."): the program
// links them from a static library, so the users call this before use.
// Idempotent.
void InitWhiteboardResources();
