// lumidor-test: gui
// The crash handler: an exception escaping a slot and a worker's crash text each write the crash
// log before any question, ask the questions, mail the log (or fall back to a mailto link, or
// show where it is) and end through the close path, whatever the answer to its save question,
// also on a full disk, where no crash log is left, the first box says why and nothing is mailed;
// the change request mails its log and keeps it until the next one, but neither keeps nor
// attaches one the disk did not take whole; the files that hold the log are the owner's alone.
// Not run under the thread sanitizer: the mail handler is a child process, which the sanitizer
// does not allow once threads run; the crash text is queued by the same call a worker makes.

#include "app/crash/crash_handler.h"
#include "app/window/crash_host.h"
#include "app/window/document_controller.h"
#include "app/dialogs/logging_form.h"

#include "comm/exception.h"
#include "comm/settings_keys.h"
#include "comm/version.h"

#include "main_form_fixture.h"
#include "support/fake_xdg_email.h"
#include "support/full_disk.h"
#include "support/test_files.h"

#include <QDir>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>

#include <iterator>
#include <ostream>
#include <sys/stat.h>

// Readable texts in failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace lumidor::test {
namespace {

const QString Support = QStringLiteral("support@lumidor.example");

class CrashHandlerTest : public MainFormTest
{
protected:
    ~CrashHandlerTest() override
    {
        if (form)
            InstallWindowCrashHandler(nullptr, *form);
        InstallCrashHandler(nullptr);
    }

    // The installed handler of the window `w`.
    TCrashHandler &Install(TMainForm &w, const QString &address = Support)
    {
        TCrashHandlerOptions options;
        options.SupportAddress = address;
        options.OpenUrl = [this](const QUrl &url) {
            opened.append(url);
            return true;
        };
        handler = std::make_unique<TCrashHandler>(std::move(options));
        InstallWindowCrashHandler(handler.get(), w);
        return *handler;
    }

    QStringList CrashLogs() const
    {
        return QDir(xdg->dataHome() + QStringLiteral("/Lumidor"))
            .entryList({QStringLiteral("CrashLog *.txt")}, QDir::Files, QDir::Name);
    }
    static QStringList Lines(const QString &fileName)
    {
        QString text = QString::fromUtf8(FileBytes(fileName));
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        return text.split(QLatin1Char('\n'));
    }
    QStringList BoxTexts() const
    {
        QStringList texts;
        for (const TMessageDlgRequest &request : MessageDlgHook::Requests())
            texts.append(request.Text);
        return texts;
    }

    std::unique_ptr<TCrashHandler> handler;
    QList<QUrl> opened;
};

TEST_F(CrashHandlerTest, AnExceptionInASlotWritesTheLogAsksBothQuestionsMailsAndClosesTheWindow)
{
    TMainForm &w = Open();
    w.show();
    w.SetModified(true);
    TCrashHandler &h = Install(w);
    FakeXdgEmail mailer;
    // The log question is asked first after the mail; the close question's save question last.
    MessageDlgHook::SetNextAnswer(mrYes);
    MessageDlgHook::SetNextAnswer(mrYes);
    MessageDlgHook::SetNextAnswer(mrNo);
    AddToLog(QStringLiteral("Before the crash"));
    QTimer::singleShot(0, &w, [] { throw Exception(QStringLiteral("Slot went wrong")); });
    Settle();

    const QStringList logs = CrashLogs();
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^CrashLog \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.txt$"))
            .match(logs[0])
            .hasMatch())
        << logs[0].toStdString();
    const QStringList lines = Lines(h.LastCrashLog());
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], ProgramTitleAndVersion());
    EXPECT_EQ(lines[1], OsVersionString());
    EXPECT_TRUE(lines.join(QLatin1Char('\n')).contains(QStringLiteral(" : Before the crash")));
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral(" : Unhandled exception: Slot went wrong")));

    EXPECT_EQ(BoxTexts(),
              (QStringList{TCrashHandler::CrashQuestion, TCrashHandler::LoggingQuestion,
                           QStringLiteral("Contents have changed, do you want to save the changes?")}));
    // The crash log's path (with its blanks) is one argument.
    EXPECT_EQ(mailer.Arguments(),
              (QStringList{QStringLiteral("--utf8"), QStringLiteral("--subject"), TCrashHandler::CrashSubject,
                           QStringLiteral("--attach"), h.LastCrashLog(), Support}));
    EXPECT_TRUE(opened.isEmpty());
    // Yes to the log question: file logging is on from now on.
    EXPECT_TRUE(Settings().ReadBool(keys::Logging::Section, keys::Logging::SaveLogToFile.Key, false));
    EXPECT_TRUE(SaveLogToFile());
    EXPECT_TRUE(FileBytes(LogFileName()).contains("Start logging to file"));
    // The usual close path ran: the save question, then the window went.
    EXPECT_FALSE(w.isVisible());
}

