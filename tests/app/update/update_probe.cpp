// A small program that stands in for the installed program in the update tests: it runs the
// real installer as the old instance would after its event loop, and, started again with
// "restarted", waits for the old instance's lock as the new program does.
//
//   update_probe install <archive> <signature> <public key, hex> <version on offer>
//       takes the single-instance lock, installs the archive in place of its own file (this
//       build's version is the running one) and waits (bounded) until the new program has
//       started waiting; exit code 0 when installed.
//   update_probe restarted
//       says it is waiting ("waiting" in its folder), waits for the lock and writes
//       "restarted.txt" (whether the previous program file is still beside it); exit code 0
//       when it took the lock.
// The lock lives in $XDG_RUNTIME_DIR, as the program's does.

#include "app/main/program_block.h"
#include "app/main/single_instance.h"
#include "app/update/update_installer.h"

#include "comm/version.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <cstdio>

namespace {

bool WriteText(const QString &fileName, const QByteArray &text)
{
    QFile file(fileName + QStringLiteral(".tmp"));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return false;
    file.close();
    QFile::remove(fileName);
    return QFile::rename(fileName + QStringLiteral(".tmp"), fileName);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString self = QCoreApplication::applicationFilePath();
    const QDir folder = QFileInfo(self).absoluteDir();

    if (arguments.value(0) == QStringLiteral("restarted")) {
        WriteText(folder.filePath(QStringLiteral("waiting")), "waiting\n");
        lumidor::TSingleInst instance;
        if (!instance.WaitForLock(200, std::chrono::milliseconds(100)))
            return 4;
        const bool oldKept = QFileInfo::exists(folder.filePath(lumidor::OldProgramFileName));
        WriteText(folder.filePath(QStringLiteral("restarted.txt")),
                  QByteArray("took the lock\n") + (oldKept ? "old kept\n" : "old removed\n"));
        return 0;
    }

    if (arguments.value(0) == QStringLiteral("install") && arguments.size() == 5) {
        lumidor::TSingleInst instance;
        if (!instance.TryLock())
            return 3;
        lumidor::TInstallOptions options;
        options.ProgramFile = self;
        options.ArchiveFile = arguments[1];
        options.SignatureFile = arguments[2];
        options.PublicKey = QByteArray::fromHex(arguments[3].toLatin1());
        options.OfferedVersion = arguments[4];
        options.CurrentVersion = lumidor::ProgramVersion().Version;
        options.StartProgram = [](const QString &program, const QStringList &list,
                                  const QString &workingFolder) {
            return QProcess::startDetached(program, list, workingFolder);
        };
        options.ShowError = [](const QString &text) { std::fprintf(stderr, "%s\n", qPrintable(text)); };
        if (!lumidor::InstallUpdate(options).Installed)
            return 2;
        // The old instance ends only once the new one waits for its lock, so the wait is real.
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo::exists(folder.filePath(QStringLiteral("waiting"))) && waited.elapsed() < 20000)
            QThread::msleep(20);
        return 0;
    }
    std::fprintf(stderr, "usage: update_probe install <archive> <signature> <key> <version> | restarted\n");
    return 64;
}
