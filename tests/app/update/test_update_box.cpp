// lumidor-test: gui
// The update dialog's release notes and downloads (signed, tampered, downgrades, stalled,
// endless, cancelled) against a loopback update server, with the installer behind them, and the
// main window's entries.
// Not run under the thread sanitizer: the network access keeps its own threads inside Qt.

#include "app/update/update_box.h"
#include "program/update_check.h"

#include "app/main/program_block.h"

#include "program/fake_speech.h"
#include "../main_form_fixture.h"
#include "app/options/options_dialog.h"
#include "app/options/page_general.h"
#include "comm/services.h"
#include "support/fake_eeprom_house.h"
#include "support/test_files.h"
#include "program/update_fixture.h"
#include "support/loopback_http_server.h"
#include "support/wait_until.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace lumidor::test {
namespace {

using namespace std::chrono_literals;

// The pending log lines as one text, so that a test can look for a message with contains() and
// print the whole log when a check fails.
QString Log()
{
    return PendingLogLines().join(QLatin1Char('\n'));
}

// The folder the dialog and the window are pointed at. The tests register their answers under the
// same folder by full path, such as "/updates/RN.doc", so a change here has to be made in those
// paths as well.
QUrl Base(const LoopbackHttpServer &server)
{
    return server.Url(QStringLiteral("/updates/"));
}

// ---- The update dialog ------------------------------------------------------------------------

class UpdateBoxTest : public ::testing::Test
{
protected:
    // Every test starts with a newer, rightly signed release on the server; a test that needs
    // another one publishes over it before it clicks the download. The members are declared
    // further down but are built before this body runs, so server, keys and archive are ready for
    // PublishRelease.
    UpdateBoxTest()
    {
        ResetLogForTests();
        FileDialogHook::Reset();
        // A file dialog no test prepared for counts as a failure. ADD_FAILURE does not stop the
        // test, so the responder still has to return something, here an empty name. Tests on the
        // save route therefore call SetNextFileName before each click on the download button.
        FileDialogHook::SetResponder([](const TFileDialogRequest &request) {
            ADD_FAILURE() << "unexpected file dialog: " << request.Caption.toStdString();
            return QString();
        });
        PublishRelease(Offered);
    }
    // The hook is static and outlives the fixture: without this reset the failing responder would
    // stay in force for whatever test runs next in the process.
    ~UpdateBoxTest() override { FileDialogHook::Reset(); }

