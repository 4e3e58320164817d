#include "fake_macro_services.h"

#include "comm/unit_types.h"

namespace lumidor::test {

void TRecordingController::Register(THouseCode house, TUnitCode unit, TUnitType type)
{
    Register(house, unit, type, UnitTypeTable[type].StandardFunctions);
}

QString TRecordingController::UnitsText(TUnitSet units)
{
    QStringList list;
    for (TUnitCode u : units)
        list.append(QString::number(u));
    return list.join(QLatin1Char(','));
}

void TRecordingController::Record(const QString &line)
{
    std::lock_guard guard(m_lock);
    m_calls.append(line);
}

namespace {

QString Device(const char *kind, const QString &source, THouseCode house, TUnitSet units,
               TX10Function function, TExtendedCode extCode, TDimLevel dims, TDimDuration duration,
               bool trigger)
{
    return QString::fromLatin1(kind) + QLatin1Char(' ') + QLatin1Char(house) + QLatin1Char(' ') +
           TRecordingController::UnitsText(units) + QLatin1Char(' ') + FunctionName(function) +
           QStringLiteral(" ext=%1 dims=%2 dur=%3 trig=%4 src=")
               .arg(int(extCode))
               .arg(int(dims))
               .arg(int(duration))
               .arg(int(trigger)) +
           source;
}

QString Global(const char *kind, const QString &source, THouseCode house, TX10Function function,
               TExtendedCode extCode)
{
    return QString::fromLatin1(kind) + QLatin1Char(' ') + QLatin1Char(house) + QLatin1Char(' ') +
           FunctionName(function) + QStringLiteral(" ext=%1 src=").arg(int(extCode)) + source;
}

} // namespace

void TRecordingController::QueueGlobalFunction(const QString &source, THouseCode house, TX10Function function,
                                               TExtendedCode extCode)
{
    Record(Global("QG", source, house, function, extCode));
}

void TRecordingController::QueueDeviceFunction(const QString &source, THouseCode house, TUnitSet units,
                                               TX10Function function, TExtendedCode extCode, TDimLevel dims,
                                               TDimDuration dimDuration, bool triggerMacro)
{
    Record(Device("Q", source, house, units, function, extCode, dims, dimDuration, triggerMacro));
}

void TRecordingController::GlobalFunctionNow(const QString &source, THouseCode house, TX10Function function,
                                             TExtendedCode extCode)
{
    Record(Global("NG", source, house, function, extCode));
}

void TRecordingController::DeviceFunctionNow(const QString &source, THouseCode house, TUnitSet units,
                                             TX10Function function, TExtendedCode extCode, TDimLevel dims,
                                             TDimDuration dimDuration, bool triggerMacro)
{
    Record(Device("N", source, house, units, function, extCode, dims, dimDuration, triggerMacro));
}

bool TRecordingController::ApplyDeviceFunction(const QString &source, THouseCode house, TUnitSet units,
                                               TX10Function function, TExtendedCode extCode, TDimLevel dims,
                                               TDateTime time, TApplyOptions options)
{
    Record(QStringLiteral("L ") + QLatin1Char(house) + QLatin1Char(' ') + UnitsText(units) +
           QLatin1Char(' ') + FunctionName(function) +
           QStringLiteral(" ext=%1 dims=%2 replay=%3 trig=%4 src=")
               .arg(int(extCode))
               .arg(int(dims))
               .arg(int(options.Replay))
               .arg(int(options.TriggerMacro)) +
           source + QStringLiteral(" @") + ToQDateTime(time).toString(Qt::ISODate));
    return true;
}

TUnitType TRecordingController::UnitType(THouseCode house, TUnitCode unit) const
{
    std::lock_guard guard(m_lock);
    const auto it = m_types.find({house, unit});
    return it == m_types.end() ? 0 : it->second;
}

TFunctionSet TRecordingController::UnitFunctions(THouseCode house, TUnitCode unit) const
{
    std::lock_guard guard(m_lock);
    const auto it = m_functions.find({house, unit});
    return it == m_functions.end() ? TFunctionSet{} : it->second;
}

} // namespace lumidor::test
