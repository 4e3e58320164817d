/*
 * Checks the status bar as a table of panels: what each one shows for a given state, what a click
 * on it does, and how the panels share the width. The display tests take a connected CM11A from
 * the test support, change it and read one panel of the result of PresentStatusBar. The click
 * tests start from a state in which clicks are enabled: StatusPanelClick only decides, while
 * AskStatusPanelClick also puts the question to a prompt and returns an empty click when the
 * answer is no. One test guards the table itself, whose rows must stand at the index of their
 * panel.
 */
#include "program/status_panels.h"
#include "program/status_states.h"

#include "program/program_prompt.h"
#include "support/recording_prompt.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace lumidor;
using lumidor::test::Clickable;
using lumidor::test::ConnectedCM11A;

namespace {

using C = TInterfaceCapability;
namespace P = StatusPanels;

TEST(StatusPanels, PanelTexts)
{
    struct Case
    {
        const char *name;
        // Changes a new connected state before it is presented; an empty body tests that state
        // unchanged.
        std::function<void(TStatusBarState &)> change;
        int panel;
        QString text;
    };
    // The clock case gives seconds as a number, and the panel makes the text: 359.4 shows as 359s.
    // Battery minutes turn into hours without a limit of a day, so 1500 gives 25h:0m, while 65535
    // stands for a cold restart and gives a message. Without an image builder the sync text is
    // empty, although the controller still has its memory.
    const Case cases[] = {
        {"connected", [](TStatusBarState &) {}, P::Connection, QStringLiteral("Connected (CM11A)")},
        {"firmware", [](TStatusBarState &) {}, P::Firmware, QStringLiteral("Firmware revision: 7")},
        {"active house", [](TStatusBarState &) {}, P::ActiveHouse, QStringLiteral("Active house code: A")},
        {"monitored house", [](TStatusBarState &) {}, P::MonitoredHouse,
         QStringLiteral("Monitored house code: C")},
        {"battery 125 minutes", [](TStatusBarState &s) { s.BatteryMinutes = 125; }, P::Battery,
         QStringLiteral("2h:5m")},
        {"battery 1500 minutes", [](TStatusBarState &s) { s.BatteryMinutes = 1500; }, P::Battery,
         QStringLiteral("25h:0m")},
        {"battery 59 minutes", [](TStatusBarState &s) { s.BatteryMinutes = 59; }, P::Battery,
         QStringLiteral("0h:59m")},
        {"battery cold restart", [](TStatusBarState &s) { s.BatteryMinutes = 65535; }, P::Battery,
         QStringLiteral("Cold restart has occured, reset battery timer")},
        {"two served clients", [](TStatusBarState &s) { s.ServedClients = 2; }, P::Connection,
         QStringLiteral("Connected (CM11A) + Network (2)")},
        {"lost with two served clients",
         [](TStatusBarState &s) {
             s.ServedClients = 2;
             s.Active = false;
         },
         P::Connection, QStringLiteral("Disconnected (CM11A) + Network (2)")},
        {"network client whose server lost its controller",
         [](TStatusBarState &s) {
             s.InterfaceName = QStringLiteral("Network");
             s.ServerLostController = true;
         },
         P::Connection, QStringLiteral("Connected but server disconnected from interface (Network)")},
        {"no controller", [](TStatusBarState &s) { s = TStatusBarState(); }, P::Connection,
         QStringLiteral("Disconnected")},
        {"image in sync", [](TStatusBarState &s) { s.ImageInSync = true; }, P::Sync,
         QStringLiteral("Eeprom in sync")},
        {"image out of sync", [](TStatusBarState &) {}, P::Sync, QStringLiteral("Eeprom out sync")},
        {"memory use", [](TStatusBarState &s) { s.ImageSize = 300; }, P::MemoryUse,
         QStringLiteral("300B / 1024B")},
        {"memory full", [](TStatusBarState &s) { s.ImageFull = true; }, P::MemoryUse, QStringLiteral("Full")},
        {"no image builder", [](TStatusBarState &s) { s.HasImageBuilder = false; }, P::Sync, QString()},
        {"clock", [](TStatusBarState &s) { s.ShownClockSeconds = 359.4; }, P::Clock,
         QStringLiteral("359s")},
        {"shown macro runs", [](TStatusBarState &s) { s.ShownPCMacros = 1; }, P::PCMacros,
         QStringLiteral("Macro running on PC...")},
        {"no shown macro runs", [](TStatusBarState &) {}, P::PCMacros, QString()},
        // A controller without house functions leaves the active house code as it was shown.
        {"active house kept",
         [](TStatusBarState &s) {
             s.Capabilities = TInterfaceCapabilities{};
             s.ShownActiveHouse = QStringLiteral("Active house code: B");
         },
         P::ActiveHouse, QStringLiteral("Active house code: B")},
        {"no monitored house code without the capability",
         [](TStatusBarState &s) { s.Capabilities = TInterfaceCapabilities{C::capHouseFunctions}; },
         P::MonitoredHouse, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new state for each case, so that a change such as a lost controller cannot reach the
        // next one.
        TStatusBarState state = ConnectedCM11A();
        c.change(state);
        EXPECT_EQ(PresentStatusBar(state)[std::size_t(c.panel)].Text, c.text);
    }
}

TEST(StatusPanels, LosingTheControllerEmptiesItsPanels)
{
    TStatusBarState state = ConnectedCM11A();
    // Gives the battery and house panels something to show, so that their being empty below can
    // only come from the controller being inactive.
    state.BatteryMinutes = 125;
    state.ShownActiveHouse = QStringLiteral("Active house code: A");
    state.Active = false;
    const TStatusBarView view = PresentStatusBar(state);
    // Connection is the one panel here that keeps a text, with the name of the interface that was
    // lost.
    EXPECT_EQ(view[P::Connection].Text, QStringLiteral("Disconnected (CM11A)"));
    EXPECT_EQ(view[P::Connection].Picture, TStatusPicture::Inactive);
    for (int emptied : {P::Firmware, P::ActiveHouse, P::MonitoredHouse, P::Battery, P::Sync, P::MemoryUse})
        EXPECT_TRUE(view[std::size_t(emptied)].Text.isEmpty()) << emptied;
}

TEST(StatusPanels, PicturesAndColours)
{
    struct Case
    {
        const char *name;
        std::function<void(TStatusBarState &)> change;
        int panel;
        TStatusPicture picture;
        TStatusColour colour;
    };
    // The clock has a picture only when seconds are set. For sync and memory use the picture stays
    // the same and the colour alone tells the good state from the bad one. A battery at 60 minutes
    // is an ordinary count and stays black.
    const Case cases[] = {
        {"active", [](TStatusBarState &) {}, P::Connection, TStatusPicture::Active, TStatusColour::Default},
        {"in sync", [](TStatusBarState &s) { s.ImageInSync = true; }, P::Sync, TStatusPicture::Memory,
         TStatusColour::Black},
        {"out of sync", [](TStatusBarState &) {}, P::Sync, TStatusPicture::Memory, TStatusColour::Red},
        {"memory full", [](TStatusBarState &s) { s.ImageFull = true; }, P::MemoryUse, TStatusPicture::Memory,
         TStatusColour::Red},
        {"memory fits", [](TStatusBarState &) {}, P::MemoryUse, TStatusPicture::Memory, TStatusColour::Black},
        {"battery cold restart", [](TStatusBarState &s) { s.BatteryMinutes = 65535; }, P::Battery,
         TStatusPicture::Battery, TStatusColour::Red},
        {"battery counting", [](TStatusBarState &s) { s.BatteryMinutes = 60; }, P::Battery,
         TStatusPicture::Battery, TStatusColour::Black},
        {"clock without text", [](TStatusBarState &) {}, P::Clock, TStatusPicture::None,
         TStatusColour::Default},
        {"clock with text", [](TStatusBarState &s) { s.ShownClockSeconds = 3.0; }, P::Clock,
         TStatusPicture::Clock, TStatusColour::Default},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TStatusBarState state = ConnectedCM11A();
        c.change(state);
        // Takes a copy, because the view returned by the call does not live beyond this statement.
        const TStatusPanelView panel = PresentStatusBar(state)[std::size_t(c.panel)];
        EXPECT_EQ(panel.Picture, c.picture);
        EXPECT_EQ(panel.Colour, c.colour);
    }
}

// The text shows the size of the difference, not its direction: -360 gives 360s. More than a day
// starts again from zero, so 86401 seconds give 1s.
TEST(StatusPanels, ClockDifferenceIsWholeSecondsWithinADay)
{
    struct Case
    {
        double seconds;
        QString text;
    } cases[] = {{359.4, QStringLiteral("359s")},
                 {-360.0, QStringLiteral("360s")},
                 {0.2, QStringLiteral("0s")},
                 {86401.0, QStringLiteral("1s")}};
    for (const Case &c : cases)
        EXPECT_EQ(ClockDifferenceText(c.seconds), c.text) << c.seconds;
}

// Every panel is one row, in the panels' order, with a rank and a place of its own.
TEST(StatusPanels, TheTableHoldsEachPanelOnce)
{
    // An insert reports false for a value already in the set; this is how a rank or place used
    // twice is found.
    std::set<int> ranks;
    std::set<int> places;
    for (int i = 0; i < P::Count; ++i) {
        const TStatusPanelInfo &info = StatusPanelTable()[std::size_t(i)];
        // Code that indexes the table by panel number relies on this. A row put in the wrong place
        // would answer for another panel.
        EXPECT_EQ(info.Id, i);
        EXPECT_NE(info.Build, nullptr) << i;
        EXPECT_TRUE(ranks.insert(info.Importance).second) << i;
        // A negative place means that the panel has none on the web, so several panels may share
        // it; only real places have to differ.
        if (info.WebPlace >= 0) {
            EXPECT_TRUE(places.insert(info.WebPlace).second) << i;
        }
    }
}

// A click is decided from the panel and the state: the panel's command while the state enables
// it, the statistics or the options while the state gives the panel a text, nothing otherwise.
TEST(StatusPanels, AClickIsDecidedFromThePanelAndTheState)
{
    using Cmd = TProgramCommand;
    using T = TStatusClickTarget;
    // A default click, which is also what an inactive panel must return; comparing with it shows
    // that no target, command or question slipped through.
    const TStatusClick nothing;
    const auto command = [](Cmd c, std::string_view question = {}) {
        return TStatusClick{.Target = T::Command, .Command = c, .Question = question};
    };
    const TStatusClick statistics{.Target = T::Statistics, .Question = {}};
    const TStatusClick firstOptionsPage{.Target = T::Options, .Page = TOptionsPageId::General, .Question = {}};
    // Makes a change that removes one capability and leaves the rest. The capability is captured
    // by value because the change runs long after this call has returned.
    const auto without = [](C capability) {
        return [capability](TStatusBarState &s) { s.Capabilities.Remove(capability); };
    };
    const auto inactive = [](TStatusBarState &s) { s.Active = false; };
    struct Case
    {
        const char *name;
        // May be left empty, which stands for the clickable state as it is; the loop has to check
        // for that.
        std::function<void(TStatusBarState &)> change;
        int panel;
        TStatusClick click;
    };
    // Command panels follow the state that enables the command, not their text: sync without an
    // image builder shows nothing and still starts a download. Statistics and options panels
    // follow the text: memory use without a builder does nothing, and a house code that is merely
    // kept on show still opens the options. Only the clock and the running macros carry a
    // question. The last case is one past the final panel, as when the click lands to the right of
    // them all.
    const Case cases[] = {
        {"status request", {}, P::Connection, command(Cmd::StatusRequest)},
        {"status request without the capability", without(C::capStatusRequest), P::Connection, nothing},
        {"status request of an inactive controller", inactive, P::Connection, nothing},
        {"no controller", [](TStatusBarState &s) { s = TStatusBarState(); }, P::Connection, nothing},
        {"clock", {}, P::Clock, command(Cmd::SetClock, AdjustClockQuestion)},
        {"clock of an inactive controller", inactive, P::Clock, nothing},
        {"clock without the capability", without(C::capInterfaceClock), P::Clock, nothing},
        {"firmware", {}, P::Firmware, statistics},
        {"firmware without the capability", without(C::capFirmwareRevision), P::Firmware, nothing},
        {"active house", {}, P::ActiveHouse, firstOptionsPage},
        {"active house kept without house functions",
         [](TStatusBarState &s) {
             s.Capabilities.Remove(C::capHouseFunctions);
             s.ShownActiveHouse = QStringLiteral("Active house code: B");
         },
         P::ActiveHouse, firstOptionsPage},
        {"no active house shown", without(C::capHouseFunctions), P::ActiveHouse, nothing},
        {"monitored house", {}, P::MonitoredHouse, firstOptionsPage},
        {"monitored house of an inactive controller", inactive, P::MonitoredHouse, nothing},
        {"sync", {}, P::Sync, command(Cmd::Download)},
        {"sync without an image builder", [](TStatusBarState &s) { s.HasImageBuilder = false; }, P::Sync,
         command(Cmd::Download)},
        {"sync without interface memory", without(C::capInterfaceMemory), P::Sync, nothing},
        {"memory use", {}, P::MemoryUse, statistics},
        {"memory use without an image builder", [](TStatusBarState &s) { s.HasImageBuilder = false; },
         P::MemoryUse, nothing},
        {"battery", {}, P::Battery, command(Cmd::NewBatteriesPlaced)},
        {"battery without the timer", without(C::capBatteryTimer), P::Battery, nothing},
        {"running macros", {}, P::PCMacros, command(Cmd::StopRunningShownPCMacros, StopPCMacrosQuestion)},
        {"only macros of computer-run timers", [](TStatusBarState &s) { s.ShownPCMacros = 0; }, P::PCMacros,
         nothing},
        {"right of the last panel", {}, P::Count, nothing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TStatusBarState state = Clickable();
        // Calling an empty std::function throws, and many cases leave it empty.
        if (c.change)
            c.change(state);
        EXPECT_EQ(StatusPanelClick(c.panel, state), c.click);
    }
}

// A click's question goes through the program's prompt, and only when the click would run.
TEST(StatusPanels, AClicksQuestionIsAskedThroughThePrompt)
{
    test::TRecordingPrompt prompt;
    TStatusBarState state = Clickable();
    // Used up in order: the clock's question gets No and the macros' question gets Yes.
    prompt.Answers = {PromptNo, PromptYes};
    // A refusal gives the same empty click as a panel with nothing to do, so the caller needs no
    // separate check for it.
    EXPECT_EQ(AskStatusPanelClick(P::Clock, state, prompt), TStatusClick{});
    const TStatusClick stop = AskStatusPanelClick(P::PCMacros, state, prompt);
    EXPECT_EQ(stop.Target, TStatusClickTarget::Command);
    EXPECT_EQ(stop.Command, TProgramCommand::StopRunningShownPCMacros);
    // Both questions were recorded in the order of the clicks, including the refused one.
    EXPECT_EQ(prompt.Texts(), (QStringList{QStringLiteral("Do you want to adjust the clock?"),
                                           QStringLiteral("Do you want to stop the running PC macros?")}));
    // Both are yes or no questions with Yes as the default, so pressing Enter confirms the click.
    for (const TPromptRequest &request : prompt.Requests) {
        EXPECT_EQ(request.Kind, TPromptKind::Confirmation);
        EXPECT_EQ(request.Buttons, TPromptButtons(PromptYes | PromptNo));
        EXPECT_EQ(request.Default, PromptYes);
        EXPECT_TRUE(request.Centered);
    }

    // A click without a question, or one that runs nothing, asks nothing.
    prompt.Requests.clear();
    // This command has no question, so it is returned at once.
    EXPECT_EQ(AskStatusPanelClick(P::Connection, state, prompt).Command, TProgramCommand::StatusRequest);
    // The question must depend on whether the click would run: an inactive controller cannot set
    // its clock, so the user is not asked first. The state stays inactive for the last click as
    // well.
    state.Active = false;
    EXPECT_EQ(AskStatusPanelClick(P::Clock, state, prompt), TStatusClick{});
    // Without a shown macro there is nothing to stop, and the question is left out.
    state.ShownPCMacros = 0;
    EXPECT_EQ(AskStatusPanelClick(P::PCMacros, state, prompt), TStatusClick{});
    // If something was asked after all, the failure lists the texts.
    EXPECT_TRUE(prompt.Requests.isEmpty()) << prompt.Texts().join(QLatin1Char('|')).toStdString();
}

} // namespace

TEST(SharePanelWidths, EachPanelWholeOrNotAtAllTheMostImportantFirst)
{
    // Panels 0 to 8: connection, clock, firmware, active and monitored house code, sync, memory
    // use, battery, running macros.
    const TPanelWidths wanted{100, 40, 120, 120, 140, 110, 100, 80, 130};
    // Exactly what the nine panels want together, so one unit less must already cost a panel.
    const int all = 940;
    // Panels are served by importance, each getting its full width or 0, never a part. With 120,
    // the connection takes 100, and the 20 left serve nobody, since the smallest other panel wants
    // 40. With 800, the monitored house is refused its 140, but the less important firmware takes
    // the 120 that remain. A loop that stopped at the first panel without room would fail that
    // case.
    const struct
    {
        int available;
        TPanelWidths shared;
    } cases[] = {
        {all, wanted},
        {2000, wanted},
        // The firmware revision goes first.
        {all - 1, {100, 40, 0, 120, 140, 110, 100, 80, 130}},
        // A panel without room leaves it to a less important one that fits.
        {800, {100, 40, 120, 120, 0, 110, 100, 80, 130}},
        {500, {100, 40, 0, 0, 0, 110, 0, 80, 130}},
        {240, {100, 0, 0, 0, 0, 0, 0, 0, 130}},
        {120, {100, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SharePanelWidths(wanted, c.available), c.shared) << c.available;
    // An empty panel takes nothing.
    TPanelWidths sparse{};
    // Widths start at zero, so only these two panels ask for space, and 210 is just enough for
    // both. The result must equal the request, with the zeros left as they are.
    sparse[P::Connection] = 100;
    sparse[P::Sync] = 110;
    EXPECT_EQ(SharePanelWidths(sparse, 210), sparse);
}
