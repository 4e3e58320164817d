#include "app/crash/crash_handler.h"

#include "comm/exception.h"
#include "comm/log.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "comm/time_zone.h"
#include "comm/version.h"
#include "platform/clock.h"
#include "platform/data_folder.h"
#include "platform/ui/message_dlg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QScopeGuard>

#include <cstdio>

namespace lumidor {

namespace {

TCrashHandler *g_handler = nullptr;

// Writes `lines` into a new file that only its owner may read (the log holds the location, the
// addresses and the device names); an existing file (or a link) is never written through.
// Returns why the file could not be written whole, and then removes what was written of it
// (a short file would pass for the whole log); empty when it was written whole. On a full disk
// the buffered write takes everything and only the flush or the close finds out, so each is
// checked, and the size on disk last.
QString WriteLines(const QString &fileName, const QStringList &lines)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return file.errorString();
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toUtf8() + '\n';
    const bool written = file.write(bytes) == bytes.size() && file.flush() && file.size() == bytes.size();
    file.close();
    if (written && file.error() == QFileDevice::NoError)
        return {};
    const QString failure = file.error() != QFileDevice::NoError
                                ? file.errorString()
                                : QStringLiteral("the disk took only part of it");
    file.remove();
    return failure;
}

} // namespace

TCrashHandler::TCrashHandler(TCrashHandlerOptions options) : m_options(std::move(options))
{
    if (!m_options.SendMail)
        m_options.SendMail = [](const TMailMessage &message, QString *failure) {
            return lumidor::SendMail(message, failure);
        };
    if (!m_options.OpenUrl)
        m_options.OpenUrl = DefaultUrlOpener();
}

QString TCrashHandler::CrashLogName(const QDateTime &when)
{
    return QStringLiteral("CrashLog ") + when.toString(QStringLiteral("yyyy-MM-dd hh-mm-ss")) +
           QStringLiteral(".txt");
}

QString TCrashHandler::DataFolder() const
{
    return m_options.DataFolder.isEmpty() ? ProgramDataFolder() : m_options.DataFolder;
}

QStringList TCrashHandler::LogText() const
{
    if (m_host.LogWindowLines) {
        if (std::optional<QStringList> lines = m_host.LogWindowLines())
            return *lines;
    }
    QStringList lines{ProgramTitleAndVersion(), OsVersionString()};
    lines += PendingLogLines();
    return lines;
}

TCrashLog TCrashHandler::WriteCrashLog()
{
    QDir().mkpath(DataFolder());
    const QDir folder(DataFolder());
    QString fileName = folder.filePath(CrashLogName(Clock().Now()));
    // A second crash within the same second keeps the first one's log.
    for (int n = 2; QFileInfo::exists(fileName) || QFileInfo(fileName).isSymLink(); ++n)
        fileName =
            folder.filePath(CrashLogName(Clock().Now()).chopped(4) + QStringLiteral(" (%1).txt").arg(n));
    TCrashLog crashLog{fileName, WriteLines(fileName, LogText())};
    if (!crashLog.Saved())
        AddToLog(QStringLiteral("Writing the crash log failed: ") + fileName + QStringLiteral(": ") +
                 crashLog.Failure);
    m_lastCrashLog = crashLog.Saved() ? fileName : QString();
    return crashLog;
}

bool TCrashHandler::Mail(const TMailMessage &message)
{
    QString failure;
    if (m_options.SendMail(message, &failure))
        return true;
    AddToLog(QStringLiteral("Error sending mail via xdg-email: ") + failure);
    return false;
}

void TCrashHandler::OfferMail(const TCrashLog &crashLog)
{
    if (!crashLog.Saved()) {
        // Nothing to show or to attach: the mail would carry no more than its subject.
        CenteredMessageDlg(CrashLogNotSaved + QDir::toNativeSeparators(crashLog.Path) +
                               QStringLiteral("\": ") + crashLog.Failure + QLatin1Char('.'),
                           TMsgDlgType::mtError, mbOK);
        return;
    }
    if (m_options.SupportAddress.isEmpty()) {
        // No address to mail to: say where the information is, so the user can pass it on.
        CenteredMessageDlg(
            QStringLiteral("Lumidor has crashed!!!\nThe crash information has been saved in \"") +
                QDir::toNativeSeparators(crashLog.Path) + QStringLiteral("\"."),
            TMsgDlgType::mtError, mbOK);
        return;
    }
    if (CenteredMessageDlg(CrashQuestion, TMsgDlgType::mtConfirmation, mbYesNo) != mrYes)
        return;
    TMailMessage message;
    message.Subject = CrashSubject;
    message.RecipientAddress = m_options.SupportAddress;
    message.Attachments = {crashLog.Path};
    if (!Mail(message))
        m_options.OpenUrl(MailtoUrl(m_options.SupportAddress, CrashSubject,
                                    QStringLiteral("Please attach the following file to this mail: ") +
                                        crashLog.Path + QLatin1Char('.')));
}

