#include "house/gateway_macros.h"

namespace lumidor {

void TGatewayMacroController::QueueGlobalFunction(const QString &source, THouseCode house,
                                                  TX10Function function, TExtendedCode extCode)
{
    m_gateway.QueueGlobalFunction(source, house, function, extCode);
}

void TGatewayMacroController::QueueDeviceFunction(const QString &source, THouseCode house, TUnitSet units,
                                                  TX10Function function, TExtendedCode extCode,
                                                  TDimLevel dims, TDimDuration dimDuration, bool triggerMacro)
{
    m_gateway.QueueDeviceFunction(source, house, units, function, extCode, dims, dimDuration, triggerMacro);
}

void TGatewayMacroController::GlobalFunctionNow(const QString &source, THouseCode house,
                                                TX10Function function, TExtendedCode extCode)
{
    m_gateway.GlobalFunctionNow(source, house, function, extCode);
}

void TGatewayMacroController::DeviceFunctionNow(const QString &source, THouseCode house, TUnitSet units,
                                                TX10Function function, TExtendedCode extCode, TDimLevel dims,
                                                TDimDuration dimDuration, bool triggerMacro)
{
    m_gateway.DeviceFunctionNow(source, house, units, function, extCode, dims, dimDuration, triggerMacro);
}

bool TGatewayMacroController::ApplyDeviceFunction(const QString &source, THouseCode house, TUnitSet units,
                                                  TX10Function function, TExtendedCode extCode,
                                                  TDimLevel dims, TDateTime time, TApplyOptions options)
{
    return m_gateway.ApplyDeviceFunction(source, house, units, function, extCode, dims, time, options);
}

TUnitType TGatewayMacroController::UnitType(THouseCode house, TUnitCode unit) const
{
    return m_gateway.UnitState(house, unit).Type;
}

TFunctionSet TGatewayMacroController::UnitFunctions(THouseCode house, TUnitCode unit) const
{
    return m_gateway.UnitState(house, unit).Functions;
}

} // namespace lumidor