TEST_F(CrashHandlerTest, AfterTheQuestionsTheProgramEndsEvenWhenTheSaveQuestionIsCancelled)
{
    TMainForm &w = Open();
    w.show();
    w.SetModified(true);
    Install(w);
    MessageDlgHook::SetNextAnswer(mrNo);
    MessageDlgHook::SetNextAnswer(mrNo);
    MessageDlgHook::SetNextAnswer(mrCancel); // "save the changes?"
    QTimer::singleShot(0, &w, [] { throw Exception(QStringLiteral("Slot went wrong")); });
    // The program's event loop: the crash must end it (a bound here, in case it does not).
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    bound.start(std::chrono::seconds(20));
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(BoxTexts(),
              (QStringList{TCrashHandler::CrashQuestion, TCrashHandler::LoggingQuestion,
                           QStringLiteral("Contents have changed, do you want to save the changes?")}));
    EXPECT_FALSE(w.isVisible());
}

// The disk is full, and the crash comes from the settings write that found it so: the crash log,
// the answer Yes to the logging question, the close path's own settings and bar layouts cannot
// be stored either. No crash log is left; the first box says that the crash information could
// not be saved and why, and offers no mail (with or without a support address: there is nothing
// to attach). The questions still come once each, the save question among them, and the program
// ends; the files stay as they were, so the next window starts as the last one did.
TEST_F(CrashHandlerTest, OnAFullDiskTheSaveQuestionStillComesOnceAndTheProgramEnds)
{
    const QString saveQuestion = QStringLiteral("Contents have changed, do you want to save the changes?");
    struct Case
    {
        const char *What;
        QString Address;
        // The answer to the first box (Yes would mail the crash log, were it offered).
        int First;
        int Logging;
        int Save;
    };
    const Case cases[] = {
        {"Yes to the first box and to logging, No to saving", Support, mrYes, mrYes, mrNo},
        {"No to logging, Cancel on saving", Support, mrOk, mrNo, mrCancel},
        {"without a support address", QString(), mrOk, mrNo, mrNo},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        form.reset();
        TMainForm &w = Open();
        w.show();
        w.SetModified(true);
        Install(w, c.Address);
        FakeXdgEmail mailer;
        opened.clear();
        const qsizetype asked = MessageDlgHook::Requests().size();
        const qsizetype crashLogs = CrashLogs().size();
        MessageDlgHook::SetNextAnswer(c.First);
        MessageDlgHook::SetNextAnswer(c.Logging);
        MessageDlgHook::SetNextAnswer(c.Save);
        const qsizetype logged = PendingLogLines().size();
        const QString layouts[] = {DataPath(QStringLiteral("Lumidor/Lumidor.settings")),
                                   DataPath(QStringLiteral("Lumidor/LumidorUnit.settings"))};
        QList<QByteArray> layoutBytes;
        for (const QString &layout : layouts)
            layoutBytes.append(ReadFile(layout));
        const QByteArray ini = FileBytes(Settings().FileName());
        {
            TFullDisk full;
            QTimer::singleShot(0, &w, [] { Settings().Write(keys::Window::MinimizeToTray, false); });
            QTimer bound;
            bound.setSingleShot(true);
            QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(99); });
            bound.start(std::chrono::seconds(20));
            EXPECT_EQ(QCoreApplication::exec(), 0);
            form.reset();
        }
        const QList<TMessageDlgRequest> boxes = MessageDlgHook::Requests().mid(asked);
        ASSERT_EQ(boxes.size(), 3) << BoxTexts().mid(asked).join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(boxes[0].Type, TMsgDlgType::mtError);
        EXPECT_EQ(boxes[0].Buttons, TMsgDlgButtons(mbOK));
        EXPECT_TRUE(boxes[0].Text.startsWith(TCrashHandler::CrashLogNotSaved +
                                             DataPath(QStringLiteral("Lumidor/CrashLog "))))
            << boxes[0].Text.toStdString();
        EXPECT_TRUE(boxes[0].Text.endsWith(QStringLiteral(".txt\": File too large.")))
            << boxes[0].Text.toStdString();
        EXPECT_EQ(boxes[1].Text, TCrashHandler::LoggingQuestion);
        EXPECT_EQ(boxes[2].Text, saveQuestion);
        // Nothing of the crash log is left, and nothing was mailed or opened.
        EXPECT_EQ(CrashLogs().size(), crashLogs);
        EXPECT_TRUE(handler->LastCrashLog().isEmpty());
        EXPECT_TRUE(mailer.Arguments().isEmpty()) << mailer.Arguments().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(opened.isEmpty());
        const QString log = PendingLogLines().mid(logged).join(QLatin1Char('\n'));
        EXPECT_TRUE(log.contains(QStringLiteral(" : Writing the crash log failed: ") +
                                 DataPath(QStringLiteral("Lumidor/CrashLog "))))
            << log.toStdString();
        EXPECT_EQ(
            log.contains(QStringLiteral(" : The logging answer could not be stored: Writing \"Logging/")),
            c.Logging == mrYes)
            << log.toStdString();
        EXPECT_FALSE(SaveLogToFile());
        // What the full disk refused left the files as they were.
        EXPECT_EQ(FileBytes(Settings().FileName()), ini);
        for (qsizetype i = 0; i < std::ssize(layouts); ++i)
            EXPECT_EQ(ReadFile(layouts[i]), layoutBytes[i]) << layouts[i].toStdString();
    }
}

