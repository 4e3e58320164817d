#include "program/update_installer.h"

#include "program/build_settings.h"
#include "program/program_prompt.h"
#include "program/start_report.h"
#include "program/update_check.h"

#include "comm/log.h"
#include "comm/services.h"
#include "comm/version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace lumidor {

namespace {

const QString StagedFileName = QStringLiteral(".lumidor.new");
// The running program's second name while an update is put in place: it becomes ".lumidor.old"
// once the new program is up, and is renamed back over the program file when it is not.
const QString LinkedFileName = QStringLiteral(".lumidor.old.next");
// Earlier versions set the previous update's ".lumidor.old" aside under this name during the
// swap; one may still be left by an installation they did not finish.
const QString KeptOldFileName = QStringLiteral(".lumidor.old.kept");

using TDigest = QByteArray;

struct ZipCloser
{
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
struct ZipFileCloser
{
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};

bool SodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

class THasher
{
public:
    THasher() { crypto_generichash_init(&m_state, nullptr, 0, crypto_generichash_BYTES); }
    void Add(const char *data, size_t size)
    {
        crypto_generichash_update(&m_state, reinterpret_cast<const unsigned char *>(data), size);
    }
    TDigest Final()
    {
        TDigest digest(crypto_generichash_BYTES, Qt::Uninitialized);
        crypto_generichash_final(&m_state, reinterpret_cast<unsigned char *>(digest.data()),
                                 size_t(digest.size()));
        return digest;
    }

private:
    crypto_generichash_state m_state;
};

std::optional<QByteArray> ReadWhole(const QString &fileName, qint64 limit)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit)
        return std::nullopt;
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

// An entry name that stays inside the folder it is extracted to.
bool SafeEntryName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QChar(0)) || (name.size() >= 2 && name[1] == QLatin1Char(':')))
        return false;
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part == QStringLiteral(".."))
            return false;
    }
    return true;
}

// The entry's Unix file type when the archive records one (0 otherwise).
mode_t EntryFileType(zip_t *archive, zip_uint64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return 0;
    if (system != ZIP_OPSYS_UNIX)
        return 0;
    return mode_t(attributes >> 16) & S_IFMT;
}

std::optional<TDigest> DigestOfFile(const QString &fileName)
{
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    THasher hasher;
    char buffer[64 * 1024];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        hasher.Add(buffer, size_t(got));
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return hasher.Final();
}

bool Exists(const QString &fileName)
{
    return QFileInfo::exists(fileName) || QFileInfo(fileName).isSymLink();
}

