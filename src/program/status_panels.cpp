/*
 * Describes the status bar's panels in one constant table and derives the bar, the web page's
 * status line, the clicks and the width sharing from it. Each row names a function that builds the
 * panel from a TStatusBarState, giving the text shown on the bar and, separately, an optional part
 * for the web page. BuildStatusPanels runs these functions, and PresentStatusBar and
 * StatusLineText each pick their half of the result. The rows must stand in the order of their
 * panel ids, because lookups use the id as the index into the table.
 */
#include "program/status_panels.h"

#include "comm/gateway.h"
#include "comm/interface_memory.h"
#include "comm/network_client.h"
#include "comm/network_server.h"
#include "house/eeprom.h"
#include "program/program_prompt.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace lumidor {

namespace {

using C = TInterfaceCapability;
using P = TStatusPicture;
using T = TStatusClickTarget;

// The controller must exist as well as be active; the panel functions and ActiveWith rely on this
// one test.
bool Active(const TStatusBarState &s)
{
    return s.HasController && s.Active;
}

bool ActiveWith(const TStatusBarState &s, C capability)
{
    return Active(s) && s.Capabilities.Contains(capability);
}

// Shown on the status bar and on the web page alike.
TStatusPanelTexts Both(const TStatusPanelView &shown)
{
    // The web part is set even if the text is empty, so builders return an empty result instead
    // when the page should leave the panel out.
    return {shown, shown.Text};
}

TStatusPanelTexts ConnectionPanel(const TStatusBarState &s)
{
    // The suffix is built before the cases because both the connected and the disconnected text
    // can carry it, as in "Disconnected (name) + Network (2)".
    QString network;
    if (s.HasController && s.ServedClients > 0)
        network = QStringLiteral(" + Network (") + QString::number(s.ServedClients) + QLatin1Char(')');
    TStatusPanelView v;
    v.Picture = Active(s) ? P::Active : P::Inactive;
    // The lost server is tested before the plain active case, which would otherwise hide it. The
    // picture stays the active one, since the link to the server itself still stands.
    if (Active(s) && s.ServerLostController)
        v.Text = QStringLiteral("Connected but server disconnected from interface (") + s.InterfaceName +
                 QLatin1Char(')');
    else if (Active(s))
        v.Text = QStringLiteral("Connected (") + s.InterfaceName + QLatin1Char(')') + network;
    else if (s.HasController)
        v.Text = QStringLiteral("Disconnected (") + s.InterfaceName + QLatin1Char(')') + network;
    else
        v.Text = QStringLiteral("Disconnected");
    return Both(v);
}

// The two halves are filled independently: the bar shows what the clock check left, whatever the
// controller's state, while the page needs an active controller with a clock.
TStatusPanelTexts ClockPanel(const TStatusBarState &s)
{
    TStatusPanelTexts t;
    // The clock check sets and clears the panel.
    if (s.ShownClockSeconds)
        t.Shown = {ClockDifferenceText(*s.ShownClockSeconds), P::Clock, TStatusColour::Default};
    // The web page shows the difference as last measured, the second of its day: also before a
    // check has shown it, and after the check set a clock that was too far off (the panel keeps
    // what it showed).
    if (ActiveWith(s, C::capInterfaceClock)) {
        int hour = 0, minute = 0, second = 0, msec = 0;
        // The direction of the difference is dropped and the milliseconds are ignored, so a
        // decoded 0 hours, 2 minutes and 5 seconds gives "Time difference: 125s".
        DecodeTime(std::abs(s.InterfaceClockDifference), hour, minute, second, msec);
        t.OnWebPage = QStringLiteral("Time difference: ") +
                      QString::number(hour * 3600 + minute * 60 + second) + QLatin1Char('s');
    }
    return t;
}

TStatusPanelTexts FirmwarePanel(const TStatusBarState &s)
{
    if (!ActiveWith(s, C::capFirmwareRevision))
        return {};
    return Both({QStringLiteral("Firmware revision: ") + QString::number(s.FirmwareRevision)});
}

TStatusPanelTexts ActiveHousePanel(const TStatusBarState &s)
{
    // An inactive controller blanks the panel, even if a house code was shown before; only an
    // active one without house functions keeps the old text.
    if (!Active(s))
        return {};
    // A controller without house functions leaves the panel as it was; the page shows none.
    if (!s.Capabilities.Contains(C::capHouseFunctions))
        return {{s.ShownActiveHouse}, std::nullopt};
    return Both({QStringLiteral("Active house code: ") + QLatin1Char(s.ActiveHouse)});
}

TStatusPanelTexts MonitoredHousePanel(const TStatusBarState &s)
{
    if (!ActiveWith(s, C::capMonitoredHouseCode))
        return {};
    return Both({QStringLiteral("Monitored house code: ") + QLatin1Char(s.MonitoredHouse)});
}

TStatusPanelTexts SyncPanel(const TStatusBarState &s)
{
    if (!ActiveWith(s, C::capInterfaceMemory))
        return {};
    TStatusPanelTexts t;
    // The bar's text, colour and picture depend on the image builder; without one the panel stays
    // blank on the bar although the controller has a memory.
    if (s.HasImageBuilder) {
        t.Shown.Text = s.ImageInSync ? QStringLiteral("Eeprom in sync") : QStringLiteral("Eeprom out sync");
        t.Shown.Colour = s.ImageInSync ? TStatusColour::Black : TStatusColour::Red;
        t.Shown.Picture = P::Memory;
    }
    t.OnWebPage = t.Shown.Text;
    return t;
}

TStatusPanelTexts MemoryUsePanel(const TStatusBarState &s)
{
    if (!ActiveWith(s, C::capInterfaceMemory))
        return {};
    // Composed once for both outputs, because the bar replaces it by "Full" when the image is full
    // and the page does not.
    const QString usage = QString::number(s.ImageSize) + QStringLiteral("B / ") +
                          QString::number(InterfaceMemorySize) + QLatin1Char('B');
    TStatusPanelTexts t;
    if (s.HasImageBuilder) {
        t.Shown.Text = s.ImageFull ? QStringLiteral("Full") : usage;
        t.Shown.Colour = s.ImageFull ? TStatusColour::Red : TStatusColour::Black;
        t.Shown.Picture = P::Memory;
    }
    // The page tells the usage also when the image is full.
    t.OnWebPage = QStringLiteral("Eeprom usage: ") + usage;
    return t;
}

TStatusPanelTexts BatteryPanel(const TStatusBarState &s)
{
    if (!ActiveWith(s, C::capBatteryTimer))
        return {};
    // 65535 or more is taken as a cold restart and not as a running time. Smaller values are split
    // into hours and minutes without padding, so 125 gives "2h:5m".
    const bool cold = s.BatteryMinutes >= 65535;
    TStatusPanelView v;
    if (cold)
        v.Text = QStringLiteral("Cold restart has occured, reset battery timer");
    else
        v.Text = QString::number(s.BatteryMinutes / 60) + QStringLiteral("h:") +
                 QString::number(s.BatteryMinutes % 60) + QLatin1Char('m');
    v.Picture = P::Battery;
    v.Colour = cold ? TStatusColour::Red : TStatusColour::Black;
    // The bar shows the bare text beside its battery picture; the page has no picture and gets a
    // label in front.
    return {v, QStringLiteral("Battery usage: ") + v.Text};
}

TStatusPanelTexts PCMacrosPanel(const TStatusBarState &s)
{
    // Only the macro count matters here, so the panel also shows while no controller is active.
    if (s.ShownPCMacros <= 0)
        return {};
    return Both({QStringLiteral("Macro running on PC...")});
}

// An empty question means that the command runs without asking. The view holds no copy of the
// text, so a question passed here must live as long as the table.
constexpr TStatusClick RunCommand(TProgramCommand command, std::string_view question = {})
{
    return {.Target = T::Command, .Command = command, .Question = question};
}
constexpr TStatusClick Statistics{.Target = T::Statistics, .Question = {}};
// The house codes are set on the options' first page.
constexpr TStatusClick HouseCodeOptions{.Target = T::Options, .Page = TOptionsPageId::General, .Question = {}};

using Cmd = TProgramCommand;
namespace S = StatusPanels;

// clang-format off
const std::array<TStatusPanelInfo, S::Count> Table = {{
//   id                 build                hint                                                                picture importance web click                                                         needs text
    {S::Connection,     ConnectionPanel,     nullptr,                                                            true,   0,         0,  RunCommand(Cmd::StatusRequest),                                false},
    {S::Clock,          ClockPanel,          "Difference between the controller's clock and this computer's",    true,   4,         1,  RunCommand(Cmd::SetClock, AdjustClockQuestion),               false},
    {S::Firmware,       FirmwarePanel,       nullptr,                                                            false,  8,         2,  Statistics,                                                    true},
    {S::ActiveHouse,    ActiveHousePanel,    nullptr,                                                            false,  6,         3,  HouseCodeOptions,                                              true},
    {S::MonitoredHouse, MonitoredHousePanel, nullptr,                                                            false,  7,         4,  HouseCodeOptions,                                              true},
    {S::Sync,           SyncPanel,           nullptr,                                                            true,   2,         5,  RunCommand(Cmd::Download),                                     false},
    {S::MemoryUse,      MemoryUsePanel,      nullptr,                                                            true,   5,         6,  Statistics,                                                    true},
    {S::Battery,        BatteryPanel,        nullptr,                                                            true,   3,         7,  RunCommand(Cmd::NewBatteriesPlaced),                           false},
    {S::PCMacros,       PCMacrosPanel,       nullptr,                                                            false,  1,         8,  RunCommand(Cmd::StopRunningShownPCMacros, StopPCMacrosQuestion), false},
}};
// clang-format on

// The panels ordered by `key` (ties in the table's order), those with a negative key left out.
template <typename Key>
std::vector<int> PanelsBy(Key key)
{
    std::vector<int> panels;
    for (const TStatusPanelInfo &info : Table) {
        // A negative importance or web place takes a panel out of the resulting order altogether.
        if (key(info) >= 0)
            panels.push_back(info.Id);
    }
    // The list holds panel ids, and the comparison uses them as row numbers to find the keys. A
    // row out of id order would be sorted by another panel's key.
    std::stable_sort(panels.begin(), panels.end(),
                     [&](int a, int b) { return key(Table[std::size_t(a)]) < key(Table[std::size_t(b)]); });
    return panels;
}

} // namespace

