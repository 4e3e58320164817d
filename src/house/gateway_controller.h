#pragma once

// The controller object as the house and its macros use it: every call goes straight to the
// TX10_Gateway it wraps.

#include "comm/gateway.h"
#include "house/house_services.h"

namespace lumidor {

class TGatewayHouseController final : public IHouseController
{
public:
    explicit TGatewayHouseController(TX10_Gateway &gateway) : m_gateway(gateway) {}

    TX10_Gateway &Gateway() const { return m_gateway; }

    void QueueGlobalFunction(const QString &source, THouseCode house, TX10Function function,
                             TExtendedCode extCode) override;
    void QueueDeviceFunction(const QString &source, THouseCode house, TUnitSet units, TX10Function function,
                             TExtendedCode extCode, TDimLevel dims, TDimDuration dimDuration,
                             bool triggerMacro) override;
    void GlobalFunctionNow(const QString &source, THouseCode house, TX10Function function,
                           TExtendedCode extCode) override;
    void DeviceFunctionNow(const QString &source, THouseCode house, TUnitSet units, TX10Function function,
                           TExtendedCode extCode, TDimLevel dims, TDimDuration dimDuration,
                           bool triggerMacro) override;
    bool ApplyDeviceFunction(const QString &source, THouseCode house, TUnitSet units, TX10Function function,
                             TExtendedCode extCode, TDimLevel dims, TDateTime time, bool replay,
                             bool triggerMacro) override;
    TUnitType UnitType(THouseCode house, TUnitCode unit) const override;
    TFunctionSet UnitFunctions(THouseCode house, TUnitCode unit) const override;

    void QueueUnitFunction(const QString &source, THouseCode house, TUnitSet units,
                           TX10Function function) override;
    TInterfaceCapabilities Capabilities() const override;
    bool Active() const override;
    bool IsDirect() const override;
    bool UnitOn(THouseCode house, TUnitCode unit) const override;
    bool UnitCommandedOn(THouseCode house, TUnitCode unit) const override;
    TDimLevel UnitDimLevel(THouseCode house, TUnitCode unit) const override;
    void SetUnitDevice(THouseCode house, TUnitCode unit, TUnitType type, TFunctionSet functions,
                       const QString &name) override;
    void ClearUnitDevice(THouseCode house, TUnitCode unit) override;

private:
    TX10_Gateway &m_gateway;
};

} // namespace lumidor
