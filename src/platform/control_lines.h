#pragma once

namespace lumidor {

// The two modem control lines that a serial controller is driven or powered through. The serial
// connection implements it on the port; tests plug in a recorder or a simulator's endpoint.
// Each operation returns whether the line was changed.
class IControlLines
{
public:
    virtual ~IControlLines() = default;
    virtual bool SetDTR() = 0;   // raise DTR
    virtual bool ClearDTR() = 0; // lower DTR
    virtual bool SetRTS() = 0;   // raise RTS
    virtual bool ClearRTS() = 0; // lower RTS
};

} // namespace lumidor