    // A release with the new program (started by the installer, it says it is up), signed with
    // the build's key for `version`.
    void PublishRelease(const QString &version)
    {
        // With LUMIDOR_UP_FD unset or empty the first test of the script succeeds, the braces are
        // skipped and it prints "new program"; with it set the script writes "up" to that
        // descriptor and exits with 0. The install test searches the installed file for the words
        // "new program", so they have to stay in the script.
        archive = MakeZip({{ProgramFileName,
                            "#!/bin/sh\n[ -z \"$LUMIDOR_UP_FD\" ] || { echo up >&\"$LUMIDOR_UP_FD\"; exit 0; }\n"
                            "echo new program\n",
                            S_IFREG | 0755}});
        // The signature is made over the version and the archive together. Whoever changes either
        // one afterwards has to sign and publish again, or the dialog refuses the release.
        Publish(server, version.toUtf8(), archive, keys.Sign(version, archive));
    }
    // Options under which a good release succeeds: matching key, an offered version above the
    // current one and limits of 10 s. Tests change single fields of the returned copy, so that
    // what they see follows from that one change.
    TUpdateBoxOptions Options(TUpdateRoute route) const
    {
        TUpdateBoxOptions options;
        options.BaseUrl = Base(server);
        options.Route = route;
        // Both routes write into the same temporary folder, so Files() sees what either of them
        // leaves behind.
        options.DownloadFolder = folder.path();
        options.SaveFolder = folder.path();
        options.OfferedVersion = Offered;
        options.CurrentVersion = Current;
        options.PublicKey = keys.Public;
        options.NotesLimits = ReleaseNotesLimits(10s);
        options.SignatureLimits = TUpdateDownloadOptions::DefaultSignatureLimits(10s);
        options.ArchiveLimits = TUpdateDownloadOptions::DefaultArchiveLimits(10s);
        return options;
    }
    TUpdateBox &Open(TUpdateRoute route) { return Open(Options(route)); }
    // Replaces the dialog of the case before. The new one is built before the old one is
    // destroyed, so for a moment both exist; a test that needs the old one gone first calls
    // box.reset() itself. References returned earlier dangle after this call.
    TUpdateBox &Open(const TUpdateBoxOptions &options)
    {
        box = std::make_unique<TUpdateBox>(TUpdateChecker::AvailableText, true, options);
        return *box;
    }
    QByteArray FileBytes(const QString &name) const { return ReadFile(folder.filePath(name)); }
    // What is in the download folder (partial files included).
    QStringList Files() const
    {
        // Hidden files are asked for too: a partial download under a name that begins with a dot
        // would otherwise go unnoticed, and the checks for an empty folder would prove nothing.
        return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // Waits until the label holds exactly this text. A label that already says so passes at once,
    // so a text left over from an earlier download in the same dialog would count as well. The 20
    // s are longer than the 10 s limits, so that a download ended by its limit still gets to
    // report.
    bool ProgressSays(const QString &text)
    {
        return WaitUntil([&] { return box->lblProgress->text() == text; }, 20s);
    }

    const QString Current = QStringLiteral("1.2.0.57");
    const QString Offered = QStringLiteral("1.2.0.58");
    LoopbackHttpServer server;
    Keys keys;
    QByteArray archive;
    QTemporaryDir folder;
    // Declared last and so destroyed first: the dialog, with any download it still has running, is
    // gone before the folder it writes to is removed and before the server it reads from ends.
    std::unique_ptr<TUpdateBox> box;
};

TEST_F(UpdateBoxTest, ReleaseNotesAreShownAsPlainTextOrSayTheyFailed)
{
    // Shown as rich text, the tags would vanish from the text and the image would be a reason to
    // go to the network. The test expects the markup back character for character.
    const QByteArray notes = "<h1>Version 9</h1><img src=\"http://127.0.0.1:1/x.png\">\nFixed & better";
    server.SetResponse("/updates/RN.doc", LoopbackHttpServer::Ok(notes, "text/html"));
    TUpdateBox &b = Open(TUpdateRoute::Save);
    EXPECT_EQ(UpdateBox(), &b);
    // Looked at before any wait has run the event loop, so this is the state the user sees until
    // the answer has arrived.
    EXPECT_EQ(b.memReleaseNotes->toPlainText(), QStringLiteral("Loading..."));
    // The dialog itself is not shown in this test, so isVisible() would be false for everything in
    // it; isHidden() tells whether the notes themselves are hidden.
    EXPECT_TRUE(b.memReleaseNotes->isHidden());
    ASSERT_TRUE(WaitUntil([&] { return b.ReleaseNotesDone(); }, 10s));
    EXPECT_EQ(b.memReleaseNotes->toPlainText(), QString::fromUtf8(notes));
    b.cmdReleaseNotesClick();
    EXPECT_FALSE(b.memReleaseNotes->isHidden());
    EXPECT_EQ(b.cmdReleaseNotes->text(), QStringLiteral("Hide release notes..."));
    b.cmdReleaseNotesClick();
    EXPECT_EQ(b.cmdReleaseNotes->text(), QStringLiteral("Show release notes..."));

    // The new answer is set before the second dialog is opened, because a dialog asks for the
    // notes on its own once it is open, without a click.
    server.SetResponse("/updates/RN.doc", LoopbackHttpServer::Status("404 Not Found", "none"));
    box.reset();
    EXPECT_EQ(UpdateBox(), nullptr);
    TUpdateBox &again = Open(TUpdateRoute::Save);
    ASSERT_TRUE(WaitUntil([&] { return again.ReleaseNotesDone(); }, 10s));
    EXPECT_EQ(again.memReleaseNotes->toPlainText(), TUpdateBox::ReleaseNotesFailedText);
}

TEST_F(UpdateBoxTest, ReleaseNotesAreBoundedInTimeAndSizeAndShownWithoutControls)
{
    TUpdateBoxOptions options = Options(TUpdateRoute::Save);
    // Short enough for the silent server to be given up quickly. The slow drip has to fail as
    // well, although its pauses of 100 ms are each shorter than the limit: the time for the whole
    // answer is bounded, not just the wait for the next byte.
    options.NotesLimits = ReleaseNotesLimits(500ms);
    // 16 KiB of notes, each KiB beginning with a zero byte: all of it shows, each zero as "\x00".
    QByteArray zeros;
    // Block 0 begins with 9 bytes (the zero, "Block 0" and a line end). Sixteen lines of 60
    // letters and a line end bring it to 985, and a last line of 38 letters and a line end to
    // 1024.
    for (int block = 0; block < 16; ++block) {
        QByteArray kib = QByteArray(1, '\0') + "Block " + QByteArray::number(block) + '\n';
        // The size to fill keeps one byte back for the line end, so no block runs past 1024 and
        // the next zero falls exactly on the start of a KiB. With 1023 bytes reached, no letter
        // and just the line end would be added.
        while (kib.size() < 1024)
            kib += QByteArray(std::min<qsizetype>(60, 1024 - kib.size() - 1), char('a' + block)) + '\n';
        zeros += kib;
    }
    ASSERT_EQ(zeros.size(), 16 * 1024);
    // Each zero grows from one character to the four of "\x00", so the 16384 bytes served become
    // 16432 characters shown. A reader that took a zero for the end of the text would show none of
    // this.
    const QString zerosShown = QString::fromLatin1(zeros).replace(QChar(0), QStringLiteral("\\x00"));
    // In the case with controls, the carriage return and line feed become one line end, while
    // escape and bell are spelled out as "\x1b" and "\x07". The printable "[31m" behind the escape
    // stays as it is and colours nothing.
    const struct
    {
        const char *What;
        LoopbackHttpServer::Answer Answer;
        QString Shown; // empty: see below
    } cases[] = {
        {"silent", LoopbackHttpServer::Silence(), TUpdateBox::ReleaseNotesFailedText},
        {"slow drip", LoopbackHttpServer::Dripping(LoopbackHttpServer::Ok("What is new"), 100ms),
         TUpdateBox::ReleaseNotesFailedText},
        {"controls", LoopbackHttpServer::Dripping(LoopbackHttpServer::Ok("Fixed\r\n\x1b[31mred\x07"), 0ms),
         QStringLiteral("Fixed\n\\x1b[31mred\\x07")},
        {"a zero byte at the start of each KiB", {LoopbackHttpServer::Ok(zeros), LoopbackHttpServer::Pace::Whole, 0ms, {}},
         zerosShown},
    };
    for (const auto &c : cases) {
        server.SetAnswer("/updates/RN.doc", c.Answer);
        TUpdateBox &b = Open(options);
        ASSERT_TRUE(WaitUntil([&] { return b.ReleaseNotesDone(); }, 10s)) << c.What;
        EXPECT_EQ(b.memReleaseNotes->toPlainText(), c.Shown) << c.What;
    }
    // Endless notes: the first MiB is taken and the rest is never read; what is shown begins
    // with them and says that it goes on.
    server.SetAnswer("/updates/RN.doc", LoopbackHttpServer::Endless(QByteArray(64 * 1024, 'n')));
    // The time is raised from 500 ms so that the size limit ends this download: were the time to
    // run out first, the dialog would show the failure text instead of the beginning of the notes.
    options.NotesLimits = ReleaseNotesLimits(20s);
    TUpdateBox &b = Open(options);
    ASSERT_TRUE(WaitUntil([&] { return b.ReleaseNotesDone(); }, 20s));
    const QString shown = b.memReleaseNotes->toPlainText();
    // The server sends no line end at all, so the one found here was put in by the program, which
    // breaks an overlong line after MaxShownReleaseNotesLineChars characters.
    EXPECT_TRUE(shown.startsWith(QString(MaxShownReleaseNotesLineChars, QLatin1Char('n')) + QLatin1Char('\n')));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("n\n\n") + ReleaseNotesCutText));
    // Guards against the opposite mistake: a dialog that cut the notes down to a line or two would
    // still pass the checks on the beginning, the end and the upper bound.
    EXPECT_GT(shown.count(QLatin1Char('n')), 60000);
    // The 2 stands for the two line ends between the cut notes and the closing text.
    EXPECT_LE(shown.size(), MaxShownReleaseNotesChars + 2 + ReleaseNotesCutText.size());
    box.reset();
    // The server would go on sending for as long as it is listened to, so a connection count of
    // zero shows that the program hung up.
    EXPECT_TRUE(WaitUntil([&] { return server.OpenConnections() == 0; }, 10s));
}

