/*
 * Finds out whether a newer build is on offer and decides when to ask again. CheckForUpdate
 * downloads a version text and compares only its last dotted number with that of the running
 * version. TUpdateChecker runs it for the manual action and from a timer, and passes the outcome
 * to the ShowUpdateBox callback. Both routes go through Check, which stores the time of a
 * completed check; TimerTick measures the next due time from there.
 */
#include "app/update/update_check.h"

#include "comm/log.h"
#include "comm/services.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "platform/clock.h"

#include <QApplication>
#include <QCursor>

namespace lumidor {

// Reads what follows the last dot: "1.2.345" gives 345. Without a dot lastIndexOf returns -1, so
// mid starts at 0 and the whole text is read.
std::optional<qint64> BuildNumber(const QString &version)
{
    const QString last = version.mid(version.lastIndexOf(QLatin1Char('.')) + 1);
    if (last.isEmpty())
        return std::nullopt;
    // toLongLong would accept a sign or surrounding spaces, so "1.2.-5" has to be refused here.
    for (QChar c : last) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    // Digits alone can still exceed qint64; ok then turns false and the version counts as
    // unreadable.
    bool ok = false;
    const qint64 number = last.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

TUpdateCheckResult CheckForUpdate(const QUrl &baseUrl, const QString &currentVersion,
                                  std::chrono::milliseconds timeout)
{
    TUpdateCheckResult result;
    QString available;
    if (!baseUrl.isValid() || baseUrl.isRelative() ||
        !DownloadText(baseUrl.resolved(QUrl(UpdateVersionResource)), available, timeout)) {
        AddToLog(QStringLiteral("Checking for program update failed"));
        return result;
    }
    // "1.2.345 beta" is cut to "1.2.345"; BuildNumber would refuse the suffix.
    const QString current = currentVersion.section(QLatin1Char(' '), 0, 0);
    AddToLog(QStringLiteral("Available program version: ") + available);
    AddToLog(QStringLiteral("Current program version: ") + current);
    const std::optional<qint64> availableBuild = BuildNumber(available);
    if (!availableBuild) {
        AddToLog(QStringLiteral("Checking failed as available program version cannot be parsed"));
        return result;
    }
    const std::optional<qint64> currentBuild = BuildNumber(current);
    if (!currentBuild) {
        AddToLog(QStringLiteral("Checking failed as current program version cannot be parsed"));
        return result;
    }
    result.Failed = false;
    if (*availableBuild == *currentBuild) {
        AddToLog(QStringLiteral("No update available"));
    } else if (*availableBuild > *currentBuild) {
        AddToLog(QStringLiteral("Update available"));
        result.Available = true;
    } else {
        AddToLog(QStringLiteral("You live in the future! Your version is more recent than the latest one"));
    }
    return result;
}

bool UpdateCheckDue(int checkForUpdates, const QDateTime &lastCheck, const QDateTime &now)
{
    qint64 period = 0; // seconds
    switch (checkForUpdates) {
    case CheckDaily:
        period = 24 * 3600;
        break;
    case CheckWeekly:
        period = 7 * 24 * 3600;
        break;
    case CheckMonthly:
        // A twelfth of 365.25 days, which is 2629800 seconds.
        period = qint64(30.4375 * 24 * 3600);
        break;
    default:
        return false;
    }
    if (!lastCheck.isValid())
        return true;
    // A clock set back makes the difference negative, so the check waits until the time has caught
    // up.
    return lastCheck.msecsTo(now) >= period * 1000;
}

TUpdateChecker::TUpdateChecker(TOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    m_timer.setInterval(TimerInterval);
    connect(&m_timer, &QTimer::timeout, this, &TUpdateChecker::TimerTick);
}

TUpdateCheckResult TUpdateChecker::Check()
{
    // The check blocks the main thread while the version text downloads.
    const bool gui = qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
    // Override cursors form a stack in Qt, so the set and the restore must stay paired.
    if (gui)
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    const TUpdateCheckResult result =
        CheckForUpdate(m_options.BaseUrl, m_options.CurrentVersion, m_options.Timeout);
    if (gui)
        QApplication::restoreOverrideCursor();
    // A failed check leaves the old time in place, so the next timer tick tries again instead of
    // waiting a whole period.
    if (!result.Failed)
        m_lastCheck = Clock().Now();
    return result;
}

// Opens the box only for an available update; other outcomes stay in the log.
void TUpdateChecker::CheckForUpdateAutomatic()
{
    AddToLog(QStringLiteral("Checking for program update (automatic)"));
    if (Check().Available && m_options.ShowUpdateBox)
        m_options.ShowUpdateBox(AvailableText, true);
}

void TUpdateChecker::CheckForUpdateActionExecute()
{
    AddToLog(QStringLiteral("Checking for program update (manual)"));
    const TUpdateCheckResult result = Check();
    if (!m_options.ShowUpdateBox)
        return;
    if (result.Available)
        m_options.ShowUpdateBox(AvailableText, true);
    else if (result.Failed)
        m_options.ShowUpdateBox(FailedText, false);
    else
        m_options.ShowUpdateBox(UpToDateText, false);
}

// Has to run again when the setting is switched on, because a stopped timer gives no tick that
// could notice it.
void TUpdateChecker::StartTimer()
{
    const int setting = Settings().Read(keys::Startup::CheckForUpdates);
    m_timer.setInterval(TimerInterval);
    if (setting >= CheckDaily)
        m_timer.start();
    else
        m_timer.stop();
}

void TUpdateChecker::TimerTick()
{
    const int setting = Settings().Read(keys::Startup::CheckForUpdates);
    if (UpdateCheckDue(setting, m_lastCheck, Clock().Now()))
        CheckForUpdateAutomatic();
    // After Resumed the timer still runs at ResumeInterval; the first tick returns it to the
    // normal one.
    if (m_timer.interval() != int(TimerInterval.count()))
        m_timer.setInterval(TimerInterval);
}

// Leaves a timer that the setting has stopped alone.
void TUpdateChecker::Resumed()
{
    if (m_timer.isActive())
        m_timer.start(ResumeInterval);
}

} // namespace lumidor
