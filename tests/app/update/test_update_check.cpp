// lumidor-test: gui
// The update check against a loopback update server, the hourly timer's rules on a movable
// clock, the update dialog's release notes and downloads, and the main window's entries.
// Not run under the thread sanitizer: the network access keeps its own threads inside Qt.

#include "app/update/update_box.h"
#include "app/update/update_check.h"

#include "app/program_block.h"

#include "../main_form_fixture.h"
#include "support/fake_clock.h"
#include "support/fake_eeprom_house.h"
#include "support/loopback_http_server.h"
#include "support/wait_until.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lumidor::test {
namespace {

using namespace std::chrono_literals;

// Drives the update check from the bare version comparison up to the main window, with canned
// answers from a loopback server in place of a published update. The first tests call the check
// and the due rule directly. Three fixtures then add the timer and its clock, the dialog with a
// temporary download folder, and the window with recorded boxes. Results are read back from return
// values, widgets, files, the server's request list and the pending log. The log, the settings,
// the clock and the dialog hooks outlive a single test, so they are reset before use, and answers
// have to be set before the call that consumes them.
QString Log()
{
    return PendingLogLines().join(QLatin1Char('\n'));
}

// Answers for a single file are registered under the same "/updates/" prefix, so a change here has
// to be made in those paths too.
QUrl Base(const LoopbackHttpServer &server)
{
    return server.Url(QStringLiteral("/updates/"));
}

TEST(UpdateCheck, ComparesTheBuildNumbersAndLogsEachOutcome)
{
    struct Case
    {
        const char *What;
        QByteArray Answer; // raw HTTP answer
        QString Current;
        // Text of the last log line only, compared after the " : " that ends its prefix.
        QString Line;
        // Available and Failed both false means the check worked and found nothing newer.
        bool Available;
        bool Failed;
    };
    const Case cases[] = {
        {"same build", LoopbackHttpServer::Ok("1.2.0.57"), QStringLiteral("1.2.0.57"),
         QStringLiteral("No update available"), false, false},
        {"newer build", LoopbackHttpServer::Ok("1.2.0.58"), QStringLiteral("1.2.0.57"),
         QStringLiteral("Update available"), true, false},
        {"only the build number counts", LoopbackHttpServer::Ok("1.3.0.12"), QStringLiteral("1.2.0.57"),
         QStringLiteral("You live in the future! Your version is more recent than the latest one"), false,
         false},
        {"the build kind after a blank is cut", LoopbackHttpServer::Ok("1.2.0.57"),
         QStringLiteral("1.2.0.57 beta"), QStringLiteral("No update available"), false, false},
        {"a trailing line break", LoopbackHttpServer::Ok("1.2.0.58\n"), QStringLiteral("1.2.0.57"),
         QStringLiteral("Checking failed as available program version cannot be parsed"), false, true},
        {"an own version without a number", LoopbackHttpServer::Ok("1.2.0.58"), QStringLiteral("1.2.0.x"),
         QStringLiteral("Checking failed as current program version cannot be parsed"), false, true},
        {"no version published", LoopbackHttpServer::Status("404 Not Found", "gone"),
         QStringLiteral("1.2.0.57"), QStringLiteral("Checking for program update failed"), false, true},
    };
    LoopbackHttpServer server;
    for (const Case &c : cases) {
        // Without the reset, an earlier case's lines would still be in the text printed when a
        // case fails.
        ResetLogForTests();
        server.SetResponse(c.Answer);
        const TUpdateCheckResult result = CheckForUpdate(Base(server), c.Current, 5s);
        EXPECT_EQ(result.Available, c.Available) << c.What;
        EXPECT_EQ(result.Failed, c.Failed) << c.What;
        // The outcome has to be the last line, since the check logs the two versions before it.
        EXPECT_TRUE(Log().endsWith(QStringLiteral(" : ") + c.Line)) << c.What << "\n" << Log().toStdString();
    }
    // An assertion that stops the test, because last() must not be called on an empty list.
    ASSERT_FALSE(server.Requests().isEmpty());
    // The blank at the end closes the path, so a longer file name or an added query would not
    // match.
    EXPECT_TRUE(server.Requests().last().startsWith("GET /updates/Lumidor.version "));
    // The table looks only at the end of the log, so one more run checks the two version lines
    // that come before the outcome.
    ResetLogForTests();
    server.SetResponse(LoopbackHttpServer::Ok("1.2.0.58"));
    CheckForUpdate(Base(server), QStringLiteral("1.2.0.57"), 5s);
    // Log() puts line breaks only between lines, so the "\n" also proves that another line
    // follows.
    EXPECT_TRUE(Log().contains(QStringLiteral(" : Available program version: 1.2.0.58\n")));
    EXPECT_TRUE(Log().contains(QStringLiteral(" : Current program version: 1.2.0.57\n")));
}

TEST(UpdateCheck, AMissingServerOrNoBaseAddressFails)
{
    // The address is copied out of a server that is destroyed at the end of the inner block. What
    // remains is a well-formed URL with a port on which that server no longer listens.
    QUrl gone;
    {
        LoopbackHttpServer server;
        gone = Base(server);
    }
    // An unreachable server and an empty base address must end alike: failed, nothing available,
    // and the same last log line.
    for (const QUrl &base : {gone, QUrl()}) {
        ResetLogForTests();
        const TUpdateCheckResult result = CheckForUpdate(base, QStringLiteral("1.2.0.57"), 5s);
        EXPECT_TRUE(result.Failed) << base.toString().toStdString();
        EXPECT_FALSE(result.Available);
        EXPECT_TRUE(Log().endsWith(QStringLiteral(" : Checking for program update failed")));
    }
}

TEST(UpdateCheck, TheTimerChecksAfterAWholeDayWeekOrMonth)
{
    // A fixed time in UTC, so the result does not depend on the time zone of the machine.
    const QDateTime last(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    struct Case
    {
        int Setting;
        qint64 SecondsLater;
        bool Due;
    };
    constexpr qint64 Day = 24 * 3600;
    // Each period is tried one second short and then exactly, which makes the limit inclusive. A
    // month is a twelfth of 365.25 days: 30 * 86400 + 37800 = 2629800 seconds. The two settings
    // without a period are not due even after 100 days.
    const Case cases[] = {
        {CheckNever, 100 * Day, false},
        {CheckAtStartup, 100 * Day, false},
        {CheckDaily, Day - 1, false},
        {CheckDaily, Day, true},
        {CheckWeekly, 7 * Day - 1, false},
        {CheckWeekly, 7 * Day, true},
        {CheckMonthly, 30 * Day + 37799, false}, // 30.4375 days less a second
        {CheckMonthly, 30 * Day + 37800, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UpdateCheckDue(c.Setting, last, last.addSecs(c.SecondsLater)), c.Due)
            << c.Setting << " after " << c.SecondsLater << " s";
    // Never checked in this run: the first tick checks.
    EXPECT_TRUE(UpdateCheckDue(CheckMonthly, QDateTime(), last));
}

class UpdateChecker : public ::testing::Test
{
protected:
    // The members are constructed before this body runs, so xdg already exists when the settings
    // are created and clock when its address is handed over. The default answer, build 9, is newer
    // than Make's default build 5, so a check finds an update unless a test changes one of them.
    UpdateChecker()
    {
        ResetLogForTests();
        FreeSettings();
        CreateSettings();
        SetClock(&clock);
        server.SetResponse(LoopbackHttpServer::Ok("0.1.0.9"));
    }
    // The clock is taken out first, because the global pointer would otherwise refer to a member
    // that is about to be destroyed.
    ~UpdateChecker() override
    {
        SetClock(nullptr);
        FreeSettings();
    }
    // The callback holds a pointer to this fixture, so the checker must not outlive it; the tests
    // keep it in a local variable.
    std::unique_ptr<TUpdateChecker> Make(const QUrl &base, const QString &current = QStringLiteral("0.1.0.5"))
    {
        TUpdateChecker::TOptions options;
        options.BaseUrl = base;
        options.CurrentVersion = current;
        options.Timeout = 5s;
        // Records the call instead of opening a dialog. The " [download]" suffix folds the enabled
        // flag into the text, so one string comparison covers both.
        options.ShowUpdateBox = [this](const QString &message, bool enabled) {
            shown.append(message + (enabled ? QStringLiteral(" [download]") : QString()));
        };
        return std::make_unique<TUpdateChecker>(std::move(options));
    }

    TempXdg xdg;
    TFakeClock clock;
    LoopbackHttpServer server;
    // One entry for each box the checker asked for, in order.
    QStringList shown;
};

TEST_F(UpdateChecker, TheHourlyTickChecksOnlyWhenTheSettingsPeriodHasPassed)
{
    // Written before StartTimer, which leaves the timer off for some settings.
    Settings().WriteInteger(QString(), QStringLiteral("Check for updates"), CheckDaily);
    auto checker = Make(Base(server));
    checker->StartTimer();
    EXPECT_TRUE(checker->Timer().isActive());
    EXPECT_EQ(checker->Timer().interval(), 3600000);
    // The tick is called directly, so no real hour has to pass; only the fake clock decides
    // whether a check is due.
    checker->TimerTick();
    EXPECT_EQ(server.Requests().size(), 1) << "never checked in this run";
    EXPECT_EQ(checker->LastUpdateCheck(), clock.Now());
    // One second short of a day after the first check, so this tick must send no request; the
    // added second below makes it due.
    clock.AddSecs(24 * 3600 - 1);
    checker->TimerTick();
    EXPECT_EQ(server.Requests().size(), 1);
    clock.AddSecs(1);
    checker->TimerTick();
    EXPECT_EQ(server.Requests().size(), 2);
    // Two due checks, each finding build 9 above 5, and nothing from the tick in between.
    EXPECT_EQ(shown, (QStringList{TUpdateChecker::AvailableText + QStringLiteral(" [download]"),
                                  TUpdateChecker::AvailableText + QStringLiteral(" [download]")}));
    // A failed check does not count: the next tick tries again.
    server.SetResponse(LoopbackHttpServer::Status("500 Internal Server Error", ""));
    // A day after the last success the third request is sent and fails. Because the remembered
    // time does not move, the tick 60 seconds later is still due and sends the fourth.
    clock.AddSecs(24 * 3600);
    checker->TimerTick();
    clock.AddSecs(60);
    checker->TimerTick();
    EXPECT_EQ(server.Requests().size(), 4);
    // After a resume the timer fires once after a minute, then hourly again.
    checker->Resumed();
    EXPECT_EQ(checker->Timer().interval(), 60000);
    // The tick itself puts the hourly interval back; nothing else has to be called after a resume.
    checker->TimerTick();
    EXPECT_EQ(checker->Timer().interval(), 3600000);
}

TEST_F(UpdateChecker, AtStartupOnlyLeavesTheTimerOff)
{
    for (int setting : {CheckNever, CheckAtStartup}) {
        Settings().WriteInteger(QString(), QStringLiteral("Check for updates"), setting);
        auto checker = Make(Base(server));
        checker->StartTimer();
        EXPECT_FALSE(checker->Timer().isActive()) << setting;
    }
}

TEST_F(UpdateChecker, TheManualCheckAlwaysTellsTheUserTheAutomaticOneOnlyOfAnUpdate)
{
    struct Case
    {
        const char *What;
        QByteArray Answer;
        // The exact box text after a manual check, with the suffix only where the download is
        // enabled.
        QString Manual;
        // Whether the automatic check opens a box for the same answer.
        bool Automatic;
    };
    const Case cases[] = {
        {"available", LoopbackHttpServer::Ok("0.1.0.9"),
         TUpdateChecker::AvailableText + QStringLiteral(" [download]"), true},
        {"failed", LoopbackHttpServer::Status("404 Not Found", ""), TUpdateChecker::FailedText, false},
        {"up to date", LoopbackHttpServer::Ok("0.1.0.5"), TUpdateChecker::UpToDateText, false},
    };
    // One checker serves all cases, so an earlier outcome must not influence a later one.
    auto checker = Make(Base(server));
    for (const Case &c : cases) {
        server.SetResponse(c.Answer);
        shown.clear();
        ResetLogForTests();
        checker->CheckForUpdateActionExecute();
        EXPECT_EQ(shown, QStringList{c.Manual}) << c.What;
        EXPECT_TRUE(Log().contains(QStringLiteral(" : Checking for program update (manual)")));
        // Cleared between the two checks so that the automatic one is counted alone. The log can
        // stay, as the two lines differ in their last word.
        shown.clear();
        checker->CheckForUpdateAutomatic();
        EXPECT_EQ(shown.size(), c.Automatic ? 1 : 0) << c.What;
        EXPECT_TRUE(Log().contains(QStringLiteral(" : Checking for program update (automatic)")));
    }
}

// ---- The update dialog ------------------------------------------------------------------------

class UpdateBoxTest : public ::testing::Test
{
protected:
    UpdateBoxTest()
    {
        ResetLogForTests();
        FileDialogHook::Reset();
        // A file dialog that a test did not prepare with SetNextFileName fails that test, and the
        // empty name returned lets the code under test go on.
        FileDialogHook::SetResponder([](const TFileDialogRequest &request) {
            ADD_FAILURE() << "unexpected file dialog: " << request.Caption.toStdString();
            return QString();
        });
    }
    ~UpdateBoxTest() override { FileDialogHook::Reset(); }

    // Assigning to box would construct the new dialog while the old one still exists, so a test
    // that opens a second one calls box.reset() first.
    TUpdateBox &Open(TUpdateRoute route)
    {
        TUpdateBoxOptions options;
        options.BaseUrl = Base(server);
        options.Route = route;
        // Both routes write to the same temporary folder, so FileBytes finds the result of either.
        options.DownloadFolder = folder.path();
        options.SaveFolder = folder.path();
        box = std::make_unique<TUpdateBox>(TUpdateChecker::AvailableText, true, options);
        return *box;
    }
    // The "<missing>" marker keeps a file that cannot be opened apart from an empty one.
    QByteArray FileBytes(const QString &name) const
    {
        QFile file(folder.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    LoopbackHttpServer server;
    QTemporaryDir folder;
    // Declared last and so destroyed first, while the server and the folder it uses still exist.
    std::unique_ptr<TUpdateBox> box;
};

TEST_F(UpdateBoxTest, ReleaseNotesAreShownAsPlainTextOrSayTheyFailed)
{
    // Markup, an image address and a bare "&" that would not survive rendering as HTML. Getting
    // the same text back shows that nothing was interpreted.
    const QByteArray notes = "<h1>Version 9</h1><img src=\"http://127.0.0.1:1/x.png\">\nFixed & better";
    // The answer for every other path differs from the notes, so a request for the wrong file
    // would show up in the text.
    server.SetResponse(LoopbackHttpServer::Ok("not the notes"));
    server.SetResponse("/updates/RN.doc", LoopbackHttpServer::Ok(notes, "text/html"));
    TUpdateBox &b = Open(TUpdateRoute::Save);
    EXPECT_EQ(UpdateBox(), &b);
    // Checked before events are processed, so the answer cannot have replaced the placeholder yet.
    EXPECT_EQ(b.memReleaseNotes->toPlainText(), QStringLiteral("Loading..."));
    EXPECT_TRUE(b.memReleaseNotes->isHidden());
    ASSERT_TRUE(WaitUntil([&] { return b.ReleaseNotesDone(); }, 10s));
    EXPECT_EQ(b.memReleaseNotes->toPlainText(), QString::fromUtf8(notes));
    b.cmdReleaseNotesClick();
    EXPECT_FALSE(b.memReleaseNotes->isHidden());
    EXPECT_EQ(b.cmdReleaseNotes->text(), QStringLiteral("Hide release notes..."));
    b.cmdReleaseNotesClick();
    EXPECT_EQ(b.cmdReleaseNotes->text(), QStringLiteral("Show release notes..."));

    server.SetResponse("/updates/RN.doc", LoopbackHttpServer::Status("404 Not Found", "none"));
    box.reset();
    EXPECT_EQ(UpdateBox(), nullptr);
    TUpdateBox &again = Open(TUpdateRoute::Save);
    ASSERT_TRUE(WaitUntil([&] { return again.ReleaseNotesDone(); }, 10s));
    EXPECT_EQ(again.memReleaseNotes->toPlainText(), TUpdateBox::ReleaseNotesFailedText);
}

TEST_F(UpdateBoxTest, ProgressCountsWholeKilobytesRoundedUp)
{
    // Both numbers are rounded up on their own: 1025 bytes is 2KB, 1024 is 1KB, and 0 stays 0KB. A
    // total of -1, which Qt reports for an unknown size, leaves out the part after the slash.
    EXPECT_EQ(TUpdateBox::ProgressText(0, 1), QStringLiteral("Downloading: 0KB/1KB"));
    EXPECT_EQ(TUpdateBox::ProgressText(1024, 1025), QStringLiteral("Downloading: 1KB/2KB"));
    EXPECT_EQ(TUpdateBox::ProgressText(1025, -1), QStringLiteral("Downloading: 2KB"));
}

TEST_F(UpdateBoxTest, TheSaveRouteWritesTheArchiveWhereTheUserChose)
{
    const QByteArray archive(300 * 1024, 'z');
    server.SetResponse("/updates/Lumidor.zip", LoopbackHttpServer::Ok(archive, "application/zip"));
    TUpdateBox &b = Open(TUpdateRoute::Save);
    EXPECT_EQ(b.cmdDownload->text(), QStringLiteral("Download..."));
    // Set before the click, because the dialog asks for the name while the click is being handled.
    FileDialogHook::SetNextFileName(folder.filePath(QStringLiteral("my copy.zip")));
    b.cmdDownloadClick();
    ASSERT_TRUE(WaitUntil(
        [&] {
            return b.lblProgress->text() == QStringLiteral("Downloading finished, please install manually");
        },
        10s))
        << b.lblProgress->text().toStdString();
    EXPECT_EQ(FileBytes(QStringLiteral("my copy.zip")), archive);
    EXPECT_EQ(b.pbDownload->value(), b.pbDownload->maximum());
    const QList<TFileDialogRequest> dialogs = FileDialogHook::Requests();
    // Exactly one dialog, asserted before dialogs[0] is read.
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].Caption, QStringLiteral("Save Lumidor.zip As"));
    EXPECT_EQ(dialogs[0].DefaultSuffix, QStringLiteral("zip"));
    // Only the end is compared, since the temporary folder has a random name.
    EXPECT_TRUE(dialogs[0].Directory.endsWith(QStringLiteral("/Lumidor.zip")));

    // A failed download leaves nothing behind.
    server.SetResponse("/updates/Lumidor.zip", LoopbackHttpServer::Status("404 Not Found", "gone"));
    // The same dialog is used again: on the save route a finished download does not prevent
    // another one.
    FileDialogHook::SetNextFileName(folder.filePath(QStringLiteral("second.zip")));
    b.cmdDownloadClick();
    ASSERT_TRUE(
        WaitUntil([&] { return b.lblProgress->text() == QStringLiteral("Downloading failed"); }, 10s));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("second.zip"))));
}

