#pragma once

// The controller object as the house uses it: every call goes straight to the TX10_Gateway it
// wraps; macros reach it through the macro adapter.

#include "comm/gateway.h"
#include "house/gateway_macros.h"
#include "house/house_services.h"

namespace lumidor {

class TGatewayHouseController final : public IHouseController
{
public:
    explicit TGatewayHouseController(TX10_Gateway &gateway) : m_gateway(gateway), m_macros(gateway) {}

    TX10_Gateway &Gateway() const { return m_gateway; }

    IMacroController &Macros() override { return m_macros; }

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
    TGatewayMacroController m_macros;
};

} // namespace lumidor