// The largest notes the program takes (1 MiB), in every shape, show at once and in little
// memory: at most what a person reads, in lines of a bounded length, and a last line that says
// the rest is not shown. (Unbounded, one line of 1 MiB froze the window for a minute, one of
// control characters for ten, and 1 MiB of short lines took some 245 MB.)
TEST_F(UpdateBoxTest, TheLargestReleaseNotesOfEveryShapeShowAtOnceAndSayTheRestIsNotShown)
{
    using Notes = LoopbackHttpServer::Notes;
    // Taken from the program's own limits, so the answers served below are exactly as large as it
    // accepts; the check after it fails if that limit is changed, since the test is about 1 MiB.
    const qsizetype largest = ReleaseNotesLimits().MaxBytes;
    ASSERT_EQ(largest, 1024 * 1024);
    const struct
    {
        const char *What;
        Notes Shape;
        QString Begins; // the first shown line begins so
    } cases[] = {
        {"one long line", Notes::OneLongLine, QStringLiteral("LumidorLumidor")},
        {"short lines", Notes::ShortLines, QStringLiteral("x\nx\n")},
        {"control characters", Notes::Controls, QStringLiteral("\\x01\\x1b\\x07\\x7f\\x01")},
        {"control characters in short lines", Notes::ControlLines, QStringLiteral("\\x1b\n\\x1b\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        server.SetResponse("/updates/RN.doc", LoopbackHttpServer::Ok(c.Shape, largest));
        TUpdateBox &b = Open(Options(TUpdateRoute::Save));
        b.show();
        // The clock runs over the arrival of the notes, their layout and the painting further
        // down, so a freeze in any of these steps shows in the check at the end.
        QElapsedTimer shownIn;
        shownIn.start();
        ASSERT_TRUE(WaitUntil([&] { return b.ReleaseNotesDone(); }, 60s));
        // Bounded before anything is laid out: what a person reads, not what was served.
        const QTextDocument *document = b.memReleaseNotes->document();
        // A QTextDocument counts the separator that ends its last paragraph too, hence the final
        // 1; the 2 is for the line ends before the closing text. These bounds are ASSERTs, so that
        // a document that breaks them is never scrolled and painted, which could hang the test.
        ASSERT_LE(document->characterCount(), MaxShownReleaseNotesChars + 2 + ReleaseNotesCutText.size() + 1);
        // Two blocks more than the notes may have: the empty line and the closing text after it.
        ASSERT_LE(document->blockCount(), MaxShownReleaseNotesLines + 2);
        qsizetype longest = 0;
        // length() includes the separator at the end of a block, so one is taken off to compare
        // with the characters of the line alone.
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            longest = std::max<qsizetype>(longest, block.length() - 1);
        ASSERT_LE(longest, MaxShownReleaseNotesLineChars);
        const QString shown = b.memReleaseNotes->toPlainText();
        EXPECT_TRUE(shown.startsWith(c.Begins)) << shown.left(40).toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("\n\n") + ReleaseNotesCutText));

        // Shown, laid out to their end and painted, as the user scrolls down.
        b.cmdReleaseNotes->click();
        ASSERT_TRUE(b.memReleaseNotes->isVisible());
        // Scrolling to the end makes the view lay out the last lines, and repaint() draws them at
        // once instead of when the event loop gets to it. If handling the events then made the
        // range grow, value and maximum would differ below.
        QScrollBar *bar = b.memReleaseNotes->verticalScrollBar();
        bar->setValue(bar->maximum());
        b.memReleaseNotes->viewport()->repaint();
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->value(), bar->maximum());
        // Far below a second on any machine; the bound only tells a freeze (a minute before)
        // from a busy machine.
        EXPECT_LT(shownIn.elapsed(), 20000);
        box.reset();
    }
}

// A part of a kilobyte counts as a whole one: 1025 bytes are 2KB, 1024 are 1KB, and 0 stays 0KB. A
// total of -1 means the size is not known, and the text then leaves out the slash and the total.
TEST_F(UpdateBoxTest, ProgressCountsWholeKilobytesRoundedUp)
{
    EXPECT_EQ(TUpdateBox::ProgressText(0, 1), QStringLiteral("Downloading: 0KB/1KB"));
    EXPECT_EQ(TUpdateBox::ProgressText(1024, 1025), QStringLiteral("Downloading: 1KB/2KB"));
    EXPECT_EQ(TUpdateBox::ProgressText(1025, -1), QStringLiteral("Downloading: 2KB"));
}

