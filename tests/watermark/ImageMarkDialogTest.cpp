// The image watermark dialogs without a settings dialog: the size boundary,
// scaling and placement, orientation tags, the preview's alpha, the copies in
// the watermark folder, and hostile or broken pictures refused or scaled with
// bounded memory while the GUI thread goes on.

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QTransform>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <time.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/settings/SetDialog.h"
#include "app/watermark/ImageMarkDialogs.h"
#include "tests/support/Screens.h"
#include "tests/support/Waits.h"
#include "tests/watermark/PictureFiles.h"
#include "tests/widgets/WidgetsTestUtil.h"

namespace {

using picturefiles::DeclaredJpeg;
using picturefiles::DeclaredPng;
using picturefiles::WriteBytes;

// image as JPEG with an EXIF block that carries only the orientation tag.
bool WriteTaggedJpeg(const QImage& image, int orientation, const QString& path) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", 95)) return false;
    const char tiff[] = {'M', 'M', 0, 0x2a, 0, 0, 0, 8,                  // big-endian header, IFD at 8
                         0, 1,                                           // one entry
                         0x01, 0x12, 0, 3, 0, 0, 0, 1,                   // orientation, SHORT, count 1
                         0, static_cast<char>(orientation), 0, 0,        // its value
                         0, 0, 0, 0};                                    // no next IFD
    QByteArray exif = QByteArray("Exif\0\0", 6) + QByteArray(tiff, sizeof tiff);
    const int length = exif.size() + 2;
    QByteArray app1;
    app1.append(char(0xff)).append(char(0xe1)).append(char(length >> 8)).append(char(length & 0xff)).append(exif);
    jpeg.insert(2, app1);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(jpeg) == jpeg.size();
}

// A w x h picture with gradients and bands, as a photo compresses.
QImage PhotoLike(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) line[x] = qRgb(x * 255 / w, y * 255 / h, ((x / 97 + y / 61) % 2) * 200);
    }
    return image;
}

// Times of the calling thread, in ms: on a processor, and waiting for one
// while it could run (0 where the kernel does not keep it).
struct ThreadTimes {
    double working = 0;
    double waitingToRun = 0;
};
ThreadTimes ThisThreadTimes() {
    ThreadTimes times;
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    times.working = now.tv_sec * 1e3 + now.tv_nsec / 1e6;
    std::ifstream schedstat("/proc/thread-self/schedstat");
    unsigned long long running = 0, waiting = 0;
    if (schedstat >> running >> waiting) times.waitingToRun = waiting / 1e6;
    return times;
}

class ImageMarkDialogTest : public WidgetsTest {
protected:
    static QString Dir() {
        const QString dir = TestTmpDir() + QStringLiteral("/watermark-pictures");
        QDir().mkpath(dir);
        return dir;
    }
    static QString Picture(const QString& name, int w, int h, QColor colour = QColor(48, 128, 255)) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = Dir() + QLatin1Char('/') + name;
        EXPECT_TRUE(image.save(path));
        return path;
    }
};

TEST_F(ImageMarkDialogTest, ScalingAndPlacementTable) {
    struct Case {
        QSize picture;
        QSize kept;
        QRect preview;
    };
    const Case cases[] = {
        {{2000, 1000}, {1152, 576}, {0, 61, 245, 122}},  {{1000, 2000}, {324, 648}, {61, 0, 122, 245}},
        {{1152, 648}, {1152, 648}, {0, 54, 245, 137}},   {{1153, 648}, {1152, 647}, {0, 54, 245, 137}},
        {{245, 100}, {245, 100}, {0, 72, 245, 100}},     {{100, 100}, {100, 100}, {72, 72, 100, 100}},
    };
    for (const Case& c : cases) {
        const QSize kept = ImageMarkDialog::ScaledSize(c.picture.width(), c.picture.height());
        EXPECT_EQ(kept, c.kept) << c.picture.width() << "x" << c.picture.height();
        EXPECT_EQ(ImageMarkDialog::PreviewRect(kept.width(), kept.height()), c.preview)
            << c.picture.width() << "x" << c.picture.height();
    }
}

