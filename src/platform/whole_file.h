#pragma once

// Replacing a file's content as a whole: the new bytes go into a temporary file beside it, which
// is renamed over the file only once all of them are on disk, so a failed write (a full disk
// above all) leaves the old file as it was. Qt's save file alone is not enough: its commit does
// not check the flush of what was still buffered, and would let a short file replace a good one.

#include <QByteArray>
#include <QString>

namespace lumidor {

// False, with the reason in *error, when the file could not be replaced; it is then unchanged
// and nothing is left beside it. A file that exists keeps its permissions.
bool WriteWholeFile(const QString &fileName, const QByteArray &bytes, QString *error = nullptr);

} // namespace lumidor
