#include "program/update_check.h"

#include "comm/log.h"
#include "comm/release_version.h"
#include "comm/services.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "platform/clock.h"

#include <QCursor>
#include <QGuiApplication>
#include <QStringDecoder>

namespace lumidor {

std::optional<qint64> BuildNumber(const QString &version)
{
    const QByteArray text = version.toUtf8();
    return ReleaseBuildNumber(std::string_view(text.constData(), size_t(text.size())));
}

TFetchLimits VersionTextLimits(std::chrono::milliseconds total)
{
    TFetchLimits limits;
    limits.Total = total;
    limits.MaxBytes = 4096;
    return limits;
}

TFetchLimits ReleaseNotesLimits(std::chrono::milliseconds total)
{
    return DownloadTextLimits(total);
}

QString ShownReleaseNotes(const QString &notes, bool cut)
{
    // A control character shows as four characters: no more is escaped than can be shown.
    const QString printable =
        PrintableText(notes.left(MaxShownReleaseNotesChars), MaxShownReleaseNotesChars, true);
    cut = cut || notes.size() > MaxShownReleaseNotesChars;
    QString shown;
    shown.reserve(std::min(printable.size() + printable.size() / MaxShownReleaseNotesLineChars,
                           MaxShownReleaseNotesChars) +
                  ReleaseNotesCutText.size() + 2);
    qsizetype lines = 1;
    qsizetype column = 0;
    qsizetype at = 0;
    for (; at < printable.size() && shown.size() < MaxShownReleaseNotesChars; ++at) {
        const QChar c = printable[at];
        if (c == QLatin1Char('\n')) {
            if (lines == MaxShownReleaseNotesLines)
                break;
            ++lines;
            column = 0;
        } else if (column >= MaxShownReleaseNotesLineChars && !c.isLowSurrogate()) {
            // A long line goes on in the next, never between the halves of a character.
            if (lines == MaxShownReleaseNotesLines || shown.size() + 1 >= MaxShownReleaseNotesChars)
                break;
            shown += QLatin1Char('\n');
            ++lines;
            column = 0;
        }
        shown += c;
        if (c != QLatin1Char('\n'))
            ++column;
    }
    if (!shown.isEmpty() && shown.back().isHighSurrogate())
        shown.chop(1);
    if (cut || at < printable.size())
        shown += QStringLiteral("\n\n") + ReleaseNotesCutText;
    return shown;
}

TUpdateCheckResult CompareVersions(const QByteArray &available, const QString &currentVersion)
{
    TUpdateCheckResult result;
    const QString current = currentVersion.section(QLatin1Char(' '), 0, 0);
    // Decoded whole, a leading byte-order mark kept: what the log shows says why a text does not
    // read. A text that reads holds no such mark and is well-formed UTF-8, so this is also the
    // version on offer, and it encodes back to the very bytes an update's signature names.
    QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const QString text = decode(available);
    // A published text is shown in one log line: a line break in it cannot start another.
    AddToLog(QStringLiteral("Available program version: ") + PrintableText(text, 64));
    AddToLog(QStringLiteral("Current program version: ") + current);
    const std::optional<qint64> availableBuild =
        ReleaseBuildNumber(std::string_view(available.constData(), size_t(available.size())));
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
    // It holds no line break (else it would not read): an update's signature names it whole.
    result.OfferedVersion = text;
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

TUpdateCheck::TUpdateCheck(const QUrl &baseUrl, const QString &currentVersion, const TFetchLimits &limits,
                           QObject *parent)
    : QObject(parent), m_currentVersion(currentVersion),
      m_fetch(baseUrl.isValid() && !baseUrl.isRelative() ? baseUrl.resolved(QUrl(UpdateVersionResource)) : QUrl(),
              limits)
{
    connect(&m_fetch, &THttpFetch::Finished, this, &TUpdateCheck::Fetched);
}

void TUpdateCheck::Start()
{
    if (m_running)
        return;
    m_running = true;
    m_fetch.Start();
}

void TUpdateCheck::Fetched()
{
    switch (m_fetch.Status()) {
    case TFetchStatus::Done:
        m_result = CompareVersions(m_fetch.Body(), m_currentVersion);
        break;
    case TFetchStatus::TooLarge:
        // Far more than any version: not read on.
        AddToLog(QStringLiteral("Checking failed as available program version cannot be parsed"));
        break;
    default:
        AddToLog(QStringLiteral("Checking for program update failed"));
        break;
    }
    m_running = false;
    emit Finished();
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
        period = qint64(30.4375 * 24 * 3600);
        break;
    default:
        return false;
    }
    if (!lastCheck.isValid())
        return true;
    return lastCheck.msecsTo(now) >= period * 1000;
}

TUpdateChecker::TUpdateChecker(TOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    m_timer.setInterval(TimerInterval);
    connect(&m_timer, &QTimer::timeout, this, &TUpdateChecker::TimerTick);
    if (!HasServer())
        AddToLog(NoServerText);
}

TUpdateChecker::~TUpdateChecker()
{
    if (m_check && qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::restoreOverrideCursor();
}

void TUpdateChecker::Check(bool manual)
{
    m_manual = m_manual || manual;
    if (m_check)
        return; // the running check answers both
    m_check = new TUpdateCheck(m_options.BaseUrl, m_options.CurrentVersion, m_options.Limits, this);
    connect(m_check, &TUpdateCheck::Finished, this, &TUpdateChecker::Checked);
    // The program goes on while the answer is awaited: the cursor says it is busy, not blocked.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    m_check->Start();
}

void TUpdateChecker::Checked()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::restoreOverrideCursor();
    const TUpdateCheckResult result = m_check->Result();
    const bool manual = m_manual;
    m_check->deleteLater();
    m_check = nullptr;
    m_manual = false;
    if (!result.Failed)
        m_lastCheck = Clock().Now();
    if (!m_options.ShowUpdateBox)
        return;
    if (result.Available)
        m_options.ShowUpdateBox(AvailableText, true, result.OfferedVersion);
    else if (!manual)
        return;
    else if (result.Failed)
        m_options.ShowUpdateBox(FailedText, false, QString());
    else
        m_options.ShowUpdateBox(UpToDateText, false, QString());
}

void TUpdateChecker::CheckForUpdateAutomatic()
{
    if (!HasServer())
        return; // said once at start
    AddToLog(QStringLiteral("Checking for program update (automatic)"));
    Check(false);
}

void TUpdateChecker::CheckForUpdateActionExecute()
{
    if (!HasServer()) {
        // Not the network's fault: say what it is.
        AddToLog(NoServerText);
        if (m_options.ShowUpdateBox)
            m_options.ShowUpdateBox(NoServerText, false, QString());
        return;
    }
    AddToLog(QStringLiteral("Checking for program update (manual)"));
    Check(true);
}

void TUpdateChecker::StartTimer()
{
    const int setting = Settings().Read(keys::Startup::CheckForUpdates);
    m_timer.setInterval(TimerInterval);
    if (setting >= CheckDaily && HasServer())
        m_timer.start();
    else
        m_timer.stop();
}

void TUpdateChecker::TimerTick()
{
    const int setting = Settings().Read(keys::Startup::CheckForUpdates);
    if (UpdateCheckDue(setting, m_lastCheck, Clock().Now()))
        CheckForUpdateAutomatic();
    if (m_timer.interval() != int(TimerInterval.count()))
        m_timer.setInterval(TimerInterval);
}

void TUpdateChecker::Resumed()
{
    if (m_timer.isActive())
        m_timer.start(ResumeInterval);
}

} // namespace lumidor

#include "moc_update_check.cpp"
