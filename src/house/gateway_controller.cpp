#include "house/gateway_controller.h"

namespace lumidor {

void TGatewayHouseController::QueueUnitFunction(const QString &source, THouseCode house, TUnitSet units,
                                                TX10Function function)
{
    m_gateway.QueueUnitFunction(source, house, units, function);
}

TInterfaceCapabilities TGatewayHouseController::Capabilities() const
{
    return m_gateway.Capabilities();
}

bool TGatewayHouseController::Active() const
{
    return m_gateway.Active();
}

bool TGatewayHouseController::IsDirect() const
{
    return m_gateway.IsDirect();
}

bool TGatewayHouseController::UnitOn(THouseCode house, TUnitCode unit) const
{
    return m_gateway.UnitState(house, unit).On;
}

bool TGatewayHouseController::UnitCommandedOn(THouseCode house, TUnitCode unit) const
{
    return m_gateway.UnitState(house, unit).CommandedOn;
}

TDimLevel TGatewayHouseController::UnitDimLevel(THouseCode house, TUnitCode unit) const
{
    return m_gateway.UnitState(house, unit).DimLevel;
}

void TGatewayHouseController::SetUnitDevice(THouseCode house, TUnitCode unit, TUnitType type,
                                            TFunctionSet functions, const QString &name)
{
    m_gateway.SetUnitDevice(house, unit, type, functions, name);
}

void TGatewayHouseController::ClearUnitDevice(THouseCode house, TUnitCode unit)
{
    m_gateway.ClearUnitDevice(house, unit);
}

} // namespace lumidor
