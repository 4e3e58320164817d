// lumidor-test: gui
#include "app/window/main_actions.h"

#include "comm/controller_kinds.h"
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

// Checks which actions are enabled under which conditions, and the menus, toolbar and saved
// layouts built from the same action table. For enabling, a row of conditions goes through
// EnabledActions(), EnabledSet() collects the ids that are on, and the result is compared as text
// with an expected set put together from shared building blocks. The window tests build
// TMainActions on a real QMainWindow and read back captions, object names and shortcuts. Action
// ids double as positions in the table, which a test of its own guards.
std::set<A> EnabledSet(const TActionEnabling &enabling)
{
    std::set<A> on;
    for (const TActionInfo &info : ActionTable()) {
        if (enabling.Enabled(info.Id))
            on.insert(info.Id);
    }
    return on;
}

// The names of the actions, for a readable difference.
std::string Names(const std::set<A> &actions)
{
    // A std::set is walked in id order, so equal sets give equal text and a failing comparison
    // lists the action names instead of numbers.
    std::string names;
    for (const A id : actions)
        names += std::string(ActionInfo(id).Name) + ' ';
    return names;
}

// The actions enabled whatever the controller does.
const std::set<A> Always = {A::ReopenReset,
                            A::ShowToolBar,
                            A::ShowDevicebar,
                            A::ShowRoombar,
                            A::ShowStatusbar,
                            A::CustomizeActionToolbar,
                            A::CustomizeDeviceAddToolBar,
                            A::Logging,
                            A::DefaultBackgroundColorSelect,
                            A::DefaultTextColorSelect,
                            A::OnBackgroundColorSelect,
                            A::OffBackgroundColorSelect,
                            A::Options,
                            A::Community,
                            A::HomePage,
                            A::DonateEUR,
                            A::DonateUSD,
                            A::Statistics,
                            A::ShowSunRiseSet,
                            A::Log,
                            A::ChangeRequest,
                            A::About};

std::set<A> operator+(std::set<A> a, const std::set<A> &b)
{
    // The left operand is a copy, so the named sets stay unchanged; ids found in both operands
    // appear once.
    a.insert(b.begin(), b.end());
    return a;
}

std::set<A> With(std::set<A> more)
{
    // Every expected set in the table starts from Always, so a row spells out only what its
    // conditions add.
    more.insert(Always.begin(), Always.end());
    return more;
}

