#pragma once

// Progress of DXF loads and saves. The window and the last percentage sent
// are process-wide, shared by every load and save: one at a time per process.

#include "app/cad/CadTypes.h"

// Remembers the window and sends 0.
void CadProgressStart(CadProgressWindow window);
// Sends the percentage when it is larger than the last one sent.
void CadProgressUpdate(int percent);
// Sends 100.
void CadProgressFinish();
