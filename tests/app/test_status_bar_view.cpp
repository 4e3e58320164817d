// lumidor-test: gui
#include "app/window/main_actions.h"
#include "app/bars/status_bar_clicks.h"
#include "app/bars/status_bar_view.h"
#include "house/house.h"
#include "program/web/web_control_host.h"
#include "program/web/web_page.h"
#include "program/status_states.h"
#include "support/fake_macro_services.h"
#include "support/recording_prompt.h"

#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumidor;

namespace {

// Gives each panel a text, so a bar showing this view has to deal with all of them at once. The
// texts are fixed by hand rather than presented from a state, which lets a test put them on labels
// that the current state would leave empty.
TStatusBarView BusyView()
{
    using namespace StatusPanels;
    TStatusBarView view;
    view[Connection] = {QStringLiteral("Connected (CM11A) + Network (2)"), TStatusPicture::Active,
                        TStatusColour::Default};
    view[Clock] = {QStringLiteral("12s"), TStatusPicture::Clock, TStatusColour::Default};
    view[Firmware] = {QStringLiteral("Firmware revision: 7"), TStatusPicture::None, TStatusColour::Default};
    view[ActiveHouse] = {QStringLiteral("Active house code: A"), TStatusPicture::None,
                         TStatusColour::Default};
    view[MonitoredHouse] = {QStringLiteral("Monitored house code: C"), TStatusPicture::None,
                            TStatusColour::Default};
    view[Sync] = {QStringLiteral("Eeprom out sync"), TStatusPicture::Memory, TStatusColour::Red};
    view[MemoryUse] = {QStringLiteral("512B / 1024B"), TStatusPicture::Memory, TStatusColour::Black};
    view[Battery] = {QStringLiteral("Cold restart has occured, reset battery timer"), TStatusPicture::Battery,
                     TStatusColour::Red};
    view[PCMacros] = {QStringLiteral("Macro running on PC..."), TStatusPicture::None, TStatusColour::Default};
    return view;
}

// A window of the first size whose status bar shows every panel with a long text.
class StatusBarShown : public ::testing::Test
{
protected:
    // The set-up is done here and not in a constructor because ASSERT_TRUE returns from the
    // function, which needs a void one, and a failure here keeps the test body from running on a
    // window without real geometry.
    void SetUp() override
    {
        // The main window takes ownership of the central widget, so nothing here deletes it.
        window.setCentralWidget(new QWidget);
        panels.Show(BusyView());
        window.resize(800, 600);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Runs the layout and resize events still waiting, since the tests read panel widths
        // straight away and would otherwise see sizes from before the layout.
        QApplication::processEvents();
    }
    QMainWindow window;
    // Declared after the window because it is built on that window's status bar and has to be
    // destroyed first. The icon function returns an empty icon for whatever picture is asked, so
    // no real picture is needed here.
    TStatusBarPanels panels{*window.statusBar(), [](TStatusPicture) { return QIcon(); }};
};

} // namespace

// The panels share the window's width and never widen it: when they do not all fit, the less
// important ones without room are left out and the connection keeps its whole text; given the
// room again, every panel shows its whole text.
TEST_F(StatusBarShown, PanelsShareTheWindowsWidthWithoutWideningIt)
{
    using namespace StatusPanels;
    // Collects the indexes of the panels that claim to show their whole text and checks each claim
    // independently: the label's inner width must hold the text as measured in the label's own
    // font. A panel that is elided yet reports itself whole fails here.
    const auto wholeShown = [&] {
        QList<int> whole;
        for (int i = 0; i < Count; ++i) {
            if (panels.ShowsWholeText(i)) {
                whole << i;
                const QLabel *panel = panels.Panel(i);
                EXPECT_GE(panel->contentsRect().width(),
                          QFontMetricsF(panel->font()).horizontalAdvance(panel->text()))
                    << panel->text().toStdString();
            }
        }
        return whole;
    };
    // Both widths are too small for all the texts together, which the check on the size of `whole`
    // confirms; 420 leaves about half the room of 800.
    for (const int width : {800, 420}) {
        SCOPED_TRACE(width);
        window.resize(width, 600);
        QApplication::processEvents();
        // A resize below the window's minimum size is raised to that minimum. Getting exactly 420
        // back therefore shows that the panels' texts have not pushed the minimum above it.
        EXPECT_EQ(window.width(), width);
        const QList<int> whole = wholeShown();
        EXPECT_TRUE(whole.contains(Connection));
        EXPECT_LT(whole.size(), Count);
        // What has no room is the bar's tool tip.
        const QString tip =
            window.statusBar()->findChild<QWidget *>(QStringLiteral("StatusPanels"))->toolTip();
        // The two sides must differ for each panel: its text is either whole on the bar or in the
        // tool tip, not both and not neither. The text of a panel that is cut short or left out
        // stays readable that way.
        for (int i = 0; i < Count; ++i)
            EXPECT_EQ(tip.contains(panels.Panel(i)->text()), !whole.contains(i)) << i;
        // Hidden panels count as zero, because a hidden label can keep a width from an earlier
        // layout.
        int used = 0;
        for (int i = 0; i < Count; ++i)
            used += panels.Panel(i)->isVisible() ? panels.Panel(i)->width() : 0;
        EXPECT_LE(used, window.statusBar()->width());
    }
    window.resize(2400, 600);
    QApplication::processEvents();
    EXPECT_EQ(wholeShown().size(), Count);
}