TEST(MainActions, EnablingFollowsCapabilitiesActivityDocumentModeAndChangeMark)
{
    const TInterfaceCapabilities cm11a = DriverCapabilities(TInterfaceKind::CM11A);
    const TInterfaceCapabilities cm15a = DriverCapabilities(TInterfaceKind::CM15A);
    // A client does not get the controller's own capabilities but those a server passes on, which
    // is why its rows expect fewer commands than the CM11A rows.
    const TInterfaceCapabilities client = ServedCapabilities(int(TInterfaceKind::CM11A));
    struct Case
    {
        const char *name;
        // Filled by position in the rows below, with trailing values left to their defaults. A new
        // condition placed in the middle would shift their meaning.
        TActionConditions conditions;
        std::set<A> enabled;
        bool documentMenus;
    };
    // These three follow the sixth condition alone: they are expected without a controller when it
    // is true and missing when it is false.
    const std::set<A> house = {A::TimerOverview, A::PreviousTab, A::NextTab};
    std::set<A> document = house;
    // Document mode adds these even while the controller is inactive, so both inactive rows expect
    // With(document) and nothing more.
    document.insert(
        {A::New, A::Open, A::SaveAs, A::Close, A::AddRoom, A::OnTextColorSelect, A::OffTextColorSelect});
    std::set<A> cm11aActive = With(document);
    const std::set<A> extended = {A::AllUnitsOnExtendedAHC, A::AllUnitsOffExtendedAHC,
                                  A::OpenAllShutters,       A::CloseAllShutters,
                                  A::OpenAllShuttersAHC,    A::CloseAllShuttersAHC};
    // Commands sent to the controller need it to be active; the inactive CM11A row lacks them.
    cm11aActive.insert({A::AllLightsOn, A::AllUnitsOff, A::AllLightsOff, A::StatusRequest, A::SetClock,
                        A::HailRequest, A::SerialRing, A::NewBatteriesPlaced, A::Clear, A::Download});
    cm11aActive.insert(extended.begin(), extended.end());
    // The next sets copy the active one and add just what a single condition brings, here Save for
    // the change mark. The mark has no such effect without a controller or on a network client,
    // whose rows set it as well.
    std::set<A> cm11aModified = cm11aActive;
    cm11aModified.insert(A::Save);
    std::set<A> cm11aServing = cm11aActive;
    // Needs a controller that serves clients here. The connected client row has the same condition
    // set, yet does not expect this action.
    cm11aServing.insert(A::NetworkConnections);
    std::set<A> cm11aMacros = cm11aActive;
    cm11aMacros.insert({A::StopRunningShownPCMacros, A::ResetDefaultPictures, A::WebControl});
    std::set<A> cm15aActive = With(document);
    // Compared with the CM11A, this set lacks setting the clock, serial ring, new batteries, clear
    // and download, while the extended commands are the same.
    cm15aActive.insert({A::AllLightsOn, A::AllUnitsOff, A::AllLightsOff, A::StatusRequest, A::HailRequest});
    cm15aActive.insert(extended.begin(), extended.end());
    // The trailing 1, true, true bring the three actions added to cm11aMacros. The connected
    // client row ends in 0, true and gains none of them.
    const TActionConditions macrosAndPictures{true, cm11a, true, false, false, true, 1, true, true};
    // Rows come in pairs or groups that differ in few conditions, so a failure points at the rule
    // concerned. For instance, "CM11A inactive" and "CM11A active" differ in the third value
    // alone, and "CM11A active, changed" adds the fourth.
    const Case cases[] = {
        {"no controller", {false, {}, false, false, false, true}, With(house), false},
        {"no controller, changed", {false, {}, false, true, false, false}, Always, false},
        // Macros of computer-run timers alone offer no stop.
        {"no controller, hidden macros only", {false, {}, false, false, false, false, 0}, Always, false},
        {"CM11A inactive", {true, cm11a, false, false, false, true}, With(document), true},
        {"CM11A active", {true, cm11a, true, false, false, true}, cm11aActive, true},
        {"CM11A active, changed", {true, cm11a, true, true, false, true}, cm11aModified, true},
        {"CM11A serving clients", {true, cm11a, true, false, true, true}, cm11aServing, true},
        {"CM11A, a macro running, own pictures, web server", macrosAndPictures, cm11aMacros, true},
        {"CM15A active: the extended commands", {true, cm15a, true, false, false, true}, cm15aActive, true},
        {"CM15A inactive", {true, cm15a, false, false, false, true}, With(document), true},
        // A network client edits nothing here; while its server is away it may wake it.
        {"network client away",
         {true, client, false, true, false, true},
         With({A::WakeUpServer}) + house,
         false},
        {"network client connected",
         {true, client, true, true, true, true, 0, true},
         With({A::AllLightsOn, A::AllUnitsOff, A::AllLightsOff, A::StatusRequest}) + house + extended,
         false},
        {"only all lights off",
         {true, TInterfaceCapabilities{C::capAllLightsOff}, true, false, false, false},
         With({A::AllLightsOff}),
         false},
        // A build that names no update server offers no check.
        {"an update server",
         {false, {}, false, false, false, false, 0, false, false, true},
         With({A::CheckForUpdate}),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TActionEnabling enabling = EnabledActions(c.conditions);
        // Compares both directions: an action wrongly enabled fails as much as one wrongly
        // disabled.
        EXPECT_EQ(Names(EnabledSet(enabling)), Names(c.enabled));
        EXPECT_EQ(enabling.ReopenMenu, c.documentMenus);
        // Reopen menu and unit bar go together and follow document mode, not activity: they are on
        // for an inactive CM11A and off for a connected client.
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
        // Ids must run from 0 without gaps in table order, because arrays such as enabling.Actions
        // are indexed by id. A row inserted in the wrong place would give actions the state of
        // their neighbours.
        EXPECT_EQ(int(info.Id), index++);
        // insert() reports false in second when the name is already there. Names must be unique
        // because actions are looked up by them.
        EXPECT_TRUE(names.insert(QString::fromLatin1(info.Name)).second) << info.Name;
    }
}

class MainActionsWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MessageDlgHook::Reset();
        // Collects the box texts and answers OK, so no test waits for a user. The lambda captures
        // the fixture, which is why TearDown() removes it.
        MessageDlgHook::SetResponder([this](const TMessageDlgRequest &request) {
            Told.append(request.Text);
            return int(mrOk);
        });
    }
    void TearDown() override { MessageDlgHook::Reset(); }
    QStringList Told;
};