TEST_F(ImageMarkDialogTest, FileSizeBoundary) {
    ImageMarkAddDialog dialog(nullptr);
    dialog.ResetDialog();
    const QString small = Picture(QStringLiteral("bound.bmp"), 40, 30);
    // A BMP padded at its end still reads; sizes on both sides of 5 MiB.
    QString accepted;
    for (qint64 size : {ImageMarkDialog::kMaxFileBytes - 1, ImageMarkDialog::kMaxFileBytes}) {
        const QString path = Dir() + QStringLiteral("/bound-%1.bmp").arg(size);
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(small, path));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(size));
        file.close();
        if (size >= ImageMarkDialog::kMaxFileBytes) {
            QTimer::singleShot(0, [&dialog] { dialog.imageTip->EnsureButton->click(); });
            EXPECT_FALSE(dialog.TakeInPicture(path));
            EXPECT_EQ(dialog.imagePath(), accepted);
        } else {
            EXPECT_TRUE(dialog.TakeInPicture(path));
            EXPECT_EQ(dialog.imagePath(), path);
            EXPECT_TRUE(dialog.saveButton->isEnabled());
            accepted = path;
        }
    }
}

TEST_F(ImageMarkDialogTest, RefusedFilesKeepThePreviousPicture) {
    ImageMarkAddDialog dialog(nullptr);
    dialog.ResetDialog();
    const QString good = Picture(QStringLiteral("good.png"), 50, 40);
    ASSERT_TRUE(dialog.TakeInPicture(good));
    const QString text = Dir() + QStringLiteral("/not-a-picture.png");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("plain text");
    file.close();
    // What is no picture is refused with the reason; a file that cannot be
    // opened, as the file dialog would not offer it, without a word.
    QStringList reasons;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (!dialog.imageTip->isVisible()) return;
        reasons << dialog.imageTip->Reason();
        dialog.imageTip->EnsureButton->click();
    });
    answer.start(5);
    EXPECT_FALSE(dialog.TakeInPicture(text));
    EXPECT_FALSE(dialog.TakeInPicture(Dir() + QStringLiteral("/missing.png")));
    answer.stop();
    EXPECT_EQ(reasons, QStringList{QString::fromUtf8("不是可用的图片格式")});
    EXPECT_EQ(dialog.imagePath(), good);
    EXPECT_EQ(dialog.pictureSize(), QSize(50, 40));
}