TEST_F(UpdateBoxTest, TheInstallRouteFetchesArchiveAndSignatureThenOffersTheUpgrade)
{
    server.SetResponse("/updates/Lumidor.zip", LoopbackHttpServer::Ok("archive bytes", "application/zip"));
    server.SetResponse("/updates/Lumidor.zip.sig",
                       LoopbackHttpServer::Ok("signature", "application/octet-stream"));
    TUpdateBox &b = Open(TUpdateRoute::Install);
    EXPECT_EQ(b.cmdDownload->text(), QStringLiteral("Download"));
    b.cmdDownloadClick();
    // Cancel is locked by the click itself, before any answer has come in.
    EXPECT_FALSE(b.cmdCancel->isEnabled());
    // The button's new text is the sign that both the archive and the signature are there; the
    // files are read only after that.
    ASSERT_TRUE(WaitUntil([&] { return b.cmdDownload->text() == QStringLiteral("Upgrade"); }, 10s))
        << b.lblProgress->text().toStdString() << Log().toStdString();
    EXPECT_EQ(b.lblProgress->text(), QStringLiteral("Downloading finished"));
    EXPECT_EQ(FileBytes(QStringLiteral("Lumidor.zip")), "archive bytes");
    EXPECT_EQ(FileBytes(QStringLiteral("Lumidor.zip.sig")), "signature");
    EXPECT_FALSE(b.cmdCancel->isEnabled()) << "the only way on is the upgrade";
    // A real click goes through the button's signal and does nothing on a disabled button, so this
    // also shows that Upgrade can be pressed.
    b.cmdDownload->click();
    EXPECT_EQ(b.result(), int(QDialog::Accepted));
}

