#pragma once

// Writes a drawing as an ASCII DXF file (lines end in CR LF, reals with six
// decimals and a decimal point whatever the locale): a HEADER that names the
// code page of the texts ($DWGCODEPAGE "ANSI_936": the program's texts are
// GBK), the
// LTYPE, LAYER, STYLE and DIMSTYLE tables (dimension styles are kept for the
// dimensions, not written), every block with its entities, and the
// model-space entities. Erased entities are skipped; DIMENSION entities are
// written as their generated parts; ELLIPSE, HATCH, SPLINE and MTEXT are not
// written. POLYLINE entities are written as POLYLINE / VERTEX / SEQEND with
// each vertex's bulge, which the reader takes back.
//
// Gives 0 when the drawing or the path is missing, else 1 once the save has
// run, even when writes failed (a path that cannot be created yields no
// file). Progress (kCadProgressMessage): 0, the share of records handled, 100.

#include "app/cad/CadTypes.h"

int CadSaveDxf(CadHandle drawing, const char* path, CadProgressWindow window);