// A status tip (a menu item or a tool button under the mouse) never covers the panels.
TEST_F(StatusBarShown, StatusTipsLeaveThePanelsShown)
{
    // The action lives on the stack with the window as its parent. It is destroyed before the
    // window and takes itself out of the parent's children, so it is not deleted twice.
    QAction hinted(QStringLiteral("Options..."), &window);
    hinted.setStatusTip(QStringLiteral("Change the options"));
    // Sends the window the same status tip event that hovering a menu item does. A main window
    // normally answers it with a temporary message, and such a message hides the widgets placed at
    // the left of a status bar, hence the checks for an empty message and a visible panel.
    hinted.showStatusText(&window);
    QApplication::processEvents();
    EXPECT_TRUE(window.statusBar()->currentMessage().isEmpty());
    EXPECT_TRUE(panels.Panel(StatusPanels::Connection)->isVisible());
}

// The battery panel shows a battery, not the style's picture of a disc.
TEST(StatusBarView, TheBatteryPanelShowsABattery)
{
    QMainWindow window;
    const QImage battery =
        StatusPictureIcon(TStatusPicture::Battery, *window.style()).pixmap(16, 16).toImage();
    // Without this check an icon that yields no picture would pass the comparisons below, since a
    // null image also differs from each disc.
    EXPECT_FALSE(battery.isNull());
    for (const auto disc : {QStyle::SP_DriveCDIcon, QStyle::SP_DriveDVDIcon, QStyle::SP_DriveHDIcon})
        EXPECT_NE(battery, window.style()->standardIcon(disc).pixmap(16, 16).toImage());
}

namespace {

using C = TInterfaceCapability;

// The status bar's clicks as the window wires them, decided from `state` with the program's
// questions answered by `prompt`.
class StatusBarClicks : public ::testing::Test
{
protected:
    // Both callbacks capture the fixture and read its members at the time of the click. A test can
    // therefore change `state` or the prompt's answers after the wiring and the next click follows
    // the new values.
    StatusBarClicks()
    {
        WireStatusBarClicks(
            panels, actions, [this] { ++updates; },
            [this](int panel) { return AskStatusPanelClick(panel, state, prompt); });
        // A disabled action ignores trigger(), so each one is enabled first; whether something
        // runs then depends on what the click decides. Each action records its object name instead
        // of doing any work.
        for (int i = 0; i < ActionCount; ++i) {
            QAction *action = actions.Action(TActionId(i));
            action->setEnabled(true);
            QObject::connect(action, &QAction::triggered, action, [this, action] {
                ran << action->objectName();
                if (action == actions.Action(TActionId::Options))
                    optionsPage = action->data().toInt();
            });
        }
        panels.Show(PresentStatusBar(state));
    }
    // What a left click on the panel ran.
    QStringList Click(int panel)
    {
        // Cleared before each click, so the result holds only what this click ran and an empty
        // list means that it ran nothing. The list is read right after the mouse event, so the
        // action has to be triggered within the click and not queued.
        ran.clear();
        QTest::mouseClick(panels.Panel(panel), Qt::LeftButton);
        return ran;
    }

    // The actions and the panels are built on this window, so it is declared before them and
    // destroyed after them.
    QMainWindow window;
    TMainActions actions{window};
    TStatusBarPanels panels{*window.statusBar(), [](TStatusPicture) { return QIcon(); }};
    TStatusBarState state = test::Clickable();
    test::TRecordingPrompt prompt;
    int updates = 0;
    // Starts at -1, a value that differs from the first page's 0, so a 0 at the end shows that the
    // options action ran and carried that page in its data.
    int optionsPage = -1;
    QStringList ran;
};

} // namespace

