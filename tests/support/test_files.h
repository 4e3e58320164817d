#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace lumidor::test {

// Writes (replacing) a file, optionally executable by its owner; false when it cannot.
inline bool WriteFile(const QString &fileName, const QByteArray &bytes, bool executable = false)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(bytes);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner);
    return true;
}

// A file's bytes, or "<missing>" when it cannot be read.
inline QByteArray ReadFile(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The permission bits of a file itself (not of a link's target); -1 when it does not exist.
inline int FileMode(const QString &fileName)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(fileName).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

} // namespace lumidor::test