TEST_F(CrashHandlerTest, AWorkersCrashTextWithTheLogWindowOpenSavesTheWindowsTextAndAsksOnlyAboutMail)
{
    Settings().WriteBool(QString(), QStringLiteral("Logging"), true);
    TMainForm &w = Open();
    w.AppRestore();
    ASSERT_NE(w.LoggingForm(), nullptr);
    TCrashHandler &h = Install(w);
    MessageDlgHook::SetNextAnswer(mrNo);
    AddToErrorLog(QStringLiteral("Incoming comm worker has crashed: stuck"));
    Settle();

    EXPECT_EQ(BoxTexts(), QStringList{TCrashHandler::CrashQuestion});
    ASSERT_FALSE(h.LastCrashLog().isEmpty());
    // The window's text as it was at the crash, the crash's own line last.
    const QStringList lines = Lines(h.LastCrashLog());
    ASSERT_NE(w.LoggingForm(), nullptr);
    EXPECT_EQ(lines.join(QLatin1Char('\n')),
              w.LoggingForm()->Lines().mid(0, lines.size()).join(QLatin1Char('\n')));
    EXPECT_TRUE(lines.last().contains(QStringLiteral(" : Unhandled exception: ")));
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral(" : Incoming comm worker has crashed: stuck")))
        << lines.last().toStdString();
    EXPECT_FALSE(SaveLogToFile());
    EXPECT_FALSE(w.isVisible());
}

