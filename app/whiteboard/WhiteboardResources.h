#pragma once

// Registers the whiteboard's pictures (":/toolbar/images/..."): the program
// links them from a static library, so the users call this before use.
// Idempotent.
void InitWhiteboardResources();
