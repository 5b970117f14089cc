// The bounds of watermark pictures: the pixel limit and the shown size as
// tables, the memory each way of decoding takes against what is counted for
// it, and stored pictures readied for showing (refused, left alone or scaled
// down in place).

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QVector>

#include <cstdio>
#include <filesystem>
#include <iterator>

#include <gtest/gtest.h>

#include "app/settings/MarkPicture.h"
#include "tests/support/TestApp.h"
#include "tests/watermark/PictureFiles.h"

namespace {

QString Folder() {
    const QString dir = testsupport::TestTmpDir() + QStringLiteral("/mark-pictures");
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

using picturefiles::WriteBytes;

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(MarkPicture, PixelBoundAndShownSize) {
    struct Refusal {
        QSize declared;
        const char* because;  // empty: may be read
    };
    const Refusal refusals[] = {
        {{7680, 4320}, ""},
        {{4320, 7680}, ""},
        {{7681, 4320}, "7681×4320"},
        {{100000, 331}, ""},
        {{100000, 332}, "100000×332"},
        {{65535, 65535}, "65535×65535"},
        {{0, 10}, "尺寸无效"},
        {{10, -1}, "尺寸无效"},
    };
    for (const Refusal& r : refusals) {
        const QString refusal = markpicture::SizeRefusal(r.declared);
        SCOPED_TRACE(refusal.toStdString());
        if (!*r.because) {
            EXPECT_TRUE(refusal.isEmpty());
        } else {
            EXPECT_TRUE(refusal.contains(QString::fromUtf8(r.because)));
        }
    }
    struct Fit {
        QSize size, shown;
    };
    const Fit fits[] = {
        {{3840, 2160}, {3840, 2160}}, {{3841, 2160}, {3840, 2159}}, {{2000, 3000}, {1440, 2160}},
        {{7680, 4320}, {3840, 2160}}, {{100000, 1}, {3840, 1}},     {{1, 90000}, {1, 2160}},
        {{640, 480}, {640, 480}},
    };
    for (const Fit& f : fits) EXPECT_EQ(markpicture::FitShown(f.size), f.shown) << f.size.width() << "x" << f.size.height();
}

TEST(MarkPicture, EachWayOfDecodingStaysWithinWhatIsCountedForIt) {
    using picturefiles::Quarters;
    const QString dir = Folder();
    const int w = 2400, h = 1600;
    const qint64 pixels = static_cast<qint64>(w) * h;
    const QImage quarters = Quarters(w, h);
    const auto save = [&](const char* name, const QImage& image, const char* format, bool progressive) {
        QImageWriter writer(dir + QLatin1Char('/') + QLatin1String(name), format);
        writer.setProgressiveScanWrite(progressive);
        return writer.write(image);
    };
    ASSERT_TRUE(save("plain.png", quarters, "png", false));
    ASSERT_TRUE(WriteBytes(dir + QStringLiteral("/interlaced.png"), picturefiles::PngBytes(quarters, 8, true)));
    ASSERT_TRUE(WriteBytes(dir + QStringLiteral("/deep.png"), picturefiles::PngBytes(quarters, 16, false)));
    {
        QImage indexed(w, h, QImage::Format_Indexed8);
        indexed.setColorTable(QVector<QRgb>(std::begin(picturefiles::kQuarterColours),
                                            std::end(picturefiles::kQuarterColours)));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) indexed.scanLine(y)[x] = static_cast<uchar>((y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1));
        ASSERT_TRUE(save("palette.png", indexed, "png", false));
    }
    ASSERT_TRUE(save("picture.bmp", quarters, "bmp", false));
    ASSERT_TRUE(save("baseline.jpg", quarters, "jpeg", false));
    ASSERT_TRUE(save("progressive.jpg", quarters, "jpeg", true));

    struct Case {
        const char* name;
        qint64 counted;  // decoding memory besides the kept picture
        bool alpha;      // the file keeps the alpha of the last quarter
        int tolerance;   // of each channel
    };
    const Case cases[] = {
        {"plain.png", 0, true, 1},                // scaled by the decoder, row by row
        {"interlaced.png", pixels * 4, true, 1},  // decoded whole at 4 bytes a pixel
        {"deep.png", pixels * 8, true, 1},        // 16 bits a channel: 8 bytes
        {"palette.png", pixels, true, 1},         // an index a pixel
        {"picture.bmp", pixels * 4, false, 1},  // written without alpha
        {"baseline.jpg", 0, false, 12},
        {"progressive.jpg", pixels * 3, false, 12},  // every coefficient, 4:2:0
    };
    const QSize kept(600, 400);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir + QLatin1Char('/') + QLatin1String(c.name);
        EXPECT_EQ(markpicture::DecodeBytes(path), c.counted);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        const bool measure = false;  // the sanitizers keep freed memory in quarantine
#else
        const bool measure = picturefiles::ResetPeak();
#endif
        const long before = picturefiles::PeakKiB();
        const markpicture::Picture read = markpicture::Read(path, [&](const QSize&) { return kept; });
        const long grown = (picturefiles::PeakKiB() - before) * 1024;
        ASSERT_EQ(read.image.size(), kept) << read.refusal.toStdString();
        EXPECT_TRUE(read.scaled);
        EXPECT_LE(read.image.depth(), 32);
        // What is decoded whole is decoded once, and scaled with no second
        // copy of it; the kept picture and the decoder's buffers beside it.
        if (measure) {
            EXPECT_LT(grown, c.counted + 4 * kept.width() * kept.height() + 4 * 1024 * 1024);
        }
        std::printf("%s: counted %lld bytes, peak grew by %ld\n", c.name, static_cast<long long>(c.counted), grown);
        const QImage shown = read.image.convertToFormat(QImage::Format_ARGB32);
        for (int quarter = 0; quarter < 4; ++quarter) {
            const QRgb want = picturefiles::kQuarterColours[quarter];
            const QRgb got = shown.pixel(quarter % 2 ? 450 : 150, quarter < 2 ? 100 : 300);
            EXPECT_NEAR(qRed(got), qRed(want), c.tolerance) << quarter;
            EXPECT_NEAR(qGreen(got), qGreen(want), c.tolerance) << quarter;
            EXPECT_NEAR(qBlue(got), qBlue(want), c.tolerance) << quarter;
            EXPECT_NEAR(qAlpha(got), c.alpha ? qAlpha(want) : 255, c.alpha ? 2 : 0) << quarter;
        }
    }
}