TEST_F(CrashHandlerTest, WithoutASupportAddressTheCrashLogsPathIsShownInsteadOfTheMailQuestion)
{
    TMainForm &w = Open();
    TCrashHandler &h = Install(w, QString());
    FakeXdgEmail mailer;
    MessageDlgHook::SetNextAnswer(mrOk);
    MessageDlgHook::SetNextAnswer(mrNo);
    h.HandleException(QStringLiteral("Outgoing comm worker has crashed: gone"));
    const QList<TMessageDlgRequest> boxes = MessageDlgHook::Requests();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0].Type, TMsgDlgType::mtError);
    EXPECT_TRUE(boxes[0].Text.contains(h.LastCrashLog())) << boxes[0].Text.toStdString();
    EXPECT_EQ(boxes[1].Text, TCrashHandler::LoggingQuestion);
    EXPECT_TRUE(mailer.Arguments().isEmpty());
    EXPECT_TRUE(QFile::exists(h.LastCrashLog()));
}

TEST_F(CrashHandlerTest, AFailingMailHandlerIsLoggedAndTheMailtoLinkNamesTheCrashLog)
{
    TMainForm &w = Open();
    TCrashHandler &h = Install(w);
    FakeXdgEmail mailer(1);
    MessageDlgHook::SetNextAnswer(mrYes);
    MessageDlgHook::SetNextAnswer(mrNo);
    h.HandleException(QStringLiteral("boom"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(opened[0].path(), Support);
    const QUrlQuery query(opened[0]);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("Body"), QUrl::FullyDecoded),
              QStringLiteral("Please attach the following file to this mail: ") + h.LastCrashLog() +
                  QStringLiteral("."));
    EXPECT_TRUE(
        PendingLogLines()
            .join(QLatin1Char('\n'))
            .contains(QStringLiteral("Error sending mail via xdg-email: xdg-email ended with exit code 1")));
}

TEST_F(CrashHandlerTest, AnErrorInsideTheHandlerDoesNotEscapeAndTheCrashLogIsAlreadyWritten)
{
    TMainForm &w = Open();
    TCrashHandlerOptions options;
    options.SupportAddress = Support;
    options.SendMail = [](const TMailMessage &, QString *) -> bool {
        throw Exception(QStringLiteral("mail broke"));
    };
    TCrashHandler h(std::move(options));
    h.SetHost(WindowCrashHost(w));
    MessageDlgHook::SetNextAnswer(mrYes);
    h.HandleException(QStringLiteral("first"));
    EXPECT_TRUE(QFile::exists(h.LastCrashLog()));
    EXPECT_EQ(CrashLogs().size(), 1);
}

