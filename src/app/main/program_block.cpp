#include "app/main/program_block.h"
#include "platform/single_instance.h"

#include "platform/ui/message_dlg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

namespace lumidor {

namespace {

bool g_updatePending = false;
QString g_pendingUpdateVersion;

} // namespace

std::optional<int> HandOverBeforeStart(const QStringList &arguments, const QString &workingFolder)
{
    if (ProgramMode(arguments) != TProgramMode::Ordinary)
        return std::nullopt;
    for (const QString &argument : arguments) {
        if (argument.startsWith(QLatin1Char('-')))
            return std::nullopt;
    }
    const std::optional<THandOver> handOver = TSingleInst::HandOverToWindow({}, arguments, workingFolder);
    if (!handOver)
        return std::nullopt;
    return SecondStartExitCode(*handOver);
}

int SecondStartExitCode(const THandOver &handOver)
{
    if (!handOver.Error.isEmpty())
        std::fprintf(stderr, "%s; the arguments were not handed over.\n", qPrintable(handOver.Error));
    return handOver.HandedOver ? 1 : 0;
}

bool UpdatePending()
{
    return g_updatePending;
}

void SetUpdatePending(bool value)
{
    g_updatePending = value;
}

QString PendingUpdateVersion()
{
    return g_pendingUpdateVersion;
}

void SetPendingUpdateVersion(const QString &version)
{
    g_pendingUpdateVersion = version;
}

TUpdaterHooks DefaultUpdaterHooks()
{
    TUpdaterHooks hooks;
    hooks.StartProgram = [](const QString &program, const QStringList &arguments,
                            const QString &workingFolder) {
        return QProcess::startDetached(program, arguments, workingFolder);
    };
    hooks.ShowError = [](const QString &text) { CenteredMessageDlg(text, TMsgDlgType::mtError, mbOK); };
    return hooks;
}

bool RunUpdater(const QString &newFolder, const QString &targetFolder, const TUpdaterHooks &hooks)
{
    const QDir target(targetFolder);
    const QString program = target.filePath(ProgramFileName);
    const QString old = target.filePath(OldProgramFileName);
    const QString fresh = QDir(newFolder).filePath(ProgramFileName);
    const auto fail = [&hooks] {
        if (hooks.ShowError)
            hooks.ShowError(UpdaterErrorText);
        return false;
    };

    // The previous update's program file; none there is fine.
    if (QFileInfo::exists(old) || QFileInfo(old).isSymLink()) {
        if (!QFile::remove(old))
            return fail();
    }
    // The installed program moves aside under a hidden name (allowed while it runs).
    if (!QFile::rename(program, old))
        return fail();
    if (!QFile::rename(fresh, program))
        return fail();
    if (hooks.StartProgram)
        hooks.StartProgram(program, {RestartWord}, target.absolutePath());
    return true;
}

} // namespace lumidor
