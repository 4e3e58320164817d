/*
 * Carries the house and controller commands from the user interface to the controller's queue, the
 * macro engine or the house model. The commands fetch the gateway, room or house from the host
 * when they run and do nothing when it is null, so no pointer is kept between calls while the host
 * replaces its controller. Commands that cannot be undone by a click ask through the host first,
 * except the removal of a room's devices.
 */
#include "program/house_commands.h"

#include "comm/gateway.h"
#include "comm/log.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "house/house.h"
#include "house/room.h"

#include <cmath>
#include <cstdint>

namespace lumidor {

// The difference counts in days and its sign is dropped, so a slow clock is treated like a fast
// one: -0.005 day becomes 432000 ms, seven whole minutes, and purges.
bool THouseCommands::PurgeTimers(TDateTime clockDifference)
{
    // Whole minutes, truncated: 5:59 off keeps the timers, 6:00 purges them. Whole milliseconds
    // first: six minutes must not read as 5:59.999 through the doubles.
    const std::int64_t msec = std::llround(std::fabs(double(clockDifference)) * double(MSecsPerDay));
    return msec / (60 * 1000) > 5;
}

void THouseCommands::ActiveHouseFunction(TX10Function function, TExtendedCode extCode)
{
    if (TX10_Gateway *gateway = m_host.Gateway())
        gateway->QueueActiveHouseFunction(m_host.LocalIPAddress(), function, extCode);
}

void THouseCommands::HailRequest()
{
    if (TX10_Gateway *gateway = m_host.Gateway())
        gateway->QueueHailRequest();
}

void THouseCommands::StatusRequest()
{
    if (TX10_Gateway *gateway = m_host.Gateway())
        gateway->QueueStatusRequest();
}

void THouseCommands::SetClock()
{
    // The purge decision rests on the last clock check, not on a fresh reading.
    if (TX10_Gateway *gateway = m_host.Gateway())
        gateway->QueueSetInterfaceClock({.TimerPurge = PurgeTimers(m_host.InterfaceClockDifference())});
}

void THouseCommands::Relay(bool open)
{
    if (TX10_Gateway *gateway = m_host.Gateway())
        gateway->QueueRelay(open);
}

void THouseCommands::NewBatteriesPlaced()
{
    TX10_Gateway *gateway = m_host.Gateway();
    // Testing the gateway first means no question appears without a controller.
    if (gateway == nullptr || !m_host.Confirm(BatteriesQuestion))
        return;
    gateway->QueueSetInterfaceClock({.BatteryClear = true});
    Settings().Write(keys::Desktop::BatteriesPlacedOn, Now());
}

void THouseCommands::RoomCommand(TX10Function function)
{
    if (TRoom *room = m_host.ActiveRoom())
        room->ExecuteRoomCommand(m_host.LocalIPAddress(), function);
}

void THouseCommands::RoomCommand(int room, TX10Function function)
{
    // The index goes on unchecked; the house has to ignore one it no longer holds.
    if (THouse *house = m_host.House())
        house->ExecuteRoomCommand(room, m_host.LocalIPAddress(), function);
}

void THouseCommands::RemoveAllUnits()
{
    TRoom *room = m_host.ActiveRoom();
    if (room == nullptr)
        return;
    AddToLog(QStringLiteral("Removing all devices in room ") + room->Name());
    room->RemoveAllDevices();
    m_host.SetModified();
    m_host.CheckSync();
}

void THouseCommands::ResetDefaultPictures()
{
    THouse *house = m_host.House();
    if (house == nullptr || !m_host.Confirm(ResetPicturesQuestion))
        return;
    AddToLog(QStringLiteral("Resetting all pictures to default"));
    house->ResetDefaultPictures();
}

} // namespace lumidor