TEST_F(ImageMarkDialogTest, LargePicturesAreCopiedWithoutReplacingAnother) {
    ImageMarkAddDialog dialog(nullptr);
    dialog.ResetDialog();
    QDir(Dir() + QStringLiteral("/a")).mkpath(QStringLiteral("."));
    QDir(Dir() + QStringLiteral("/b")).mkpath(QStringLiteral("."));
    const QString first = Picture(QStringLiteral("a/same.png"), 2000, 1000, Qt::red);
    const QString second = Picture(QStringLiteral("b/same.png"), 1000, 2000, Qt::green);
    QString folder;
    SetDialog::GetWaterMarkDir(folder);
    ASSERT_FALSE(folder.isEmpty());
    QFile::remove(folder + QStringLiteral("/same.png"));
    QFile::remove(folder + QStringLiteral("/same(2).png"));
    ASSERT_TRUE(dialog.TakeInPicture(first));
    const QString firstCopy = dialog.imagePath();
    EXPECT_EQ(firstCopy, folder + QStringLiteral("/same.png"));
    EXPECT_EQ(QImage(firstCopy).size(), QSize(1152, 576));
    // The copy is its owner's only, like every picture kept for the user.
    EXPECT_EQ(std::filesystem::status(firstCopy.toStdString()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(dialog.markImageLabel->geometry(), QRect(0, 61, 245, 122));
    ASSERT_TRUE(dialog.TakeInPicture(second));
    EXPECT_EQ(dialog.imagePath(), folder + QStringLiteral("/same(2).png"));
    EXPECT_EQ(QImage(dialog.imagePath()).size(), QSize(324, 648));
    EXPECT_EQ(QImage(firstCopy).size(), QSize(1152, 576));
}

TEST_F(ImageMarkDialogTest, OrientationTagsComeOutUprightAtIntakeAndInTheEditDialog) {
    // A 60 x 40 picture, red on its left half, stored turned as each tag says.
    const QString base = Picture(QStringLiteral("upright.png"), 60, 40, Qt::blue);
    {
        QImage image(base);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 30; ++x) image.setPixel(x, y, qRgb(255, 0, 0));
        image.save(base);
    }
    struct Case {
        int tag;
        int rotate;  // turns the stored pixels so that the tag undoes it
    };
    const Case cases[] = {{1, 0}, {3, 180}, {6, -90}, {8, 90}};
    ImageMarkAddDialog add(nullptr);
    ImageMarkSetDialog edit(nullptr);
    for (const Case& c : cases) {
        const QString path = Dir() + QStringLiteral("/orient-%1.jpg").arg(c.tag);
        QTransform turn;
        turn.rotate(c.rotate);
        ASSERT_TRUE(WriteTaggedJpeg(QImage(base).transformed(turn), c.tag, path));
        add.ResetDialog();
        add.horizontalSlider->setValue(100);
        ASSERT_TRUE(add.TakeInPicture(path)) << c.tag;
        edit.SetMarkInfo(0, 100, path.toStdString());
        ASSERT_TRUE(edit.hasPicture()) << c.tag;
        for (ImageMarkDialog* dialog : {static_cast<ImageMarkDialog*>(&add), static_cast<ImageMarkDialog*>(&edit)}) {
            EXPECT_EQ(dialog->pictureSize(), QSize(60, 40)) << c.tag;
            const QImage shown = dialog->markImageLabel->pixmap(Qt::ReturnByValue).toImage();
            const QRgb left = shown.pixel(5, shown.height() / 2);
            const QRgb right = shown.pixel(shown.width() - 5, shown.height() / 2);
            EXPECT_GT(qRed(left), 200) << c.tag;
            EXPECT_GT(qBlue(right), 200) << c.tag;
        }
    }
}

TEST_F(ImageMarkDialogTest, PreviewAlphaFollowsTheSlider) {
    ImageMarkAddDialog dialog(nullptr);
    dialog.ResetDialog();
    ASSERT_TRUE(dialog.TakeInPicture(Picture(QStringLiteral("alpha.png"), 80, 80)));
    for (auto [value, alpha] : {std::pair<int, int>{0, 0}, {50, 127}, {100, 255}}) {
        dialog.horizontalSlider->setValue(value);
        EXPECT_EQ(qAlpha(dialog.markImageLabel->pixmap(Qt::ReturnByValue).toImage().pixel(40, 40)), alpha) << value;
        EXPECT_EQ(dialog.transLabel->text(), QString::number(value) + QLatin1Char('%'));
    }
}

TEST_F(ImageMarkDialogTest, MissingSchemePictureOpensWithoutPreview) {
    ImageMarkSetDialog dialog(nullptr);
    dialog.SetMarkInfo(1, 70, (Dir() + QStringLiteral("/gone.png")).toStdString());
    EXPECT_FALSE(dialog.hasPicture());
    EXPECT_FALSE(dialog.saveButton->isEnabled());
    EXPECT_EQ(dialog.markIndex(), 1);
}

TEST_F(ImageMarkDialogTest, EscapeClosesNothingAndScreenshots) {
    ImageMarkAddDialog add(nullptr);
    add.ResetDialog();
    ASSERT_TRUE(add.TakeInPicture(Picture(QStringLiteral("shot.png"), 300, 160, QColor(255, 123, 0))));
    ASSERT_TRUE(ShowAndWait(&add));
    QTest::keyClick(&add, Qt::Key_Escape);
    EXPECT_TRUE(add.isVisible());
    SaveScreen(&add, QStringLiteral("watermark_image_add"));

    // The size tip as the dialog runs it, over itself, for a picture of 5 MiB.
    const QString big = Dir() + QStringLiteral("/shot-big.png");
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(file.resize(ImageMarkDialog::kMaxFileBytes));
    }
    ImageTipDialog* tip = add.imageTip;
    bool tipShown = false;
    testsupport::WhenShown(tip, [&] {
        tipShown = WaitFor([&] { return tip->windowHandle() && tip->windowHandle()->isExposed(); });
        QTest::keyClick(tip, Qt::Key_Escape);
        EXPECT_TRUE(tip->isVisible());
        SaveScreen(tip, QStringLiteral("watermark_size_tip"));
        tip->EnsureButton->click();
    });
    EXPECT_FALSE(add.TakeInPicture(big));
    EXPECT_TRUE(tipShown);
    EXPECT_FALSE(tip->isVisible());
    add.close();

    // A scheme's picture in the set dialog, the add dialog closed as the
    // program has it.
    ImageMarkSetDialog edit(nullptr);
    edit.SetMarkInfo(0, 60, Picture(QStringLiteral("shot2.png"), 120, 200, QColor(0, 145, 255)).toStdString());
    ASSERT_TRUE(ShowAndWait(&edit));
    SaveScreen(&edit, QStringLiteral("watermark_image_set"));
}