TEST_F(UpdateBoxTest, TheInstallRouteWithoutASignatureKeepsNoArchive)
{
    // The general 404 covers the signature and the release notes; only the archive gets an answer
    // of its own.
    server.SetResponse(LoopbackHttpServer::Status("404 Not Found", "none"));
    server.SetResponse("/updates/Lumidor.zip", LoopbackHttpServer::Ok("archive bytes", "application/zip"));
    TUpdateBox &b = Open(TUpdateRoute::Install);
    b.cmdDownloadClick();
    ASSERT_TRUE(
        WaitUntil([&] { return b.lblProgress->text() == QStringLiteral("Downloading failed"); }, 10s));
    // Cancel is released as the way out, while Download stays disabled, so this dialog offers no
    // second attempt after a failure.
    EXPECT_TRUE(b.cmdCancel->isEnabled());
    EXPECT_FALSE(b.cmdDownload->isEnabled());
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("Lumidor.zip"))));
}

TEST_F(UpdateBoxTest, WhileTheArchiveDownloadsTheDialogStaysAndClosingItEndsTheDownloadCleanly)
{
    // The server takes requests but leaves them unanswered, which keeps both transfers pending for
    // the rest of the test.
    server.SetSilent(true);
    TUpdateBox &b = Open(TUpdateRoute::Install);
    b.show();
    b.cmdDownloadClick();
    // Two requests are the release notes and the archive; closing earlier could miss the state
    // under test.
    ASSERT_TRUE(WaitUntil([&] { return server.Requests().size() >= 2; }, 10s));
    // A refused close event makes close() return false.
    EXPECT_FALSE(b.close());
    EXPECT_TRUE(b.isVisible()) << "the download keeps the dialog open";
    // Release notes and archive still on their way when the dialog goes.
    box.reset();
    EXPECT_EQ(UpdateBox(), nullptr);
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("Lumidor.zip"))));
}