const std::array<TStatusPanelInfo, StatusPanels::Count> &StatusPanelTable()
{
    return Table;
}

// Cuts to whole seconds after dropping the sign, so -12.7 gives "12s". The small addition lets
// 29.9999999 count as 30, and the remainder keeps the result below 86400.
QString ClockDifferenceText(double seconds)
{
    const auto whole = std::int64_t(std::floor(std::fabs(seconds) + 1e-6)) % 86400;
    return QString::number(whole) + QLatin1Char('s');
}

TStatusBarState ControllerStatus(const TX10_Gateway *gateway, const TNetworkServer *server,
                                 const TEeprom *eeprom)
{
    TStatusBarState s;
    // Everything below reads the controller, so without one the default state is returned, even if
    // a server or an image builder exists.
    if (!gateway)
        return s;
    s.HasController = true;
    s.Active = gateway->Active();
    s.InterfaceName = gateway->InterfaceName();
    s.Capabilities = gateway->Capabilities();
    // The remote interface kind exists only on a network client; for other gateways the cast gives
    // null and the flag stays false.
    const auto *client = dynamic_cast<const TX10_Network *>(gateway);
    s.ServerLostController =
        client != nullptr && client->RemoteInterfaceKind() == TInterfaceKind::NoController;
    // A controller attached here names the network clients it serves.
    s.ServedClients = server && gateway->IsDirect() ? server->ClientCount() : 0;
    s.ActiveHouse = gateway->ActiveHouse();
    s.MonitoredHouse = gateway->MonitoredHouse();
    const TInterfaceStatus status = gateway->InterfaceStatus();
    s.FirmwareRevision = status.FirmwareRevision;
    s.BatteryMinutes = status.BatteryMinutes;
    // The image fields keep their defaults without a builder; HasImageBuilder tells such a state
    // from an empty image of size 0.
    if (eeprom) {
        s.HasImageBuilder = true;
        s.ImageInSync = eeprom->InSync();
        s.ImageFull = eeprom->IsFull();
        s.ImageSize = eeprom->ImageSize();
    }
    return s;
}