// A menu's items by caption, submenus with their items in parentheses, "-" for a separator.
QString MenuText(const QMenu *menu)
{
    // Calls itself for submenus, so nesting shows as nested parentheses: a Make a &donation menu
    // with two items becomes "Make a &donation (&EUR..., &USD...)", and an empty submenu ends in
    // "()". Separators are tested first, as they have neither a menu nor a useful caption.
    QStringList items;
    for (const QAction *item : menu->actions()) {
        if (item->isSeparator())
            items << QStringLiteral("-");
        else if (item->menu() != nullptr)
            items << item->text() + QStringLiteral(" (") + MenuText(item->menu()) + QLatin1Char(')');
        else
            items << item->text();
    }
    return items.join(QStringLiteral(", "));
}

TEST_F(MainActionsWindow, MenusAndDefaultToolbarFromTheTable)
{
    // Declared before the actions and so destroyed after them, as TMainActions works on this
    // window throughout.
    QMainWindow window;
    TMainActions actions(window);
    actions.ResetToolBar();
    QStringList menus;
    for (QAction *item : window.menuBar()->actions())
        menus.append(item->text() + QStringLiteral(": ") + MenuText(item->menu()));
    // One text for the whole menu bar, a line per menu, so order, separators and letter marks are
    // compared together. "Co&ntinents ()" shows that this submenu is still empty at this point.
    EXPECT_EQ(
        menus.join(QLatin1Char('\n')).toStdString(),
        "&File: &New, &Open..., &Reopen (&Reset), -, &Save, Save &As..., &Close, -, E&xit\n"
        "&Macro / timer: &Clear macro / timer..., &Download macro / timer..., -, &Stop running PC macros\n"
        "&Actions: &All lights on, All lights &off, All &units off, E&xtended (&All units on, A&ll units "
        "off, -, &Open all shutters (all), &Close all shutters (all), O&pen all shutters, Clo&se all "
        "shutters), &Hail request, -, &Status request, Set &clock, &Relay, &New batteries placed..., "
        "&Wake up server\n"
        "&View: Show &toolbar, Show &unit bar, Show &room bar, Show &status bar, -, &Customize toolbar..., "
        "Cust&omize unit bar..., -, Co&ntinents ()\n"
        "&Options: &Logging window, &Serial ring, -, &Reset default pictures..., -, S&elect default "
        "background color..., Sele&ct default text color..., Selec&t on background color..., Select "
        "o&n text color..., Select o&ff background color..., Select off te&xt color..., -, &Options...\n"
        "&Help: &Check for update..., Lumidor co&mmunity..., Lumidor &Home page..., Lumidor &Web "
        "control..., -, Make a &donation (&EUR..., &USD...), -, &Statistics..., &Network connections..., "
        "S&unrises and sunsets..., &Timer overview..., &Log..., &Report bug / request enhancement..., -, "
        "A&bout...");
    QStringList bar;
    // Object names are used here instead of captions, since lookups by name depend on them. They
    // carry the suffix "Action" except for PreviousTab and NextTab.
    for (QAction *item : actions.ActionToolBar()->actions())
        bar.append(item->isSeparator() ? QStringLiteral("-") : item->objectName());
    EXPECT_EQ(
        bar.join(QLatin1Char(' ')).toStdString(),
        "PreviousTab NextTab - OpenAction SaveAction SaveAsAction - AllLightsOnAction AllLightsOffAction "
        "AllUnitsOffAction - ClearAction DownloadAction - LoggingAction SerialRingAction OptionsAction - "
        "StatisticsAction NetworkConnectionsAction ShowSunRiseSetAction TimerOverviewAction LogAction "
        "AboutAction");
    // The shortcuts the menus show.
    const struct
    {
        A id;
        const char *keys;
    } shortcuts[] = {{A::Open, "Ctrl+O"},          {A::Save, "Ctrl+S"},       {A::AllUnitsOff, "Ctrl+A"},
                     {A::Logging, "Ctrl+L"},       {A::SerialRing, "Ctrl+R"}, {A::NextTab, "Ctrl+Right"},
                     {A::PreviousTab, "Ctrl+Left"}};
    for (const auto &s : shortcuts)
        EXPECT_EQ(actions.Action(s.id)->shortcut().toString().toStdString(), s.keys) << ActionInfo(s.id).Name;
    EXPECT_EQ(actions.Action(A::OpenAllShutters)->toolTip(),
              QStringLiteral("Open all shutters for all house codes"));
    EXPECT_TRUE(actions.Action(A::Relay)->isCheckable());
    EXPECT_TRUE(actions.Action(A::SerialRing)->isCheckable());
    // Found by name among the window's own children, as speech commands and saved layouts do.
    EXPECT_EQ(window.findChild<QAction *>(QStringLiteral("SetClockAction"), Qt::FindDirectChildrenOnly),
              actions.Action(A::SetClock));
}

