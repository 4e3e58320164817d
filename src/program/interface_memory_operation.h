#pragma once

// One interface-memory operation of the controller in its own thread: its memory cleared, or the
// timers and macros of the image downloaded into it. The controller reports the work as it goes
// (its progress lines and position); when it is done, AfterOperation runs in the main thread.

#include "comm/thread.h"

#include <functional>

namespace lumidor {

class TX10_Gateway;

enum class TInterfaceMemoryOperation
{
    Clear,
    Download,
};

class TInterfaceMemoryThread final : public TThread
{
public:
    TInterfaceMemoryThread(TInterfaceMemoryOperation operation, TX10_Gateway &gateway);
    // Run in the main thread after the controller's operation. Set before Start.
    std::function<void()> AfterOperation;

protected:
    void Execute() override;

private:
    TInterfaceMemoryOperation m_operation;
    TX10_Gateway &m_gateway;
};

} // namespace lumidor
