#include "comm/cp10.h"

#include "comm/connection.h"
#include "comm/main_thread.h"
#include "comm/time_zone.h"

#include <algorithm>

namespace lumidor {

namespace {
constexpr std::uint8_t kStatusCommand = 0x6B;
constexpr std::uint8_t kClockCommand = 0x7B;
constexpr std::uint8_t kClockRequest = 0xA6;
constexpr std::uint8_t kInputFilterCompromised = 0xF3;
constexpr std::uint8_t kRelayOpen = 0xBB;
constexpr std::uint8_t kRelayClose = 0xAB;
constexpr std::uint8_t kPowerUpTimer = 0xCB;

std::uint8_t TimeoutNibble(std::uint8_t seconds)
{
    return static_cast<std::uint8_t>((std::min<int>(seconds, 30) / 2) << 4);
}
} // namespace

TX10_CP10::TX10_CP10(const QString &comPort, THouseCode activeHouse, TGatewayCallbacks callbacks)
    : TX10_CM11A(comPort, activeHouse, std::move(callbacks), TInterfaceKind::CP10)
{
    SetPowerStrip('A', 1);
}

bool TX10_CP10::StatusRequest()
{
    return StatusRequestAs({kStatusCommand, kClockRequest, 15, true, false}, m_cp10ClockRepairCount);
}

bool TX10_CP10::SetInterfaceClock(TSetClockOptions Options)
{
    const THouseCode monitored = MonitoredHouse();
    const THouseCode stripHouse = PowerStripHouse();
    const TUnitCode stripUnit = PowerStripUnit();
    LogLine(QStringLiteral("Set Interface Clock"));
    LogLine(QStringLiteral("* Battery timer clear: ") + TrueFalse(Options.BatteryClear));
    LogLine(QStringLiteral("* Monitored status clear: ") + TrueFalse(Options.MonitoredStatusClear));
    LogLine(QStringLiteral("* Timer clear: ") + TrueFalse(Options.TimerPurge));
    LogLine(QStringLiteral("* Monitored house code: ") + QLatin1Char(monitored));
    LogLine(QStringLiteral("* Power strip house code: ") + QLatin1Char(stripHouse));
    LogLine(QStringLiteral("* Power strip unit code: ") + QString::number(stripUnit));
    CountActionSent();
    std::lock_guard guard(PortLock);
    const auto clock = ClockBytes(LocalToInterfaceTime(Now()), monitored, Options);
    std::array<std::uint8_t, 7> bytes{};
    std::copy(clock.begin(), clock.end(), bytes.begin());
    bytes[6] = static_cast<std::uint8_t>(HouseCodeToX10(stripHouse) << 4 | UnitCodeToX10(stripUnit));
    return SendClock(kClockCommand, bytes);
}

bool TX10_CP10::Relay(bool Open)
{
    LogLine(QStringLiteral("Relay (open: ") + TrueFalse(Open) + QLatin1Char(')'));
    CountActionSent();
    return EchoExchange(Open ? kRelayOpen : kRelayClose);
}

bool TX10_CP10::PowerUpTimer(std::uint8_t PowerUp, std::uint8_t PowerDown)
{
    LogLine(QStringLiteral("Power up timer"));
    LogLine(QStringLiteral("* Power up timeout: ") + QString::number(PowerUp));
    LogLine(QStringLiteral("* Power down timeout: ") + QString::number(PowerDown));
    CountActionSent();
    const std::uint8_t bytes[6] = {0, 0, 0, 0, TimeoutNibble(PowerUp), TimeoutNibble(PowerDown)};
    return SendWithChecksum(bytes, true, 3, kPowerUpTimer);
}

bool TX10_CP10::HandleUnsolicited(std::uint8_t B)
{
    switch (B) {
    case kClockRequest:
        AnswerClockRequest();
        return false;
    case kInputFilterCompromised: {
        PostToMain(TPrivateMessage::InputFilterCompromised);
        std::lock_guard guard(PortLock);
        if (Port())
            Port()->WriteByte(kInputFilterCompromised);
        return false;
    }
    default:
        return TX10_CM11A::HandleUnsolicited(B);
    }
}

} // namespace lumidor