QString TCrashHandler::AskAfterCrash(const TCrashLog &crashLog, bool askAboutLogging)
{
    OfferMail(crashLog);
    return OfferFileLogging(askAboutLogging);
}

QString TCrashHandler::OfferFileLogging(bool ask)
{
    if (!ask)
        return {};
    if (CenteredMessageDlg(LoggingQuestion, TMsgDlgType::mtConfirmation, mbYesNo) != mrYes)
        return {};
    try {
        Settings().Write(keys::Logging::SaveLogToFile, true);
    } catch (const std::exception &e) {
        // Often the very fault that crashed the program (a full disk): what follows the
        // questions, the save question above all, must still come.
        const QString failure = ExceptionText(e);
        AddToLog(LoggingAnswerNotStored + failure);
        return failure;
    }
    StartLogFile();
    return {};
}

void TCrashHandler::HandleException(const QString &message) noexcept
{
    if (m_ending) {
        // The close path that ends the program after a crash failed too (it writes settings, which
        // a full disk refuses): logged, and the end goes on instead of asking all over again.
        try {
            AddToLog(QStringLiteral("Unhandled exception: ") + message);
        } catch (...) {
        }
        return;
    }
    try {
        AddToLog(QStringLiteral("Unhandled exception: ") + message);
        const TCrashLog crashLog = WriteCrashLog();
        const bool logWindowShown = m_host.LogWindowShown && m_host.LogWindowShown();
        AskAfterCrash(crashLog, !logWindowShown && !SaveLogToFile());
        m_ending = true;
        const auto ended = qScopeGuard([this] { m_ending = false; });
        if (m_host.EndProgram)
            m_host.EndProgram();
        else
            QCoreApplication::exit(0);
    } catch (...) {
        // Nothing more can be trusted: say so where it is seen and end.
        try {
            std::fprintf(stderr, "Lumidor: the crash handler failed while handling: %s\n",
                         qPrintable(message));
            std::fflush(stderr);
            QCoreApplication::exit(1);
        } catch (...) {
        }
    }
}

void TCrashHandler::RemoveChangeRequestLog()
{
    QFile::remove(QDir(DataFolder()).filePath(ChangeRequestFile));
}

bool TCrashHandler::ChangeRequest()
{
    QDir().mkpath(DataFolder());
    const QDir folder(DataFolder());
    const QString logging = folder.filePath(ChangeRequestFile);
    RemoveChangeRequestLog();
    QStringList lines;
    if (std::optional<QStringList> window = m_host.LogWindowLines ? m_host.LogWindowLines() : std::nullopt)
        lines = *window;
    else
        lines = {ProgramTitleAndVersion(), OsVersionString(), LogLine(LogLocation()),
                 LogLine(QStringLiteral("Time zone: ") + TimeZoneText())};
    const QString failure = WriteLines(logging, lines);
    if (!failure.isEmpty())
        AddToLog(QStringLiteral("Writing the change request's log failed: ") + logging +
                 QStringLiteral(": ") + failure);

    QStringList attachments;
    const QString document = m_host.CurrentDocument ? m_host.CurrentDocument() : QString();
    for (const QString &path : {document, folder.filePath(QStringLiteral("Eeprom_decoded.txt"))}) {
        if (!path.isEmpty() && QFileInfo(path).isFile())
            attachments.append(path);
    }
    if (failure.isEmpty())
        attachments.append(logging);
    TMailMessage message;
    message.Subject = ChangeRequestSubject;
    message.RecipientAddress = m_options.SupportAddress;
    message.Attachments = attachments;
    // The log stays: xdg-email returns once the mail program has the message, which reads the
    // attachment only when the user sends it.
    return Mail(message);
}

TCrashHandler *InstalledCrashHandler()
{
    return g_handler;
}

void InstallCrashHandler(TCrashHandler *handler)
{
    g_handler = handler;
}

TLumidorApplication::TLumidorApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TLumidorApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        if (!g_handler)
            throw;
        g_handler->HandleException(ExceptionText(e));
    } catch (...) {
        if (!g_handler)
            throw;
        g_handler->HandleException(QStringLiteral("unknown exception"));
    }
    return false;
}

} // namespace lumidor
