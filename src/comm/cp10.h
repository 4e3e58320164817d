#pragma once

// The CP10: a CM11A dialect with a power strip whose sockets the computer switches through a
// relay, a power-up timer, and its own X10 address (the power strip address) in its clock and
// status. Its clock request is $A6, and it reports a compromised input filter with $F3.

#include "comm/cm11a.h"

namespace lumidor {

class TX10_CP10 : public TX10_CM11A
{
public:
    TX10_CP10(const QString &comPort, THouseCode activeHouse, TGatewayCallbacks callbacks);

    bool StatusRequest() override;
    bool SetInterfaceClock(TSetClockOptions Options) override;
    bool Relay(bool Open) override;
    // Time-outs in seconds, even values 0 to 30.
    bool PowerUpTimer(std::uint8_t PowerUp, std::uint8_t PowerDown) override;
    bool HandleUnsolicited(std::uint8_t B) override;

protected:
    std::uint8_t ClockRequestByte() const override { return 0xA6; }

private:
    int m_cp10ClockRepairCount = 0; // under PortLock
};

} // namespace lumidor
