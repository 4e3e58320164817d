#pragma once

#include "comm/gateway.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

namespace lumidor::test {

// A controller driver that records every driver operation and answers as the test says. It is
// a locally attached controller (TX10_Direct) unless SetDirect(false) makes it look like the
// network client. Operations can be held at a gate so a test sees the outgoing thread inside
// a driver call.
//
// Calls() lists each operation as one line, e.g.
//   "StatusRequest"
//   "DeviceFunction PLC A 3,5 On Preset dim level 0 3,7 seconds resend=0 trigger=1"
//   "GlobalFunction  A All units off Preset dim level"
class TFakeDriver final : public TX10_Direct
{
public:
    enum class Op
    {
        StatusRequest,
        SetInterfaceClock,
        HailRequest,
        SerialRing,
        GlobalFunction,
        DeviceFunction,
        Relay,
        WriteEepromImage,
        PowerUpTimer,
        ClearInterface,
        DownloadInterface,
        Disconnect,
        Connect,
    };

    explicit TFakeDriver(TInterfaceKind kind = TInterfaceKind::CM11A, THouseCode activeHouse = 'A',
                         TGatewayCallbacks callbacks = {});
    ~TFakeDriver() override;

    // False makes the object look like the network client (not locally attached).
    void SetDirect(bool direct);
    bool IsDirect() const override;
    // The capabilities of another kind, or any set.
    void SetKind(TInterfaceKind kind);
    using TX10_Gateway::SetCapabilities;

    // The result of an operation from now on (true unless set).
    void SetResult(Op op, bool result);
    // Successful unit and house functions go through the state update, as the real drivers do.
    void SetUpdateOnSuccess(bool update);
    // Runs inside every operation, after it was recorded (any thread).
    void SetHook(std::function<void(Op)> hook);
    // What the program lends the driver, kept as lent.
    void SetHooks(TDriverHooks hooks) override;
    void SetInterfaceMemory(std::shared_ptr<IInterfaceMemory> memory) override;
    TDriverHooks LentHooks() const;
    std::shared_ptr<IInterfaceMemory> LentInterfaceMemory() const;

    // While closed, an operation waits after it was recorded until the gate opens.
    void CloseGate();
    void OpenGate();

    QStringList Calls() const;
    int CallCount(Op op) const;
    void ClearCalls();
    // Waits until `count` operations were recorded; false on time-out (a watchdog).
    bool WaitForCalls(int count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

    bool StatusRequest() override;
    bool SetInterfaceClock(TSetClockOptions Options) override;
    bool HailRequest() override;
    bool SerialRing(bool Enable) override;
    bool GlobalFunction(const QString &Source, THouseCode House, TX10Function Function,
                        TExtendedCode ExtCode) override;
    bool DeviceFunction(const QString &Source, THouseCode House, TUnitSet Units, TX10Function Function,
                        TExtendedCode ExtCode, TDimLevel Dims, TDimDuration DimDuration, bool ResendAddress,
                        bool TriggerMacro) override;
    bool Relay(bool Open) override;
    bool WriteEepromImage(const QByteArray &Image, bool ClearFirstBlock) override;
    bool PowerUpTimer(std::uint8_t PowerUp, std::uint8_t PowerDown) override;
    void ClearInterface() override;
    void DownloadInterface() override;
    void Disconnect() override;
    void Connect() override;

    // "3,5" for a unit set.
    static QString UnitsText(TUnitSet units);

private:
    bool Record(Op op, const QString &line);

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    QStringList m_calls;
    std::map<Op, int> m_counts;
    std::map<Op, bool> m_results;
    std::function<void(Op)> m_hook;
    TDriverHooks m_lentHooks;
    std::shared_ptr<IInterfaceMemory> m_lentMemory;
    bool m_gateOpen = true;
    bool m_direct = true;
    bool m_updateOnSuccess = false;
};

} // namespace lumidor::test
