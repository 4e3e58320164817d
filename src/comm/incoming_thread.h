#pragma once

// The reader thread of a serial controller: once a second it looks for a byte the controller
// sent by itself and handles it, brings the controller up while it is inactive (a status
// request, or the CM10A's reset), and has the main thread refresh the views when something
// changed. It ends when told to or when the port is lost, and then deactivates the controller.

#include "comm/thread.h"

namespace lumidor {

class TX10_CM11A;

class TIncomingCommThread final : public TThread
{
public:
    explicit TIncomingCommThread(TX10_CM11A &driver);
    ~TIncomingCommThread() override;

protected:
    void Execute() override;

private:
    TX10_CM11A &m_driver;
};

} // namespace lumidor
