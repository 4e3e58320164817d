#pragma once

#include "comm/gateway.h"
#include "house/macro_services.h"

namespace lumidor {

// Macros reach the controller object through this: each operation is the controller's own.
// The controller must outlive the adapter and every macro run started with it (stop and wait for
// the runs before the controller is freed).
class TGatewayMacroController final : public IMacroController
{
public:
    explicit TGatewayMacroController(TX10_Gateway &gateway) : m_gateway(gateway) {}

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
                             TExtendedCode extCode, TDimLevel dims, TDateTime time,
                             TApplyOptions options) override;
    TUnitType UnitType(THouseCode house, TUnitCode unit) const override;
    TFunctionSet UnitFunctions(THouseCode house, TUnitCode unit) const override;

private:
    TX10_Gateway &m_gateway;
};

} // namespace lumidor
