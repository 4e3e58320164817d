#pragma once

// The update check: the version published on the update server against the program's own,
// automatically (at start and by the hourly timer, as "Check for updates" says) or on request
// (Help menu, and the Yes of the network version boxes). Only the last dot-separated number of
// the two versions is compared (the build number).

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
// when that part is not a plain non-negative whole number (a trailing line break included).
std::optional<qint64> BuildNumber(const QString &version);

struct TUpdateCheckResult
{
    bool Available = false;
    bool Failed = true;
};

// Fetches base + "Lumidor.version" and compares it with `currentVersion` ("a.b.c.d", cut at
// its first blank), logging each step. An empty or invalid base address fails.
TUpdateCheckResult CheckForUpdate(const QUrl &baseUrl, const QString &currentVersion,
                                  std::chrono::milliseconds timeout = std::chrono::milliseconds(30000));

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

    struct TOptions
    {
        QUrl BaseUrl;
        QString CurrentVersion;
        std::chrono::milliseconds Timeout{30000};
        // Opens the update dialog with its message and whether the download is enabled.
        std::function<void(const QString &message, bool downloadEnabled)> ShowUpdateBox;
    };

    explicit TUpdateChecker(TOptions options, QObject *parent = nullptr);

    // The moment of the last check that did not fail (invalid: none yet).
    QDateTime LastUpdateCheck() const { return m_lastCheck; }

    // At start (when "Check for updates" is above 0) and by the timer.
    void CheckForUpdateAutomatic();
    // The Help menu's command: always tells the user.
    void CheckForUpdateActionExecute();
    // Enables the hourly timer exactly when "Check for updates" is 2 or more.
    void StartTimer();
    QTimer &Timer() { return m_timer; }
    // One tick of the timer (also called by tests).
    void TimerTick();
    // After a resume the timer fires once after a minute.
    void Resumed();

private:
    TUpdateCheckResult Check();

    TOptions m_options;
    QDateTime m_lastCheck;
    QTimer m_timer;
};

} // namespace lumidor
