// lumidor-test: gui
#include "app/main_actions.h"

#include "platform/ui/message_dlg.h"

#include <QAction>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <gtest/gtest.h>

#include <set>

using namespace lumidor;

namespace {

using A = TActionId;
using C = TInterfaceCapability;

std::set<A> EnabledSet(const TActionEnabling &enabling)
{
    std::set<A> on;
    for (const TActionInfo &info : ActionTable()) {
        if (enabling.Enabled(info.Id))
            on.insert(info.Id);
    }
    return on;
}

// The actions enabled whatever the controller does.
const std::set<A> Always = {A::ReopenReset, A::Logging,       A::ShowSunRiseSet, A::Options,
                            A::Statistics,  A::ChangeRequest, A::CheckForUpdate, A::About};

std::set<A> With(std::set<A> more)
{
    more.insert(Always.begin(), Always.end());
    return more;
}

TEST(MainActions, EnablingFollowsCapabilitiesActivityDocumentModeAndChangeMark)
{
    const TInterfaceCapabilities cm11a = InterfaceCapabilityTable[int(TInterfaceKind::CM11A)].Driver;
    const TInterfaceCapabilities client = InterfaceCapabilityTable[int(TInterfaceKind::CM11A)].Served;
    struct Case
    {
        const char *name;
        TActionConditions conditions;
        std::set<A> enabled;
        bool documentMenus;
    };
    const std::set<A> document = {A::New, A::Open, A::SaveAs, A::Close, A::AddRoom};
    std::set<A> cm11aActive = With(document);
    cm11aActive.insert({A::AllLightsOn, A::AllUnitsOff, A::AllLightsOff, A::StatusRequest, A::SetClock,
                        A::HailRequest, A::SerialRing, A::NewBatteriesPlaced, A::Clear, A::Download,
                        A::TimerOverview});
    std::set<A> cm11aModified = cm11aActive;
    cm11aModified.insert(A::Save);
    std::set<A> cm11aServing = cm11aActive;
    cm11aServing.insert(A::NetworkConnections);
    const Case cases[] = {
        {"no controller", {false, {}, false, false, false, true}, With({A::TimerOverview}), false},
        {"no controller, changed", {false, {}, false, true, false, false}, Always, false},
        {"CM11A inactive",
         {true, cm11a, false, false, false, true},
         With({A::New, A::Open, A::SaveAs, A::Close, A::AddRoom, A::TimerOverview}),
         true},
        {"CM11A active", {true, cm11a, true, false, false, true}, cm11aActive, true},
        {"CM11A active, changed", {true, cm11a, true, true, false, true}, cm11aModified, true},
        {"CM11A serving clients", {true, cm11a, true, false, true, true}, cm11aServing, true},
        // A network client edits nothing here; while its server is away it may wake it.
        {"network client away",
         {true, client, false, true, false, true},
         With({A::WakeUpServer, A::TimerOverview}),
         false},
        {"network client connected",
         {true, client, true, true, true, true},
         With({A::AllLightsOn, A::AllUnitsOff, A::AllLightsOff, A::StatusRequest, A::TimerOverview}),
         false},
        {"only all lights off",
         {true, TInterfaceCapabilities{C::capAllLightsOff}, true, false, false, false},
         With({A::AllLightsOff}),
         false},
        // The web control page can be opened while the web server runs.
        {"serving the web control",
         {true, cm11a, true, false, false, true, true},
         With({A::New, A::Open, A::SaveAs, A::Close, A::AddRoom, A::AllLightsOn, A::AllUnitsOff,
               A::AllLightsOff, A::StatusRequest, A::SetClock, A::HailRequest, A::SerialRing,
               A::NewBatteriesPlaced, A::Clear, A::Download, A::TimerOverview, A::WebControl}),
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TActionEnabling enabling = EnabledActions(c.conditions);
        EXPECT_EQ(EnabledSet(enabling), c.enabled);
        EXPECT_EQ(enabling.ReopenMenu, c.documentMenus);
        EXPECT_EQ(enabling.UnitBar, c.documentMenus);
        // Exit follows the window's modal state, never the controller.
        EXPECT_FALSE(enabling.Actions[std::size_t(A::Exit)].has_value());
    }
}

TEST(MainActions, TableRowsAreInIdOrderWithUniqueNames)
{
    std::set<QString> names;
    int index = 0;
    for (const TActionInfo &info : ActionTable()) {
        EXPECT_EQ(int(info.Id), index++);
        EXPECT_TRUE(names.insert(QString::fromLatin1(info.Name)).second) << info.Name;
    }
}

class MainActionsWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MessageDlgHook::Reset();
        MessageDlgHook::SetResponder([this](const TMessageDlgRequest &request) {
            Told.append(request.Text);
            return int(mrOk);
        });
    }
    void TearDown() override { MessageDlgHook::Reset(); }
    QStringList Told;
};

