/*
 * Reads a head picture through the shared markpicture reader, scaled to a square of kShownSide,
 * and keeps it on disk at that size. A download goes through a temporary file first, so that the
 * same reader serves both sources. A picture that could be read is returned even when storing it
 * fails.
 */
#include "app/shell/HeadPicture.h"

#include <QFile>
#include <QTemporaryFile>

#include "app/settings/MarkPicture.h"

namespace headpicture {

namespace {

const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

markpicture::Picture Shown(const QString& path, QString* refusal) {
    markpicture::Picture picture =
        markpicture::Read(path, [](const QSize&) { return QSize(kShownSide, kShownSide); });
    // The refusal may be null and is written only on failure; after a success it still holds what
    // the caller had in it.
    if (picture.image.isNull() && refusal) *refusal = picture.refusal;
    return picture;
}

}  // namespace

QImage ReadShown(const QString& path, QString* refusal) { return Shown(path, refusal).image; }

bool Store(const QImage& image, const QString& path) { return markpicture::StoreOwnerOnly(image, path); }

QImage FromDownload(const QByteArray& bytes, const QString& target, QString* refusal) {
    QImage image;
    {
        // Created owner-only; the reader takes the picture's kind from its bytes.
        QTemporaryFile temp(target + QStringLiteral(".XXXXXX.part"));
        if (!temp.open() || temp.write(bytes) != bytes.size() || !temp.flush()) {
            if (refusal) *refusal = QString::fromUtf8("头像无法写入数据文件夹");
            return QImage();
        }
        // Closing leaves the file on disk for the reader. It is removed at the end of this block,
        // before the target is written.
        temp.close();
        image = ReadShown(temp.fileName(), refusal);
    }
    if (!image.isNull() && !Store(image, target) && refusal) *refusal = QString::fromUtf8("头像无法写入数据文件夹");
    return image;
}

QImage FromStored(const QString& path, QString* refusal) {
    const markpicture::Picture picture = Shown(path, refusal);
    if (picture.image.isNull()) return picture.image;
    if (picture.scaled) Store(picture.image, path);
    // Done for a file that needed no rewrite as well, since its permissions may be wider.
    QFile::setPermissions(path, kOwnerOnly);
    return picture.image;
}

}  // namespace headpicture
