// lumidor-test: gui
// The document controller on its own: a recording host instead of the main window and the
// program, and the document's boxes as the window shows the program's.

#include "app/window/document_controller.h"
#include "app/window/message_box_prompt.h"

#include "comm/settings.h"
#include "house/gateway_controller.h"
#include "house/house.h"
#include "house/ui/house_page_control.h"
#include "platform/ui/message_dlg.h"
#include "support/fake_driver.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>

using namespace lumidor;

namespace {

// Checks how a house document and its controller handle the change mark, saving, closing and
// failed loads. The recording host stands in for the two host interfaces: it hands out the pages,
// driver and window it was given and keeps the calls and close tag it receives. The fixture wires
// document, pages and controller to that one host and answers message boxes from Answer while
// collecting their texts in Boxes. Tests act on the document, then read the mark, the window
// title, the boxes and the tag.
class TRecordingDocumentHost final : public IDocumentHost, public IHouseDocumentHost
{
public:
    THousePageControl *PageControl() const override { return Pages; }
    TX10_Gateway *Gateway() const override { return Driver; }
    QWidget *Window() override { return &Shown; }
    void StopRunningShownPCMacros() override { Calls.append(QStringLiteral("stop macros")); }
    void CheckSync() override { Calls.append(QStringLiteral("check sync")); }
    void TimersChanged() override { Calls.append(QStringLiteral("timers")); }
    void EstimateStates() override { Calls.append(QStringLiteral("estimate")); }
    void RefreshDevices() override { Calls.append(QStringLiteral("refresh")); }
    void UpdateGrammar() override {}
    void ModifiedChanged() override { Calls.append(QStringLiteral("modified changed")); }
    void SetCloseTag(int tag) override { CloseTag = tag; }

    THousePageControl *Pages = nullptr;
    TX10_Gateway *Driver = nullptr;
    QWidget Shown;
    QStringList Calls;
    // Starts at a value no test expects, so a tag of 0 or 2 proves that SetCloseTag() was called.
    int CloseTag = -1;
};

class DocumentController : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MessageDlgHook::Reset();
        // The responder reads Answer when a box opens, not when it is installed, so a test can
        // change the reply between two steps. It captures the fixture, hence the reset in
        // TearDown().
        MessageDlgHook::SetResponder([this](const TMessageDlgRequest &request) {
            Boxes.append(request.Text);
            return Answer;
        });
        // The host is constructed before the pages, because the document needs the host and the
        // pages need the document's house. Its pointer can therefore be set only here and is null
        // while those members are being built.
        host.Pages = &pages;
        host.Driver = &driver;
        document.House().SetController(&controller);
    }
    void TearDown() override { MessageDlgHook::Reset(); }

    // The last opened file is a setting.
    test::TempXdg xdg;
    // A member instead of calls in SetUp(): members are built in order and destroyed in reverse,
    // so the settings exist before the document and pages and are freed after them, yet still
    // inside the lifetime of the temporary folders.
    struct TSettingsScope
    {
        TSettingsScope() { InstallSettings(std::make_unique<TThreadRegistryIniFile>()); }
        ~TSettingsScope() { FreeSettings(); }
    } settings;
    QTemporaryDir folder;
    test::TFakeDriver driver{TInterfaceKind::CM11A};
    // The document asks its house whether the controller keeps it here.
    TGatewayHouseController controller{driver};
    TRecordingDocumentHost host;
    TMessageBoxPrompt prompt;
    THouseDocument document{host, prompt};
    THousePageControl pages{document.House()};
    TDocumentController documents{host, document, folder.path()};
    QStringList Boxes;
    int Answer = mrOk;
};