TEST_F(MainActionsWindow, MenusAndDefaultToolbarFromTheTable)
{
    QMainWindow window;
    TMainActions actions(window);
    actions.ResetToolBar();
    QStringList menus;
    for (QAction *item : window.menuBar()->actions())
        menus.append(item->text());
    EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&View", "&House", "&Interface", "&Help"}));
    QStringList file;
    for (QAction *item : actions.Menu(TMenuId::File)->actions())
        file.append(item->isSeparator() ? QStringLiteral("-") : item->text());
    EXPECT_EQ(file,
              (QStringList{"&New", "&Open...", "&Reopen", "&Save", "Save &As...", "&Close", "-", "E&xit"}));
    QStringList bar;
    for (QAction *item : actions.ActionToolBar()->actions())
        bar.append(item->isSeparator() ? QStringLiteral("-") : item->objectName());
    EXPECT_EQ(bar,
              (QStringList{"NewAction", "OpenAction", "SaveAction", "-", "AddRoomAction", "-",
                           "AllLightsOnAction", "AllUnitsOffAction", "-", "StatusRequestAction",
                           "DownloadAction", "-", "LoggingAction", "OptionsAction", "-", "StatisticsAction",
                           "NetworkConnectionsAction", "TimerOverviewAction", "AboutAction"}));
    // Found by name among the window's own children, as speech commands and saved layouts do.
    EXPECT_EQ(window.findChild<QAction *>(QStringLiteral("SetClockAction"), Qt::FindDirectChildrenOnly),
              actions.Action(A::SetClock));
}

TEST_F(MainActionsWindow, LayoutsRoundTripAndABadFileRestoresTheDefault)
{
    QTemporaryDir folder;
    QAction unit(QStringLiteral("Unit"));
    unit.setObjectName(QStringLiteral("DeviceAdd_Unit"));
    {
        QMainWindow window;
        TMainActions actions(window);
        actions.SetUnitBarActions({&unit});
        actions.LoadLayouts(folder.path());
        actions.ActionToolBar()->clear();
        actions.ActionToolBar()->addAction(actions.Action(A::About));
        actions.SaveLayouts(folder.path());
    }
    {
        QMainWindow window;
        TMainActions actions(window);
        actions.SetUnitBarActions({&unit});
        actions.LoadLayouts(folder.path());
        EXPECT_TRUE(Told.isEmpty()) << Told.join('\n').toStdString();
        ASSERT_EQ(actions.ActionToolBar()->actions().size(), 1);
        EXPECT_EQ(actions.ActionToolBar()->actions().first(), actions.Action(A::About));
    }
    QFile bad(folder.path() + QLatin1Char('/') + TMainActions::ToolbarLayoutFile);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a layout");
    bad.close();
    QString told;
    MessageDlgHook::SetResponder([&](const TMessageDlgRequest &request) {
        told = request.Text;
        return int(mrOk);
    });
    QMainWindow window;
    TMainActions actions(window);
    actions.LoadLayouts(folder.path());
    EXPECT_EQ(told,
              QStringLiteral("Problem reading the toolbar settings. Toolbar has been restored to default."));
    EXPECT_EQ(actions.ActionToolBar()->actions().first(), actions.Action(A::New));
}

} // namespace
