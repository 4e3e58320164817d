/*
 * Verifies a downloaded update archive, puts the program it holds in place of the installed one
 * and starts it. InstallUpdate reads the archive into memory behind a version prefix, has
 * CheckUpdate test signature and version, opens the zip from the same bytes and writes the
 * program's entry to a staged file. Renames within the program's folder then do the swap, and
 * flags tell the failure path which of them have happened. The order matters: nothing in the zip
 * is parsed before the signature has passed, and the older program file is deleted only after the
 * new program has started.
 */
#include "app/update/update_installer.h"

#include "app/main/build_settings.h"
#include "app/main/program_block.h"
#include "program/update_check.h"

#include "comm/log.h"
#include "comm/services.h"
#include "comm/version.h"
#include "platform/ui/message_dlg.h"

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

// Lies in the program's own folder, so the final rename stays within one file system and needs no
// copying.
const QString StagedFileName = QStringLiteral(".lumidor.new");
// The previous update's ".lumidor.old" while an update is being put in place: it becomes
// ".lumidor.old" again when the update fails, and goes only once the update has succeeded.
const QString KeptOldFileName = QStringLiteral(".lumidor.old.kept");

using TDigest = QByteArray;

struct ZipCloser
{
    // zip_discard frees the archive without writing anything back, which suits one opened
    // read-only from memory.
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
struct ZipFileCloser
{
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};

bool SodiumReady()
{
    // sodium_init returns 0 the first time, 1 when it had already run and -1 on failure, so both 0
    // and 1 mean ready. The static makes the call happen once.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// An unkeyed running hash, good for one digest: Final ends the state. Extraction feeds it the
// bytes from the archive and DigestOfFile the bytes read back from disk, so the two digests are
// comparable only while both use this class with the same parameters.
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

// Gives nothing when the file cannot be opened, is larger than the limit or fails while being
// read; an empty file gives an empty array.
std::optional<QByteArray> ReadWhole(const QString &fileName, qint64 limit)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit)
        return std::nullopt;
    QByteArray data = file.readAll();
    // readAll returns whatever it got before an error, so only this test tells a partial read from
    // a complete one.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

// An entry name that stays inside the folder it is extracted to.
bool SafeEntryName(const QString &name)
{
    // The empty name matters too: OpenUpdateArchive passes one for an entry whose name cannot be
    // read, and the archive is then refused.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QChar(0)) || (name.size() >= 2 && name[1] == QLatin1Char(':')))
        return false;
    // Whole parts are compared, so "a..b" passes while "lib/../x" is refused. A folder entry ends
    // in a slash and yields an empty last part, which is allowed.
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
    // The meaning of the attributes depends on the system that wrote them; the Unix mode sits in
    // the upper 16 bits only for this one.
    if (system != ZIP_OPSYS_UNIX)
        return 0;
    // For example 0xA1FF0000 shifts to 0xA1FF, octal 0120777, and the mask leaves 0120000, which
    // is S_IFLNK.
    return mode_t(attributes >> 16) & S_IFMT;
}

// O_NOFOLLOW makes the open fail on a symbolic link, so the digest is never that of a link's
// target. A file that cannot be read gives no digest, which compares unequal to any real one, so
// the recheck in InstallUpdate fails for it too.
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
            // A signal may interrupt the read before any data arrives; that is neither an error
            // nor the end of the file.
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

// QFileInfo::exists follows links and reports false for a dangling one, which still occupies the
// name; the second test catches it.
bool Exists(const QString &fileName)
{
    return QFileInfo::exists(fileName) || QFileInfo(fileName).isSymLink();
}

// Calls the system directly because rename replaces an existing target, while QFile::rename
// refuses to. On failure errno is left for ErrnoText.
bool Rename(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Has to be called right after the failed call, before another one changes errno.
QString ErrnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// An opened update archive and its program's entry, or why it is refused.
struct TOpenedArchive
{
    std::unique_ptr<zip_t, ZipCloser> Archive;
    // Means something only while Refused is empty: 0 is a valid index as well, and a refused
    // archive may still be held open here.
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
    // The 0 tells libzip not to free the buffer, which stays with the caller.
    zip_source_t *source = zip_source_buffer_create(data.data(), zip_uint64_t(data.size()), 0, &zipError);
    if (source) {
        // ZIP_CHECKCONS adds consistency checks to the opening. On success the archive takes over
        // the source; on failure it still belongs to this function, which is why it is freed only
        // then.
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
        // Links are refused wherever they occur, not just at the program's entry.
        const mode_t type = EntryFileType(archive, zip_uint64_t(i));
        if (type == S_IFLNK) {
            opened.Refused = QStringLiteral("the archive holds a link");
            return opened;
        }
        if (name == ProgramFileName) {
            // Type 0 passes because an archive need not record a Unix type.
            if (type != 0 && type != S_IFREG) {
                opened.Refused = QStringLiteral("the program's entry is not a file");
                return opened;
            }
            programEntry = zip_uint64_t(i);
        } else if (name.endsWith(QLatin1Char('/') + ProgramFileName)) {
            // Kept only for a more helpful message when the program sits in a subfolder; it never
            // makes the archive acceptable.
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

// Returns the reason for a refusal, or nothing when the archive is acceptable. It shares
// OpenUpdateArchive with InstallUpdate, so both apply the same rules to the entries. The bytes
// need to live only for the call.
std::optional<QString> CheckUpdateArchive(QByteArrayView archive)
{
    TOpenedArchive opened = OpenUpdateArchive(archive);
    if (!opened.Refused.isEmpty())
        return opened.Refused;
    return std::nullopt;
}

// The signature covers the version, a zero byte and then the archive. The zero byte marks where
// the version ends: without it, "1.2" before data starting with "3" would give the same bytes as
// "1.23" before the rest.
QByteArray UpdateSignedPrefix(const QString &version)
{
    QByteArray prefix = version.toUtf8();
    prefix.append('\0');
    return prefix;
}

// Puts prefix and archive into one buffer, because the signature check takes a single contiguous
// message. The limit applies to the archive alone, without the prefix.
std::optional<QByteArray> ReadSignedMessage(const QString &version, const QString &archiveFile, qint64 limit)
{
    QFile file(archiveFile);
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit)
        return std::nullopt;
    QByteArray message = UpdateSignedPrefix(version);
    const qsizetype prefix = message.size();
    const qint64 size = file.size();
    message.resize(prefix + qsizetype(size));
    // A file that shrank since size() gives a short read, and one that grew is not at its end;
    // both are refused rather than checked in part.
    if (file.read(message.data() + prefix, size) != size || !file.atEnd())
        return std::nullopt;
    return message;
}

// Returns nothing when the update may be installed, else the reason.
std::optional<QString> CheckUpdate(const QString &offeredVersion, const QString &currentVersion,
                                   const QByteArray &signedMessage, const QByteArray &signature,
                                   const QByteArray &publicKey)
{
    // Ties the version compared below to the bytes the signature covers; otherwise a message built
    // for another version could pass with this one's number.
    if (offeredVersion.isEmpty() || !signedMessage.startsWith(UpdateSignedPrefix(offeredVersion)))
        return QStringLiteral("no version is on offer");
    if (std::optional<QString> refused = CheckUpdateSignature(signedMessage, signature, publicKey))
        return refused;
    // Only now is the version known to be the one the archive was signed for.
    const std::optional<qint64> offered = BuildNumber(offeredVersion);
    const std::optional<qint64> current = BuildNumber(currentVersion.section(QLatin1Char(' '), 0, 0));
    // An equal build is refused too: with 345 running, 346 passes while 345 and 344 do not. This
    // keeps a correctly signed older archive from replacing a newer program.
    if (!offered || !current || *offered <= *current)
        return QStringLiteral("the update is not newer than the running program");
    return std::nullopt;
}

std::optional<QString> CheckUpdateSignature(const QByteArray &data, const QByteArray &signature,
                                            const QByteArray &publicKey)
{
    if (!SodiumReady())
        return QStringLiteral("the signature library cannot be initialised");
    // Both lengths are tested first because libsodium reads a fixed number of bytes through the
    // plain pointers, 32 for the key and 64 for the signature. An empty signature therefore ends
    // as "not signed" and is never read.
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

// Works through the steps in order and leaves through fail at the first one that does not succeed.
// The staged, old and kept files all share the program's folder, so that folder must be writable.
TInstallResult InstallUpdate(const TInstallOptions &options)
{
    const QFileInfo programInfo(options.ProgramFile);
    const QDir folder = programInfo.absoluteDir();
    const QString program = programInfo.absoluteFilePath();
    const QString old = folder.filePath(OldProgramFileName);
    const QString staged = folder.filePath(StagedFileName);
    const QString kept = folder.filePath(KeptOldFileName);

    TInstallResult result;
    // These record which renames have happened. fail decides by them what to take back, so each is
    // set directly after its rename has succeeded and not before.
    bool movedAside = false;
    bool movedIn = false;
    bool oldKept = false;
    // BeforeStep can make a step fail by returning false; without the callback each step goes
    // ahead. It also receives the staged path, so it can act on that file between steps.
    const auto allowed = [&](TInstallStep step) {
        return !options.BeforeStep || options.BeforeStep(step, staged);
    };
    // Puts the previous program back, then reports.
    const auto fail = [&](TInstallStep step, const QString &why, const QString &boxText) {
        if (movedIn) {
            ::unlink(QFile::encodeName(program).constData());
            movedIn = false;
        }
        if (movedAside) {
            if (!Rename(old, program))
                AddToLog(QStringLiteral("Putting back the previous program failed: ") + ErrnoText());
            movedAside = false;
        }
        if (oldKept) {
            if (!Rename(kept, old))
                AddToLog(QStringLiteral("Putting back the previous update's program file failed: ") + ErrnoText());
            oldKept = false;
        }
        ::unlink(QFile::encodeName(staged).constData());
        // The result and the log carry the exact reason, while the box shows only the general text
        // chosen by the caller.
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
    // Its destructor runs on each way out, after success as after failure, so another attempt
    // needs a fresh download. The files go only after fail has returned, and so after ShowError.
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
    // A missing or oversized signature file is no read error here: the empty array goes on to
    // CheckUpdateSignature, which refuses it by its length.
    if (!signature)
        signature = QByteArray();

    // 2. The signature and the version it names, before anything inside the archive is looked at.
    std::optional<QString> refused =
        CheckUpdate(options.OfferedVersion, options.CurrentVersion, *message, *signature, options.PublicKey);
    // Asked only after the real check has passed, so the callback can turn a pass into a refusal
    // but not the reverse.
    if (!refused && !allowed(TInstallStep::VerifySignature))
        refused = QStringLiteral("the signature check failed");
    if (refused)
        return fail(TInstallStep::VerifySignature, *refused, UpdateNotVerifiedText);
    const qsizetype prefix = UpdateSignedPrefix(options.OfferedVersion).size();
    // The archive starts after the version and its zero byte: for "1.2.345" at offset 8. The zip
    // is read in place from here, so message must stay unchanged and outlive opened.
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

    // 4. Only the program's entry, written to a fresh hidden file beside the program file.
    TDigest digest;
    {
        zip_stat_t stat;
        zip_stat_init(&stat);
        // The declared size is needed later for comparison with the bytes written, so an entry
        // without one is refused.
        if (zip_stat_index(archive, programEntry, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
            stat.size > zip_uint64_t(MaxUpdateBytes))
            return fail(TInstallStep::Extract,
                        QStringLiteral("the program's entry is unreadable or too large"), UpdaterErrorText);
        // The new program gets the mode of the file it replaces (a 0750 install stays 0750).
        struct stat installed;
        // The local variable stat hides the system function of that name, hence the "::" here and
        // the "struct" above.
        if (::stat(QFile::encodeName(program).constData(), &installed) != 0)
            return fail(TInstallStep::Extract, QStringLiteral("the program file cannot be read: ") + ErrnoText(),
                        UpdaterErrorText);
        // Keeps only the permission bits; a setuid, setgid or sticky bit is not carried over, so
        // 04755 becomes 0755.
        const mode_t mode = installed.st_mode & 0777;
        ::unlink(QFile::encodeName(staged).constData());
        if (!allowed(TInstallStep::Extract))
            return fail(TInstallStep::Extract, QStringLiteral("the program cannot be extracted"),
                        UpdaterErrorText);
        // O_EXCL insists on creating the file, so a file or link already under that name makes the
        // open fail; a leftover from an earlier run was unlinked above. Only the owner has access
        // until fchmod sets the final mode.
        const int fd = ::open(QFile::encodeName(staged).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
        if (fd < 0)
            return fail(TInstallStep::Extract,
                        QStringLiteral("the program cannot be written: ") + ErrnoText(),
                        UpdaterErrorText);
        std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(archive, programEntry, 0));
        THasher hasher;
        zip_uint64_t written = 0;
        // An entry that cannot be opened skips the loop but still reaches the close below, so the
        // descriptor does not leak.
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
            // Hashes the bytes in memory, not those on disk, which gives step 5 something
            // independent to compare the file with.
            hasher.Add(buffer, size_t(got));
            // write may take less than it was given: if 40000 of 65536 bytes go out, the next
            // round starts at 40000 with 25536 left. A result of 0 counts as failure, so the loop
            // cannot spin.
            for (zip_int64_t done = 0; ok && done < got;) {
                const ssize_t n = ::write(fd, buffer + done, size_t(got - done));
                if (n < 0 && errno == EINTR)
                    continue;
                ok = n > 0;
                done += n > 0 ? n : 0;
            }
            written += zip_uint64_t(got);
        }
        // The count catches an entry that ends early. fsync puts the data on disk before any
        // rename gives it the program's name, and fchmod is needed because the umask does not
        // affect it, unlike the mode passed to open.
        ok = ok && written == stat.size && ::fsync(fd) == 0 && ::fchmod(fd, mode) == 0;
        // close stands first so that it runs even when ok is already false; its own failure counts
        // because some file systems report write errors only then.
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

    // 6. The swap: the previous update's file steps aside (it is the way back until this update
    // has succeeded), the program moves aside, the new one takes its place.
    if (!allowed(TInstallStep::MoveAside))
        return fail(TInstallStep::MoveAside, QStringLiteral("the program file cannot be moved aside"),
                    UpdaterErrorText);
    if (Exists(kept)) {
        // Left by an installation that ended half-way: it is the way back when nothing took its
        // place, else an older one.
        const bool done = Exists(old) ? ::unlink(QFile::encodeName(kept).constData()) == 0 : Rename(kept, old);
        if (!done)
            return fail(TInstallStep::MoveAside,
                        QStringLiteral("an earlier update's program file cannot be removed: ") + ErrnoText(),
                        UpdaterErrorText);
    }
    // The name kept is free by now: a leftover was either deleted or renamed to old. On a first
    // update there is no old file either, and oldKept stays false.
    if (Exists(old)) {
        if (!Rename(old, kept))
            return fail(TInstallStep::MoveAside,
                        QStringLiteral("the previous update's program file cannot be moved aside: ") + ErrnoText(),
                        UpdaterErrorText);
        oldKept = true;
    }
    // A running program can be renamed, since its process holds the file and not the name. Until
    // the next rename succeeds, nothing exists under the program's name.
    if (!Rename(program, old))
        return fail(TInstallStep::MoveAside,
                    QStringLiteral("the program file cannot be moved aside: ") + ErrnoText(), UpdaterErrorText);
    movedAside = true;
    if (!allowed(TInstallStep::MoveIn) || !Rename(staged, program))
        return fail(TInstallStep::MoveIn, QStringLiteral("the new program cannot be put in place"),
                    UpdaterErrorText);
    // From here on a failure also has to remove the new file before the previous program can
    // return.
    movedIn = true;

    // 7. The new program starts and waits for this instance's lock.
    if (!allowed(TInstallStep::Start) || !options.StartProgram ||
        !options.StartProgram(program, {QStringLiteral("restarted")}, folder.absolutePath()))
        return fail(TInstallStep::Start, QStringLiteral("the new program cannot be started"),
                    UpdaterErrorText);
    // Only now is the previous update's file no longer the way back.
    if (oldKept && ::unlink(QFile::encodeName(kept).constData()) != 0)
        AddToLog(QStringLiteral("The previous update's program file cannot be removed: ") + ErrnoText());
    // The program just replaced stays on disk under the old name. A kept file that could not be
    // deleted does not undo the installation; step 6 of the next one deals with it.
    AddToLog(QStringLiteral("Update installed, starting the new program"));
    result.Installed = true;
    return result;
}

// Fills in everything InstallUpdate needs except BeforeStep, which stays unset. The offered
// version is read at this moment, so it must already be pending when this is called.
TInstallOptions DefaultInstallOptions(const QString &programFile, const QString &downloadFolder)
{
    TInstallOptions options;
    options.ProgramFile = programFile;
    options.ArchiveFile = QDir(downloadFolder).filePath(QStringLiteral("Lumidor.zip"));
    options.SignatureFile = options.ArchiveFile + QStringLiteral(".sig");
    options.PublicKey = UpdatePublicKey();
    options.OfferedVersion = PendingUpdateVersion();
    options.CurrentVersion = ProgramVersion().Version;
    options.StartProgram = [](const QString &file, const QStringList &arguments,
                              const QString &workingFolder) {
        // A detached process goes on running after this program has ended.
        return QProcess::startDetached(file, arguments, workingFolder);
    };
    options.ShowError = [](const QString &text) { CenteredMessageDlg(text, TMsgDlgType::mtError, mbOK); };
    return options;
}

// Tests the folder as well as the file, because the swap creates, renames and unlinks names, which
// takes write access to the folder. Of the key only the length is checked.
bool CanInstallUpdates(const QString &programFile)
{
    const QFileInfo info(programFile);
    return UpdatePublicKey().size() == int(crypto_sign_PUBLICKEYBYTES) && info.isFile() &&
           info.isWritable() && QFileInfo(info.absolutePath()).isWritable();
}

} // namespace lumidor