TEST_F(DocumentController, TheChangeMarkFollowsDocumentModeAndReading)
{
    struct Case
    {
        const char *name;
        std::function<void(THouseDocument &, test::TFakeDriver &)> act;
        bool modified;
        QString caption;
    };
    const Case cases[] = {
        {"an edit", [](THouseDocument &d, test::TFakeDriver &) { d.SetModified(true); }, true, "Lumidor*"},
        {"an edit without document mode",
         [](THouseDocument &d, test::TFakeDriver &g) {
             // The kind changes after the controller was wired, so the document has to ask for
             // document mode at the moment of the edit.
             g.SetKind(TInterfaceKind::Network);
             d.SetModified(true);
         },
         false, "Lumidor"},
        {"forced without document mode",
         [](THouseDocument &d, test::TFakeDriver &g) {
             g.SetKind(TInterfaceKind::Network);
             // Even the forced variant gives way to the missing document mode.
             d.ForceModified();
         },
         false, "Lumidor"},
        {"an edit taken back",
         [](THouseDocument &d, test::TFakeDriver &) {
             d.SetModified(true);
             d.SetModified(false);
         },
         false, "Lumidor"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A gateway per case, because two of the cases change its kind and would otherwise affect
        // those after them.
        test::TFakeDriver gateway(TInterfaceKind::CM11A);
        TGatewayHouseController wired(gateway);
        host.Driver = &gateway;
        // Puts the title back, so a star left by an earlier case cannot pass for this one's.
        host.Shown.setWindowTitle(QStringLiteral("Lumidor"));
        THouseDocument fresh(host, prompt);
        fresh.House().SetController(&wired);
        TDocumentController d(host, fresh, folder.path());
        c.act(fresh, gateway);
        EXPECT_EQ(fresh.Modified(), c.modified);
        EXPECT_EQ(host.Shown.windowTitle(), c.caption);
        EXPECT_EQ(d.Caption(), c.caption);
    }
}

TEST_F(DocumentController, ASaveThatFailsKeepsTheMarkAndSaysSo)
{
    document.SetModified(true);
    // A folder stands where the file would go.
    const QString blocked = folder.path() + QStringLiteral("/blocked.x10");
    // A directory of that name makes opening it for writing fail, without relying on file
    // permissions.
    ASSERT_TRUE(QDir().mkpath(blocked));
    EXPECT_FALSE(document.Save(blocked));
    EXPECT_EQ(Boxes, QStringList{QStringLiteral("Error saving file.")});
    EXPECT_TRUE(document.Modified());

    // Drops the error text of the first attempt, so the check below speaks for the second save
    // alone.
    Boxes.clear();
    const QString saved = folder.path() + QStringLiteral("/home.x10");
    EXPECT_TRUE(document.Save(saved));
    EXPECT_TRUE(Boxes.isEmpty());
    EXPECT_FALSE(document.Modified());
    EXPECT_EQ(THouseDocument::LastOpenedFile(), saved);
    EXPECT_EQ(host.Shown.windowTitle(), QStringLiteral("Lumidor - ") + saved);
}

TEST_F(DocumentController, CancelInTheChangeQuestionKeepsTheDocumentAndTagsClose)
{
    document.SetModified(true);
    Answer = mrCancel;
    // False means the close did not go through. Cancel leaves tag 2 and the mark in place; No,
    // further down, returns true, sets tag 0 and discards the change.
    EXPECT_FALSE(documents.CloseActionExecute());
    EXPECT_EQ(host.CloseTag, 2);
    EXPECT_TRUE(document.Modified());
    Answer = mrNo;
    EXPECT_TRUE(documents.CloseActionExecute());
    EXPECT_EQ(host.CloseTag, 0);
    EXPECT_FALSE(document.Modified());
    // An emptied house still has one room; the failed load in the next test ends with the same
    // count.
    EXPECT_EQ(pages.House().RoomCount(), 1);
}

TEST_F(DocumentController, OpeningAMissingOrDamagedFileLeavesAnEmptyHouse)
{
    // Open(true) takes its file from this setting. A missing file fails silently, whereas the
    // damaged one below also brings up a box.
    THouseDocument::SetLastOpenedFile(folder.path() + QStringLiteral("/missing.x10"));
    EXPECT_FALSE(document.Open(true));
    EXPECT_TRUE(Boxes.isEmpty());

    const QString damaged = folder.path() + QStringLiteral("/damaged.x10");
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a house");
    // Closing flushes the text to disk before the document reads the file.
    file.close();
    THouseDocument::SetLastOpenedFile(damaged);
    EXPECT_FALSE(document.Open(true));
    EXPECT_EQ(Boxes, QStringList{QStringLiteral("Error loading file.")});
    EXPECT_EQ(pages.House().RoomCount(), 1);
    EXPECT_FALSE(pages.isHidden());
}

} // namespace
