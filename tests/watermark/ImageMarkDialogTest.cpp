// The image watermark dialogs without a settings dialog: the size boundary,
// scaling and placement, orientation tags, the preview's alpha and the
// copies in the watermark folder.

#include <QBuffer>
#include <QDir>
#include <QTransform>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include "app/settings/SetDialog.h"
#include "app/watermark/ImageMarkDialogs.h"
#include "tests/widgets/WidgetsTestUtil.h"

namespace {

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
    EXPECT_FALSE(dialog.TakeInPicture(text));
    EXPECT_FALSE(dialog.TakeInPicture(Dir() + QStringLiteral("/missing.png")));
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
    ImageMarkSetDialog edit(nullptr);
    edit.SetMarkInfo(0, 60, Picture(QStringLiteral("shot2.png"), 120, 200, QColor(0, 145, 255)).toStdString());
    ASSERT_TRUE(ShowAndWait(&edit));
    SaveScreen(&edit, QStringLiteral("watermark_image_set"));
    ImageTipDialog tip(nullptr);
    ASSERT_TRUE(ShowAndWait(&tip));
    QTest::keyClick(&tip, Qt::Key_Escape);
    EXPECT_TRUE(tip.isVisible());
    SaveScreen(&tip, QStringLiteral("watermark_size_tip"));
}

}  // namespace
