#pragma once

// The one thread that carries out the controller's queued commands, in order, one at a time.
// It exists only while the controller is active (TX10_Gateway::SetActive).

#include "comm/commands.h"
#include "comm/thread.h"

namespace lumidor {

class TX10_Gateway;

class TOutgoingCommThread final : public TThread
{
public:
    explicit TOutgoingCommThread(TX10_Gateway &gateway);
    ~TOutgoingCommThread() override;

    // Carries out one command as the thread does (the thread's loop, and tests).
    void Carry(TCommand &command);

protected:
    void Execute() override;

private:
    void CarryStatusRequest();
    void CarryDeviceFunction(const TDeviceFunctionCommand &command);
    void NotifyDevices();
    void NotifyInterface();

    TX10_Gateway &m_gateway;
};

} // namespace lumidor
