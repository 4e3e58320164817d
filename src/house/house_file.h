#pragma once

// The ".x10" house document: a text file with one value per line (CR LF), written as version 7
// and read in every version from 0 (no "Version: " line) to 7. Texts are in Windows-1252.
//
// Reading appends the rooms it reads after the house's existing rooms. A document that fails to
// read leaves the house as it was (the rooms read so far are removed again) and names the line
// and the reason. Saving builds the whole document in memory first and replaces the file only
// when it was written completely.
//
// Main thread only (the house is changed).

#include "comm/datetime.h"

#include <QByteArray>
#include <QString>

namespace lumidor {

class THouse;

inline constexpr int HouseFileVersion = 7;
// A timer list and a macro are counted in one byte.
inline constexpr int MaxFileListCount = 255;

// ---- Text encoding --------------------------------------------------------------------------------
// Windows-1252; characters it cannot hold are written as "?".
QByteArray EncodeWindows1252(QStringView text);
// Bytes without a character of their own (0x81, 0x8D, 0x8F, 0x90, 0x9D) become U+0081 and so on.
QString DecodeWindows1252(QByteArrayView bytes);
// The text without line breaks, tabs or other control characters (names stay on one line).
QString StripControlCharacters(const QString &text);

// ---- Values ---------------------------------------------------------------------------------------
// The 23-character date-time field: " 3.75000000000000E-0001" (a "-" in place of the blank for
// negative values).
QByteArray FormatFileDateTime(TDateTime value);

// ---- Whole documents -----------------------------------------------------------------------------
struct THouseFileResult
{
    bool Ok = false;
    int Version = 0; // the version read (readers)
    QString Error;   // why it failed ("" on success)
};

// The document of the house (version 7). Fails, with the reason, when a timer list or a macro
// holds more than 255 entries.
THouseFileResult WriteHouseDocument(const THouse &house, QByteArray &document);
// Reads a document into the house (rooms appended). Logs "File version: " + version after a good
// header.
THouseFileResult ReadHouseDocument(THouse &house, const QByteArray &document);

// Writes the document to the file, replacing it only when everything was written.
THouseFileResult SaveHouseFile(const THouse &house, const QString &fileName);
THouseFileResult LoadHouseFile(THouse &house, const QString &fileName);

} // namespace lumidor
