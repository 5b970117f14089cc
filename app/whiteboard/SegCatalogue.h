#pragma once

// The 178 figures of the figure library as fixed data: per group its subject,
// folder, file prefix and first id, per figure its file stem and display
// name; and the file names of its DXF drawing and preview picture. QtCore
// only: the figure generator of the build uses it too.

#include <QString>

// The subjects of the library, in the numbering the library keeps.
enum SegSubject { kSegMath = 0, kSegPhysics = 1, kSegChemistry = 2, kSegGeography = 3 };

struct SegFigure {
    const char* stem;  // the DXF file's stem
    const char* name;  // display name, UTF-8
};

struct SegGroup {
    SegSubject subject;
    const char* directory;  // folder under "SEG" and in the picture path
    const char* prefix;     // file prefix
    int firstId;
    const SegFigure* figures;
    int count;
};

// All groups, in catalogue order.
const SegGroup* SegGroups();
int SegGroupCount();
constexpr int kSegFigureCount = 178;

// Figure number n of a group: 1 for its first id; "01", "02", ... in names.
QString SegNumber(int n);

// "<dir>/<prefix>_<nn>_<stem>.dxf", relative to the "SEG" folder.
QString SegDxfRelativePath(const SegGroup& group, int n);
// "<dir>/<picture file>", the picture's name with the catalogue's exceptions.
QString SegImageRelativePath(const SegGroup& group, int n);
// ":/seg_<dir>/images/seg/" + SegImageRelativePath.
QString SegImageResourcePath(const SegGroup& group, int n);
// The resource prefix the picture lies under: "/seg_<dir>".
QString SegImageResourcePrefix(const SegGroup& group);
