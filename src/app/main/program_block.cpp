#include "app/main/program_block.h"
#include "platform/single_instance.h"

#include "platform/ui/message_dlg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumidor {

namespace {

// The new program while the updater stages it beside the installed one.
const QString UpdaterStagedFileName = QStringLiteral(".lumidor.new");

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
    const QString staged = target.filePath(UpdaterStagedFileName);
    const QString fresh = QDir(newFolder).filePath(ProgramFileName);
    const QByteArray programPath = QFile::encodeName(program);
    const QByteArray stagedPath = QFile::encodeName(staged);
    const auto fail = [&] {
        ::unlink(stagedPath.constData());
        if (hooks.ShowError)
            hooks.ShowError(UpdaterErrorText);
        return false;
    };

    // The new program, staged beside the installed one (a rename cannot cross file systems),
    // with the installed program's mode and on the disk before anything else changes.
    struct stat installed = {};
    if (::stat(programPath.constData(), &installed) != 0 || !S_ISREG(installed.st_mode))
        return fail();
    ::unlink(stagedPath.constData());
    if (!QFile::copy(fresh, staged))
        return fail();
    const int fd = ::open(stagedPath.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    const bool ready = fd >= 0 && ::fchmod(fd, installed.st_mode & 0777) == 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!ready)
        return fail();
    // The previous update's program file goes (none there is fine), and the installed program
    // gets its hidden second name: it stays whole whatever happens next.
    if ((QFileInfo::exists(old) || QFileInfo(old).isSymLink()) && !QFile::remove(old))
        return fail();
    if (::link(programPath.constData(), QFile::encodeName(old).constData()) != 0)
        return fail();
    // One rename: the program's path holds the installed program or the new one, never none.
    if (::rename(stagedPath.constData(), programPath.constData()) != 0)
        return fail();
    const int folder = ::open(QFile::encodeName(target.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    QFile::remove(fresh);
    if (hooks.StartProgram)
        hooks.StartProgram(program, {RestartWord}, target.absolutePath());
    return true;
}

} // namespace lumidor
