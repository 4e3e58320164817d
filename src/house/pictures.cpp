#include "house/pictures.h"

#include "platform/data_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

namespace lumidor {

namespace {

const QString ImagesFolder = QStringLiteral("Images");

// Backslashes are the document's separators; on this system they become slashes.
QString NormalizedName(const QString &name)
{
    QString result = name;
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return result;
}

bool IsInside(const QString &path, const QString &folder)
{
    const QString root = QDir::cleanPath(folder);
    return path.startsWith(root + QLatin1Char('/')) && path.size() > root.size() + 1;
}

// The path of a relative document name inside the data folder, or nullopt when it leaves it.
std::optional<QString> ConfinedPath(const QString &name, const QString &dataFolder)
{
    const QString normalized = NormalizedName(name);
    if (normalized.isEmpty() || QDir::isAbsolutePath(normalized))
        return std::nullopt;
    const QString root = QDir::cleanPath(dataFolder);
    const QString path = QDir::cleanPath(root + QLatin1Char('/') + normalized);
    if (!IsInside(path, root))
        return std::nullopt;
    // A link inside the folder must not lead out of it either.
    const QFileInfo info(path);
    if (info.exists()) {
        const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
        if (canonicalRoot.isEmpty() || !IsInside(info.canonicalFilePath(), canonicalRoot))
            return std::nullopt;
    }
    return path;
}

} // namespace

QString DefaultDataFolder()
{
    return ProgramDataFolder();
}

QString PictureDocumentName(THouseCode house, TUnitCode unit, TPictureKind kind)
{
    QString suffix;
    if (kind == TPictureKind::On)
        suffix = QStringLiteral("_On");
    else if (kind == TPictureKind::Off)
        suffix = QStringLiteral("_Off");
    return QStringLiteral("Images\\") + AddressText(house, unit) + suffix + QStringLiteral(".bmp");
}

std::optional<QString> ResolvePictureName(const QString &name, const QString &dataFolder)
{
    const QString normalized = NormalizedName(name);
    if (normalized.isEmpty())
        return std::nullopt;
    if (!QDir::isAbsolutePath(normalized))
        return ConfinedPath(normalized, dataFolder);
    // "//host/share" names a network file; only local files are opened.
    if (normalized.startsWith(QStringLiteral("//")))
        return std::nullopt;
    const QFileInfo info(normalized);
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    return QDir::cleanPath(normalized);
}

QImage ScalePicture(const QImage &picture)
{
    if (picture.isNull())
        return picture;
    const double factor =
        std::max(picture.width() / double(PictureSide), picture.height() / double(PictureSide));
    const int width = std::max(1, int(picture.width() / factor));
    const int height = std::max(1, int(picture.height() / factor));
    return picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

TStoredPicture StorePicture(const QString &chosenFile, THouseCode house, TUnitCode unit, TPictureKind kind,
                            const QString &dataFolder)
{
    const QFileInfo chosen(chosenFile);
    if (!chosen.exists() || !chosen.isFile())
        return {QString(), QStringLiteral("File does not exist.")};
    const QString fullName = chosen.absoluteFilePath();
    QDir root(dataFolder);
    if (!root.mkpath(ImagesFolder))
        return {fullName, QStringLiteral("Cannot create Images directory.")};
    QImageReader reader(fullName);
    reader.setAutoTransform(true);
    const QImage picture = reader.read();
    if (picture.isNull())
        return {fullName, QStringLiteral("Picture could not be loaded.")};
    const QString documentName = PictureDocumentName(house, unit, kind);
    const std::optional<QString> target = ConfinedPath(documentName, dataFolder);
    const QImage scaled = ScalePicture(picture).convertToFormat(QImage::Format_RGB32);
    if (!target || !scaled.save(*target, "BMP"))
        return {documentName,
                QStringLiteral(
                    "Picture could not be saved, check if there's write access to the Images directory.")};
    return {documentName, QString()};
}

TPictureFileResult RenamePictureFile(const QString &oldName, const QString &newName,
                                     const QString &dataFolder)
{
    const std::optional<QString> from = ConfinedPath(oldName, dataFolder);
    const std::optional<QString> to = ConfinedPath(newName, dataFolder);
    if (!from || !to)
        return TPictureFileResult::Refused;
    if (!QFileInfo(*from).isFile())
        return TPictureFileResult::SourceMissing;
    if (QFileInfo::exists(*to) || QFileInfo(*to).isSymLink())
        return TPictureFileResult::TargetExists;
    // QFile::rename never replaces an existing file.
    return QFile::rename(*from, *to) ? TPictureFileResult::Done : TPictureFileResult::Failed;
}

TPictureFileResult CopyPictureFile(const QString &fromName, const QString &toName, const QString &dataFolder)
{
    const std::optional<QString> from = ResolvePictureName(fromName, dataFolder);
    const std::optional<QString> to = ConfinedPath(toName, dataFolder);
    if (!to)
        return TPictureFileResult::Refused;
    if (!from || !QFileInfo(*from).isFile())
        return TPictureFileResult::SourceMissing;
    if (QFileInfo::exists(*to) || QFileInfo(*to).isSymLink())
        return TPictureFileResult::TargetExists;
    QDir(dataFolder).mkpath(ImagesFolder);
    // QFile::copy never replaces an existing file.
    return QFile::copy(*from, *to) ? TPictureFileResult::Done : TPictureFileResult::Failed;
}

} // namespace lumidor