TEST_F(UpdateBoxTest, TheSaveRouteWritesTheVerifiedArchiveWhereTheUserChose)
{
    archive += QByteArray(300 * 1024, 'z'); // big enough to show progress in parts
    // The archive has just grown, so the signature published by the fixture no longer fits it;
    // without signing again this would be a test of a refused download.
    Publish(server, Offered.toUtf8(), archive, keys.Sign(Offered, archive));
    TUpdateBox &b = Open(TUpdateRoute::Save);
    EXPECT_EQ(b.cmdDownload->text(), QStringLiteral("Download..."));
    FileDialogHook::SetNextFileName(folder.filePath(QStringLiteral("my copy.zip")));
    b.cmdDownloadClick();
    ASSERT_TRUE(ProgressSays(TUpdateBox::SavedText)) << b.lblProgress->text().toStdString();
    EXPECT_EQ(FileBytes(QStringLiteral("my copy.zip")), archive);
    EXPECT_EQ(b.pbDownload->value(), b.pbDownload->maximum());
    const QList<TFileDialogRequest> dialogs = FileDialogHook::Requests();
    // One click asks once for the place to save to. The requests are read before the second
    // download below, which opens a dialog of its own.
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].Caption, QStringLiteral("Save Lumidor.zip As"));
    EXPECT_EQ(dialogs[0].DefaultSuffix, QStringLiteral("zip"));
    EXPECT_TRUE(dialogs[0].Directory.endsWith(QStringLiteral("/Lumidor.zip")));

    // A failed download leaves nothing behind.
    server.SetResponse("/updates/Lumidor.zip", LoopbackHttpServer::Status("404 Not Found", "gone"));
    // The same dialog is used again after a success, so this also shows that a second download can
    // be started and that its result replaces the text of the first.
    FileDialogHook::SetNextFileName(folder.filePath(QStringLiteral("second.zip")));
    b.cmdDownloadClick();
    ASSERT_TRUE(ProgressSays(QStringLiteral("Downloading failed")));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("second.zip"))));
}

TEST_F(UpdateBoxTest, TheSaveRouteChecksTheSignatureAndSaysPlainlyWhenItCannot)
{
    const QByteArray tampered = archive + "tail";
    // With a key, a wrong signature and a lacking one end alike: the text says so and the file is
    // not kept. Without a key nothing can be checked, so the archive is kept and the text tells
    // the user that. It is the tampered archive on purpose, to show that this build cannot notice.
    const struct
    {
        const char *What;
        QByteArray Archive;
        QByteArray Signature;
        bool WithKey;
        QString Says;
        bool Kept;
    } cases[] = {
        {"tampered", tampered, keys.Sign(Offered, archive), true, TUpdateBox::SavedNotVerifiedText, false},
        {"unsigned", archive, {}, true, TUpdateBox::SavedNotVerifiedText, false},
        {"a build without a key", tampered, {}, false, TUpdateBox::SavedUnverifiableText, true},
    };
    for (const auto &c : cases) {
        Publish(server, Offered.toUtf8(), c.Archive, c.Signature);
        // An unsigned release has no signature file at all, so the server answers 404 for it and
        // not with an empty file.
        if (c.Signature.isEmpty())
            server.SetResponse("/updates/Lumidor.zip.sig", LoopbackHttpServer::Status("404 Not Found", ""));
        TUpdateBoxOptions options = Options(TUpdateRoute::Save);
        if (!c.WithKey)
            options.PublicKey.clear();
        TUpdateBox &b = Open(options);
        const QString saved = folder.filePath(QStringLiteral("saved.zip"));
        QFile::remove(saved);
        FileDialogHook::SetNextFileName(saved);
        b.cmdDownloadClick();
        ASSERT_TRUE(ProgressSays(c.Says)) << c.What << ": " << b.lblProgress->text().toStdString();
        EXPECT_EQ(QFile::exists(saved), c.Kept) << c.What;
        // A refused download does not lock the dialog: the user can try again.
        EXPECT_TRUE(b.cmdDownload->isEnabled()) << c.What;
    }
}

