#include "fake_house_services.h"

namespace lumidor::test {

namespace {

QString UnitsText(TUnitSet units)
{
    QStringList parts;
    for (TUnitCode u : units)
        parts.append(QString::number(u));
    return parts.join(QLatin1Char(','));
}

} // namespace

QStringList TRecordingHouseController::Calls() const
{
    std::lock_guard guard(m_lock);
    return m_calls;
}

void TRecordingHouseController::ClearCalls()
{
    std::lock_guard guard(m_lock);
    m_calls.clear();
}

TRecordingHouseController::TCell TRecordingHouseController::Cell(THouseCode house, TUnitCode unit) const
{
    std::lock_guard guard(m_lock);
    const auto it = m_cells.find({house, unit});
    return it == m_cells.end() ? TCell{} : it->second;
}

void TRecordingHouseController::SetState(THouseCode house, TUnitCode unit, bool on, TDimLevel level,
                                         bool commandedOn)
{
    std::lock_guard guard(m_lock);
    TCell &cell = m_cells[{house, unit}];
    cell.On = on;
    cell.DimLevel = level;
    cell.CommandedOn = commandedOn;
}

void TRecordingHouseController::Record(const QString &line)
{
    std::lock_guard guard(m_lock);
    m_calls.append(line);
}

QString TRecordingHouseController::DeviceLine(const char *kind, const QString &source, THouseCode house,
                                              TUnitSet units, TX10Function function, TExtendedCode extCode,
                                              TDimLevel dims, TDimDuration dimDuration,
                                              bool triggerMacro) const
{
    return QString::fromLatin1(kind) + QLatin1Char(' ') + QChar::fromLatin1(house) + QLatin1Char(' ') +
           UnitsText(units) + QLatin1Char(' ') + FunctionName(function) + QStringLiteral(" ext=") +
           QString::number(int(extCode)) + QStringLiteral(" dims=") + QString::number(dims) +
           QStringLiteral(" dur=") + QString::number(int(dimDuration)) + QStringLiteral(" trig=") +
           QString::number(int(triggerMacro)) + QStringLiteral(" src=") + source;
}

void TRecordingHouseController::QueueGlobalFunction(const QString &source, THouseCode house,
                                                    TX10Function function, TExtendedCode extCode)
{
    Record(QStringLiteral("QG ") + QChar::fromLatin1(house) + QLatin1Char(' ') + FunctionName(function) +
           QStringLiteral(" ext=") + QString::number(int(extCode)) + QStringLiteral(" src=") + source);
}

void TRecordingHouseController::QueueDeviceFunction(const QString &source, THouseCode house, TUnitSet units,
                                                    TX10Function function, TExtendedCode extCode,
                                                    TDimLevel dims, TDimDuration dimDuration,
                                                    bool triggerMacro)
{
    Record(DeviceLine("Q", source, house, units, function, extCode, dims, dimDuration, triggerMacro));
}

void TRecordingHouseController::GlobalFunctionNow(const QString &source, THouseCode house,
                                                  TX10Function function, TExtendedCode extCode)
{
    Record(QStringLiteral("NG ") + QChar::fromLatin1(house) + QLatin1Char(' ') + FunctionName(function) +
           QStringLiteral(" ext=") + QString::number(int(extCode)) + QStringLiteral(" src=") + source);
}

void TRecordingHouseController::DeviceFunctionNow(const QString &source, THouseCode house, TUnitSet units,
                                                  TX10Function function, TExtendedCode extCode,
                                                  TDimLevel dims, TDimDuration dimDuration, bool triggerMacro)
{
    Record(DeviceLine("N", source, house, units, function, extCode, dims, dimDuration, triggerMacro));
}

bool TRecordingHouseController::ApplyDeviceFunction(const QString &source, THouseCode house, TUnitSet units,
                                                    TX10Function function, TExtendedCode extCode,
                                                    TDimLevel dims, TDateTime, TApplyOptions options)
{
    if (RecordApplied && !options.Replay)
        Record(DeviceLine("A", source, house, units, function, extCode, dims, TDimDuration(0),
                          options.TriggerMacro));
    return true;
}

TUnitType TRecordingHouseController::UnitType(THouseCode house, TUnitCode unit) const
{
    return Cell(house, unit).Type;
}

TFunctionSet TRecordingHouseController::UnitFunctions(THouseCode house, TUnitCode unit) const
{
    return Cell(house, unit).Functions;
}

void TRecordingHouseController::QueueUnitFunction(const QString &source, THouseCode house, TUnitSet units,
                                                  TX10Function function)
{
    Record(QStringLiteral("U ") + QChar::fromLatin1(house) + QLatin1Char(' ') + UnitsText(units) +
           QLatin1Char(' ') + FunctionName(function) + QStringLiteral(" src=") + source);
}

bool TRecordingHouseController::UnitOn(THouseCode house, TUnitCode unit) const
{
    return Cell(house, unit).On;
}

bool TRecordingHouseController::UnitCommandedOn(THouseCode house, TUnitCode unit) const
{
    return Cell(house, unit).CommandedOn;
}

TDimLevel TRecordingHouseController::UnitDimLevel(THouseCode house, TUnitCode unit) const
{
    return Cell(house, unit).DimLevel;
}

void TRecordingHouseController::SetUnitDevice(THouseCode house, TUnitCode unit, TUnitType type,
                                              TFunctionSet functions, const QString &name)
{
    std::lock_guard guard(m_lock);
    TCell &cell = m_cells[{house, unit}];
    cell.Type = type;
    cell.Functions = functions;
    cell.Name = name;
}

void TRecordingHouseController::ClearUnitDevice(THouseCode house, TUnitCode unit)
{
    std::lock_guard guard(m_lock);
    TCell &cell = m_cells[{house, unit}];
    cell.Type = 0;
    cell.Functions = {};
    cell.Name.clear();
}

void TFakeHouseShell::ShowMessage(TMessageKind kind, const QString &text, bool centered)
{
    Messages.append((kind == TMessageKind::Error ? QStringLiteral("E: ") : QStringLiteral("I: ")) + text +
                    (centered ? QString() : QStringLiteral(" [plain]")));
}

QString TFakeHouseShell::ActionText(const TMacroAction &action)
{
    return QChar::fromLatin1(action.House) + QLatin1Char(' ') + UnitsText(action.Units) + QLatin1Char(' ') +
           FunctionName(action.Function) + QStringLiteral(" delay=") + QString::number(action.DelayMinutes());
}

void TFakeHouseShell::ExecuteMacro(std::unique_ptr<TMacroActionList> macro, const QString &source,
                                   TMacroHead head)
{
    MacroRuns.append(QStringLiteral("run src=") + source + QStringLiteral(" name=") + macro->Name +
                     (head == TMacroHead::Now ? QStringLiteral(" head now") : QString()));
    for (int i = 0; i < macro->Count(); ++i)
        MacroRuns.append(ActionText(macro->GetAction(i)));
}

} // namespace lumidor::test
