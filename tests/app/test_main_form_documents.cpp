// lumidor-test: gui threaded
// The house document in the main window: the change question's answers, saving that fails or
// is cancelled, opening that replaces the shown house, old versions, recent files, dropped
// files and the toolbar layouts.

#include "main_form_fixture.h"

#include "app/window/mru.h"
#include "house/macros.h"
#include "house/ui/house_page_control.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QToolBar>

namespace lumidor::test {
namespace {

// Checks how the main window opens, saves, closes and remembers house documents, and how it stores
// its toolbars and bounds. The tests write real files below the test's own folder, open a window
// on them and drive it through its document commands, while the message and file dialog hooks give
// the answers a user would. What must survive a restart is tested by destroying the window and
// opening another on the same settings. An answer has to be set before the command that asks, and
// House() and RoomNames() need an open window.
class Documents : public MainFormTest
{
protected:
    Documents() { QDir().mkpath(Docs()); }
    QString Docs() const { return xdg->root() + QStringLiteral("/docs"); }
    QString Doc(const QString &name) const { return Docs() + QLatin1Char('/') + name; }
    THouse &House() { return *form->House(); }
    QStringList RoomNames()
    {
        QStringList names;
        for (int i = 0; i < House().RoomCount(); ++i)
            names.append(House().Room(i)->Name());
        return names;
    }
    // Marks the document changed the way an edit does.
    void Edit() { House().AddRoom(QStringLiteral("Edited")), form->SetModified(true); }
};

TEST_F(Documents, TheCommandLineDocumentOpensUnchangedWithItsNameInTheCaption)
{
    const QString doc =
        WriteHouseDocument(Doc(QStringLiteral("home.x10")), {{QStringLiteral("Hall"), {1, 7}}});
    TMainForm &w = Open({doc});
    EXPECT_EQ(RoomNames(), QStringList{QStringLiteral("Hall")});
    EXPECT_EQ(House().Devices().size(), 2u);
    EXPECT_FALSE(w.Modified());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Lumidor - ") + doc);
    // An opened document is recorded twice: as the last file, which the next start opens, and at
    // the top of the recent files.
    EXPECT_EQ(THouseDocument::LastOpenedFile(), doc);
    EXPECT_EQ(w.Documents().MRU()->Items(), QStringList{doc});
    // Setting the flag alone must add the star to the caption and enable Save, without an edit to
    // the house.
    w.SetModified(true);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Lumidor - ") + doc + QStringLiteral("*"));
    EXPECT_TRUE(w.Action(TActionId::Save)->isEnabled());
}

TEST_F(Documents, AVersionSixDocumentOpensMarkedChanged)
{
    QFile file(Doc(QStringLiteral("old.x10")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Version: 6\r\n1\r\nCellar\r\n0\r\n");
    // Closed before the window opens, so that the bytes have left QFile's buffer when the document
    // is read.
    file.close();
    TMainForm &w = Open({file.fileName()});
    EXPECT_EQ(RoomNames(), QStringList{QStringLiteral("Cellar")});
    EXPECT_TRUE(w.Modified());
    EXPECT_TRUE(w.windowTitle().endsWith(QLatin1Char('*')));
    EXPECT_TRUE(w.Action(TActionId::Save)->isEnabled());
}

// The change question on Close, each answer with what must follow.
struct QuestionCase
{
    const char *name;
    bool named;         // the document has a file
    int answer;         // to the change question
    QString saveAsName; // the Save As dialog's answer ("" = cancel), unnamed only
    bool closed;        // the house was closed
    bool fileWritten;   // the document's file holds the edit
};

// The rows share one window, and each goes through close, fresh document, edit, question and
// check. In the row "yes, unnamed, save as cancelled" the user agrees to save but gives no name,
// so nothing is safe yet: the close is called off and the edit stays.
TEST_F(Documents, TheChangeQuestionClosesOnlyWhenTheChangesAreSafeOrGivenUp)
{
    const QuestionCase cases[] = {
        {"cancel", true, mrCancel, {}, false, false},
        {"no", true, mrNo, {}, true, false},
        {"yes, saved", true, mrYes, {}, true, true},
        {"yes, unnamed, save as cancelled", false, mrYes, QString(), false, false},
        {"yes, unnamed, saved as", false, mrYes, QStringLiteral("saved-as.x10"), true, true},
    };
    TMainForm &w = Open();
    for (const QuestionCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts the row from an unnamed house. The modified flag is off here, cleared at the end
        // of the row before, so this close has nothing to ask.
        w.Core().Document().Close();
        QString doc;
        if (c.named) {
            // Written anew for each named row, so the file does not contain "Edited" unless this
            // row's save puts it there.
            doc = WriteHouseDocument(Doc(QStringLiteral("q.x10")), {{QStringLiteral("Den"), {1}}});
            w.Core().Document().OpenRecentFile(doc);
        }
        Edit();
        MessageDlgHook::Reset();
        MessageDlgHook::SetNextAnswer(c.answer);
        // Only an unnamed document that is to be saved gets as far as the Save As dialog. An empty
        // name stands for cancelling it.
        if (!c.named && c.answer == mrYes) {
            FileDialogHook::Reset();
            FileDialogHook::SetNextFileName(c.saveAsName.isEmpty() ? QString() : Doc(c.saveAsName));
        }
        const bool closed = w.Documents().CloseActionExecute();
        EXPECT_EQ(closed, c.closed);
        // Exactly one box: a second one, such as an error on saving, would fail the row.
        ASSERT_EQ(MessageDlgHook::Requests().size(), 1);
        EXPECT_EQ(MessageDlgHook::Requests()[0].Text,
                  QStringLiteral("Contents have changed, do you want to save the changes?"));
        // The action's data carries the outcome as well: 0 after a close, 2 when the close was
        // called off.
        EXPECT_EQ(w.Action(TActionId::Close)->data().toInt(), c.closed ? 0 : 2);
        if (c.closed) {
            EXPECT_FALSE(w.Modified());
            // A closed document leaves a house with one room called "New", not a house without
            // rooms.
            EXPECT_EQ(RoomNames(), QStringList{QStringLiteral("New")});
            EXPECT_EQ(THouseDocument::LastOpenedFile(), QString());
        } else {
            EXPECT_TRUE(w.Modified());
            EXPECT_TRUE(RoomNames().contains(QStringLiteral("Edited")));
        }
        // Picks the file to look into: the document's own, the Save As target, or none when that
        // dialog was cancelled. In the row "no" this is q.x10, which must exist without the edit.
        const QString written = c.named ? doc : (c.saveAsName.isEmpty() ? QString() : Doc(c.saveAsName));
        if (!written.isEmpty()) {
            EXPECT_EQ(FileBytes(written).contains("Edited"), c.fileWritten);
        }
        // Drops the changes a refused close has kept, so the next row's Close does not ask about
        // them.
        w.SetModified(false);
    }
}

// Tries to leave the document twice, by the Close command and by closing the window. Both times
// the answer is to save, the save fails, and neither the file nor the house may be lost.
TEST_F(Documents, AFailedSaveKeepsTheOldFileAndTheChanges)
{
    const QString doc = WriteHouseDocument(Doc(QStringLiteral("keep.x10")), {{QStringLiteral("Hall"), {1}}});
    // Taken before the window opens, to compare the file byte for byte after the failed save.
    const QByteArray before = FileBytes(doc);
    TMainForm &w = Open({doc});
    // A macro longer than the document can count cannot be saved.
    TDevice *device = House().Devices().front();
    for (int i = 0; i < 300; ++i)
        device->OnMacro->Add(TMacroAction('A', 1, TX10Function::On, {}, 0, {}, false, 0));
    // The macro was filled directly in the house, so the change is flagged by hand. Without the
    // flag no question would come and nothing would be saved.
    w.SetModified(true);
    MessageDlgHook::Reset();
    // A responder instead of one prepared answer, because several boxes follow: the question gets
    // Yes, the error after it gets OK, and the same pair must work again for the window's close.
    MessageDlgHook::SetResponder([](const TMessageDlgRequest &request) {
        return request.Text.startsWith(QStringLiteral("Contents have changed")) ? int(mrYes) : int(mrOk);
    });
    // Exit's close question: the save fails, so the program stays with its changes.
    EXPECT_FALSE(w.Documents().CloseActionExecute());
    EXPECT_EQ(FileBytes(doc), before);
    EXPECT_TRUE(w.Modified());
    EXPECT_EQ(House().Devices().size(), 1u);
    QStringList texts;
    for (const TMessageDlgRequest &r : MessageDlgHook::Requests())
        texts.append(r.Text);
    EXPECT_TRUE(texts.contains(QStringLiteral("Error saving file.")));
    // Shown so that the visibility check after the refused close means something.
    w.show();
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    // A refused close must not clear the last file, as a completed one does.
    EXPECT_EQ(THouseDocument::LastOpenedFile(), doc);
    // Takes away what blocked the save and clears the flag, so no unsaved change is left when the
    // window goes.
    device->OnMacro->Clear();
    w.SetModified(false);
}

TEST_F(Documents, OpeningReplacesAnUnnamedHouseInsteadOfMergingIt)
{
    const QString doc =
        WriteHouseDocument(Doc(QStringLiteral("other.x10")), {{QStringLiteral("Attic"), {1}}});
    TMainForm &w = Open();
    // Gives the unnamed house a room name and a device of its own. If opening merged the two
    // houses, "Unsaved" would stand beside "Attic" and there would be two devices instead of one.
    House().Room(0)->SetName(QStringLiteral("Unsaved"));
    House().CreateDevice(*House().Room(0), 1);
    MessageDlgHook::Reset();
    FileDialogHook::Reset();
    FileDialogHook::SetNextFileName(doc);
    w.Core().Document().OpenAction();
    EXPECT_EQ(RoomNames(), QStringList{QStringLiteral("Attic")});
    EXPECT_EQ(House().Devices().size(), 1u);
}

// Opens h0 to h9 in turn. The list holds nine, so it must read h9 down to h1, and h0, the oldest,
// drops out.
TEST_F(Documents, TenOpensKeepTheNineMostRecentNewestFirst)
{
    QStringList docs;
    for (int i = 0; i < 10; ++i)
        docs.append(
            WriteHouseDocument(Doc(QStringLiteral("h%1.x10").arg(i)), {{QStringLiteral("R%1").arg(i), {}}}));
    {
        TMainForm &w = Open();
        for (const QString &doc : std::as_const(docs))
            w.Core().Document().OpenRecentFile(doc);
        QStringList expected;
        for (int i = 9; i >= 1; --i)
            expected.append(docs[i]);
        EXPECT_EQ(w.Documents().MRU()->Items(), expected);
        // The menu lists them by file name, then the separator and Reset.
        const QList<QAction *> entries = w.Actions().Menu(TMenuId::Reopen)->actions();
        // Nine files, the separator and Reset make eleven entries.
        ASSERT_EQ(entries.size(), 11);
        EXPECT_EQ(entries.first()->text(), QStringLiteral("h9.x10"));
        EXPECT_TRUE(entries[9]->isSeparator());
        EXPECT_EQ(entries.last(), w.Action(TActionId::ReopenReset));
        form.reset();
    }
    // MRU1 is the newest: i = 1 gives docs[9], i = 9 gives docs[1].
    for (int i = 1; i <= 9; ++i)
        EXPECT_EQ(Settings().ReadString(QStringLiteral("MRU"), QStringLiteral("MRU%1").arg(i), QString()),
                  docs[10 - i]);
    EXPECT_FALSE(Settings().ValueExists(QStringLiteral("MRU"), QStringLiteral("MRU10")));
    // The next start reads them back and opens the last document.
    TMainForm &w = Open();
    // Opened without arguments, so the window takes its document from the settings: h9, whose only
    // room is R9.
    EXPECT_EQ(w.Documents().MRU()->Items().first(), docs[9]);
    EXPECT_EQ(RoomNames(), QStringList{QStringLiteral("R9")});
}

TEST_F(Documents, AMissingRecentFileIsRemovedWithAMessage)
{
    const QString doc = WriteHouseDocument(Doc(QStringLiteral("gone.x10")), {{QStringLiteral("Hall"), {}}});
    TMainForm &w = Open({doc});
    // Removed only after the window has opened it, so the path is already in the recent files when
    // the file goes missing.
    QFile::remove(doc);
    MessageDlgHook::Reset();
    MessageDlgHook::SetNextAnswer(mrOk);
    w.Core().Document().OpenRecentFile(doc);
    ASSERT_EQ(MessageDlgHook::Requests().size(), 1);
    EXPECT_EQ(MessageDlgHook::Requests()[0].Text, QStringLiteral("File cannot be found!"));
    // It was the only entry, so removing it leaves the list empty.
    EXPECT_TRUE(w.Documents().MRU()->Items().isEmpty());
}

TEST_F(Documents, DroppedFiles)
{
    // The capital X10 shows that the extension is compared without regard to case. The near miss
    // "drop.X1o" further down ends in a letter o, not a zero, and must be refused.
    const QString doc = WriteHouseDocument(Doc(QStringLiteral("drop.X10")), {{QStringLiteral("Porch"), {}}});
    QDir().mkpath(Doc(QStringLiteral("house.plans")));
    const QString bare =
        WriteHouseDocument(Doc(QStringLiteral("house.plans/x10")), {{QStringLiteral("Attic"), {}}});
    TMainForm &w = Open();
    struct Case
    {
        // Two paths are refused even when both name the same valid file. The paths notes.txt and
        // drop.X1o are not created on disk: the name alone is enough to turn them away.
        QStringList paths;
        QString message; // empty: opened
    } cases[] = {
        {{doc, doc}, QStringLiteral("Please drop only one file on Lumidor.")},
        {{Doc(QStringLiteral("notes.txt"))}, QStringLiteral("Please drop only .x10 files on Lumidor.")},
        {{Doc(QStringLiteral("drop.X1o"))}, QStringLiteral("Please drop only .x10 files on Lumidor.")},
        // A file called just "x10" in a folder whose name has a dot.
        {{bare}, QStringLiteral("Please drop only .x10 files on Lumidor.")},
        {{doc}, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.paths.join(QLatin1Char(',')).toStdString());
        MessageDlgHook::Reset();
        MessageDlgHook::SetResponder([](const TMessageDlgRequest &) { return int(mrOk); });
        w.DropFiles(c.paths);
        const QList<TMessageDlgRequest> boxes = MessageDlgHook::Requests();
        // The one row that opens stands last, and it must do so without any box.
        if (c.message.isEmpty()) {
            EXPECT_TRUE(boxes.isEmpty());
            EXPECT_EQ(RoomNames(), QStringList{QStringLiteral("Porch")});
        } else {
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_EQ(boxes[0].Text, c.message);
        }
    }
}

TEST_F(Documents, ToolbarLayoutsAreSavedOnCloseAndCheckedOnStart)
{
    {
        TMainForm &w = Open();
        // Stands in for a user customising the bar. Save missing after a restart then shows that
        // the layout was really stored and read back.
        w.Actions().ActionToolBar()->removeAction(w.Action(TActionId::Save));
        w.show();
        EXPECT_TRUE(w.close());
        form.reset();
    }
    const QString toolbar = TMainForm::DataFolder() + QStringLiteral("/Lumidor.settings");
    ASSERT_TRUE(QFile::exists(toolbar));
    {
        TMainForm &w = Open();
        EXPECT_FALSE(w.Actions().ActionToolBar()->actions().contains(w.Action(TActionId::Save)));
        // Open must still be there, which tells a restored layout from a bar that came up empty.
        EXPECT_TRUE(w.Actions().ActionToolBar()->actions().contains(w.Action(TActionId::Open)));
        form.reset();
    }
    // A damaged file: the default bar and the reading-problem box.
    QFile file(toolbar);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Replaces the whole layout, as opening with WriteOnly truncates the file.
    file.write("garbage");
    file.close();
    MessageDlgHook::Reset();
    MessageDlgHook::SetNextAnswer(mrOk);
    TMainForm &w = Open();
    ASSERT_EQ(MessageDlgHook::Requests().size(), 1);
    EXPECT_EQ(MessageDlgHook::Requests()[0].Text,
              QStringLiteral("Problem reading the toolbar settings. Toolbar has been restored to default."));
    // Save was missing from the stored layout, so its return shows the default bar and not the
    // customised one.
    EXPECT_TRUE(w.Actions().ActionToolBar()->actions().contains(w.Action(TActionId::Save)));
}

TEST_F(Documents, ALayoutThatCannotBeSavedStillLetsTheUserKeepTheDocument)
{
    // The window is opened before the folder takes the layout file's place, so only the writing on
    // close meets it.
    TMainForm &w = Open();
    // A folder where the layout file should go: writing it fails.
    ASSERT_TRUE(QDir().mkpath(TMainForm::DataFolder() + QStringLiteral("/Lumidor.settings")));
    Edit();
    MessageDlgHook::Reset();
    MessageDlgHook::SetNextAnswer(mrCancel);
    w.show();
    EXPECT_FALSE(w.close());
    // The change question must be the one box shown: the layout that cannot be written neither
    // adds another nor lets the window close unasked.
    ASSERT_EQ(MessageDlgHook::Requests().size(), 1);
    EXPECT_EQ(MessageDlgHook::Requests()[0].Text,
              QStringLiteral("Contents have changed, do you want to save the changes?"));
    EXPECT_TRUE(w.Modified());
    EXPECT_TRUE(RoomNames().contains(QStringLiteral("Edited")));
    w.SetModified(false);
}

TEST_F(Documents, AUnitBarOfASwitchedOffContinentIsReplacedByTheDefault)
{
    {
        TMainForm &w = Open();
        // Makes sure the saved unit bar has entries; an empty one would have nothing to conflict
        // with the continent setting.
        ASSERT_TRUE(w.Actions().DeviceAddActionToolBar()->actions().size() > 0);
        w.show();
        EXPECT_TRUE(w.close());
        form.reset();
    }
    // Changed between the two runs, so the bar stored by the first names units the second no
    // longer offers.
    Settings().WriteBool(QStringLiteral("Continents"), QStringLiteral("Europe"), false);
    MessageDlgHook::Reset();
    MessageDlgHook::SetNextAnswer(mrOk);
    TMainForm &w = Open();
    ASSERT_EQ(MessageDlgHook::Requests().size(), 1);
    EXPECT_EQ(MessageDlgHook::Requests()[0].Text,
              QStringLiteral(
                  "Inconsistency found in the unit bar settings. Unit bar has been restored to default."));
    // AM12 serves as the sign of a European unit: neither the stored bar nor the default may bring
    // it back.
    for (QAction *action : w.Actions().DeviceAddActionToolBar()->actions())
        EXPECT_NE(action->text(), QStringLiteral("AM12"));
}

TEST_F(Documents, WindowBoundsAndTheOldControllerSetting)
{
    Settings().WriteInteger(QString(), QStringLiteral("Serial"), 3);
    // Far below an ordinary screen. The window has to come up at least 100 pixels above the lower
    // edge, so on a screen 1080 high y may be 980 at most.
    Settings().WriteInteger(QString(), QStringLiteral("Top"), 5000);
    // The key is really spelled this way in the settings. Correcting it here alone would set a
    // value the window does not read.
    Settings().WriteInteger(QString(), QStringLiteral("Heigth"), 480);
    TMainForm &w = Open();
    // The old value 3 under "Serial" becomes 4 under "Serialv2" and selects the CP10, and the old
    // key is removed so that the conversion is not repeated.
    EXPECT_EQ(Settings().ReadInteger(QString(), QStringLiteral("Serialv2"), 0), 4);
    EXPECT_FALSE(Settings().ValueExists(QString(), QStringLiteral("Serial")));
    EXPECT_EQ(w.Core().Gateway()->InterfaceKind(), TInterfaceKind::CP10);
    EXPECT_EQ(w.height(), 480);
    EXPECT_LE(w.y(), QGuiApplication::primaryScreen()->geometry().height() - 100);
    form.reset();
    // Read after the window is gone: the height must still be stored under the same key.
    EXPECT_EQ(Settings().ReadInteger(QString(), QStringLiteral("Heigth"), 0), 480);
}

} // namespace
} // namespace lumidor::test