TEST_F(StatusBarClicks, EachPanelRunsItsCommand)
{
    using namespace StatusPanels;
    // Pairs each panel with the object name of the one action its click has to run. Two panels
    // share the options and two share the statistics, so the names alone do not tell which panel
    // was clicked.
    const struct
    {
        int panel;
        const char *ran;
    } cases[] = {
        {Connection, "StatusRequestAction"},
        {Clock, "SetClockAction"},
        {Firmware, "StatisticsAction"},
        {ActiveHouse, "OptionsAction"},
        {MonitoredHouse, "OptionsAction"},
        {Sync, "DownloadAction"},
        {MemoryUse, "StatisticsAction"},
        {Battery, "NewBatteriesPlacedAction"},
        {PCMacros, "StopRunningShownPCMacrosAction"},
    };
    for (const auto &c : cases) {
        // Reset for each panel, otherwise the updates of an earlier click would satisfy the check
        // for this one.
        updates = 0;
        EXPECT_EQ(Click(c.panel), QStringList{QString::fromLatin1(c.ran)}) << c.panel;
        EXPECT_GT(updates, 0) << c.panel << ": the action is brought up to date before it runs";
    }
    // Of all the clicks in the table only those on the clock and the running macros ask first. The
    // texts are compared as a list, so an extra question from another panel, or a different order,
    // fails too.
    EXPECT_EQ(prompt.Texts(), (QStringList{QStringLiteral("Do you want to adjust the clock?"),
                                           QStringLiteral("Do you want to stop the running PC macros?")}));
    EXPECT_EQ(optionsPage, 0) << "the options open on their first page";
}

TEST_F(StatusBarClicks, QuestionsAnsweredNoAndDisabledCommandsDoNothing)
{
    using namespace StatusPanels;
    // One refusal for each of the two clicks that follow.
    prompt.Answers = {PromptNo, PromptNo};
    EXPECT_TRUE(Click(Clock).isEmpty());
    EXPECT_TRUE(Click(PCMacros).isEmpty());
    // Shows that both questions were really asked, so nothing ran because of the answer and not
    // because the panels ignored the click.
    EXPECT_EQ(prompt.Requests.size(), 2);

    // Emptied so that the check further down proves the next clicks ask nothing at all: a command
    // that is not available must not bother the user with a question first.
    prompt.Requests.clear();
    state.Capabilities.Remove(C::capInterfaceClock);
    EXPECT_TRUE(Click(Clock).isEmpty());
    // Only macros started by computer-run timers: nothing to offer.
    state.ShownPCMacros = 0;
    EXPECT_TRUE(Click(PCMacros).isEmpty());
    EXPECT_TRUE(prompt.Requests.isEmpty());
    state.Capabilities.Remove(C::capStatusRequest);
    EXPECT_TRUE(Click(Connection).isEmpty());

    // Panels that act only while they show something.
    state.Capabilities.Remove(C::capFirmwareRevision);
    state.Capabilities.Remove(C::capMonitoredHouseCode);
    // Brings the labels in line with the reduced state, so the two panels clicked next are in the
    // condition a user would meet: no text, and no action behind it.
    panels.Show(PresentStatusBar(state));
    EXPECT_TRUE(Click(Firmware).isEmpty());
    EXPECT_TRUE(Click(MonitoredHouse).isEmpty());
}

// What a label shows decides nothing: a panel the state gives no text does nothing, whatever its
// label still reads, and one the state gives a text runs even while its label is empty.
TEST_F(StatusBarClicks, AClickFollowsTheStateNotTheLabel)
{
    using namespace StatusPanels;
    // Puts a firmware text on the label by hand while the state below loses the capability that
    // goes with it, so label and state disagree.
    panels.Show(BusyView());
    state.Capabilities.Remove(C::capFirmwareRevision);
    // If the label were empty the click below would prove nothing, so the test stops here in that
    // case.
    ASSERT_FALSE(panels.Panel(Firmware)->text().isEmpty());
    EXPECT_TRUE(Click(Firmware).isEmpty());

    // The opposite disagreement: the full state is back, but the labels get the first view, which
    // leaves the memory panel without a text. The wiring needs no renewal because it reads this
    // same member.
    state = test::Clickable();
    panels.Show(FirstStatusBar());
    ASSERT_TRUE(panels.Panel(MemoryUse)->text().isEmpty());
    EXPECT_EQ(Click(MemoryUse), QStringList{QStringLiteral("StatisticsAction")});
}

