#pragma once

// The command records that travel on the outgoing queue from whoever asks for a controller
// operation to the outgoing thread, which carries them out one at a time. A record is plain
// data; Kind tells the records apart.

#include "comm/function_options.h"
#include "comm/sync_queue.h"
#include "comm/x10.h"

#include <QString>

#include <cstdint>

namespace lumidor {

enum class TCommandKind : std::uint8_t
{
    GlobalFunction,
    DeviceFunction,
    StatusRequest,
    HailRequest,
    SetInterfaceClock,
    PowerUpTimer,
    Relay,
    SerialRing,
};

struct TCommand
{
    explicit TCommand(TCommandKind kind) : Kind(kind) {}
    virtual ~TCommand() = default;
    const TCommandKind Kind;
};

struct TGlobalFunctionCommand : TCommand
{
    TGlobalFunctionCommand(THouseCode house, TX10Function function, TExtendedCode extCode, QString source)
        : TCommand(TCommandKind::GlobalFunction), House(house), Function(function), ExtCode(extCode),
          Source(std::move(source))
    {
    }
    THouseCode House;
    TX10Function Function;
    TExtendedCode ExtCode;
    QString Source;

protected:
    TGlobalFunctionCommand(TCommandKind kind, THouseCode house, TX10Function function, TExtendedCode extCode,
                           QString source)
        : TCommand(kind), House(house), Function(function), ExtCode(extCode), Source(std::move(source))
    {
    }
};

struct TDeviceFunctionCommand : TGlobalFunctionCommand
{
    TDeviceFunctionCommand(THouseCode house, TUnitSet units, TX10Function function, TExtendedCode extCode,
                           TDimLevel dims, TDimDuration dimDuration, bool triggerMacro, QString source)
        : TGlobalFunctionCommand(TCommandKind::DeviceFunction, house, function, extCode, std::move(source)),
          Units(units), Dims(dims), DimDuration(dimDuration), TriggerMacro(triggerMacro)
    {
    }
    TUnitSet Units;
    TDimLevel Dims; // 0 to 100
    TDimDuration DimDuration;
    bool TriggerMacro;
};

struct TStatusRequestCommand : TCommand
{
    TStatusRequestCommand() : TCommand(TCommandKind::StatusRequest) {}
};

struct THailRequestCommand : TCommand
{
    THailRequestCommand() : TCommand(TCommandKind::HailRequest) {}
};

struct TSetInterfaceClockCommand : TCommand
{
    explicit TSetInterfaceClockCommand(TSetClockOptions options)
        : TCommand(TCommandKind::SetInterfaceClock), Options(options)
    {
    }
    TSetClockOptions Options;
};

struct TPowerUpTimerCommand : TCommand
{
    TPowerUpTimerCommand(std::uint8_t powerUp, std::uint8_t powerDown)
        : TCommand(TCommandKind::PowerUpTimer), PowerUp(powerUp), PowerDown(powerDown)
    {
    }
    std::uint8_t PowerUp;
    std::uint8_t PowerDown;
};

struct TRelayCommand : TCommand
{
    explicit TRelayCommand(bool open) : TCommand(TCommandKind::Relay), Open(open) {}
    bool Open;
};

struct TSerialRingCommand : TCommand
{
    explicit TSerialRingCommand(bool enable) : TCommand(TCommandKind::SerialRing), Enable(enable) {}
    bool Enable;
};

using TCommandQueue = TSyncQueue<TCommand>;

} // namespace lumidor
