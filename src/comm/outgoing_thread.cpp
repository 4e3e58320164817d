#include "comm/outgoing_thread.h"

#include "comm/gateway.h"
#include "comm/main_thread.h"

#include <QStringLiteral>

namespace lumidor {

namespace {
bool IsStatusRequest(const TCommand *command)
{
    return command && command->Kind == TCommandKind::StatusRequest;
}
} // namespace

TOutgoingCommThread::TOutgoingCommThread(TX10_Gateway &gateway)
    : TThread(QStringLiteral("Outgoing comm"), QStringLiteral("Outgoing comm worker has crashed: ")),
      m_gateway(gateway)
{
}

TOutgoingCommThread::~TOutgoingCommThread()
{
    Stop();
}

void TOutgoingCommThread::Execute()
{
    TCommandQueue &queue = m_gateway.OutgoingQueue();
    while (!Terminated()) {
        // A thread told to stop takes nothing more: what is queued then is freed by the
        // deactivation that stopped it, or waits for the next thread.
        std::unique_ptr<TCommand> command = queue.Pop([this] { return Terminated(); });
        if (!command)
            continue;
        if (Terminated()) {
            ++m_gateway.m_drained;
            break;
        }
        Carry(*command);
    }
}

void TOutgoingCommThread::Carry(TCommand &command)
{
    TX10_Gateway &g = m_gateway;
    switch (command.Kind) {
    case TCommandKind::HailRequest:
        if (g.HasCapability(TInterfaceCapability::capHailRequest))
            g.HailRequest();
        break;
    case TCommandKind::PowerUpTimer:
        if (g.HasCapability(TInterfaceCapability::capRelay)) {
            const auto &c = static_cast<const TPowerUpTimerCommand &>(command);
            g.PowerUpTimer(c.PowerUp, c.PowerDown);
        }
        break;
    case TCommandKind::StatusRequest:
        CarryStatusRequest();
        break;
    case TCommandKind::Relay:
        if (g.HasCapability(TInterfaceCapability::capRelay))
            g.Relay(static_cast<const TRelayCommand &>(command).Open);
        break;
    case TCommandKind::SerialRing:
        if (g.HasCapability(TInterfaceCapability::capSerialRing))
            g.SerialRing(static_cast<const TSerialRingCommand &>(command).Enable);
        break;
    case TCommandKind::SetInterfaceClock:
        if (g.HasCapability(TInterfaceCapability::capInterfaceClock)) {
            const auto &c = static_cast<const TSetInterfaceClockCommand &>(command);
            if (g.SetInterfaceClock(c.Options)) {
                // Read the new clock back once the controller has taken it.
                if (!WaitTerminated(g.Timings().ClockReadBack))
                    g.QueueStatusRequest();
            } else {
                PostToMain(TPrivateMessage::SetClockFailed);
            }
        }
        break;
    case TCommandKind::DeviceFunction:
        CarryDeviceFunction(static_cast<const TDeviceFunctionCommand &>(command));
        break;
    case TCommandKind::GlobalFunction: {
        const auto &c = static_cast<const TGlobalFunctionCommand &>(command);
        g.GlobalFunction(c.Source, c.House, c.Function, c.ExtCode);
        NotifyDevices();
        break;
    }
    }
}

void TOutgoingCommThread::CarryStatusRequest()
{
    TX10_Gateway &g = m_gateway;
    TCommandQueue &queue = g.OutgoingQueue();
    // A run of status requests goes out once. Only this thread takes items, so what Peek saw
    // is still the first item when PopFront runs.
    while (queue.Peek(IsStatusRequest))
        queue.PopFront();
    if (Terminated())
        return;
    // A controller that cannot report its status is not unusable for that: the request is
    // dropped instead of being counted as a failure.
    if (!g.HasCapability(TInterfaceCapability::capStatusRequest))
        return;
    if (g.StatusRequest())
        NotifyDevices();
    else
        g.SetActive(false);
    NotifyInterface();
}

void TOutgoingCommThread::CarryDeviceFunction(const TDeviceFunctionCommand &c)
{
    TX10_Gateway &g = m_gateway;
    TUnitCode lowest = 0;
    for (TUnitCode u = FirstUnitCode; u <= LastUnitCode; ++u)
        if (c.Units.Contains(u)) {
            lowest = u;
            break;
        }
    if (lowest == 0)
        return;
    if (c.TriggerMacro && g.IsDirect() && g.UnitState(c.House, lowest).Type == UnitTypeMacro) {
        g.RunMacroUnit(c.House, lowest, c.Function, c.ExtCode, c.Dims, c.Source);
        return;
    }
    if (g.DeviceFunction(c.Source, c.House, c.Units, c.Function, c.ExtCode, c.Dims, c.DimDuration, false,
                         c.TriggerMacro))
        NotifyDevices();
}

void TOutgoingCommThread::NotifyDevices()
{
    MainThread::Sync([this] { m_gateway.NotifyDeviceStateChanged(); });
}

void TOutgoingCommThread::NotifyInterface()
{
    MainThread::Sync([this] { m_gateway.NotifyInterfaceStateChanged(); });
}

} // namespace lumidor