TEST_F(CrashHandlerTest, TheChangeRequestAttachesWhatExistsInOrderAndKeepsItsLogUntilTheNextOne)
{
    const QString doc =
        WriteHouseDocument(xdg->root() + QStringLiteral("/my house.x10"), {{QStringLiteral("Hall"), {7}}});
    // An earlier request's log, from a version that left it readable by others.
    const QString logging = DataPath(QStringLiteral("Lumidor/Logging.txt"));
    QDir().mkpath(QFileInfo(logging).absolutePath());
    ASSERT_TRUE(WriteFile(logging, "an earlier request\n"));
    ASSERT_TRUE(QFile::setPermissions(logging, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    struct Case
    {
        const char *What;
        bool Document;
        bool Dump;
    };
    const Case cases[] = {{"nothing but the log", false, false}, {"document and dump", true, true}};
    for (const Case &c : cases) {
        THouseDocument::SetLastOpenedFile(c.Document ? doc : QString());
        const QString dump = DataPath(QStringLiteral("Lumidor/Eeprom_decoded.txt"));
        QFile::remove(dump);
        if (c.Dump) {
            QFile file(dump);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("decoded");
        }
        TMainForm &w = form ? *form : Open();
        TCrashHandler &h = Install(w);
        FakeXdgEmail mailer;
        h.ChangeRequest();
        QStringList expected{QStringLiteral("--utf8"), QStringLiteral("--subject"),
                             TCrashHandler::ChangeRequestSubject};
        if (c.Document)
            expected << QStringLiteral("--attach") << doc;
        if (c.Dump)
            expected << QStringLiteral("--attach") << dump;
        expected << QStringLiteral("--attach") << logging << Support;
        EXPECT_EQ(mailer.Arguments().join(QLatin1Char('|')), expected.join(QLatin1Char('|')))
            << c.What << PendingLogLines().join(QLatin1Char('\n')).toStdString();
        // The log as the mail program took it: title, system, location and time zone.
        const QByteArrayList attached = mailer.Attachments();
        ASSERT_FALSE(attached.isEmpty()) << c.What;
        const QList<QByteArray> lines = attached.last().trimmed().split('\n');
        ASSERT_EQ(lines.size(), 4) << c.What;
        EXPECT_EQ(QString::fromUtf8(lines[0]), ProgramTitleAndVersion());
        EXPECT_TRUE(lines[3].contains(" : Time zone: ")) << lines[3].toStdString();
        // The mail program reads the attachment when the user sends the mail: it stays, the
        // owner's alone, and replaces the earlier request's.
        EXPECT_EQ(FileBytes(logging), attached.last()) << c.What;
        EXPECT_EQ(FileMode(logging), 0600) << c.What;
    }
}

// A change request on a disk that does not take its log whole (already full, or full part-way
// through): nothing of the log is left, and the mail goes with what else there is.
TEST_F(CrashHandlerTest, AChangeRequestsLogTheDiskDoesNotTakeWholeIsRemovedAndNotAttached)
{
    const QString doc =
        WriteHouseDocument(xdg->root() + QStringLiteral("/my house.x10"), {{QStringLiteral("Hall"), {7}}});
    THouseDocument::SetLastOpenedFile(doc);
    const QString logging = DataPath(QStringLiteral("Lumidor/Logging.txt"));
    TMainForm &w = Open();
    TCrashHandler &h = Install(w);
    struct Case
    {
        const char *What;
        rlim_t Room;
    };
    const Case cases[] = {{"a full disk", 0}, {"a disk that fills part-way", 64}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        FakeXdgEmail mailer;
        const qsizetype logged = PendingLogLines().size();
        {
            TFullDisk full(c.Room);
            h.ChangeRequest();
        }
        EXPECT_FALSE(QFileInfo::exists(logging)) << QFileInfo(logging).size();
        EXPECT_EQ(mailer.Arguments(), (QStringList{QStringLiteral("--utf8"), QStringLiteral("--subject"),
                                                   TCrashHandler::ChangeRequestSubject,
                                                   QStringLiteral("--attach"), doc, Support}));
        const QString log = PendingLogLines().mid(logged).join(QLatin1Char('\n'));
        EXPECT_TRUE(log.contains(QStringLiteral(" : Writing the change request's log failed: ") + logging +
                                 QStringLiteral(": File too large")))
            << log.toStdString();
    }
}

TEST_F(CrashHandlerTest, TheLogFileTheCrashLogAndTheChangeRequestsLogAreTheOwnersAlone)
{
    TMainForm &w = Open();
    TCrashHandler &h = Install(w);
    FakeXdgEmail mailer;
    MessageDlgHook::SetResponder([](const TMessageDlgRequest &) { return int(mrNo); });
    // Whatever the process's file-creation mask lets through.
    const mode_t savedMask = ::umask(0);
    struct Case
    {
        const char *What;
        std::function<QString()> Make;
    };
    const Case cases[] = {
        {"the log file",
         [] {
             StartLogFile();
             return LogFileName();
         }},
        {"the log file left readable by others",
         [] {
             StopLogFile();
             QFile::setPermissions(LogFileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                      QFile::ReadOther | QFile::WriteOther);
             StartLogFile();
             return LogFileName();
         }},
        {"the crash log",
         [&h] {
             h.HandleException(QStringLiteral("boom"));
             return h.LastCrashLog();
         }},
        {"the change request's log",
         [this, &h] {
             h.ChangeRequest();
             return DataPath(QStringLiteral("Lumidor/Logging.txt"));
         }},
    };
    for (const Case &c : cases) {
        const QString file = c.Make();
        EXPECT_EQ(FileMode(file), 0600) << c.What << ": " << file.toStdString();
    }
    ::umask(savedMask);
}

} // namespace
} // namespace lumidor::test