// ---- The main window ---------------------------------------------------------------------------

class UpdateWindow : public MainFormTest
{
protected:
    // The pending flag outlives a window, so it is cleared before and after each test; an accepted
    // upgrade would otherwise carry over into the next one.
    UpdateWindow() { SetUpdatePending(false); }
    ~UpdateWindow() override
    {
        // The window goes first, while the hook is still in place.
        form.reset();
        UpdateBoxHook().Reset();
        SetUpdatePending(false);
    }
    // An empty QUrl is still a value in the optional: it says that there is no server, which
    // differs from leaving the option unset.
    TMainForm &OpenWith(std::optional<QUrl> server)
    {
        TMainFormOptions options;
        options.Connect = false;
        options.UpdateServer = std::move(server);
        form = std::make_unique<TMainForm>(std::move(options));
        return *form;
    }
};

TEST_F(UpdateWindow, WithoutAnUpdateServerTheHelpEntrySaysSoAndTheCheckFails)
{
    TMainForm &w = OpenWith(QUrl());
    ASSERT_NE(w.Action(TActionId::CheckForUpdate), nullptr);
    ASSERT_NE(w.Action(TActionId::ChangeRequest), nullptr);
    EXPECT_FALSE(w.Action(TActionId::CheckForUpdate)->toolTip().isEmpty());
    // The answer has to be waiting before trigger(), which runs the check and asks for the box
    // before it returns.
    UpdateBoxHook().SetNextAnswer(int(QDialog::Rejected));
    w.Action(TActionId::CheckForUpdate)->trigger();
    const QList<TUpdateBoxRequest> boxes = UpdateBoxHook().Requests();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].Message, TUpdateChecker::FailedText);
    EXPECT_FALSE(boxes[0].DownloadEnabled);
    EXPECT_TRUE(PendingLogLines()
                    .join(QLatin1Char('\n'))
                    .contains(QStringLiteral(" : Checking for program update failed")));
}