// Each result is stored under its row's id, so callers can index the array with the StatusPanels
// constants.
std::array<TStatusPanelTexts, StatusPanels::Count> BuildStatusPanels(const TStatusBarState &state)
{
    std::array<TStatusPanelTexts, StatusPanels::Count> panels;
    for (const TStatusPanelInfo &info : Table)
        panels[std::size_t(info.Id)] = info.Build(state);
    return panels;
}

TStatusBarView PresentStatusBar(const TStatusBarState &state)
{
    const auto panels = BuildStatusPanels(state);
    TStatusBarView view;
    for (std::size_t i = 0; i < panels.size(); ++i)
        view[i] = panels[i].Shown;
    return view;
}

// Needs no state: the connection panel alone has text and a picture, and the others are blank.
TStatusBarView FirstStatusBar()
{
    TStatusBarView view;
    view[StatusPanels::Connection] = {QStringLiteral("Connecting..."), P::Inactive, TStatusColour::Default};
    return view;
}

QString StatusLineText(const TStatusBarState &state)
{
    // The table is constant, so the order is worked out on the first call and kept.
    static const std::vector<int> places = PanelsBy([](const TStatusPanelInfo &info) { return info.WebPlace; });
    const auto panels = BuildStatusPanels(state);
    QStringList parts;
    for (int panel : places) {
        // Panels without a web part are skipped before joining, so they leave no stray separator.
        // An active controller with only a battery timer at 125 minutes gives "Connected (name) |
        // Battery usage: 2h:5m".
        if (const std::optional<QString> &part = panels[std::size_t(panel)].OnWebPage)
            parts << *part;
    }
    return parts.join(QStringLiteral(" | "));
}

