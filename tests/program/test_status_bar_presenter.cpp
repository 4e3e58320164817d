/*
 * Checks how a snapshot of the program's state becomes the status bar: text, picture and colour
 * for each panel, and the width each panel gets. The table tests start from one connected CM11A,
 * apply a small change, pass the state to PresentStatusBar and look at a single panel of the view
 * it returns. A separate test takes the controller away and looks at several panels at once. The
 * clock text and the sharing of widths are plain functions tested on numbers alone, without a
 * state.
 */
#include "program/status_bar_presenter.h"

#include <gtest/gtest.h>

#include <functional>

using namespace lumidor;

namespace {

using C = TInterfaceCapability;
namespace P = StatusPanels;

// A CM11A as the window sees it once connected: house functions, monitored house code,
// firmware revision, battery timer, clock and interface memory.
TStatusBarState ConnectedCM11A()
{
    // Returns a new state at each call, so a case can change it freely. Fields not set here keep
    // their defaults, and several cases rely on that: the image is out of sync, the clock has no
    // text and no macro runs.
    TStatusBarState s;
    s.HasController = true;
    s.Active = true;
    s.InterfaceName = QStringLiteral("CM11A");
    // Panels are filled by capability; cases below take some away and expect an empty panel or one
    // left as it was.
    s.Capabilities =
        TInterfaceCapabilities{C::capHouseFunctions, C::capMonitoredHouseCode, C::capFirmwareRevision,
                               C::capBatteryTimer,   C::capInterfaceClock,     C::capInterfaceMemory};
    // Active and monitored house differ, so a panel that showed the wrong one would fail.
    s.ActiveHouse = 'A';
    s.MonitoredHouse = 'C';
    s.FirmwareRevision = 7;
    // Needed for the sync text: the case that clears it expects an empty panel.
    s.HasImageBuilder = true;
    return s;
}

TEST(StatusBarPresenter, PanelTexts)
{
    struct Case
    {
        const char *name;
        // Applied to a new connected state; an empty body means that the case tests that state as
        // it is.
        std::function<void(TStatusBarState &)> change;
        int panel;
        QString text;
    };
    // Battery time is hours and minutes without padding or days: 125 gives 2h:5m and 1500 gives
    // 25h:0m. 65535 is no duration but the mark of a cold restart, so it must give the message and
    // not 1092h:15m. "No controller" replaces the whole state, so the interface name goes as well
    // and no brackets are shown.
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
        {"clock", [](TStatusBarState &s) { s.ClockText = QStringLiteral("359s"); }, P::Clock,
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
        // Built inside the loop so that no change carries over to the next case.
        TStatusBarState state = ConnectedCM11A();
        c.change(state);
        EXPECT_EQ(PresentStatusBar(state)[std::size_t(c.panel)].Text, c.text);
    }
}

TEST(StatusBarPresenter, LosingTheControllerEmptiesItsPanels)
{
    TStatusBarState state = ConnectedCM11A();
    // Battery time and shown house code are filled in on purpose: the panels must be empty because
    // the controller is inactive, not because there was nothing to show.
    state.BatteryMinutes = 125;
    state.ShownActiveHouse = QStringLiteral("Active house code: A");
    state.Active = false;
    const TStatusBarView view = PresentStatusBar(state);
    // The name stays, so the user can still see which interface was lost.
    EXPECT_EQ(view[P::Connection].Text, QStringLiteral("Disconnected (CM11A)"));
    EXPECT_EQ(view[P::Connection].Picture, TStatusPicture::Inactive);
    // The capability for house functions is still there, so the active house is cleared too; it is
    // kept only when that capability is missing, as a case above shows. The panel's number is
    // printed on failure.
    for (int emptied : {P::Firmware, P::ActiveHouse, P::MonitoredHouse, P::Battery, P::Sync, P::MemoryUse})
        EXPECT_TRUE(view[std::size_t(emptied)].Text.isEmpty()) << emptied;
}

TEST(StatusBarPresenter, PicturesAndColours)
{
    struct Case
    {
        const char *name;
        std::function<void(TStatusBarState &)> change;
        int panel;
        TStatusPicture picture;
        TStatusColour colour;
    };
    // Red marks what needs attention: an image out of sync, a full memory, a cold restart. The
    // clock's picture depends on its text, so an empty clock panel shows no picture either.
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
        {"clock with text", [](TStatusBarState &s) { s.ClockText = QStringLiteral("3s"); }, P::Clock,
         TStatusPicture::Clock, TStatusColour::Default},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TStatusBarState state = ConnectedCM11A();
        c.change(state);
        // Copies the panel out of the view, which is a temporary and is gone after this line.
        const TStatusPanelView panel = PresentStatusBar(state)[std::size_t(c.panel)];
        EXPECT_EQ(panel.Picture, c.picture);
        EXPECT_EQ(panel.Colour, c.colour);
    }
}

// The sign is dropped, so -360 reads 360s, and whole days are taken off: 86401 - 86400 leaves 1s.
// The fractions used, 0.4 and 0.2, come out the same whether cut or rounded.
TEST(StatusBarPresenter, ClockDifferenceIsWholeSecondsWithinADay)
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

} // namespace

TEST(SharePanelWidths, EachPanelWholeOrNotAtAllTheMostImportantFirst)
{
    // Panels 0 to 8: connection, clock, firmware, active and monitored house code, sync, memory
    // use, battery, running macros.
    const TPanelWidths wanted{100, 40, 120, 120, 140, 110, 100, 80, 130};
    // The sum of the nine widths above, the smallest space in which every panel fits.
    const int all = 940;
    // At 939 the other eight panels take 820 and leave 119, one less than the firmware needs. At
    // 800 the monitored house finds 120 of its 140, and the firmware then fits exactly. At 240 the
    // running macros come right after the connection: 100 + 130 leaves 10, too little even for the
    // clock. At 500 the five panels shown take 460, and the 40 left are less than any of the other
    // four wants.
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
    sparse[P::Connection] = 100;
    sparse[P::Sync] = 110;
    // 100 + 110 fills the 210 exactly. The other seven want 0 and must neither use up space nor
    // push out the sync panel.
    EXPECT_EQ(SharePanelWidths(sparse, 210), sparse);
}
