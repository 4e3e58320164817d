/*
 * Turns the state of the controller, the image builder and the running macros into display texts,
 * keeping nothing between calls. ControllerStatus reads the live objects into a TStatusBarState,
 * and its caller fills in the clock, macro and kept house-code fields. PresentStatusBar makes the
 * panels from that state, and StatusLineText starts from those panels, so wording such as the
 * battery text is composed in one place. SharePanelWidths works on widths alone and decides which
 * panels find room.
 */
#include "program/status_bar_presenter.h"

#include "comm/gateway.h"
#include "comm/interface_memory.h"
#include "comm/network_client.h"
#include "comm/network_server.h"
#include "house/eeprom.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace lumidor {

namespace {
using C = TInterfaceCapability;
}

// The sign is dropped and the fraction cut, so -75.9 gives "75s". The small addition keeps a value
// a hair below a whole second, such as 59.9999999, from losing that second. The remainder drops
// whole days: 86405 gives "5s".
QString ClockDifferenceText(double seconds)
{
    const auto whole = std::int64_t(std::floor(std::fabs(seconds) + 1e-6)) % 86400;
    return QString::number(whole) + QLatin1Char('s');
}

TStatusBarState ControllerStatus(const TX10_Gateway *gateway, const TNetworkServer *server,
                                 const TEeprom *eeprom)
{
    TStatusBarState s;
    // Without a controller the defaults stand, which PresentStatusBar shows as a plain
    // "Disconnected".
    if (!gateway)
        return s;
    s.HasController = true;
    s.Active = gateway->Active();
    s.InterfaceName = gateway->InterfaceName();
    s.Capabilities = gateway->Capabilities();
    // The cast yields null for a gateway that is not a network client, so the flag can be set only
    // for a client whose remote side reports NoController.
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
    // Without an image builder HasImageBuilder stays false, and PresentStatusBar then leaves the
    // sync and memory panels blank.
    if (eeprom) {
        s.HasImageBuilder = true;
        s.ImageInSync = eeprom->InSync();
        s.ImageFull = eeprom->IsFull();
        s.ImageSize = eeprom->ImageSize();
    }
    return s;
}

TStatusBarView PresentStatusBar(const TStatusBarState &s)
{
    using namespace StatusPanels;
    TStatusBarView v;
    const bool active = s.HasController && s.Active;
    auto has = [&](C cap) { return s.Capabilities.Contains(cap); };

    // Two served clients give " + Network (2)". The suffix also follows a disconnected
    // controller's name, but not the text for a server that lost its interface.
    QString network;
    if (s.HasController && s.ServedClients > 0)
        network = QStringLiteral(" + Network (") + QString::number(s.ServedClients) + QLatin1Char(')');
    v[Connection].Picture = active ? TStatusPicture::Active : TStatusPicture::Inactive;
    if (active) {
        if (s.ServerLostController)
            v[Connection].Text = QStringLiteral("Connected but server disconnected from interface (") +
                                 s.InterfaceName + QLatin1Char(')');
        else
            v[Connection].Text = QStringLiteral("Connected (") + s.InterfaceName + QLatin1Char(')') + network;
        if (has(C::capHouseFunctions))
            v[ActiveHouse].Text = QStringLiteral("Active house code: ") + QLatin1Char(s.ActiveHouse);
        else
            v[ActiveHouse].Text = s.ShownActiveHouse;
        if (has(C::capMonitoredHouseCode))
            v[MonitoredHouse].Text = QStringLiteral("Monitored house code: ") + QLatin1Char(s.MonitoredHouse);
        if (has(C::capFirmwareRevision))
            v[Firmware].Text = QStringLiteral("Firmware revision: ") + QString::number(s.FirmwareRevision);
        if (has(C::capBatteryTimer)) {
            // From 65535 on, the panel asks for a timer reset in red. Below that the minutes are
            // split without padding: 125 gives "2h:5m" and 65534 gives "1092h:14m".
            const bool cold = s.BatteryMinutes >= 65535;
            if (cold)
                v[Battery].Text = QStringLiteral("Cold restart has occured, reset battery timer");
            else
                v[Battery].Text = QString::number(s.BatteryMinutes / 60) + QStringLiteral("h:") +
                                  QString::number(s.BatteryMinutes % 60) + QLatin1Char('m');
            v[Battery].Picture = TStatusPicture::Battery;
            v[Battery].Colour = cold ? TStatusColour::Red : TStatusColour::Black;
        }
        // Both conditions are needed: the image figures come from the builder, while the
        // capability tells whether this controller has a memory to compare them with.
        if (s.HasImageBuilder && has(C::capInterfaceMemory)) {
            v[Sync].Text =
                s.ImageInSync ? QStringLiteral("Eeprom in sync") : QStringLiteral("Eeprom out sync");
            v[Sync].Colour = s.ImageInSync ? TStatusColour::Black : TStatusColour::Red;
            v[Sync].Picture = TStatusPicture::Memory;
            if (s.ImageFull)
                v[MemoryUse].Text = QStringLiteral("Full");
            else
                v[MemoryUse].Text = QString::number(s.ImageSize) + QStringLiteral("B / ") +
                                    QString::number(InterfaceMemorySize) + QLatin1Char('B');
            v[MemoryUse].Colour = s.ImageFull ? TStatusColour::Red : TStatusColour::Black;
            v[MemoryUse].Picture = TStatusPicture::Memory;
        }
    } else {
        if (s.HasController)
            v[Connection].Text =
                QStringLiteral("Disconnected (") + s.InterfaceName + QLatin1Char(')') + network;
        else
            v[Connection].Text = QStringLiteral("Disconnected");
    }
    // The clock check sets and clears its panel.
    if (!s.ClockText.isEmpty()) {
        v[Clock].Text = s.ClockText;
        v[Clock].Picture = TStatusPicture::Clock;
    }
    // This test stands outside the controller branch, so the text also appears with an inactive or
    // absent controller.
    if (s.ShownPCMacros > 0)
        v[PCMacros].Text = QStringLiteral("Macro running on PC...");
    return v;
}

