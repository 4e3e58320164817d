// A small program that stands in for the installed program in the update tests: it runs the
// real installer as the old instance would after its event loop, and, started again with
// "restarted", waits for the old instance's lock and says it is up as the new program does.
//
//   update_probe install <archive> <signature> <public key, hex> <version on offer>
//       takes the single-instance lock, installs the archive in place of its own file (this
//       build's version is the running one; the lock goes as the new program starts); exit
//       code 0 when installed. With LUMIDOR_TEST_KILL_AT_STEP=<step name> it ends itself by
//       SIGKILL right before that step of the installation (as a kill or a power cut would).
//   update_probe restarted
//       says it is waiting ("waiting" in its folder), waits for the lock, says it is up on the
//       installer's channel and writes "restarted.txt"; exit code 0 when it took the lock. With
//       LUMIDOR_TEST_PROBE_ENDS set it ends at once with exit code 5 instead (a new program that
//       does not come up).
// The lock lives in $XDG_RUNTIME_DIR, as the program's does.

#include "platform/single_instance.h"
#include "program/start_report.h"
#include "program/update_installer.h"

#include "comm/version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <cstdio>
#include <utility>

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

// The step named by LUMIDOR_TEST_KILL_AT_STEP, if any.
std::optional<lumidor::TInstallStep> KillStep()
{
    using lumidor::TInstallStep;
    static const std::pair<const char *, TInstallStep> steps[] = {
        {"ReadArchive", TInstallStep::ReadArchive}, {"VerifySignature", TInstallStep::VerifySignature},
        {"OpenArchive", TInstallStep::OpenArchive}, {"Extract", TInstallStep::Extract},
        {"Recheck", TInstallStep::Recheck},         {"MoveAside", TInstallStep::MoveAside},
        {"MoveIn", TInstallStep::MoveIn},           {"Start", TInstallStep::Start},
        {"AwaitReport", TInstallStep::AwaitReport}, {"KeepPrevious", TInstallStep::KeepPrevious},
        {"PutBack", TInstallStep::PutBack},
    };
    const QByteArray name = qgetenv("LUMIDOR_TEST_KILL_AT_STEP");
    for (const auto &[text, step] : steps) {
        if (name == text)
            return step;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char **argv)
{
    lumidor::TakeStartReportChannel();
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString self = QCoreApplication::applicationFilePath();
    const QDir folder = QFileInfo(self).absoluteDir();

    if (arguments.value(0) == QStringLiteral("restarted")) {
        if (qEnvironmentVariableIsSet("LUMIDOR_TEST_PROBE_ENDS"))
            return 5;
        WriteText(folder.filePath(QStringLiteral("waiting")), "waiting\n");
        lumidor::TSingleInst instance;
        if (!instance.WaitForLock(200, std::chrono::milliseconds(100)))
            return 4;
        lumidor::ReportStarted();
        WriteText(folder.filePath(QStringLiteral("restarted.txt")), "took the lock\n");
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
        options.ReleaseInstance = [&instance] { instance.LetGo(); };
        options.StartProgram = [](const QString &program, const QStringList &list,
                                  const QString &workingFolder) {
            return QProcess::startDetached(program, list, workingFolder);
        };
        options.ShowError = [](const QString &text) { std::fprintf(stderr, "%s\n", qPrintable(text)); };
        if (const std::optional<lumidor::TInstallStep> kill = KillStep()) {
            options.BeforeStep = [kill](lumidor::TInstallStep step, const QString &) {
                if (step == *kill)
                    std::raise(SIGKILL);
                return true;
            };
        }
        return lumidor::InstallUpdate(options).Installed ? 0 : 2;
    }
    std::fprintf(stderr, "usage: update_probe install <archive> <signature> <key> <version> | restarted\n");
    return 64;
}
