#pragma once

// Installs a downloaded update archive in place of the running program file, once the window and
// the program have ended (their ports and the sleep lock closed, their settings written); the log
// file is still open. Nothing downloaded is trusted before it is checked:
//   1. the archive's detached Ed25519 signature, which names the version it installs, is
//      checked against the program's public key and the version on offer before the archive
//      is opened, and that version must be newer than the running one (the archive is read
//      once into memory and only that copy is used afterwards);
//   2. the archive is refused when any entry is a link or names a path that could leave the
//      target folder, or when the program's own entry ("lumidor") is not at its top level
//      (the download checks the same before it offers the upgrade); only that entry is
//      extracted, into a hidden file beside the program file (".lumidor.new"), with the mode of
//      the program file it replaces, and its digest is taken while it is written;
//   3. the extracted file is read back and its digest checked again right before the swap.
// The swap leaves a whole, executable program with the user's mode at the program's path at
// every instant, a kill or a power cut included:
//   4. the running program file gets a second, hidden name (a hard link, ".lumidor.old.next");
//      the new file is renamed over the program file in one step; the folder is synced before
//      and after;
//   5. this instance lets go of its single-instance lock, and the new program is started with
//      "restarted" (it waits for that lock). The update counts as installed only once the new
//      program says it is up (start_report.h): only then does the link become ".lumidor.old",
//      so the previous update's ".lumidor.old" stays the way back until this one has succeeded.
//      The previous program stays as ".lumidor.old" until the next update, for the user to go
//      back by hand.
// A new program that ends, crashes or stays silent (it is killed then) is not installed: the
// link is renamed back over the program file (the previous program, byte for byte, its inode
// and mode), ".lumidor.old" stays as it was, "The new program did not start: <why>" is logged,
// and the previous program is started again as "restarted" with the reason, to tell the user in
// a box. A failure before the swap removes what it made and shows the one error box. What an
// interrupted installation left (the staged file, the link, the ".lumidor.old.kept" of earlier
// versions) is tidied at the next one.
//
// Widget-free: the box is asked through the program's prompt, the single-instance lock is let go
// through a callback.

#include "program/program_mode.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace lumidor {

class IProgramPrompt;

// The program file's name in the program folder (the archive's one top-level entry the installer
// takes), and the previous program file kept beside it after an update until the next one
// (hidden by its leading dot).
inline const QString ProgramFileName = QStringLiteral("lumidor");
inline const QString OldProgramFileName = QStringLiteral(".lumidor.old");

// The error box of an update that could not be put in place.
inline const QString UpdaterErrorText =
    QStringLiteral("Error upgrading, please check the access permissions of the directory where Lumidor is "
                   "located.\nNow exiting program.");

enum class TInstallStep
{
    ReadArchive,
    VerifySignature,
    OpenArchive,
    Extract,
    Recheck,
    // Leftovers of an interrupted installation tidied, the program file linked aside.
    MoveAside,
    // The new program renamed over the program file.
    MoveIn,
    // This instance's lock let go, the new program started.
    Start,
    // The new program's word awaited.
    AwaitReport,
    // The linked previous program becomes ".lumidor.old".
    KeepPrevious,
    // After a new program that did not start: the previous program renamed back.
    PutBack,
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
    // How long the new program has to say it is up.
    std::chrono::milliseconds ReportLimit{30000};
    // Lets go of this instance's single-instance lock and stops listening, right before the new
    // program starts: the new program waits for that lock.
    std::function<void()> ReleaseInstance;
    // Starts the previous program again once it is back after the new one did not start: with
    // `arguments` in `workingFolder`, without waiting for it.
    std::function<bool(const QString &program, const QStringList &arguments, const QString &workingFolder)>
        StartProgram;
    // The one error box of an installation that failed before the swap (after the previous
    // program is back), or when the previous program cannot be started again.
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

// The program's own: a detached start, the error box asked through `prompt` (which must outlive
// the installation), the build's key, `offeredVersion` (the version accepted in the update
// dialog), the archive downloaded into `downloadFolder`, 30 seconds for the new program to come
// up. The program block adds ReleaseInstance.
TInstallOptions DefaultInstallOptions(const QString &programFile, const QString &downloadFolder,
                                      const QString &offeredVersion, IProgramPrompt &prompt);

// Whether this program can install updates itself: the build knows the signing key and the
// program's folder and file may be replaced by this user.
bool CanInstallUpdates(const QString &programFile);

} // namespace lumidor
