#include "comm/cm10a.h"

#include "comm/connection.h"
#include "platform/control_lines.h"

#include <array>

namespace lumidor {

namespace {
constexpr std::uint8_t kInitialisationRequest = 0xA5;
constexpr std::size_t kClearBytes = 42;
} // namespace

TX10_CM10A::TX10_CM10A(const QString &comPort, THouseCode activeHouse, TGatewayCallbacks callbacks)
    : TX10_CM11A(comPort, activeHouse, std::move(callbacks), TInterfaceKind::CM10A)
{
}

bool TX10_CM10A::StatusRequest()
{
    return false;
}

bool TX10_CM10A::WriteEepromImage(const QByteArray &, bool)
{
    std::lock_guard guard(PortLock);
    Progress(QStringLiteral("Programming..."));
    const std::array<std::uint8_t, kClearBytes> zeros{};
    return WriteBlockWithRetries(zeros, QStringLiteral("Retrying block..."));
}

void TX10_CM10A::DownloadInterface()
{
    ClearInterface();
}

bool TX10_CM10A::HandleUnsolicited(std::uint8_t B)
{
    if (B != kInitialisationRequest)
        return TX10_CM11A::HandleUnsolicited(B);
    ClearAllAddressedUnits();
    DownloadInterface();
    return false;
}

bool TX10_CM10A::BringUp()
{
    std::lock_guard guard(PortLock);
    LogLine(QStringLiteral("Toggling RTS to initialize CM10A"));
    IControlLines *lines = ControlLines();
    if (lines)
        lines->ClearRTS();
    Pause(DriverTimings().RtsLow);
    if (lines)
        lines->SetRTS();
    Pause(DriverTimings().RtsHigh);
    // What the controller sends while it starts up means nothing.
    DropWaitingBytes();
    m_interfaceRefreshPending = true;
    return true;
}

} // namespace lumidor