// A good "Lumidor.zip" already at the chosen path, "replace" confirmed: the download goes
// beside it and takes its place only once it is verified, so whatever goes wrong the file is
// byte for byte (and mode for mode) as it was, with nothing left beside it.
TEST_F(UpdateBoxTest, AFailedDownloadOnTheSaveRouteLeavesTheFileAtThePathAsItWas)
{
    const QString saved = folder.filePath(QStringLiteral("Lumidor.zip"));
    const QByteArray earlier = MakeZip({{ProgramFileName, "#!/bin/sh\necho earlier release\n", S_IFREG | 0755}});
    QByteArray stalled = LoopbackHttpServer::Ok(archive, "application/zip");
    // Cuts the answer after the empty line that ends the headers (4 characters) and 100 bytes of
    // the body. The headers still announce the whole archive, so the program goes on waiting for
    // the rest.
    stalled.truncate(stalled.indexOf("\r\n\r\n") + 4 + 100);
    const QByteArray tooLarge = "HTTP/1.1 200 OK\r\nContent-Length: 999999999\r\n\r\n";
    const auto whole = [](const QByteArray &raw) {
        return LoopbackHttpServer::Answer{raw, LoopbackHttpServer::Pace::Whole, 0ms, {}};
    };
    // Each case breaks the download at another point: in the check after a complete transfer, by a
    // refusal from the server, by silence, by size, or by the user. The outcome for the earlier
    // file has to be the same in all of them.
    const struct
    {
        const char *What;
        LoopbackHttpServer::Answer Archive;
        QByteArray Signature;
        QString Says; // empty: cancelled while it runs
    } cases[] = {
        {"tampered", whole(LoopbackHttpServer::Ok(archive + "tail", "application/zip")), keys.Sign(Offered, archive),
         TUpdateBox::SavedNotVerifiedText},
        {"signed for another version", whole(LoopbackHttpServer::Ok(archive, "application/zip")),
         keys.Sign(QStringLiteral("1.2.0.59"), archive), TUpdateBox::SavedNotVerifiedText},
        {"gone", whole(LoopbackHttpServer::Status("404 Not Found", "gone")), keys.Sign(Offered, archive),
         QStringLiteral("Downloading failed")},
        {"stalled", LoopbackHttpServer::Stalling(stalled), keys.Sign(Offered, archive),
         QStringLiteral("Downloading failed")},
        {"endless", LoopbackHttpServer::Endless(), keys.Sign(Offered, archive), QStringLiteral("Downloading failed")},
        {"announced too large", {tooLarge, LoopbackHttpServer::Pace::Endless, 0ms, QByteArray(1024, 'x')},
         keys.Sign(Offered, archive), QStringLiteral("Downloading failed")},
        {"cancelled", LoopbackHttpServer::Stalling(stalled), keys.Sign(Offered, archive), QString()},
    };
    TUpdateBoxOptions options = Options(TUpdateRoute::Save);
    // One second ends the stalled case soon. The 256 KiB are plenty for the small archive, which
    // still has to succeed at the end of this test with the same options, yet far below the
    // 999999999 bytes one case announces.
    options.ArchiveLimits = TUpdateDownloadOptions::DefaultArchiveLimits(1s);
    options.ArchiveLimits.MaxBytes = 256 * 1024;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        // Content and mode are set anew for each case, so that damage done by one of them cannot
        // be carried into the next. Mode 0640 differs from the 0644 a new file gets under the
        // usual umask, so a file put in its place without taking over the mode is noticed.
        ASSERT_TRUE(WriteFile(saved, earlier));
        ASSERT_EQ(::chmod(QFile::encodeName(saved).constData(), 0640), 0);
        server.SetAnswer("/updates/Lumidor.zip", c.Archive);
        server.SetResponse("/updates/Lumidor.zip.sig", LoopbackHttpServer::Ok(c.Signature));
        TUpdateBox &b = Open(options);
        b.show();
        FileDialogHook::SetNextFileName(saved);
        b.cmdDownloadClick();
        if (c.Says.isEmpty()) {
            ASSERT_TRUE(WaitUntil([&] { return server.BytesSent("/updates/Lumidor.zip") >= stalled.size(); }, 10s));
            // Two files are the earlier archive and the partial download. Waiting for the second
            // makes sure that the cancel meets a download that has already written something, and
            // so has something to clear away.
            ASSERT_TRUE(WaitUntil([&] { return Files().size() == 2; }, 10s)) << "written beside the file";
            EXPECT_EQ(FileBytes(QStringLiteral("Lumidor.zip")), earlier) << "not touched while it runs";
            b.cmdCancel->click();
            EXPECT_FALSE(b.Downloading());
        } else {
            ASSERT_TRUE(ProgressSays(c.Says)) << b.lblProgress->text().toStdString();
        }
        EXPECT_EQ(FileBytes(QStringLiteral("Lumidor.zip")), earlier);
        EXPECT_EQ(FileMode(saved), 0640);
        // The exact list, and not just a look at the saved file, shows that no partial file stayed
        // beside it under some other name.
        EXPECT_EQ(Files(), QStringList{QStringLiteral("Lumidor.zip")});
        box.reset();
    }

    // A verified archive takes the file's place, and its mode.
    Publish(server, Offered.toUtf8(), archive, keys.Sign(Offered, archive));
    TUpdateBox &b = Open(options);
    FileDialogHook::SetNextFileName(saved);
    b.cmdDownloadClick();
    ASSERT_TRUE(ProgressSays(TUpdateBox::SavedText)) << b.lblProgress->text().toStdString();
    EXPECT_EQ(FileBytes(QStringLiteral("Lumidor.zip")), archive);
    // The mode set by chmod in the last round of the loop: the new content takes over the mode of
    // the file it replaces.
    EXPECT_EQ(FileMode(saved), 0640);
    EXPECT_EQ(Files(), QStringList{QStringLiteral("Lumidor.zip")});
    box.reset();
    EXPECT_TRUE(WaitUntil([&] { return server.OpenConnections() == 0; }, 10s));
}

TEST_F(UpdateBoxTest, TheInstallRouteFetchesArchiveAndSignatureThenOffersTheUpgrade)
{
    TUpdateBox &b = Open(TUpdateRoute::Install);
    EXPECT_EQ(b.cmdDownload->text(), QStringLiteral("Download"));
    b.cmdDownloadClick();
    EXPECT_TRUE(b.cmdCancel->isEnabled()) << "a running download can be cancelled";
    ASSERT_TRUE(WaitUntil([&] { return b.cmdDownload->text() == QStringLiteral("Upgrade"); }, 10s))
        << b.lblProgress->text().toStdString() << Log().toStdString();
    EXPECT_EQ(b.lblProgress->text(), QStringLiteral("Downloading finished"));
    EXPECT_EQ(FileBytes(QStringLiteral("Lumidor.zip")), archive);
    EXPECT_EQ(FileBytes(QStringLiteral("Lumidor.zip.sig")), keys.Sign(Offered, archive));
    EXPECT_FALSE(b.cmdCancel->isEnabled()) << "the only way on is the upgrade";
    // The same button first downloads and then upgrades. Clicking a disabled button does nothing,
    // so the accepted result also shows that it was enabled.
    b.cmdDownload->click();
    EXPECT_EQ(b.result(), int(QDialog::Accepted));
}

