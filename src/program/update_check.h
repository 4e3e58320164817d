#pragma once

// The update check: the version published on the update server against the program's own,
// automatically (at start and by the hourly timer, as "Check for updates" says) or on request
// (Help menu, and the Yes of the network version boxes). Only the last dot-separated number of
// the two versions is compared (the build number).

#include "comm/http_fetch.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace lumidor {

// The resources below the update server's base address.
inline const QString UpdateVersionResource = QStringLiteral("Lumidor.version");
inline const QString ReleaseNotesResource = QStringLiteral("RN.doc");
inline const QString UpdateArchiveResource = QStringLiteral("Lumidor.zip");
// The archive's detached signature, published beside it.
inline const QString UpdateSignatureResource = QStringLiteral("Lumidor.zip.sig");

// "Check for updates": 0 never, 1 at start, 2 daily, 3 weekly, 4 monthly.
enum TCheckForUpdates : int
{
    CheckNever = 0,
    CheckAtStartup = 1,
    CheckDaily = 2,
    CheckWeekly = 3,
    CheckMonthly = 4,
};

// The number after the last "." of a version text (the whole text when it has no dot); none
// when that part is not a plain non-negative whole number or the text holds a control
// character, a line break included (ReleaseBuildNumber on its UTF-8 bytes).
std::optional<qint64> BuildNumber(const QString &version);

struct TUpdateCheckResult
{
    bool Available = false;
    bool Failed = true;
    // The published version (one line: what an update's signature names).
    QString OfferedVersion;
};

// The limits of the version text: 30 seconds in all, a few KiB (more cannot be a version).
TFetchLimits VersionTextLimits(std::chrono::milliseconds total = std::chrono::seconds(30));

// The limits of the release notes: 30 seconds in all; 1 MiB is taken, the rest not read.
TFetchLimits ReleaseNotesLimits(std::chrono::milliseconds total = std::chrono::seconds(30));

// What the update dialog shows of the release notes: what a person reads, so that any notes
// (one endless line, endless short lines, control characters) show at once and take little
// memory. Printable (a control character shows as "\xNN"), at most this many characters in at
// most this many lines, a line longer than its bound going on in the next; a last line says
// that the rest is not shown when anything was left out (also when `cut`: only part of the
// notes arrived).
inline constexpr qsizetype MaxShownReleaseNotesChars = 64 * 1024;
inline constexpr qsizetype MaxShownReleaseNotesLines = 2000;
inline constexpr qsizetype MaxShownReleaseNotesLineChars = 1000;
inline const QString ReleaseNotesCutText =
    QStringLiteral("[The release notes go on: the rest is not shown here.]");
QString ShownReleaseNotes(const QString &notes, bool cut);

// Compares the published version `available` (the bytes as downloaded: read by
// ReleaseBuildNumber as the release tool reads them, nothing converted or cut before) with
// `currentVersion` ("a.b.c.d", cut at its first blank), logging each step (the published text
// made printable, a zero byte or a byte-order mark included).
TUpdateCheckResult CompareVersions(const QByteArray &available, const QString &currentVersion);

// One check: fetches base + "Lumidor.version" without blocking its thread, then compares it.
// An empty or invalid base address fails.
class TUpdateCheck : public QObject
{
    Q_OBJECT

public:
    TUpdateCheck(const QUrl &baseUrl, const QString &currentVersion, const TFetchLimits &limits,
                 QObject *parent = nullptr);
    void Start();
    bool Running() const { return m_running; }
    const TUpdateCheckResult &Result() const { return m_result; }

signals:
    // Once, from the event loop.
    void Finished();

private:
    void Fetched();

    QString m_currentVersion;
    THttpFetch m_fetch;
    TUpdateCheckResult m_result;
    bool m_running = false;
};

// Whether the hourly timer runs an automatic check: "Check for updates" 2, 3 or 4 and at least
// a day, a week or a month (30.4375 days) since the last check that did not fail (`lastCheck`
// invalid: none in this run, so one is due).
bool UpdateCheckDue(int checkForUpdates, const QDateTime &lastCheck, const QDateTime &now);

// The program's part: the checks, the timer and the request to open the update dialog.
class TUpdateChecker : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds TimerInterval{3600000};
    static constexpr std::chrono::milliseconds ResumeInterval{60000};
    static inline const QString AvailableText = QStringLiteral("Updated version of Lumidor available.");
    static inline const QString FailedText =
        QStringLiteral("Unable to check for program update, check your network connection");
    static inline const QString UpToDateText = QStringLiteral("Your version of Lumidor is up to date");
    // A build that names no update server (said in the log at start and to a user who asks).
    static inline const QString NoServerText =
        QStringLiteral("Update checks are off: this build of Lumidor has no update server address");

    struct TOptions
    {
        QUrl BaseUrl;
        QString CurrentVersion;
        TFetchLimits Limits = VersionTextLimits();
        // Opens the update dialog with its message, whether the download is enabled and the
        // version on offer.
        std::function<void(const QString &message, bool downloadEnabled, const QString &offeredVersion)>
            ShowUpdateBox;
    };

    explicit TUpdateChecker(TOptions options, QObject *parent = nullptr);
    ~TUpdateChecker() override;

    // The moment of the last check that did not fail (invalid: none yet).
    QDateTime LastUpdateCheck() const { return m_lastCheck; }

    // Whether the build names an update server at all (else nothing is ever checked).
    bool HasServer() const { return !m_options.BaseUrl.isEmpty(); }
    // A check runs (its answer is awaited while the program goes on).
    bool Checking() const { return m_check != nullptr; }

    // At start (when "Check for updates" is above 0) and by the timer. Returns at once; the
    // dialog opens when the answer is in.
    void CheckForUpdateAutomatic();
    // The Help menu's command: always tells the user (when the answer is in). A check already
    // running then tells the user too.
    void CheckForUpdateActionExecute();
    // Enables the hourly timer exactly when "Check for updates" is 2 or more.
    void StartTimer();
    QTimer &Timer() { return m_timer; }
    // One tick of the timer (also called by tests).
    void TimerTick();
    // After a resume the timer fires once after a minute.
    void Resumed();

private:
    void Check(bool manual);
    void Checked();

    TOptions m_options;
    TUpdateCheck *m_check = nullptr;
    bool m_manual = false;
    QDateTime m_lastCheck;
    QTimer m_timer;
};

} // namespace lumidor
