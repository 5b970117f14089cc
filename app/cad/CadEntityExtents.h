#pragma once

// Bounding box of one entity. INSERTs are measured through their blocks
// (insertion point and scales; the rotation and the block's base point are
// not used), nested INSERTs through theirs.

#include "app/cad/CadTypes.h"
#include "app/cad/CadView.h"

// Fills the box and gives 1; 0 for a kind without a box (ARC, ELLIPSE, TEXT,
// MTEXT, HATCH, SPLINE), a POLYLINE without vertices, or a null argument. An
// INSERT of a missing block, or of a block without boxed entities, gives 1
// with the empty box (top lowest, left largest, bottom largest, right
// lowest). An INSERT met again inside its own block is passed over. Moves the
// block cursor and the entity cursor of the blocks it walks.
int CadGetEntityExtents(CadHandle drawing, const CadEntityHeader* header, const void* data,
                        CadExtents* box);