// Each release as the dialog downloads it and the installer then takes it (the installer is
// asked also when the dialog kept nothing, with the files as served).
TEST_F(UpdateBoxTest, OnlyANewerVersionSignedForItselfIsOfferedAndInstalled)
{
    Keys other;
    const QByteArray older = MakeZip({{ProgramFileName, "#!/bin/sh\necho old release\n", S_IFREG | 0755}});
    // The signature ties the archive to one version number, and that number must also be above the
    // current 57. So "same" (57) and "older" (40) are refused although rightly signed, and the old
    // archive cannot pass as 58, because its signature was made for 40. A signature over the
    // archive bytes alone names no version and fails as well.
    const struct
    {
        const char *What;
        QString Version;   // published and on offer
        QByteArray Served; // the archive
        QByteArray Signature;
        bool Installed;
    } cases[] = {
        {"newer", Offered, archive, keys.Sign(Offered, archive), true},
        {"same", Current, archive, keys.Sign(Current, archive), false},
        {"older", QStringLiteral("1.2.0.40"), older, keys.Sign(QStringLiteral("1.2.0.40"), older), false},
        {"archive changed", Offered, archive + "x", keys.Sign(Offered, archive), false},
        {"signed for another version", Offered, archive, keys.Sign(QStringLiteral("1.2.0.59"), archive), false},
        {"signed by another key", Offered, archive, other.Sign(Offered, archive), false},
        {"an old release's genuine signature under a newer number", Offered, older,
         keys.Sign(QStringLiteral("1.2.0.40"), older), false},
        {"the archive alone signed", Offered, archive, keys.SignBytes(archive), false},
    };
    TempXdg xdg;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        // The archive and signature of the case before are still in the folder; left there, they
        // would spoil the check for an empty folder and could be installed in place of this case's
        // files.
        for (const QString &file : Files())
            QFile::remove(folder.filePath(file));
        Publish(server, c.Version.toUtf8(), c.Served, c.Signature);
        TUpdateBoxOptions options = Options(TUpdateRoute::Install);
        options.OfferedVersion = c.Version;
        TUpdateBox &b = Open(options);
        b.cmdDownloadClick();
        ASSERT_TRUE(WaitUntil([&] { return !b.Downloading(); }, 20s));
        EXPECT_EQ(b.UpgradeOffered(), c.Installed) << b.lblProgress->text().toStdString();
        if (!c.Installed) {
            EXPECT_EQ(b.lblProgress->text(), UpdateNotVerifiedText);
            EXPECT_TRUE(b.cmdCancel->isEnabled());
            EXPECT_TRUE(Files().isEmpty()) << Files().join(QLatin1Char(' ')).toStdString();
            // The dialog has removed what it refused, so the files are put back as they were
            // served. The installer then has to refuse them by its own check and not for want of a
            // file.
            ASSERT_TRUE(WriteFile(folder.filePath(QStringLiteral("Lumidor.zip")), c.Served));
            ASSERT_TRUE(WriteFile(folder.filePath(QStringLiteral("Lumidor.zip.sig")), c.Signature));
        }
        box.reset();

        QTemporaryDir installed;
        const QString program = QDir(installed.path()).filePath(ProgramFileName);
        ASSERT_TRUE(WriteFile(program, "#!/bin/sh\necho running program\n", true));
        TInstallOptions install;
        install.ProgramFile = program;
        install.ArchiveFile = folder.filePath(QStringLiteral("Lumidor.zip"));
        install.SignatureFile = install.ArchiveFile + QStringLiteral(".sig");
        install.PublicKey = keys.Public;
        install.OfferedVersion = c.Version;
        install.CurrentVersion = Current;
        // Reports a successful start without starting anything, so the outcome depends on the
        // checks and on the replaced file alone.
        install.StartProgram = [](const QString &, const QStringList &, const QString &) { return true; };
        QStringList errors;
        install.ShowError = [&](const QString &text) { errors.append(text); };
        const TInstallResult result = InstallUpdate(install);
        EXPECT_EQ(result.Installed, c.Installed) << result.Error.toStdString();
        // The running program's script says "running program" and the old release "old release",
        // so these words can have come from the new archive only.
        EXPECT_EQ(ReadFile(program).contains("new program"), c.Installed);
        EXPECT_EQ(errors, c.Installed ? QStringList() : QStringList{UpdateNotVerifiedText});
    }
}