TEST_F(UpdateWindow, YesInTheNetworkVersionBoxesRunsTheCheckAndAnAcceptedUpgradeClosesTheWindow)
{
    LoopbackHttpServer server;
    // Build 999 has to stay above the program's own build number, or no update would be offered.
    server.SetResponse(LoopbackHttpServer::Ok("0.1.0.999"));
    TMainForm &w = OpenWith(Base(server));
    // Shown first, so that being invisible at the end can only come from closing.
    w.show();
    // Either message leads to a question; Yes starts the check, and the update box it opens is
    // then rejected. Both hooks are reset each time so that one box is counted per message.
    for (TPrivateMessage message : {TPrivateMessage::ClientOlder, TPrivateMessage::RemoteClientNewer}) {
        MessageDlgHook::Reset();
        UpdateBoxHook().Reset();
        MessageDlgHook::SetNextAnswer(mrYes);
        UpdateBoxHook().SetNextAnswer(int(QDialog::Rejected));
        PostToMain(message);
        // The message is only posted, so the boxes appear once Settle has let it be handled.
        Settle();
        ASSERT_EQ(UpdateBoxHook().Requests().size(), 1) << int(message);
        EXPECT_EQ(UpdateBoxHook().Requests()[0].Message, TUpdateChecker::AvailableText);
        EXPECT_TRUE(UpdateBoxHook().Requests()[0].DownloadEnabled);
    }
    // Two rejected boxes must leave nothing pending; only the accepted one below sets the flag and
    // closes the window.
    EXPECT_FALSE(UpdatePending());
    UpdateBoxHook().SetNextAnswer(int(QDialog::Accepted));
    w.CheckForUpdateActionExecute();
    EXPECT_TRUE(UpdatePending());
    EXPECT_FALSE(w.isVisible()) << "the program ends through the close path";
}

} // namespace
} // namespace lumidor::test
