// The house document without a window: what the user does with it (the change question, the File
// commands, the recent list, dropped files, the program's arguments, the close at the end and the
// rooms), asked through a recording prompt, with the window's file dialogs answered from a script.

#include "program/house_document.h"

#include "comm/settings.h"
#include "house/gateway_controller.h"
#include "house/house.h"
#include "house/room.h"
#include "support/fake_driver.h"
#include "support/recording_prompt.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <deque>
#include <optional>

namespace lumidor::test {
namespace {

class TRecordingHost final : public IHouseDocumentHost
{
public:
    explicit TRecordingHost(TX10_Gateway &gateway) : m_gateway(gateway) {}
    TX10_Gateway *Gateway() const override { return &m_gateway; }
    void StopRunningShownPCMacros() override {}
    void CheckSync() override { ++SyncChecks; }
    void TimersChanged() override {}
    void EstimateStates() override {}
    void RefreshDevices() override {}
    void UpdateGrammar() override {}

    int SyncChecks = 0;

private:
    TX10_Gateway &m_gateway;
};

// The window's file dialogs: the names to pick, oldest first (none left: cancelled).
class TScriptedPicker final : public IDocumentFilePicker
{
public:
    std::deque<QString> Names;
    int Opens = 0;
    QStringList SaveTitles;

    QString PickFileToOpen() override
    {
        ++Opens;
        return Take();
    }
    QString PickFileToSave(const QString &title) override
    {
        SaveTitles.append(title);
        return Take();
    }

private:
    QString Take()
    {
        if (Names.empty())
            return QString();
        QString name = Names.front();
        Names.pop_front();
        return name;
    }
};

class HouseDocument : public ::testing::Test
{
protected:
    HouseDocument()
    {
        FreeSettings();
        CreateSettings();
        QDir().mkpath(Docs());
        document = std::make_unique<THouseDocument>(host, prompt);
        document->House().SetController(&controller);
        document->SetFilePicker(&picker);
    }
    ~HouseDocument() override
    {
        document.reset();
        FreeSettings();
    }

    QString Docs() const { return xdg.root() + QStringLiteral("/docs"); }
    QString Doc(const QString &name) const { return Docs() + QLatin1Char('/') + name; }
    // A document of one room of this name.
    QString Write(const QString &name, const QString &room)
    {
        THouse house;
        house.AddRoom(room);
        const QString path = Doc(name);
        EXPECT_TRUE(SaveHouseFile(house, path).Ok);
        return path;
    }
    THouse &House() { return document->House(); }
    QStringList RoomNames()
    {
        QStringList names;
        for (int i = 0; i < House().RoomCount(); ++i)
            names.append(House().Room(i)->Name());
        return names;
    }
    // Marks the document changed the way an edit does.
    void Edit()
    {
        House().AddRoom(QStringLiteral("Edited"));
        document->SetModified(true);
    }
    // The network client's controller: it shows its server's document.
    void BecomeClient() { driver.SetKind(TInterfaceKind::Network); }

