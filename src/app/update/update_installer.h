#pragma once

// Installs a downloaded update archive in place of the running program file, after the event
// loop has ended (the main window still exists). Nothing downloaded is trusted before it is
// checked:
//   1. the archive's detached Ed25519 signature, which names the version it installs, is
//      checked against the program's public key and the version on offer before the archive
//      is opened, and that version must be newer than the running one (the archive is read
//      once into memory and only that copy is used afterwards);
//   2. the archive is refused when any entry is a link or names a path that could leave the
//      target folder, or when the program's own entry ("lumidor") is not at its top level
//      (the download checks the same before it offers the upgrade); only that entry is
//      extracted, into a hidden file beside the program file, with the mode of the program
//      file it replaces, and its digest is taken while it is written;
//   3. the extracted file is read back and its digest checked again right before the swap;
//   4. the program file moves aside (".lumidor.old", kept until the next update so the user
//      can go back), the new file takes its place, and the new program is started with
//      "restarted" (it waits for this instance's lock). The previous update's ".lumidor.old"
//      stays until then: it goes only once the new program has started.
// Every failed step puts the previous program file (and the previous update's) back before the
// error is shown, so the user is never left without a program or the way back.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace lumidor {

enum class TInstallStep
{
    ReadArchive,
    VerifySignature,
    OpenArchive,
    Extract,
    Recheck,
    MoveAside,
    MoveIn,
    Start,
};

struct TInstallOptions
{
    // The installed program file (the running program's own file).
    QString ProgramFile;
    // The downloaded archive and its detached signature.
    QString ArchiveFile;
    QString SignatureFile;
    // The Ed25519 public key (32 bytes) the archive must be signed with.
    QByteArray PublicKey;
    // The version on offer (what the signature must name) and the running program's version.
    QString OfferedVersion;
    QString CurrentVersion;
    // Starts `program` with `arguments` in `workingFolder` without waiting for it.
    std::function<bool(const QString &program, const QStringList &arguments, const QString &workingFolder)>
        StartProgram;
    // The one error box of a failed installation (after the previous program is back).
    std::function<void(const QString &text)> ShowError;
    // Tests: runs before each step; returning false makes the step fail as if the system had
    // refused it.
    std::function<bool(TInstallStep step, const QString &stagedFile)> BeforeStep;
};

struct TInstallResult
{
    bool Installed = false;
    std::optional<TInstallStep> FailedStep;
    QString Error;
};

inline const QString UpdateNotVerifiedText =
    QStringLiteral("The downloaded update could not be verified and has not been installed.");

// The largest archive and program accepted.
inline constexpr qint64 MaxUpdateBytes = qint64(512) * 1024 * 1024;

// The bytes an update's signature covers before the archive's own: the version it installs
// (UTF-8, without a line end) and one zero byte.
QByteArray UpdateSignedPrefix(const QString &version);

// Checks the detached signature of `data`; the reason when it does not hold.
std::optional<QString> CheckUpdateSignature(const QByteArray &data, const QByteArray &signature,
                                            const QByteArray &publicKey);

// Whether an update may be installed: `signedMessage` is UpdateSignedPrefix(offeredVersion)
// followed by the archive, `signature` is the key's over it, and the offered version is newer
// than `currentVersion` (by the build numbers, as the update check compares). The reason when
// not.
std::optional<QString> CheckUpdate(const QString &offeredVersion, const QString &currentVersion,
                                   const QByteArray &signedMessage, const QByteArray &signature,
                                   const QByteArray &publicKey);

// UpdateSignedPrefix(version) followed by the file's bytes; none when the file cannot be read
// or holds more than `limit` bytes.
std::optional<QByteArray> ReadSignedMessage(const QString &version, const QString &archiveFile, qint64 limit);

// The archive's entries as the installer takes them: no link, no path that could leave the
// folder, and the program's own file "lumidor" as a top-level entry. The reason when not.
std::optional<QString> CheckUpdateArchive(QByteArrayView archive);

TInstallResult InstallUpdate(const TInstallOptions &options);

// The program's own: a detached start, the centred error box, the build's key, the version
// accepted in the update dialog, the archive downloaded into `downloadFolder`.
TInstallOptions DefaultInstallOptions(const QString &programFile, const QString &downloadFolder);

// Whether this program can install updates itself: the build knows the signing key and the
// program's folder and file may be replaced by this user.
bool CanInstallUpdates(const QString &programFile);

} // namespace lumidor