namespace {

// The web control's view of the program: one empty room and the status of a test.
class TStatusWebHost final : public IWebControlHost
{
public:
    // Set by the test before each page is built; Status() hands out a copy of it, so page and
    // status bar start from equal states.
    TStatusBarState State;

    THouse *House() const override { return &m_house; }
    bool CommandEnabled(TProgramCommand) const override { return false; }
    TStatusBarState Status() const override { return State; }
    QImage Icon(TWebIcon) const override { return {}; }
    QImage DevicePicture(const TDevice &) const override { return {}; }
    IMacroShell &MacroShell() override { return m_shell; }
    TX10_Gateway *Gateway() const override { return nullptr; }
    // Takes over the action list and lets it be freed without running it.
    void ExecuteMacro(std::unique_ptr<TMacroActionList>) override {}

private:
    // Mutable because House() is const yet returns a writable pointer, through which the test adds
    // the room.
    mutable THouse m_house;
    test::TFakeMacroShell m_shell;
};

// The text in the footer's status cell of the web page.
QString FooterStatus(const QStringList &page)
{
    // The status cell is the fourth entry after the one that holds the footer's id: with the id at
    // index 10 the result is entry 14, which needs a page of at least 15 entries. The loop's bound
    // keeps that look-ahead inside the list, and a page without the footer gives an empty string.
    for (qsizetype i = 0; i + 4 < page.size(); ++i) {
        if (page[i].contains(QStringLiteral("id=\"footer\"")))
            return page[i + 4];
    }
    return {};
}

} // namespace