// A signed archive that the installer would refuse (the program in a folder, none at all, a
// link, a path that leaves the folder, no archive) is reported in the dialog once it has
// arrived: the upgrade is never offered, so the program never closes for an installation
// that cannot succeed, and nothing of it stays.
TEST_F(UpdateBoxTest, AnArchiveTheInstallerWouldRefuseIsReportedBeforeTheUpgradeIsOffered)
{
    const QByteArray program = "#!/bin/sh\necho new program\n";
    // Every archive here is signed correctly for the offered version, so the signature check
    // passes and only the content can be the reason for a refusal. Reason is a part of the
    // message, not all of it: the label begins with NotInstallableText and names the cause
    // somewhere after it.
    const struct
    {
        const char *What;
        QByteArray Archive;
        const char *Reason;
    } cases[] = {
        {"the program in a folder", MakeZip({{QStringLiteral("lumidor-1.2.0.58/lumidor"), program, S_IFREG | 0755}}),
         "top-level entry"},
        {"no program", MakeZip({{QStringLiteral("README.txt"), "notes", S_IFREG | 0644}}), "no program"},
        {"a link beside the program",
         MakeZip({{ProgramFileName, program, S_IFREG | 0755}, {QStringLiteral("lib"), "/etc", S_IFLNK | 0777}}),
         "a link"},
        {"a path that climbs out",
         MakeZip({{ProgramFileName, program, S_IFREG | 0755}, {QStringLiteral("../evil"), "x", S_IFREG | 0644}}),
         "outside its folder"},
        {"not an archive", "just text", "cannot be opened"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        Publish(server, Offered.toUtf8(), c.Archive, keys.Sign(Offered, c.Archive));
        TUpdateBox &b = Open(TUpdateRoute::Install);
        b.cmdDownloadClick();
        ASSERT_TRUE(WaitUntil([&] { return !b.Downloading(); }, 20s));
        EXPECT_FALSE(b.UpgradeOffered());
        EXPECT_NE(b.cmdDownload->text(), QStringLiteral("Upgrade"));
        EXPECT_TRUE(b.lblProgress->text().startsWith(TUpdateBox::NotInstallableText)) << b.lblProgress->text().toStdString();
        EXPECT_TRUE(b.lblProgress->text().contains(QLatin1String(c.Reason))) << b.lblProgress->text().toStdString();
        EXPECT_TRUE(b.cmdCancel->isEnabled());
        EXPECT_TRUE(Files().isEmpty()) << Files().join(QLatin1Char(' ')).toStdString();
        b.cmdCancel->click();
        EXPECT_EQ(b.result(), int(QDialog::Rejected));
        box.reset();
    }
}

TEST_F(UpdateBoxTest, CancelEscapeOrClosingEndADownloadAtOnceAndLeaveNothing)
{
    // The archive announces itself, sends a little, then falls silent.
    QByteArray stalled = LoopbackHttpServer::Ok(QByteArray(4000, 'a'), "application/zip");
    // The headers announce 4000 bytes and 100 of them are sent, after which the connection stays
    // open and silent. In whole kilobytes rounded up the label then reads "Downloading: 1KB/4KB".
    stalled.truncate(stalled.indexOf("\r\n\r\n") + 4 + 100);
    server.SetAnswer("/updates/Lumidor.zip", LoopbackHttpServer::Stalling(stalled));
    const std::function<void(TUpdateBox &)> ways[] = {
        [](TUpdateBox &b) { b.cmdCancel->click(); },
        [](TUpdateBox &b) { QTest::keyClick(&b, Qt::Key_Escape); },
        [](TUpdateBox &b) { b.close(); },
    };
    // Every way out is tried on both routes, six dialogs in all, since each route has its own
    // place to write to and so its own leftovers.
    for (TUpdateRoute route : {TUpdateRoute::Install, TUpdateRoute::Save}) {
        for (const auto &way : ways) {
            TUpdateBox &b = Open(route);
            b.show();
            if (route == TUpdateRoute::Save)
                FileDialogHook::SetNextFileName(folder.filePath(QStringLiteral("saved.zip")));
            b.cmdDownloadClick();
            // Waits until the first bytes are counted, so that each way out interrupts a transfer
            // under way and not one that has yet to begin.
            ASSERT_TRUE(WaitUntil([&] { return b.lblProgress->text() == TUpdateBox::ProgressText(100, 4000); }, 10s))
                << b.lblProgress->text().toStdString();
            EXPECT_TRUE(b.cmdCancel->isEnabled());
            way(b);
            // No wait stands between the way out and these checks: closing, the end of the
            // download and the removal of its files all have to be done by the time the call
            // returns. Only the server may notice the closed connections later, so that check,
            // after the loops, waits.
            EXPECT_FALSE(b.isVisible()) << "the dialog closes at once";
            EXPECT_EQ(b.result(), int(QDialog::Rejected));
            EXPECT_FALSE(b.Downloading());
            EXPECT_TRUE(Files().isEmpty()) << Files().join(QLatin1Char(' ')).toStdString();
            box.reset();
        }
    }
    EXPECT_TRUE(WaitUntil([&] { return server.OpenConnections() == 0; }, 10s));
}

TEST_F(UpdateBoxTest, AStalledOrEndlessArchiveFailsAndLeavesNothing)
{
    QByteArray stalled = LoopbackHttpServer::Ok(QByteArray(4000, 'a'), "application/zip");
    stalled.truncate(stalled.indexOf("\r\n\r\n") + 4 + 100);
    TUpdateBoxOptions options = Options(TUpdateRoute::Install);
    // Half a second ends the silent and the stalled answer; the size limit is there for the two
    // that keep sending. All four end in the same text, so the user is not told which limit was
    // met.
    options.ArchiveLimits = TUpdateDownloadOptions::DefaultArchiveLimits(500ms);
    options.ArchiveLimits.MaxBytes = 256 * 1024;
    const struct
    {
        const char *What;
        LoopbackHttpServer::Answer Answer;
    } cases[] = {
        {"silent", LoopbackHttpServer::Silence()},
        {"stalled after 100 bytes", LoopbackHttpServer::Stalling(stalled)},
        {"endless", LoopbackHttpServer::Endless()},
        {"announced too large", LoopbackHttpServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 999999999\r\n\r\n",
                                                           LoopbackHttpServer::Pace::Endless, 0ms,
                                                           QByteArray(1024, 'x')}},
    };
    for (const auto &c : cases) {
        server.SetAnswer("/updates/Lumidor.zip", c.Answer);
        TUpdateBox &b = Open(options);
        b.cmdDownloadClick();
        ASSERT_TRUE(ProgressSays(QStringLiteral("Downloading failed"))) << c.What;
        EXPECT_TRUE(b.cmdCancel->isEnabled()) << c.What;
        EXPECT_TRUE(Files().isEmpty()) << c.What << ": " << Files().join(QLatin1Char(' ')).toStdString();
        box.reset();
    }
    EXPECT_TRUE(WaitUntil([&] { return server.OpenConnections() == 0; }, 10s));
}

// ---- The main window ---------------------------------------------------------------------------

class UpdateWindow : public MainFormTest
{
protected:
    // The pending flag belongs to the process and not to the window, so it is cleared before a
    // test as well as after it; one left set would make a later test see an upgrade nobody
    // accepted.
    UpdateWindow() { SetUpdatePending(false); }
    ~UpdateWindow() override
    {
        // The window goes first, while the hook still stands in for the update dialog. Only then
        // are the hook, the flag and the version cleared, so that nothing the window does as it
        // closes can set them again.
        form.reset();
        UpdateBoxHook().Reset();
        SetUpdatePending(false);
        SetPendingUpdateVersion(QString());
    }
    TMainForm &OpenWith(std::optional<QUrl> server)
    {
        TRunningProgramOptions options;
        options.Connect = false;
        options.Program.UpdateServer = std::move(server);
        options.Program.SpeechOutput = [] {
            return std::make_unique<TFakeSpeechOutput>(std::make_shared<TFakeSpeechLog>());
        };
        form = std::make_unique<TRunningProgram>(std::move(options));
        return *form;
    }
};

