#pragma once

// The one place every unhandled error of the program ends up: an exception that escapes an event
// handler of the main thread (caught at the event loop's edge, TLumidorApplication::notify) and
// every crash text of a worker thread that the program raises (app/window/crash_host.h installs the
// handler for both). The handler logs the error, writes the crash log (owner-only) into the data
// folder before it asks anything, offers to mail it to the maker (when the program was built with a
// support address; else it shows where the crash log is), offers to switch file logging on, and
// ends the program through the main window's usual close path: the close question may still save
// the document, but the program ends whatever its answer. A crash log the disk did not take whole
// (a full disk) is removed: the first box then says that the crash information could not be saved
// and why, and no mail is offered, since there is nothing to attach. A fatal signal is logged and
// its crash log written by the signal handler (comm/fatal_signal.h); the crash reporter then asks
// the same questions in a process of its own (crash_reporter.h).
//
// The change request of the Help menu mails the log, the current document and the
// interface-memory dump through the same mail program (the Help menu opens a "mailto:" link when
// none takes it). Its log "Logging.txt" (owner-only) stays until the next change request or the
// next start: the mail program reads it after xdg-email returns. A log the disk did not take
// whole is removed and not attached.
//
// Main thread only.

#include "platform/ui/mail.h"

#include <QApplication>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace lumidor {

// What the handler needs of the main window (app/window/crash_host.h makes one); every member
// may be empty (no main window).
struct TCrashHost
{
    // The log window's lines while it and its memo exist; none otherwise.
    std::function<std::optional<QStringList>()> LogWindowLines;
    // Whether the log window is shown (the logging action is on).
    std::function<bool()> LogWindowShown;
    // The document being edited ("Last opened file"); empty when none.
    std::function<QString()> CurrentDocument;
    // Ends the program the usual way (the close question still runs, but cannot keep it going).
    std::function<void()> EndProgram;
};

// A crash log as it came out: where it is, or why it could not be written whole (then nothing
// of it is left at Path).
struct TCrashLog
{
    QString Path;
    // Empty: written whole.
    QString Failure;

    bool Saved() const { return Failure.isEmpty(); }
};

struct TCrashHandlerOptions
{
    // Where the crash logs and "Logging.txt" go (empty: the main window's data folder).
    QString DataFolder;
    // The support mail address (empty: no mail is offered).
    QString SupportAddress;
    // The mail route (empty: the desktop's mail handler and opener of links).
    std::function<bool(const TMailMessage &message, QString *failure)> SendMail;
    TUrlOpener OpenUrl;
};

class TCrashHandler
{
public:
    static inline const QString CrashQuestion =
        QStringLiteral("Lumidor has crashed!!!\nDo you want to mail the developer the crash information to "
                       "help solve this issue?");
    static inline const QString LoggingQuestion =
        QStringLiteral("Do you want the enable the logging, so next time this\ncrash occurs more information "
                       "is available for the developer?");
    static inline const QString CrashSubject = QStringLiteral("Unhandled exception Lumidor");
    static inline const QString ChangeRequestSubject = QStringLiteral("Change request Lumidor: ");
    static inline const QString ChangeRequestFile = QStringLiteral("Logging.txt");
    // The log line (and the reporter's box) when the answer Yes to the logging question cannot be
    // stored; the failure follows.
    static inline const QString LoggingAnswerNotStored =
        QStringLiteral("The logging answer could not be stored: ");
    // The first box after a crash whose log could not be written whole, the log's path and the
    // reason following.
    static inline const QString CrashLogNotSaved =
        QStringLiteral("Lumidor has crashed!!!\nThe crash information could not be saved in \"");

    explicit TCrashHandler(TCrashHandlerOptions options = {});

    void SetHost(TCrashHost host) { m_host = std::move(host); }
    // Handles one unhandled error whose message is `message`. Never throws: an error inside the
    // handler goes to stderr and ends the program (the crash log is written first). An error
    // raised by the close path while the handler ends the program is only logged.
    void HandleException(const QString &message) noexcept;

    // The questions after a crash whose log is `crashLog`: the mail question (or, when the crash
    // log could not be saved, a box that says so), then, when `askAboutLogging` (neither the log
    // window nor file logging was on), whether to switch file logging on (Yes writes the setting
    // and starts the log file). Returns why the answer Yes could not be stored (the settings file
    // cannot be written; logged, and file logging stays off); empty otherwise.
    QString AskAfterCrash(const TCrashLog &crashLog, bool askAboutLogging);

    // The Help menu's change request: writes its log and hands the message to the mail program.
    // False when no mail program took it (logged); the caller then offers the "mailto:" link,
    // which it can follow up, as the mail program cannot be.
    bool ChangeRequest();
    // Removes the change request's log left by an earlier one (at start and before each).
    void RemoveChangeRequestLog();

    // The crash log of the last crash (empty before the first crash, and when the last one's
    // could not be written whole).
    QString LastCrashLog() const { return m_lastCrashLog; }

    // "CrashLog yyyy-mm-dd hh-mm-ss.txt" for the moment `when`.
    static QString CrashLogName(const QDateTime &when);

private:
    QString DataFolder() const;
    QStringList LogText() const;
    TCrashLog WriteCrashLog();
    bool Mail(const TMailMessage &message);
    void OfferMail(const TCrashLog &crashLog);
    QString OfferFileLogging(bool ask);

    TCrashHandlerOptions m_options;
    TCrashHost m_host;
    QString m_lastCrashLog;
    // The handler is ending the program (the close path runs).
    bool m_ending = false;
};

// The process's crash handler (nullptr: none installed). The program installs one in main.cpp.
TCrashHandler *InstalledCrashHandler();
void InstallCrashHandler(TCrashHandler *handler);

// The application object: an exception that escapes an event handler reaches the installed
// crash handler (without one it passes on as before).
class TLumidorApplication : public QApplication
{
public:
    TLumidorApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace lumidor
