// Every picture the program carries reads whole and without a word on the
// console (an SVG with a feature Qt's renderer lacks draws wrong and warns).

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QImage>
#include <QImageReader>

#include "tests/support/QtMessages.h"
#include "tests/support/TestApp.h"

void InitAppPictures();  // generated

namespace {

TEST(Pictures, EveryPictureReadsQuietly) {
    testsupport::TestApp();
    InitAppPictures();
    int pictures = 0;
    QDirIterator it(QStringLiteral(":/"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.startsWith(QLatin1String(":/qt-project.org/"))) continue;  // Qt's own
        QImageReader reader(path);
        if (reader.format().isEmpty()) continue;  // not a picture
        ++pictures;
        testsupport::QtMessages messages;
        const QImage image = reader.read();
        EXPECT_FALSE(image.isNull()) << path.toStdString() << ": " << reader.errorString().toStdString();
        EXPECT_EQ(messages.Text(), QString()) << path.toStdString();
    }
    EXPECT_GT(pictures, 100);
}

}  // namespace