TEST(MarkPicture, StoredPicturesAreRefusedLeftOrScaledInPlace) {
    const QString dir = Folder();
    // A small picture is left as it is, byte for byte.
    const QString small = dir + QStringLiteral("/small.png");
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(small));
    const QByteArray smallBytes = ReadBytes(small);
    EXPECT_TRUE(markpicture::PrepareStored(small).isEmpty());
    EXPECT_EQ(ReadBytes(small), smallBytes);

    // A large photo is written again at the largest shown size, in its format,
    // and keeps its content.
    const QString large = dir + QStringLiteral("/large.jpg");
    {
        QImage photo(6000, 4000, QImage::Format_RGB32);
        photo.fill(Qt::white);
        QPainter painter(&photo);
        painter.fillRect(0, 0, 3000, 4000, Qt::red);
        painter.end();
        ASSERT_TRUE(photo.save(large, "JPEG", 90));
    }
    EXPECT_TRUE(markpicture::PrepareStored(large).isEmpty());
    {
        QImageReader reader(large);
        EXPECT_EQ(reader.format(), QByteArray("jpeg"));
        const QImage shown = reader.read();
        ASSERT_EQ(shown.size(), QSize(3240, 2160));
        EXPECT_GT(qRed(shown.pixel(100, 1000)), 200);
        EXPECT_LT(qGreen(shown.pixel(100, 1000)), 60);
        EXPECT_GT(qGreen(shown.pixel(3100, 1000)), 200);
    }
    EXPECT_FALSE(QFile::exists(large + QStringLiteral(".part")));
    EXPECT_EQ(std::filesystem::status(large.toStdString()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // Too many pixels, a format that cannot be written back, and broken data
    // are refused with their reason, nothing decoded and the file untouched.
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* because;
    };
    const Case cases[] = {
        {"declared.svg",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"22000\" height=\"22000\"><rect width=\"10\" "
         "height=\"10\"/></svg>",
         "22000×22000"},
        {"wide.svg",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"7000\" height=\"3000\"><rect width=\"10\" "
         "height=\"10\"/></svg>",
         "无法缩小"},
        {"text.png", "no picture at all", "不是可用的图片格式"},
    };
    for (const Case& c : cases) {
        const QString path = dir + QLatin1Char('/') + QLatin1String(c.name);
        ASSERT_TRUE(WriteBytes(path, c.bytes));
        const QString refusal = markpicture::PrepareStored(path);
        EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.because))) << c.name << ": " << refusal.toStdString();
        EXPECT_EQ(ReadBytes(path), c.bytes) << c.name;
        EXPECT_FALSE(QFile::exists(path + QStringLiteral(".part"))) << c.name;
    }
}

}  // namespace