TEST_F(MainActionsWindow, LayoutsRoundTripAndABadFileRestoresTheDefault)
{
    QTemporaryDir folder;
    // Declared outside the inner blocks, so the same action serves both windows and outlives them.
    QAction unit(QStringLiteral("Unit"));
    unit.setObjectName(QStringLiteral("DeviceAdd_Unit"));
    {
        // The block destroys the first window before the second is built, so the second can get
        // its toolbar only from the files in the folder.
        QMainWindow window;
        TMainActions actions(window);
        actions.SetUnitBarActions({&unit});
        // The folder is still empty here. That must not count as a bad file: Told is not cleared,
        // so the check in the second block covers this load as well.
        actions.LoadLayouts(folder.path());
        actions.ActionToolBar()->clear();
        // A bar holding About alone cannot be mistaken for the default, which begins with
        // PreviousTab.
        actions.ActionToolBar()->addAction(actions.Action(A::About));
        actions.SaveLayouts(folder.path());
    }
    {
        QMainWindow window;
        TMainActions actions(window);
        actions.SetUnitBarActions({&unit});
        actions.LoadLayouts(folder.path());
        EXPECT_TRUE(Told.isEmpty()) << Told.join('\n').toStdString();
        // Stops the test if the size is wrong, because first() must not be called on an empty
        // list.
        ASSERT_EQ(actions.ActionToolBar()->actions().size(), 1);
        EXPECT_EQ(actions.ActionToolBar()->actions().first(), actions.Action(A::About));
    }
    QFile bad(folder.path() + QLatin1Char('/') + TMainActions::ToolbarLayoutFile);
    // WriteOnly truncates, so the layout saved above is replaced and not extended.
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a layout");
    // Without closing, the text could still sit in the buffer when LoadLayouts() reads the file.
    bad.close();
    QString told;
    // Takes the place of the fixture's responder and keeps just the latest text.
    MessageDlgHook::SetResponder([&](const TMessageDlgRequest &request) {
        told = request.Text;
        return int(mrOk);
    });
    QMainWindow window;
    TMainActions actions(window);
    actions.LoadLayouts(folder.path());
    EXPECT_EQ(told,
              QStringLiteral("Problem reading the toolbar settings. Toolbar has been restored to default."));
    // The first item tells the two outcomes apart: PreviousTab comes from the default, About would
    // come from the layout saved earlier.
    EXPECT_EQ(actions.ActionToolBar()->actions().first(), actions.Action(A::PreviousTab));
}

} // namespace
