#pragma once

// Visible parts of a DIMENSION entity (definition points, dimension line,
// measurement text, arrowheads, extension lines), built from the entity and
// its dimension style. The model adds them to the dimension's "*D<n>" block;
// the DXF writer writes them as plain entities.

#include <vector>

#include "app/cad/CadTypes.h"

// The dimension style values the construction reads.
struct CadDimGeometryStyle {
    double arrowSize = 0;
    const char* arrow1 = "";  // arrow names: rows of the arrowhead table
    const char* arrow2 = "";
    int dimLineColor = 0;
    int extLineColor = 0;
    int textColor = 0;
    double extLineExtension = 0;  // E
    double extLineOffset = 0;     // O
    double textGap = 0;           // G
    double textHeight = 0;        // H
    int textPlacement = 0;        // 0 in a gap of the line, 1 above it
    int32_t textStyleId = 0;      // style id given to the TEXT part
};

// One generated entity: POINT, LINE, TEXT or SOLID with its colour.
struct CadDimPart {
    uint16_t kind = 0;
    int color = 0;
    CadEntityData data{};
};

CadDimGeometryStyle CadDimGeometryFromStyle(const CadDimStyle& style);

// The parts in emission order: two POINTs in the entity's own colour, the
// dimension line and the text, the two arrowheads, the two extension lines.
std::vector<CadDimPart> CadBuildDimensionParts(const CadDimension& dim,
                                               const CadDimGeometryStyle& style, int entityColor);
