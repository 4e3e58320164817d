#include "support/fake_xdg_email.h"

#include <QDir>
#include <QFile>

namespace lumidor::test {

FakeXdgEmail::FakeXdgEmail(int exitCode) : m_savedPath(qgetenv("PATH"))
{
    const QString dir = m_dir.path();
    QFile script(QDir(dir).filePath(QStringLiteral("xdg-email")));
    if (script.open(QIODevice::WriteOnly)) {
        // Arguments NUL-separated, so blanks, quotes and line breaks stay visible as they came.
        // A test's full disk (support/full_disk.h) is a file size limit of its own process, which
        // the stand-in inherits: it lifts it, to record what it was given all the same. Its own
        // PATH: the caller's may hold nothing but stand-ins.
        script.write("#!/bin/sh\n"
                     "ulimit -f unlimited 2>/dev/null\n"
                     "PATH=/usr/bin:/bin\n"
                     "dir='" +
                     QFile::encodeName(dir) +
                     "'\n"
                     "rm -f \"$dir\"/attached-*\n"
                     "n=0; prev=\n"
                     "for a in \"$@\"; do\n"
                     "  if [ \"$prev\" = --attach ]; then n=$((n+1)); cp -- \"$a\" \"$dir/attached-$n\" || "
                     "exit 3; fi\n"
                     "  prev=$a\n"
                     "done\n"
                     "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$dir/arguments.tmp\"\n"
                     "mv \"$dir/arguments.tmp\" \"$dir/arguments\"\n"
                     "exit " +
                     QByteArray::number(exitCode) + "\n");
        script.close();
        script.setPermissions(script.permissions() | QFile::ExeOwner);
    }
    qputenv("PATH", QFile::encodeName(dir) + ':' + m_savedPath);
}

FakeXdgEmail::~FakeXdgEmail()
{
    qputenv("PATH", m_savedPath);
}

QStringList FakeXdgEmail::Arguments() const
{
    QFile file(QDir(m_dir.path()).filePath(QStringLiteral("arguments")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList arguments;
    QByteArray data = file.readAll();
    if (data.endsWith('\0'))
        data.chop(1);
    if (data.isEmpty())
        return {};
    for (const QByteArray &part : data.split('\0'))
        arguments.append(QString::fromUtf8(part));
    return arguments;
}

QByteArrayList FakeXdgEmail::Attachments() const
{
    QByteArrayList copies;
    for (int n = 1;; ++n) {
        QFile file(QDir(m_dir.path()).filePath(QStringLiteral("attached-%1").arg(n)));
        if (!file.open(QIODevice::ReadOnly))
            break;
        copies.append(file.readAll());
    }
    return copies;
}

} // namespace lumidor::test