bool Rename(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

QString ErrnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool Unlink(const QString &fileName)
{
    return ::unlink(QFile::encodeName(fileName).constData()) == 0;
}

// Makes the folder's entries (links, renames) durable.
bool SyncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

void SyncFolderOrLog(const QString &folder)
{
    if (!SyncFolder(folder))
        AddToLog(QStringLiteral("The program folder cannot be synced: ") + ErrnoText());
}

// What an installation that was ended half-way left beside the program: the link of the
// running program (still the program: it goes; another file: the real previous program of an
// installation ended after its swap, so it becomes ".lumidor.old"), and the set-aside
// ".lumidor.old" of earlier versions (the way back when nothing took its place, else older).
// The reason when something cannot be tidied.
std::optional<QString> TidyLeftovers(const QString &program, const QString &old, const QString &linked,
                                     const QString &kept)
{
    if (Exists(kept)) {
        const bool done = Exists(old) ? Unlink(kept) : Rename(kept, old);
        if (!done)
            return QStringLiteral("an earlier update's program file cannot be removed: ") + ErrnoText();
    }
    if (Exists(linked)) {
        struct stat aside = {};
        struct stat running = {};
        const bool same = ::lstat(QFile::encodeName(linked).constData(), &aside) == 0 &&
                          ::stat(QFile::encodeName(program).constData(), &running) == 0 &&
                          aside.st_dev == running.st_dev && aside.st_ino == running.st_ino;
        const bool previous = !same && S_ISREG(aside.st_mode);
        if (!(previous ? Rename(linked, old) : Unlink(linked)))
            return QStringLiteral("an earlier update's program file cannot be tidied: ") + ErrnoText();
    }
    return std::nullopt;
}

// An opened update archive and its program's entry, or why it is refused.
struct TOpenedArchive
{
    std::unique_ptr<zip_t, ZipCloser> Archive;
    zip_uint64_t ProgramEntry = 0;
    QString Refused;
};

// Opens the archive in `data` (which must outlive the result) and checks its entries: no link,
// no path that could leave the folder it is extracted to, and the program's own file at the
// archive's top level.
TOpenedArchive OpenUpdateArchive(QByteArrayView data)
{
    TOpenedArchive opened;
    zip_error_t zipError;
    zip_error_init(&zipError);
    zip_source_t *source = zip_source_buffer_create(data.data(), zip_uint64_t(data.size()), 0, &zipError);
    if (source) {
        opened.Archive.reset(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zipError));
        if (!opened.Archive)
            zip_source_free(source);
    }
    zip_error_fini(&zipError);
    if (!opened.Archive) {
        opened.Refused = QStringLiteral("the archive cannot be opened");
        return opened;
    }
    zip_t *archive = opened.Archive.get();
    std::optional<zip_uint64_t> programEntry;
    QString nested;
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char *raw = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        if (!SafeEntryName(name)) {
            opened.Refused = QStringLiteral("the archive holds a path outside its folder");
            return opened;
        }
        const mode_t type = EntryFileType(archive, zip_uint64_t(i));
        if (type == S_IFLNK) {
            opened.Refused = QStringLiteral("the archive holds a link");
            return opened;
        }
        if (name == ProgramFileName) {
            if (type != 0 && type != S_IFREG) {
                opened.Refused = QStringLiteral("the program's entry is not a file");
                return opened;
            }
            programEntry = zip_uint64_t(i);
        } else if (name.endsWith(QLatin1Char('/') + ProgramFileName)) {
            nested = name;
        }
    }
    if (!programEntry) {
        if (nested.isEmpty())
            opened.Refused = QStringLiteral("the archive holds no program \"") + ProgramFileName +
                             QStringLiteral("\" at its top level");
        else
            opened.Refused = QStringLiteral("the program must be the archive's top-level entry \"") +
                             ProgramFileName + QStringLiteral("\", not \"") + PrintableText(nested, 100) +
                             QLatin1Char('"');
        return opened;
    }
    opened.ProgramEntry = *programEntry;
    return opened;
}

} // namespace

std::optional<QString> CheckUpdateArchive(QByteArrayView archive)
{
    TOpenedArchive opened = OpenUpdateArchive(archive);
    if (!opened.Refused.isEmpty())
        return opened.Refused;
    return std::nullopt;
}

QByteArray UpdateSignedPrefix(const QString &version)
{
    QByteArray prefix = version.toUtf8();
    prefix.append('\0');
    return prefix;
}

std::optional<QByteArray> ReadSignedMessage(const QString &version, const QString &archiveFile, qint64 limit)
{
    QFile file(archiveFile);
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit)
        return std::nullopt;
    QByteArray message = UpdateSignedPrefix(version);
    const qsizetype prefix = message.size();
    const qint64 size = file.size();
    message.resize(prefix + qsizetype(size));
    if (file.read(message.data() + prefix, size) != size || !file.atEnd())
        return std::nullopt;
    return message;
}

std::optional<QString> CheckUpdate(const QString &offeredVersion, const QString &currentVersion,
                                   const QByteArray &signedMessage, const QByteArray &signature,
                                   const QByteArray &publicKey)
{
    if (offeredVersion.isEmpty() || !signedMessage.startsWith(UpdateSignedPrefix(offeredVersion)))
        return QStringLiteral("no version is on offer");
    if (std::optional<QString> refused = CheckUpdateSignature(signedMessage, signature, publicKey))
        return refused;
    // Only now is the version known to be the one the archive was signed for.
    const std::optional<qint64> offered = BuildNumber(offeredVersion);
    const std::optional<qint64> current = BuildNumber(currentVersion.section(QLatin1Char(' '), 0, 0));
    if (!offered || !current || *offered <= *current)
        return QStringLiteral("the update is not newer than the running program");
    return std::nullopt;
}