// Tells what a click on the panel does in this state, without doing it or asking anything; an
// empty click means nothing is to happen.
TStatusClick StatusPanelClick(int panel, const TStatusBarState &state)
{
    // The range is checked first because the number is used as an index into the table.
    if (panel < 0 || panel >= StatusPanels::Count)
        return {};
    const TStatusPanelInfo &info = Table[std::size_t(panel)];
    // The panel is built anew from the given state, so the test concerns the text that state would
    // show. A kept house code counts as text too.
    if (info.ClickNeedsText && info.Build(state).Shown.Text.isEmpty())
        return {};
    const TCommandConditions conditions{state.HasController, state.Capabilities, state.Active,
                                        state.ShownPCMacros};
    // Only commands pass through this check; the statistics and options clicks are returned
    // whatever commands are enabled.
    if (info.Click.Target == T::Command && !EnabledCommands(conditions).Enabled(info.Click.Command))
        return {};
    return info.Click;
}

// A refused question turns the click into an empty one, so the caller can carry out the result
// without checking the answer. An unavailable click has no question and therefore never prompts.
TStatusClick AskStatusPanelClick(int panel, const TStatusBarState &state, IProgramPrompt &prompt)
{
    const TStatusClick click = StatusPanelClick(panel, state);
    if (!click.Question.empty() &&
        !prompt.Confirm(QString::fromLatin1(click.Question.data(), qsizetype(click.Question.size()))))
        return {};
    return click;
}

// Goes through the panels by their importance in the table, giving each its full width or 0. With
// 150 available, a connection of 120 leaves 30, a sync panel of 90 is dropped, and a clock panel
// of 25 still fits.
TPanelWidths SharePanelWidths(const TPanelWidths &wanted, int available)
{
    static const std::vector<int> importance =
        PanelsBy([](const TStatusPanelInfo &info) { return info.Importance; });
    TPanelWidths shared{};
    // A negative width is treated as 0, so that no panel with a text gets room.
    int left = std::max(available, 0);
    for (int panel : importance) {
        const int width = wanted[std::size_t(panel)];
        if (width <= left) {
            shared[std::size_t(panel)] = width;
            left -= width;
        }
    }
    return shared;
}

} // namespace lumidor