// For one state the status bar and the web page's footer show the same texts: a panel shown on
// both reads the same on both (the footer names the battery usage, and tells the measured clock
// difference and the memory's usage in its own words).
TEST(StatusBarView, TheWebFooterShowsWhatTheStatusBarShows)
{
    using namespace StatusPanels;
    QMainWindow window;
    TStatusBarPanels panels{*window.statusBar(), [](TStatusPicture) { return QIcon(); }};
    TStatusWebHost host;
    host.House()->AddRoom(QStringLiteral("Hall"));

    // Builds a connected controller's state and lets `change` alter it last, so a case spells out
    // only what differs. Plain `{}` passes an empty function, which would throw if called, hence
    // the test before the call.
    const auto cm11a = [](const std::function<void(TStatusBarState &)> &change) {
        TStatusBarState s = test::Clickable();
        // 720 minutes is what both views show as 12h:0m.
        s.BatteryMinutes = 720;
        s.ImageInSync = true;
        s.ImageSize = 6;
        s.ShownClockSeconds = 65.0;
        // The same 65 seconds as above, given as a negative time: one minute and five seconds. The
        // bar takes its clock text from ShownClockSeconds and the footer from this difference,
        // which it tells without the sign.
        s.InterfaceClockDifference = -EncodeTime(0, 1, 5);
        s.ShownPCMacros = 0;
        if (change)
            change(s);
        return s;
    };
    struct Case
    {
        const char *name;
        TStatusBarState state;
        // Entries left out at the end of a list become null pointers and are compared as empty
        // texts, so {"Disconnected"} also states that the other panels are blank.
        std::array<const char *, Count> bar;
        const char *footer;
    };
    const Case cases[] = {
        {"no controller", TStatusBarState(), {"Disconnected"}, "Disconnected"},
        {"lost, serving two clients, a macro running",
         cm11a([](TStatusBarState &s) {
             // While the controller is lost the clock panel keeps its 65s, but the footer drops
             // the time along with the other controller details and keeps just the connection and
             // the running macro.
             s.Active = false;
             s.ServedClients = 2;
             s.ShownPCMacros = 1;
         }),
         {"Disconnected (CM11A) + Network (2)", "65s", "", "", "", "", "", "", "Macro running on PC..."},
         "Disconnected (CM11A) + Network (2) | Macro running on PC..."},
        {"connected", cm11a({}),
         {"Connected (CM11A)", "65s", "Firmware revision: 7", "Active house code: A", "Monitored house code: C",
          "Eeprom in sync", "6B / 1024B", "12h:0m", ""},
         "Connected (CM11A) | Time difference: 65s | Firmware revision: 7 | Active house code: A | "
         "Monitored house code: C | Eeprom in sync | Eeprom usage: 6B / 1024B | Battery usage: 12h:0m"},
        {"memory full and out of sync, batteries unknown, a macro running",
         cm11a([](TStatusBarState &s) {
             s.ImageInSync = false;
             // A full memory is where the wording parts: the bar says Full, while the footer still
             // gives the figures, 1024B / 1024B.
             s.ImageFull = true;
             s.ImageSize = 1024;
             s.BatteryMinutes = 65535;
             s.ShownPCMacros = 2;
         }),
         {"Connected (CM11A)", "65s", "Firmware revision: 7", "Active house code: A", "Monitored house code: C",
          "Eeprom out sync", "Full", "Cold restart has occured, reset battery timer", "Macro running on PC..."},
         "Connected (CM11A) | Time difference: 65s | Firmware revision: 7 | Active house code: A | "
         "Monitored house code: C | Eeprom out sync | Eeprom usage: 1024B / 1024B | "
         "Battery usage: Cold restart has occured, reset battery timer | Macro running on PC..."},
        {"before the first clock check",
         cm11a([](TStatusBarState &s) {
             // With no measured value the bar's clock panel is blank, whereas the footer still
             // tells a difference and reads 0s.
             s.ShownClockSeconds.reset();
             s.InterfaceClockDifference = 0;
         }),
         {"Connected (CM11A)", "", "Firmware revision: 7", "Active house code: A", "Monitored house code: C",
          "Eeprom in sync", "6B / 1024B", "12h:0m", ""},
         "Connected (CM11A) | Time difference: 0s | Firmware revision: 7 | Active house code: A | "
         "Monitored house code: C | Eeprom in sync | Eeprom usage: 6B / 1024B | Battery usage: 12h:0m"},
        {"a controller without house functions keeps its house code on the bar",
         cm11a([](TStatusBarState &s) {
             s.InterfaceName = QStringLiteral("CM17A");
             // House functions are missing from this set, so the bar falls back on the text in
             // ShownActiveHouse and the footer leaves the house code out. That is why the active
             // house panel is not in `same` below and has a check of its own.
             s.Capabilities = TInterfaceCapabilities{C::capStatusRequest};
             s.ShownActiveHouse = QStringLiteral("Active house code: C");
             s.ShownClockSeconds.reset();
         }),
         {"Connected (CM17A)", "", "", "Active house code: C"},
         "Connected (CM17A)"},
        {"a network client whose server lost its controller",
         cm11a([](TStatusBarState &s) {
             s.InterfaceName = QStringLiteral("Network");
             s.ServerLostController = true;
             s.Capabilities = TInterfaceCapabilities{C::capHouseFunctions, C::capMonitoredHouseCode};
             s.ActiveHouse = 'D';
             s.ShownClockSeconds.reset();
         }),
         {"Connected but server disconnected from interface (Network)", "", "", "Active house code: D",
          "Monitored house code: C"},
         "Connected but server disconnected from interface (Network) | Active house code: D | "
         "Monitored house code: C"},
    };
    // The panels whose text the footer shows as it is, and the one it names first.
    const int same[] = {Connection, Firmware, MonitoredHouse, Sync, PCMacros};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        panels.Show(PresentStatusBar(c.state));
        host.State = c.state;
        // Set again for each case so that each page is built for the one room the house has.
        int room = 0;
        const QString footer = FooterStatus(BuildWebPage(host, room));
        EXPECT_EQ(footer.toStdString(), std::string("<td>") + c.footer + "</td>");
        for (int i = 0; i < Count; ++i) {
            const char *bar = c.bar[std::size_t(i)];
            EXPECT_EQ(panels.Panel(i)->text().toStdString(), bar ? bar : "") << i;
        }
        const QStringList parts = QString::fromLatin1(c.footer).split(QStringLiteral(" | "));
        // Looks for a whole part between the separators, not a piece of the line. For a blank
        // panel it demands that no part is empty, so a missing text may not leave two separators
        // in a row.
        for (int i : same) {
            const QString shown = panels.Panel(i)->text();
            EXPECT_EQ(parts.contains(shown), !shown.isEmpty()) << i << ": " << shown.toStdString();
        }
        const QString battery = panels.Panel(Battery)->text();
        EXPECT_EQ(parts.contains(QStringLiteral("Battery usage: ") + battery), !battery.isEmpty());
        if (c.state.Capabilities.Contains(C::capHouseFunctions) && c.state.Active) {
            EXPECT_TRUE(parts.contains(panels.Panel(ActiveHouse)->text()));
        }
    }
}
