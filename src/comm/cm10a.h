#pragma once

// The CM10A: a CM11A dialect without clock, status or timer memory. It is brought up by a reset
// through its RTS line instead of a status request, its clear and download both write 42 zero
// bytes, and its $A5 asks for exactly that.

#include "comm/cm11a.h"

namespace lumidor {

class TX10_CM10A : public TX10_CM11A
{
public:
    TX10_CM10A(const QString &comPort, THouseCode activeHouse, TGatewayCallbacks callbacks);

    // No status: false at once.
    bool StatusRequest() override;
    // Writes the 42 zero bytes that clear the controller; the image is not used.
    bool WriteEepromImage(const QByteArray &Image, bool ClearFirstBlock) override;
    // The same as ClearInterface.
    void DownloadInterface() override;
    bool HandleUnsolicited(std::uint8_t B) override;

protected:
    bool BringUp() override;
};

} // namespace lumidor
