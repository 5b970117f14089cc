// The CAD engine's pictures of the figure library's drawings held against an
// independent renderer, ezdxf's drawing add-on with matplotlib: both paint
// the same model-space window into the same pixels, and the ink of each must
// lie, after a small dilation, on the ink of the other.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTextStream>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/cad/CCadDrawing.h"
#include "tests/cadpaint/PaintRecorder.h"
#include "tests/support/Scratch.h"

namespace {

constexpr int kSize = 200;
// Dilation of the other picture's ink, in pixels: room for the renderers'
// different rounding, caps and dash phases.
constexpr int kReach = 2;
// Share of either picture's ink that must lie on the dilated other.
constexpr double kMinCover = 0.95;

struct Painted {
    QString dxf;
    QString ours;
    QString theirs;
    CadView view{};
};

bool Ink(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 160; }

// Share of a's ink that has ink of b within kReach pixels; 1 when a has none.
double Cover(const QImage& a, const QImage& b, int* inkCount) {
    int ink = 0, covered = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (!Ink(a, x, y)) continue;
            ++ink;
            bool found = false;
            for (int dy = -kReach; dy <= kReach && !found; ++dy)
                for (int dx = -kReach; dx <= kReach && !found; ++dx) {
                    const int u = x + dx, v = y + dy;
                    found = u >= 0 && v >= 0 && u < b.width() && v < b.height() && Ink(b, u, v);
                }
            covered += found;
        }
    }
    *inkCount = ink;
    return ink ? double(covered) / ink : 1.0;
}

// The engine's picture as the board paints a figure, in black on white, and
// the model-space window it fitted.
bool PaintWithEngine(Painted* p) {
    CCadDrawing cad;
    if (cad.Create() != 1 || cad.LoadDxf(QFile::encodeName(p->dxf).constData()) != 1) return false;
    QImage image(kSize, kSize, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::black);
    cad.SetViewport(0, 0, kSize, kSize);
    cad.ZoomExtents();
    if (cad.GetView(&p->view) != 1 || cad.Paint(&painter) != 1) return false;
    painter.end();
    return image.save(p->ours);
}

}  // namespace

TEST(CrossCheck, FigureLibraryAgreesWithEzdxf) {
    EnsureGuiApp();
    const QString library = qEnvironmentVariable("LUMORA_BIN_DIR") + "/SEG";
    const QString tmp = QString::fromStdString(testsupport::ScratchRoot().string());

    std::vector<Painted> drawings;
    QDirIterator it(library, {"*.dxf"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        Painted p;
        p.dxf = it.next();
        const QString stem = QString::number(drawings.size());
        p.ours = tmp + "/" + stem + "_engine.png";
        p.theirs = tmp + "/" + stem + "_ezdxf.png";
        QFile::remove(p.theirs);
        drawings.push_back(p);
    }
    ASSERT_GE(drawings.size(), 100u) << "the figure library is missing under " << library.toStdString();
    std::sort(drawings.begin(), drawings.end(), [](const Painted& a, const Painted& b) { return a.dxf < b.dxf; });

    const QString list = tmp + "/drawings.tsv";
    {
        QFile file(list);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QTextStream out(&file);
        out.setRealNumberPrecision(17);
        for (Painted& p : drawings) {
            ASSERT_TRUE(PaintWithEngine(&p)) << p.dxf.toStdString();
            out << p.dxf << '\t' << p.theirs << '\t' << p.view.xMin << '\t' << p.view.yMin << '\t' << p.view.xMax
                << '\t' << p.view.yMax << '\t' << kSize << '\t' << kSize << '\n';
        }
    }

    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedChannels);
    python.start("/usr/bin/python3",
                 {qEnvironmentVariable("LUMORA_SOURCE_DIR") + "/tests/cadpaint/ezdxf_paint.py", list});
    ASSERT_TRUE(python.waitForFinished(600000));
    ASSERT_EQ(python.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(python.exitCode(), 0);

    int misses = 0;
    double worst = 1.0;
    for (const Painted& p : drawings) {
        const QImage ours(p.ours);
        const QImage theirs(p.theirs);
        const QString name = QDir(library).relativeFilePath(p.dxf);
        if (theirs.isNull()) {
            ADD_FAILURE() << "ezdxf painted nothing for " << name.toStdString();
            ++misses;
            continue;
        }
        ASSERT_EQ(ours.size(), theirs.size());
        int inkOurs = 0, inkTheirs = 0;
        const double oursCovered = Cover(ours, theirs, &inkOurs);
        const double theirsCovered = Cover(theirs, ours, &inkTheirs);
        worst = std::min({worst, oursCovered, theirsCovered});
        EXPECT_GT(inkOurs, 50) << name.toStdString() << ": the engine painted next to nothing";
        if (oursCovered < kMinCover || theirsCovered < kMinCover) {
            ++misses;
            ADD_FAILURE() << name.toStdString() << ": engine ink on ezdxf's " << oursCovered
                          << ", ezdxf ink on the engine's " << theirsCovered << " (pictures " << p.ours.toStdString()
                          << ", " << p.theirs.toStdString() << ")";
        }
    }
    std::printf("[crosscheck] %zu drawings, dilation %d px, threshold %.2f: %d misses, worst cover %.3f\n",
                drawings.size(), kReach, kMinCover, misses, worst);
}