TEST_F(ImageMarkDialogTest, HostileAndBrokenPicturesAreRefusedOrScaledWithinBounds) {
    using picturefiles::PngBytes;
    using picturefiles::Quarters;
    const QString dir = Dir() + QStringLiteral("/bounds");
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    const auto at = [&dir](const char* name) { return dir + QLatin1Char('/') + QLatin1String(name); };
    ASSERT_TRUE(WriteBytes(at("huge.png"), DeclaredPng(20000, 20000)));
    ASSERT_TRUE(WriteBytes(at("huge.jpg"), DeclaredJpeg(60000, 60000)));
    ASSERT_TRUE(WriteBytes(at("huge.svg"), "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"22000\" height=\"22000\">"
                                           "<rect width=\"22000\" height=\"22000\" fill=\"red\"/></svg>"));
    // Within the pixel bound, beyond the decoding memory: 16 bits a channel
    // (8 bytes a pixel) and a progressive JPEG's coefficients (4:2:0, 3 bytes).
    ASSERT_TRUE(WriteBytes(at("deep-8k.png"), DeclaredPng(7680, 4320, 16)));
    ASSERT_TRUE(WriteBytes(at("progressive.jpg"), DeclaredJpeg(6000, 4000, true)));
    ASSERT_TRUE(WriteBytes(at("flat.png"), DeclaredPng(40, 0)));
    {
        const QImage photo = PhotoLike(1600, 1200);
        for (const char* suffix : {"png", "jpg"}) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            ASSERT_TRUE(photo.save(&buffer, suffix));
            const QString name = QStringLiteral("truncated.") + QLatin1String(suffix);
            ASSERT_TRUE(WriteBytes(dir + QLatin1Char('/') + name, bytes.left(bytes.size() / 2)));
        }
        QByteArray noise(20000, '\0');
        for (int i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919) % 251);
        ASSERT_TRUE(WriteBytes(at("corrupt.png"), QByteArray("\x89PNG\r\n\x1a\n", 8) + noise));
        ASSERT_TRUE(WriteBytes(at("corrupt.jpg"), noise));
    }
    ASSERT_TRUE(PhotoLike(6000, 4000).save(at("photo.jpg"), "JPEG", 90));
    ASSERT_TRUE(PhotoLike(6000, 5000).save(at("photo.png")));
    {
        const QImage turned = PhotoLike(3000, 4000).transformed(QTransform().rotate(-90));
        ASSERT_TRUE(WriteTaggedJpeg(turned, 6, at("turned.jpg")));
    }
    // Decoded whole at the bound of decoding memory: a 16-bit 4K picture and
    // an interlaced 8-bit one of the same bytes.
    ASSERT_TRUE(WriteBytes(at("deep-4k.png"), PngBytes(Quarters(3840, 2160), 16, false)));
    ASSERT_TRUE(WriteBytes(at("interlaced.png"), PngBytes(Quarters(5760, 2880), 8, true)));

    struct Case {
        const char* file;
        QSize kept;            // empty: refused
        const char* because;   // part of the reason shown
    };
    const Case cases[] = {
        {"huge.png", {}, "20000×20000"},
        {"huge.jpg", {}, "60000×60000"},
        {"huge.svg", {}, "22000×22000"},
        {"deep-8k.png", {}, "解码需266 MB内存，上限66 MB"},
        {"progressive.jpg", {}, "解码需72 MB内存"},
        {"flat.png", {}, "不完整或已损坏"},
        {"truncated.png", {}, "不完整或已损坏"},
        {"truncated.jpg", {}, "不完整或已损坏"},
        {"corrupt.png", {}, "不完整或已损坏"},
        {"corrupt.jpg", {}, "不是可用的图片格式"},
        {"photo.jpg", {972, 648}, ""},
        {"photo.png", {777, 648}, ""},
        {"turned.jpg", {486, 648}, ""},
        {"deep-4k.png", {1152, 648}, ""},
        {"interlaced.png", {1152, 576}, ""},
    };
    for (const Case& c : cases) {
        const qint64 bytes = QFileInfo(at(c.file)).size();
        ASSERT_GT(bytes, 0) << c.file;
        ASSERT_LT(bytes, ImageMarkDialog::kMaxFileBytes) << c.file;
    }

    ImageMarkAddDialog dialog(nullptr);
    dialog.ResetDialog();
    ASSERT_TRUE(ShowAndWait(&dialog));
    // The first pixmap painted in a process sets the paint engine up, once;
    // that is no cost of the pictures below.
    QString kept = Picture(QStringLiteral("bounds/warm.png"), 1600, 900);
    ASSERT_TRUE(dialog.TakeInPicture(kept));
    kept = dialog.imagePath();
    QString title, reason;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (!dialog.imageTip->isVisible()) return;
        title = dialog.imageTip->Title();
        reason = dialog.imageTip->Reason();
        dialog.imageTip->EnsureButton->click();
    });
    closer.start(5);
    // The longest the GUI thread served no timer while a picture was being
    // taken in, by the wall clock; beside it the same gap less the time the
    // thread waited for a processor while it could run, which a loaded
    // machine adds and the program does not, and the thread's own processor
    // time between two beats.
    QElapsedTimer clock;
    double last = 0, longest = 0, longestHeld = 0, longestWork = 0;
    ThreadTimes lastTimes;
    bool inCall = false;
    const char* stalledAt = "";  // the picture of the longest held gap
    const char* current = "";
    const auto beatGap = [&] {
        const double now = clock.nsecsElapsed() / 1e6;
        const ThreadTimes times = ThisThreadTimes();
        if (inCall) {
            longest = std::max(longest, now - last);
            const double held = now - last - (times.waitingToRun - lastTimes.waitingToRun);
            if (held > longestHeld) {
                longestHeld = held;
                stalledAt = current;
            }
            longestWork = std::max(longestWork, times.working - lastTimes.working);
        }
        last = now;
        lastTimes = times;
    };
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, beatGap);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const bool measure = false;  // the sanitizers keep freed memory in quarantine
#else
    const bool measure = picturefiles::ResetPeak();  // what the fixtures' pictures left, given back first