    TempXdg xdg;
    TFakeDriver driver{TInterfaceKind::CM11A};
    TGatewayHouseController controller{driver};
    TRecordingHost host{driver};
    TRecordingPrompt prompt;
    TScriptedPicker picker;
    std::unique_ptr<THouseDocument> document;
};

TEST_F(HouseDocument, TheChangeQuestionClosesOnlyWhenTheChangesAreSafeOrGivenUp)
{
    struct Case
    {
        const char *name;
        bool named;                        // the document has a file
        bool picturesRenamed;              // the question says what No loses
        TPromptButton answer;              // to the change question
        std::optional<QString> saveAsName; // the Save As dialog's answer ("" = cancel), unnamed only
        bool closed;
        bool fileWritten; // the document's file holds the edit
    };
    const Case cases[] = {
        {"cancel", true, false, PromptCancel, std::nullopt, false, false},
        {"no", true, false, PromptNo, std::nullopt, true, false},
        {"no, pictures renamed", true, true, PromptNo, std::nullopt, true, false},
        {"yes, saved", true, false, PromptYes, std::nullopt, true, true},
        {"yes, unnamed, save as cancelled", false, false, PromptYes, QString(), false, false},
        {"yes, unnamed, saved as", false, false, PromptYes, QStringLiteral("saved-as.x10"), true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        document->Close();
        QString file;
        if (c.named) {
            file = Write(QStringLiteral("q.x10"), QStringLiteral("Den"));
            document->OpenRecentFile(file);
        }
        Edit();
        if (c.picturesRenamed)
            document->SetPicturesRenamed();
        prompt.Requests.clear();
        prompt.Answers = {c.answer};
        picker.SaveTitles.clear();
        if (c.saveAsName)
            picker.Names = {c.saveAsName->isEmpty() ? QString() : Doc(*c.saveAsName)};

        EXPECT_EQ(document->CloseAction(), c.closed);
        ASSERT_EQ(prompt.Requests.size(), 1);
        const TPromptRequest &asked = prompt.Requests[0];
        EXPECT_EQ(asked.Kind, TPromptKind::Confirmation);
        EXPECT_EQ(asked.Text, c.picturesRenamed
                                  ? THouseDocument::ChangeQuestion + THouseDocument::PicturesRenamedNote
                                  : THouseDocument::ChangeQuestion);
        EXPECT_EQ(asked.Buttons, TPromptButtons(PromptYes | PromptNo | PromptCancel));
        EXPECT_EQ(asked.Default, PromptYes);
        EXPECT_TRUE(asked.Centered);
        // An unnamed document is saved as a name picked in a dialog titled without one.
        EXPECT_EQ(picker.SaveTitles, c.saveAsName ? QStringList{QStringLiteral("Save As")} : QStringList());
        if (c.closed) {
            EXPECT_FALSE(document->Modified());
            EXPECT_EQ(RoomNames(), QStringList{QStringLiteral("New")});
            EXPECT_EQ(THouseDocument::LastOpenedFile(), QString());
        } else {
            EXPECT_TRUE(document->Modified());
            EXPECT_TRUE(RoomNames().contains(QStringLiteral("Edited")));
        }
        const QString written =
            c.named ? file : (c.saveAsName && !c.saveAsName->isEmpty() ? Doc(*c.saveAsName) : QString());
        if (!written.isEmpty()) {
            QFile saved(written);
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
            EXPECT_EQ(saved.readAll().contains("Edited"), c.fileWritten);
        }
        document->SetModified(false);
    }
    // An unchanged document closes without a question.
    prompt.Requests.clear();
    EXPECT_TRUE(document->CloseAction());
    EXPECT_TRUE(prompt.Requests.isEmpty());
}

TEST_F(HouseDocument, OpenReplacesTheDocumentWithTheFilePickedAfterTheQuestion)
{
    const QString attic = Write(QStringLiteral("attic.x10"), QStringLiteral("Attic"));
    Edit();
    // Cancel keeps the changed document: no dialog is shown.
    prompt.Answers = {PromptCancel};
    document->OpenAction();
    EXPECT_EQ(picker.Opens, 0);
    EXPECT_TRUE(RoomNames().contains(QStringLiteral("Edited")));

    // A name that does not exist (typed into the dialog) is refused.
    prompt.Requests.clear();
    prompt.Answers = {PromptNo};
    picker.Names = {Doc(QStringLiteral("typed.x10"))};
    document->OpenAction();
    ASSERT_EQ(prompt.Requests.size(), 2);
    EXPECT_EQ(prompt.Requests[1].Text, THouseDocument::FileMissingText);
    EXPECT_EQ(prompt.Requests[1].Kind, TPromptKind::Error);
    EXPECT_TRUE(RoomNames().contains(QStringLiteral("Edited")));

    // The file picked replaces the unnamed house instead of joining it.
    prompt.Requests.clear();
    prompt.Answers = {PromptNo};
    picker.Names = {attic};
    document->OpenAction();
    EXPECT_EQ(prompt.Texts(), QStringList{THouseDocument::ChangeQuestion});
    EXPECT_EQ(RoomNames(), QStringList{QStringLiteral("Attic")});
    EXPECT_EQ(document->FileName(), attic);
    EXPECT_EQ(THouseDocument::LastOpenedFile(), attic);
    EXPECT_EQ(document->RecentFiles().Items(), QStringList{attic});
    EXPECT_FALSE(document->Modified());
}

TEST_F(HouseDocument, DroppedFiles)
{
    const QString porch = Write(QStringLiteral("drop.X10"), QStringLiteral("Porch"));
    QDir().mkpath(Doc(QStringLiteral("house.plans")));
    const QString bare = Write(QStringLiteral("house.plans/x10"), QStringLiteral("Attic"));
    struct Case
    {
        const char *name;
        QStringList paths;
        bool client;     // a network client takes no document
        QString warning; // empty: none
        bool opened;
    } cases[] = {
        {"two files", {porch, porch}, false, THouseDocument::DropOneFileText, false},
        {"a text file", {Doc(QStringLiteral("notes.txt"))}, false, THouseDocument::DropX10FilesText, false},
        {"a near miss", {Doc(QStringLiteral("drop.X1o"))}, false, THouseDocument::DropX10FilesText, false},
        // A file called just "x10" in a folder whose name has a dot.
        {"no extension", {bare}, false, THouseDocument::DropX10FilesText, false},
        {"a network client", {porch}, true, QString(), false},
        {"one document", {porch}, false, QString(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        driver.SetKind(c.client ? TInterfaceKind::Network : TInterfaceKind::CM11A);
        document->Close();
        prompt.Requests.clear();
        document->DropFiles(c.paths);
        if (c.warning.isEmpty()) {
            EXPECT_TRUE(prompt.Requests.isEmpty()) << prompt.Texts().join(QLatin1Char('|')).toStdString();
        } else {
            ASSERT_EQ(prompt.Requests.size(), 1);
            EXPECT_EQ(prompt.Requests[0].Text, c.warning);
            EXPECT_EQ(prompt.Requests[0].Kind, TPromptKind::Warning);
            EXPECT_EQ(prompt.Requests[0].Buttons, TPromptButtons(PromptOk));
            EXPECT_TRUE(prompt.Requests[0].Centered);
        }
        EXPECT_EQ(RoomNames(),
                  c.opened ? QStringList{QStringLiteral("Porch")} : QStringList{QStringLiteral("New")});
        EXPECT_EQ(document->RecentFiles().Items(), c.opened ? QStringList{porch} : QStringList());
    }
}

TEST_F(HouseDocument, ARecentFileThatIsGoneLeavesTheListWithAMessage)
{
    const QString gone = Write(QStringLiteral("gone.x10"), QStringLiteral("Hall"));
    const QString kept = Write(QStringLiteral("kept.x10"), QStringLiteral("Den"));
    document->OpenRecentFile(gone);
    document->OpenRecentFile(kept);
    ASSERT_EQ(document->RecentFiles().Items(), (QStringList{kept, gone}));
    QFile::remove(gone);
    document->OpenRecentFile(gone);
    ASSERT_EQ(prompt.Requests.size(), 1);
    EXPECT_EQ(prompt.Requests[0].Text, THouseDocument::RecentFileMissingText);
    EXPECT_EQ(prompt.Requests[0].Kind, TPromptKind::Error);
    EXPECT_EQ(document->RecentFiles().Items(), QStringList{kept});
    EXPECT_EQ(RoomNames(), QStringList{QStringLiteral("Den")});
}

// The program's start opens the arguments' document, else the last one; the X10 command starts
// past the document.
TEST_F(HouseDocument, TheStartOpensTheArgumentsDocumentElseTheLastOne)
{
    const QString last = Write(QStringLiteral("last.x10"), QStringLiteral("Last"));
    const QString named = Write(QStringLiteral("named.x10"), QStringLiteral("Named"));
    struct Case
    {
        const char *name;
        QStringList arguments;
        bool client;
        qsizetype commandStart;
        QString room;       // shown afterwards
        QString networkBox; // empty: none
    } cases[] = {
        {"no arguments", {}, false, 0, QStringLiteral("Last"), QString()},
        {"a command only",
         {QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("On")},
         false,
         0,
         QStringLiteral("Last"),
         QString()},
        {"a document and a command",
         {QStringLiteral("named.x10"), QStringLiteral("A"), QStringLiteral("On")},
         false,
         1,
         QStringLiteral("Named"),
         QString()},
        // The mode word names no document.
        {"the restart word", {QStringLiteral("restart"), named}, false, 0, QStringLiteral("Last"), QString()},
        {"a network client named a document",
         {named, QStringLiteral("A")},
         true,
         1,
         QStringLiteral("New"),
         THouseDocument::NetworkModeText},
        {"a network client without arguments", {}, true, 0, QStringLiteral("New"), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        driver.SetKind(c.client ? TInterfaceKind::Network : TInterfaceKind::CM11A);
        document->Close();
        THouseDocument::SetLastOpenedFile(last);
        prompt.Requests.clear();
        EXPECT_EQ(document->OpenStartDocument(c.arguments, Docs()), c.commandStart);
        EXPECT_EQ(RoomNames(), QStringList{c.room});
        if (c.networkBox.isEmpty()) {
            EXPECT_TRUE(prompt.Requests.isEmpty()) << prompt.Texts().join(QLatin1Char('|')).toStdString();
        } else {
            ASSERT_EQ(prompt.Requests.size(), 1);
            EXPECT_EQ(prompt.Requests[0].Text, c.networkBox);
            EXPECT_EQ(prompt.Requests[0].Kind, TPromptKind::Information);
        }
    }
    // Only the document named by the arguments joined the recent list.
    EXPECT_EQ(document->RecentFiles().Items(), QStringList{named});
}

TEST_F(HouseDocument, TheCloseAtTheEndKeepsTheLastOpenedFile)
{
    const QString doc = Write(QStringLiteral("home.x10"), QStringLiteral("Home"));
    document->OpenRecentFile(doc);
    Edit();
    prompt.Answers = {PromptCancel};
    EXPECT_FALSE(document->CloseForExit());
    EXPECT_TRUE(document->Modified());
    EXPECT_EQ(THouseDocument::LastOpenedFile(), doc);

    prompt.Answers = {PromptNo};
    EXPECT_TRUE(document->CloseForExit());
    EXPECT_EQ(RoomNames(), QStringList{QStringLiteral("New")});
    // The next start opens the same document.
    EXPECT_EQ(THouseDocument::LastOpenedFile(), doc);
    EXPECT_EQ(prompt.Texts(), (QStringList{THouseDocument::ChangeQuestion, THouseDocument::ChangeQuestion}));

    // A network client's document is its server's: it goes without a question, and stays shown.
    document->OpenRecentFile(doc);
    BecomeClient();
    prompt.Requests.clear();
    EXPECT_TRUE(document->CloseForExit());
    EXPECT_TRUE(document->CloseEdited());
    EXPECT_TRUE(prompt.Requests.isEmpty());
    EXPECT_EQ(RoomNames(), QStringList{QStringLiteral("Home")});
}

TEST_F(HouseDocument, RoomsAreAddedRemovedAndRenamedWithinTheirLimits)
{
    // Up to one room short of the limit, a room is added after the active one.
    while (House().RoomCount() < THouseDocument::RoomLimit - 1)
        House().AddRoom(QStringLiteral("Room"));
    House().Room(0)->SetName(QStringLiteral("First"));
    EXPECT_TRUE(document->CanAddRoom());
    EXPECT_EQ(document->AddRoom(1), 1);
    EXPECT_EQ(House().Room(1)->Name(), QStringLiteral("New"));
    EXPECT_TRUE(document->Modified());
    // At the limit none is.
    ASSERT_EQ(House().RoomCount(), THouseDocument::RoomLimit);
    document->SetModified(false);
    EXPECT_FALSE(document->CanAddRoom());
    EXPECT_EQ(document->AddRoom(1), -1);
    EXPECT_EQ(House().RoomCount(), THouseDocument::RoomLimit);
    EXPECT_FALSE(document->Modified());

    // Rooms go down to the last one, which stays; each removal checks the image's sync.
    while (House().RoomCount() > 2)
        House().RemoveRoom(House().RoomCount() - 1);
    const int checks = host.SyncChecks;
    EXPECT_TRUE(document->CanRemoveRoom());
    EXPECT_FALSE(document->RemoveRoom(2));
    EXPECT_TRUE(document->RemoveRoom(1));
    EXPECT_EQ(RoomNames(), QStringList{QStringLiteral("First")});
    EXPECT_TRUE(document->Modified());
    EXPECT_EQ(host.SyncChecks, checks + 1);
    document->SetModified(false);
    EXPECT_FALSE(document->CanRemoveRoom());
    EXPECT_FALSE(document->RemoveRoom(0));
    EXPECT_EQ(House().RoomCount(), 1);
    EXPECT_FALSE(document->Modified());

    // A name changes the document only when it differs; an empty one is taken.
    struct Rename
    {
        const char *name;
        int room;
        QString to;
        bool changed;
    } renames[] = {
        {"the same name", 0, QStringLiteral("First"), false},
        {"another name", 0, QStringLiteral("Hall"), true},
        {"an empty name", 0, QString(), true},
        {"no such room", 1, QStringLiteral("Attic"), false},
    };
    for (const Rename &r : renames) {
        SCOPED_TRACE(r.name);
        const QString before = House().Room(0)->Name();
        document->SetModified(false);
        EXPECT_EQ(document->RenameRoom(r.room, r.to), r.changed);
        EXPECT_EQ(document->Modified(), r.changed);
        EXPECT_EQ(House().Room(0)->Name(), r.changed ? r.to : before);
    }

    // A network client edits no rooms.
    House().AddRoom(QStringLiteral("Second"));
    BecomeClient();
    EXPECT_FALSE(document->CanAddRoom());
    EXPECT_FALSE(document->CanRemoveRoom());
    EXPECT_EQ(document->AddRoom(0), -1);
    EXPECT_FALSE(document->RemoveRoom(1));
    EXPECT_FALSE(document->RenameRoom(1, QStringLiteral("Attic")));
    EXPECT_EQ(RoomNames(), (QStringList{QString(), QStringLiteral("Second")}));
    EXPECT_TRUE(prompt.Requests.isEmpty());
}

} // namespace
} // namespace lumidor::test