std::optional<QString> CheckUpdateSignature(const QByteArray &data, const QByteArray &signature,
                                            const QByteArray &publicKey)
{
    if (!SodiumReady())
        return QStringLiteral("the signature library cannot be initialised");
    if (publicKey.size() != int(crypto_sign_PUBLICKEYBYTES))
        return QStringLiteral("the program has no update key");
    if (signature.size() != int(crypto_sign_BYTES))
        return QStringLiteral("the archive is not signed");
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                    reinterpret_cast<const unsigned char *>(data.constData()),
                                    static_cast<unsigned long long>(data.size()),
                                    reinterpret_cast<const unsigned char *>(publicKey.constData())) != 0)
        return QStringLiteral("the archive's signature does not match its version");
    return std::nullopt;
}

TInstallResult InstallUpdate(const TInstallOptions &options)
{
    const QFileInfo programInfo(options.ProgramFile);
    const QDir folder = programInfo.absoluteDir();
    const QString program = programInfo.absoluteFilePath();
    const QString old = folder.filePath(OldProgramFileName);
    const QString staged = folder.filePath(StagedFileName);
    const QString linked = folder.filePath(LinkedFileName);
    const QString kept = folder.filePath(KeptOldFileName);

    TInstallResult result;
    bool linkedAside = false;
    const auto allowed = [&](TInstallStep step) {
        return !options.BeforeStep || options.BeforeStep(step, staged);
    };
    // Before the swap: removes what this installation made (the program file was never
    // touched), then reports.
    const auto fail = [&](TInstallStep step, const QString &why, const QString &boxText) {
        if (linkedAside) {
            ::unlink(QFile::encodeName(linked).constData());
            linkedAside = false;
        }
        ::unlink(QFile::encodeName(staged).constData());
        result.FailedStep = step;
        result.Error = why;
        AddToLog(QStringLiteral("Installing the update failed: ") + why);
        if (options.ShowError)
            options.ShowError(boxText);
        return result;
    };
    const auto cleanDownload = [&] {
        QFile::remove(options.ArchiveFile);
        QFile::remove(options.SignatureFile);
    };
    struct Cleanup
    {
        std::function<void()> Run;
        ~Cleanup() { Run(); }
    } cleanup{cleanDownload};

    // 1. The archive and its signature, read once: only these bytes are used from here on.
    std::optional<QByteArray> message;
    std::optional<QByteArray> signature;
    if (allowed(TInstallStep::ReadArchive)) {
        message = ReadSignedMessage(options.OfferedVersion, options.ArchiveFile, MaxUpdateBytes);
        signature = ReadWhole(options.SignatureFile, 1024);
    }
    if (!message)
        return fail(TInstallStep::ReadArchive, QStringLiteral("the downloaded archive cannot be read"),
                    UpdateNotVerifiedText);
    if (!signature)
        signature = QByteArray();

    // 2. The signature and the version it names, before anything inside the archive is looked at.
    std::optional<QString> refused =
        CheckUpdate(options.OfferedVersion, options.CurrentVersion, *message, *signature, options.PublicKey);
    if (!refused && !allowed(TInstallStep::VerifySignature))
        refused = QStringLiteral("the signature check failed");
    if (refused)
        return fail(TInstallStep::VerifySignature, *refused, UpdateNotVerifiedText);
    const qsizetype prefix = UpdateSignedPrefix(options.OfferedVersion).size();
    const char *archiveBytes = message->constData() + prefix;
    const qsizetype archiveSize = message->size() - prefix;

    // 3. The archive's entries: no links, no path that leaves the folder, the program's entry.
    TOpenedArchive opened = OpenUpdateArchive(QByteArrayView(archiveBytes, qsizetype(archiveSize)));
    if (opened.Refused.isEmpty() && !allowed(TInstallStep::OpenArchive))
        opened.Refused = QStringLiteral("the archive cannot be opened");
    if (!opened.Refused.isEmpty())
        return fail(TInstallStep::OpenArchive, opened.Refused, UpdateNotVerifiedText);
    zip_t *const archive = opened.Archive.get();
    const zip_uint64_t programEntry = opened.ProgramEntry;

    // 4. Only the program's entry, written to a fresh hidden file beside the program file (a
    // staged file left by an interrupted installation goes first).
    TDigest digest;
    {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, programEntry, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
            stat.size > zip_uint64_t(MaxUpdateBytes))
            return fail(TInstallStep::Extract,
                        QStringLiteral("the program's entry is unreadable or too large"), UpdaterErrorText);
        // The new program gets the mode of the file it replaces (a 0750 install stays 0750).
        struct stat installed;
        if (::stat(QFile::encodeName(program).constData(), &installed) != 0)
            return fail(TInstallStep::Extract, QStringLiteral("the program file cannot be read: ") + ErrnoText(),
                        UpdaterErrorText);
        const mode_t mode = installed.st_mode & 0777;
        ::unlink(QFile::encodeName(staged).constData());
        if (!allowed(TInstallStep::Extract))
            return fail(TInstallStep::Extract, QStringLiteral("the program cannot be extracted"),
                        UpdaterErrorText);
        const int fd = ::open(QFile::encodeName(staged).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
        if (fd < 0)
            return fail(TInstallStep::Extract,
                        QStringLiteral("the program cannot be written: ") + ErrnoText(),
                        UpdaterErrorText);
        std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(archive, programEntry, 0));
        THasher hasher;
        zip_uint64_t written = 0;
        bool ok = entry != nullptr;
        char buffer[64 * 1024];
        while (ok) {
            const zip_int64_t got = zip_fread(entry.get(), buffer, sizeof buffer);
            if (got < 0) {
                ok = false;
                break;
            }
            if (got == 0)
                break;
            hasher.Add(buffer, size_t(got));
            for (zip_int64_t done = 0; ok && done < got;) {
                const ssize_t n = ::write(fd, buffer + done, size_t(got - done));
                if (n < 0 && errno == EINTR)
                    continue;
                ok = n > 0;
                done += n > 0 ? n : 0;
            }
            written += zip_uint64_t(got);
        }
        // The mode before the sync, so that both are on the disk before the swap.
        ok = ok && written == stat.size && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
        ok = (::close(fd) == 0) && ok;
        if (!ok)
            return fail(TInstallStep::Extract, QStringLiteral("extracting the program failed"),
                        UpdaterErrorText);
        digest = hasher.Final();
    }

    // 5. The file on disk must still be what the signed archive held.
    if (!allowed(TInstallStep::Recheck) || DigestOfFile(staged) != digest)
        return fail(TInstallStep::Recheck,
                    QStringLiteral("the extracted program changed before it was installed"),
                    UpdateNotVerifiedText);

    // 6. What an interrupted installation left beside the program is tidied; the running program
    // file gets a second name, so that it stays whole on the disk whatever happens next.
    if (!allowed(TInstallStep::MoveAside))
        return fail(TInstallStep::MoveAside, QStringLiteral("the program file cannot be linked aside"),
                    UpdaterErrorText);
    if (std::optional<QString> left = TidyLeftovers(program, old, linked, kept))
        return fail(TInstallStep::MoveAside, *left, UpdaterErrorText);
    if (::link(QFile::encodeName(program).constData(), QFile::encodeName(linked).constData()) != 0)
        return fail(TInstallStep::MoveAside, QStringLiteral("the program file cannot be linked aside: ") + ErrnoText(),
                    UpdaterErrorText);
    linkedAside = true;
    if (!SyncFolder(folder.absolutePath()))
        return fail(TInstallStep::MoveAside, QStringLiteral("the program folder cannot be synced: ") + ErrnoText(),
                    UpdaterErrorText);

    // 7. The swap: one rename puts the new program in place of the old one.
    if (!allowed(TInstallStep::MoveIn) || !Rename(staged, program))
        return fail(TInstallStep::MoveIn, QStringLiteral("the new program cannot be put in place"),
                    UpdaterErrorText);
    linkedAside = false;
    SyncFolderOrLog(folder.absolutePath());

    // From here the new program is in place: it is installed once it says it is up, and taken
    // back when it does not.
    const auto putBack = [&](TInstallStep step, const QString &why) {
        result.FailedStep = step;
        result.Error = why;
        AddToLog(QStringLiteral("The new program did not start: ") + why);
        if (!allowed(TInstallStep::PutBack) || !Rename(linked, program)) {
            // The previous program stays at its hidden name; the next installation makes it
            // ".lumidor.old".
            AddToLog(QStringLiteral("Putting back the previous program failed: ") + ErrnoText());
            if (options.ShowError)
                options.ShowError(UpdaterErrorText);
            return result;
        }
        SyncFolderOrLog(folder.absolutePath());
        // The previous program runs again and tells the user.
        if (!options.StartProgram ||
            !options.StartProgram(program, {RestartedModeWord, UpdateNotInstalledWord, why},
                                  folder.absolutePath())) {
            AddToLog(QStringLiteral("The previous program cannot be started again"));
            if (options.ShowError)
                options.ShowError(*UpdateNotInstalledNotice(
                    {RestartedModeWord, UpdateNotInstalledWord, why}));
        }
        return result;
    };

    // 8. The new program starts and waits for this instance's lock, which goes first.
    if (options.ReleaseInstance)
        options.ReleaseInstance();
    QString notStarted;
    std::unique_ptr<TReportingStart> started;
    if (!allowed(TInstallStep::Start))
        notStarted = QStringLiteral("it cannot be started");
    else
        started = TReportingStart::Start(program, {RestartedModeWord}, folder.absolutePath(), notStarted);
    if (!started)
        return putBack(TInstallStep::Start, notStarted);
    if (!allowed(TInstallStep::AwaitReport)) {
        started->Kill();
        return putBack(TInstallStep::AwaitReport, QStringLiteral("it did not report"));
    }
    const TStartReport report = started->AwaitReport(options.ReportLimit);
    if (!report.Up)
        return putBack(TInstallStep::AwaitReport, report.Failure);

    // 9. Installed: only now does the previous update's file stop being the way back.
    if (!allowed(TInstallStep::KeepPrevious) || !Rename(linked, old))
        AddToLog(QStringLiteral("The previous program cannot be kept as ") + OldProgramFileName + QStringLiteral(": ") +
                 ErrnoText());
    else
        SyncFolderOrLog(folder.absolutePath());
    AddToLog(QStringLiteral("Update installed, the new program has started"));
    result.Installed = true;
    return result;
}

TInstallOptions DefaultInstallOptions(const QString &programFile, const QString &downloadFolder,
                                      const QString &offeredVersion, IProgramPrompt &prompt)
{
    TInstallOptions options;
    options.ProgramFile = programFile;
    options.ArchiveFile = QDir(downloadFolder).filePath(QStringLiteral("Lumidor.zip"));
    options.SignatureFile = options.ArchiveFile + QStringLiteral(".sig");
    options.PublicKey = UpdatePublicKey();
    options.OfferedVersion = offeredVersion;
    options.CurrentVersion = ProgramVersion().Version;
    options.ReportLimit = std::chrono::seconds(30);
    options.StartProgram = [](const QString &file, const QStringList &arguments,
                              const QString &workingFolder) {
        return QProcess::startDetached(file, arguments, workingFolder);
    };
    options.ShowError = [&prompt](const QString &text) { prompt.Tell(TPromptKind::Error, text); };
    return options;
}

bool CanInstallUpdates(const QString &programFile)
{
    const QFileInfo info(programFile);
    return UpdatePublicKey().size() == int(crypto_sign_PUBLICKEYBYTES) && info.isFile() &&
           info.isWritable() && QFileInfo(info.absolutePath()).isWritable();
}

} // namespace lumidor