QString StatusLineText(const TStatusBarState &s)
{
    using namespace StatusPanels;
    const TStatusBarView panels = PresentStatusBar(s);
    QString text = panels[Connection].Text;
    if (s.HasController && s.Active) {
        auto has = [&](C cap) { return s.Capabilities.Contains(cap); };
        if (has(C::capInterfaceClock)) {
            // The second of the day, as the clock difference is a time of day here.
            int hour = 0, minute = 0, second = 0, msec = 0;
            // The absolute value drops the direction of the difference, and the milliseconds are
            // ignored. A decoded 1 hour, 1 minute and 5 seconds becomes 3600 + 60 + 5, shown as
            // "3665s".
            DecodeTime(std::abs(s.InterfaceClockDifference), hour, minute, second, msec);
            text += QStringLiteral(" | Time difference: ") +
                    QString::number(hour * 3600 + minute * 60 + second) + QLatin1Char('s');
        }
        if (has(C::capFirmwareRevision))
            text += QStringLiteral(" | Firmware revision: ") + QString::number(s.FirmwareRevision);
        if (has(C::capHouseFunctions))
            text += QStringLiteral(" | Active house code: ") + QLatin1Char(s.ActiveHouse);
        if (has(C::capMonitoredHouseCode))
            text += QStringLiteral(" | Monitored house code: ") + QLatin1Char(s.MonitoredHouse);
        // The size in bytes is written here even when the memory panel itself says "Full".
        if (has(C::capInterfaceMemory))
            text += QStringLiteral(" | ") + panels[Sync].Text + QStringLiteral(" | Eeprom usage: ") +
                    QString::number(s.ImageSize) + QStringLiteral("B / ") +
                    QString::number(InterfaceMemorySize) + QLatin1Char('B');
        if (has(C::capBatteryTimer))
            text += QStringLiteral(" | Battery usage: ") + panels[Battery].Text;
    }
    if (s.ShownPCMacros > 0)
        text += QStringLiteral(" | ") + panels[PCMacros].Text;
    return text;
}

// Goes through the panels once in order of importance and never shortens one. With 270 available,
// a connection of 200 leaves 70, a sync panel of 100 is dropped, and a battery panel of 60 still
// fits.
TPanelWidths SharePanelWidths(const TPanelWidths &wanted, int available)
{
    using namespace StatusPanels;
    static constexpr int Importance[] = {Connection, PCMacros,    Sync,           Battery, Clock,
                                         MemoryUse,  ActiveHouse, MonitoredHouse, Firmware};
    // A new panel without an entry in the list stops the build here instead of silently getting
    // width 0.
    static_assert(std::size(Importance) == std::size_t(Count));
    TPanelWidths shared{};
    // A negative width counts as no room at all.
    int left = std::max(available, 0);
    for (int panel : Importance) {
        const int width = wanted[std::size_t(panel)];
        if (width <= left) {
            shared[std::size_t(panel)] = width;
            left -= width;
        }
    }
    return shared;
}

} // namespace lumidor