TEST_F(UpdateWindow, WithoutAnUpdateServerTheChecksAreOffAndTheLogSaysWhy)
{
    // Weekly checks are switched on before the window opens, so the inactive timer below can only
    // be due to the lacking server and not to the setting.
    Settings().WriteInteger(QString(), QStringLiteral("Check for updates"), CheckWeekly);
    TMainForm &w = OpenWith(QUrl());
    ASSERT_NE(w.Action(TActionId::CheckForUpdate), nullptr);
    ASSERT_NE(w.Action(TActionId::ChangeRequest), nullptr);
    EXPECT_FALSE(w.Action(TActionId::CheckForUpdate)->isEnabled());
    EXPECT_TRUE(Log().contains(QStringLiteral(" : ") + TUpdateChecker::NoServerText)) << Log().toStdString();
    EXPECT_FALSE(w.Core().UpdateChecker()->Timer().isActive());
    EXPECT_FALSE(w.CreateOptionsDialog()->General->cboCheckForUpdate->isEnabled());
    w.CheckForUpdateAutomatic();
    EXPECT_FALSE(Log().contains(QStringLiteral("Checking for program update")));
    // The Yes of a network version box still asks: the answer says what it is.
    UpdateBoxHook().SetNextAnswer(int(QDialog::Rejected));
    // Called directly because the action is disabled, and triggering a disabled action does
    // nothing.
    w.CheckForUpdateActionExecute();
    const QList<TUpdateBoxRequest> boxes = UpdateBoxHook().Requests();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].Message, TUpdateChecker::NoServerText);
    EXPECT_FALSE(boxes[0].DownloadEnabled);
}

TEST_F(UpdateWindow, TheWindowKeepsAnsweringWhileTheServerIsSilent)
{
    LoopbackHttpServer server;
    server.SetSilent(true);
    TMainForm &w = OpenWith(Base(server));
    w.show();
    EXPECT_TRUE(w.Action(TActionId::CheckForUpdate)->isEnabled());
    EXPECT_TRUE(w.CreateOptionsDialog()->General->cboCheckForUpdate->isEnabled());
    bool answered = false;
    // Fires only once the event loop runs again, so it is set before the check is triggered: had
    // the check kept the loop from turning, `answered` would stay false.
    QTimer::singleShot(0, &w, [&] { answered = true; });
    w.Action(TActionId::CheckForUpdate)->trigger();
    // trigger() has returned although the server has not answered and never will, so the check
    // goes on in the background and no box has been shown yet.
    EXPECT_TRUE(w.Core().UpdateChecker()->Checking()) << "the answer is awaited, not waited for";
    EXPECT_TRUE(UpdateBoxHook().Requests().isEmpty());
    ASSERT_TRUE(WaitUntil([&] { return answered && server.Requests().size() == 1; }, 10s));
    // Closing the window ends the check.
    form.reset();
    // The connection has to be closed by the window's end, since a silent server does not end it
    // by itself. No box may appear for the check that was broken off.
    EXPECT_TRUE(WaitUntil([&] { return server.OpenConnections() == 0; }, 10s));
    EXPECT_TRUE(UpdateBoxHook().Requests().isEmpty());
}

TEST_F(UpdateWindow, YesInTheNetworkVersionBoxesRunsTheCheck)
{
    LoopbackHttpServer server;
    server.SetResponse(LoopbackHttpServer::Ok("0.1.0.999"));
    TMainForm &w = OpenWith(Base(server));
    w.show();
    for (TPrivateMessage message : {TPrivateMessage::ClientOlder, TPrivateMessage::RemoteClientNewer}) {
        // Both hooks are emptied for each message, so that the one request waited for below
        // belongs to this message and not to the one before. The answers are set after that, since
        // a reset could take them away.
        MessageDlgHook::Reset();
        UpdateBoxHook().Reset();
        MessageDlgHook::SetNextAnswer(mrYes);
        UpdateBoxHook().SetNextAnswer(int(QDialog::Rejected));
        PostToMain(message);
        ASSERT_TRUE(WaitUntil([] { return UpdateBoxHook().Requests().size() == 1; }, 10s)) << int(message);
        EXPECT_EQ(UpdateBoxHook().Requests()[0].Message, TUpdateChecker::AvailableText);
        EXPECT_TRUE(UpdateBoxHook().Requests()[0].DownloadEnabled);
    }
    // The box was answered with a refusal both times, so no upgrade is pending and the window
    // stays open.
    EXPECT_FALSE(UpdatePending());
    EXPECT_TRUE(w.isVisible());
}

// As the program starts: the check runs before the event loop does. An accepted upgrade must
// still end the loop (so the program goes on to install), whenever the check's answer came.
TEST_F(UpdateWindow, AnUpgradeAcceptedFromTheCheckAtStartEndsTheEventLoopToInstall)
{
    LoopbackHttpServer server;
    server.SetResponse(LoopbackHttpServer::Ok("0.1.0.999"));
    TMainForm &w = OpenWith(Base(server));
    w.show();
    const bool quitOnClose = QGuiApplication::quitOnLastWindowClosed();
    // Otherwise closing the last window would end the event loop by itself, and the test would
    // pass even if accepting the upgrade did not. The setting holds for the whole application, so
    // its earlier value is kept and put back after the loop.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    UpdateBoxHook().SetNextAnswer(int(QDialog::Accepted));
    // Called before exec() on purpose: in Qt a request to quit that comes while no loop is running
    // is lost, so an upgrade accepted this early could leave the program running.
    w.CheckForUpdateAutomatic();
    // A loop that nothing else ends within 30 s.
    QTimer::singleShot(30s, qApp, [] { QCoreApplication::exit(7); });
    const int ended = QCoreApplication::exec();
    QGuiApplication::setQuitOnLastWindowClosed(quitOnClose);
    // 0 comes from an ordinary quit, 7 from the timer above, which means that nothing else ended
    // the loop within 30 s.
    EXPECT_EQ(ended, 0) << "the event loop went on after the upgrade was accepted";
    EXPECT_EQ(UpdateBoxHook().Requests().size(), 1);
    EXPECT_TRUE(UpdatePending());
    // The version the server offered is kept with the pending flag, so that the installation after
    // the loop knows which one was accepted.
    EXPECT_EQ(PendingUpdateVersion(), QStringLiteral("0.1.0.999"));
    EXPECT_FALSE(w.isVisible());
}

} // namespace
} // namespace lumidor::test
