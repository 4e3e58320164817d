#pragma once

// Device pictures on disk. Pictures the user chooses are stored as bitmaps whose larger side is
// 200 pixels in the folder "Images" of the data folder ($XDG_DATA_HOME/Lumidor), named after the
// device's address. The document keeps the names as it always has ("Images\A1_On.bmp"); here
// they are turned into paths.
//
// Names that come from a document or from a server are confined: a relative name resolves inside
// the data folder and may not leave it; an absolute name is accepted only for a local regular
// file. The current directory is never used nor changed.

#include "comm/x10.h"

#include <QImage>
#include <QString>

#include <optional>

namespace lumidor {

// What a stored picture stands for: the single picture of a device without On (a macro unit, a
// pulse module), or its On or its Off picture.
enum class TPictureKind
{
    Single = 0,
    On = 1,
    Off = 2,
};

inline constexpr int PictureSide = 200;

// The program's data folder ($XDG_DATA_HOME/Lumidor), without a trailing slash.
QString DefaultDataFolder();

// The document name of a stored picture: "Images\" + letter + unit + ("" | "_On" | "_Off") + ".bmp".
QString PictureDocumentName(THouseCode house, TUnitCode unit, TPictureKind kind);

// The path a picture name from a document or a server stands for, or std::nullopt when the name
// is refused: relative names (backslashes taken as separators) must stay inside `dataFolder`,
// also after following symbolic links; absolute names must name an existing local regular file.
std::optional<QString> ResolvePictureName(const QString &name, const QString &dataFolder);

// The picture scaled so that its larger side is 200 pixels (smaller pictures are enlarged);
// width and height truncated to whole pixels, never below 1. A null image stays null.
QImage ScalePicture(const QImage &picture);

// The result of storing a chosen picture.
struct TStoredPicture
{
    // The name the device keeps: the relative document name when the picture was stored, the
    // chosen file's full name when the folder could not be made or the picture not loaded, empty
    // when the chosen file does not exist.
    QString FileName;
    // The error to show ("" when none).
    QString Error;
};

// Stores the picture chosen by the user (a file name from the open dialog) for the device at the
// address: loads it, scales it, saves it as a bitmap under its document name.
TStoredPicture StorePicture(const QString &chosenFile, THouseCode house, TUnitCode unit, TPictureKind kind,
                            const QString &dataFolder);

// Outcome of renaming or copying a picture file.
enum class TPictureFileResult
{
    Done,
    SourceMissing, // nothing to rename or copy
    TargetExists,  // another file has the new name: it is never overwritten
    Failed,        // the file system refused
    Refused,       // a name resolves outside the data folder
};

// Renames the stored picture `oldName` to `newName` (both document names, inside the data folder).
TPictureFileResult RenamePictureFile(const QString &oldName, const QString &newName,
                                     const QString &dataFolder);
// Copies the picture `fromName` (any accepted picture name) to the stored picture `toName`.
TPictureFileResult CopyPictureFile(const QString &fromName, const QString &toName, const QString &dataFolder);

} // namespace lumidor
