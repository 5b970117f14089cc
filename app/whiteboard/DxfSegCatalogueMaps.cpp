// The library's lookup maps, filled from the fixed catalogue.

#include <QCoreApplication>

#include "app/whiteboard/DxfSegWidget.h"
#include "app/whiteboard/SegCatalogue.h"
#include "platform/text/GbkCodec.h"

// Holds one subject at a time: the loaders only add, so callers clear it first. QMap sorts by id,
// which gives the table its order.
QMap<int, DxfSegInfo> g_segInfoMap;
// Names of all subjects as GBK bytes, since recent figures may come from a subject that is not
// loaded.
QMap<int, QByteArray> g_segNameMap;
int g_segSubject = kSegMath;

namespace {

void LoadSubject(SegSubject subject) {
    const QString segDir = QCoreApplication::applicationDirPath() + QStringLiteral("/SEG/");
    for (int g = 0; g < SegGroupCount(); ++g) {
        const SegGroup& group = SegGroups()[g];
        if (group.subject != subject) continue;
        for (int n = 1; n <= group.count; ++n) {
            DxfSegInfo info;
            // Figures count from 1, so with firstId 100 the third one gets id 102.
            info.id = group.firstId + n - 1;
            info.imagePath = SegImageResourcePath(group, n);
            info.dxfPath = segDir + SegDxfRelativePath(group, n);
            g_segInfoMap.insert(info.id, info);
        }
    }
}

}  // namespace

void DxfSegWidget::LoadMathSegs() { LoadSubject(kSegMath); }
void DxfSegWidget::LoadPhysicsSegs() { LoadSubject(kSegPhysics); }
void DxfSegWidget::LoadChemistrySegs() { LoadSubject(kSegChemistry); }
void DxfSegWidget::LoadGeographySegs() { LoadSubject(kSegGeography); }

void DxfSegWidget::InitSegNames() {
    // Filled once and shared by later widgets. Until then SegName returns an empty string.
    if (!g_segNameMap.isEmpty()) return;
    for (int g = 0; g < SegGroupCount(); ++g) {
        const SegGroup& group = SegGroups()[g];
        for (int n = 1; n <= group.count; ++n)
            g_segNameMap.insert(group.firstId + n - 1,
                                QByteArray::fromStdString(plat::Utf8ToGbk(group.figures[n - 1].name)));
    }
}

QString DxfSegWidget::SegName(int id) {
    // value(), not operator[]: an unknown id must not grow the map.
    return QString::fromStdString(plat::GbkToUtf8(g_segNameMap.value(id).toStdString()));
}