#endif
    const long before = picturefiles::PeakKiB();
    clock.start();
    beat.start(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        title.clear();
        reason.clear();
        beatGap();
        current = c.file;
        inCall = true;
        const bool taken = dialog.TakeInPicture(at(c.file));
        beatGap();
        inCall = false;
        EXPECT_EQ(taken, !c.kept.isEmpty());
        if (taken) {
            EXPECT_EQ(dialog.pictureSize(), c.kept);
            EXPECT_EQ(QImage(dialog.imagePath()).size(), c.kept);
            EXPECT_NE(dialog.imagePath(), at(c.file));  // the scaled copy
            kept = dialog.imagePath();
            EXPECT_TRUE(title.isEmpty());
        } else {
            EXPECT_EQ(title, QString::fromUtf8("图片无法使用"));
            EXPECT_TRUE(reason.contains(QString::fromUtf8(c.because))) << reason.toStdString();
            EXPECT_EQ(dialog.imagePath(), kept);
        }
        EXPECT_TRUE(dialog.centralWidget->isEnabled());
    }
    beat.stop();
    closer.stop();
    const long peak = picturefiles::PeakKiB();
    EXPECT_LT(longestHeld, 100) << "the GUI thread stalled";
    if (measure) {
        EXPECT_LT(peak, 300 * 1024) << "from " << before << " KiB";
    } else {
        std::printf("peak memory not measured here (%ld KiB)\n", peak);
    }
    std::printf("picture table: peak %ld KiB (%ld KiB before); longest GUI thread gap %.1f ms, %.1f ms of it "
                "not waiting for a processor (%s), at most %.1f ms of its own work\n",
                peak, before, longest, longestHeld, stalledAt, longestWork);

    // The refusal as the screen shows it.
    bool saved = false;
    QTimer shot;
    QObject::connect(&shot, &QTimer::timeout, [&] {
        if (!dialog.imageTip->isVisible()) return;
        shot.stop();
        saved = testsupport::WaitShown(dialog.imageTip) &&
                testsupport::SaveRootScreen(QStringLiteral("watermark_picture_refused"));
        dialog.imageTip->EnsureButton->click();
    });
    shot.start(5);
    EXPECT_FALSE(dialog.TakeInPicture(at("deep-8k.png")));
    EXPECT_TRUE(saved);
    dialog.hide();
}

TEST_F(ImageMarkDialogTest, SchemePictureOverTheBoundOpensWithoutPreview) {
    const QString path = Dir() + QStringLiteral("/scheme-huge.png");
    ASSERT_TRUE(WriteBytes(path, DeclaredPng(9000, 9000)));
    ImageMarkSetDialog dialog(nullptr);
    dialog.SetMarkInfo(0, 70, path.toStdString());
    EXPECT_FALSE(dialog.hasPicture());
    EXPECT_FALSE(dialog.saveButton->isEnabled());
}

}  // namespace
