#pragma once

#include "comm/controller_kinds.h"
#include "house/house_services.h"
#include "house/macros.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>

namespace lumidor::test {

// The controller object as the house sees it: per-unit tables the house registers into (and the
// test sets states in), and every command recorded as one line:
//   "U A 1 On src=S"                                   queued unit function
//   "Q A 1,3 Dim ext=0 dims=60 dur=0 trig=1 src=S"     queued device function
//   "N ..." / "QG ..." / "NG ..."                      at once / house-wide
class TRecordingHouseController final : public IHouseController, public IMacroController
{
public:
    IMacroController &Macros() override { return *this; }
    struct TCell
    {
        TUnitType Type = 0;
        TFunctionSet Functions;
        QString Name;
        bool On = false;
        bool CommandedOn = false;
        TDimLevel DimLevel = 0;
    };

    TInterfaceCapabilities Caps = DriverCapabilities(TInterfaceKind::CM11A);
    void SetCapability(TInterfaceCapability cap, bool on)
    {
        if (on)
            Caps.Insert(cap);
        else
            Caps.Remove(cap);
    }
    bool IsActive = true;
    bool Direct = true;
    // Also record ApplyDeviceFunction as "A A 1 On ext=0 dims=0 dur=0 trig=1 src=S" (replays
    // are never recorded).
    bool RecordApplied = false;

    QStringList Calls() const;
    void ClearCalls();
    TCell Cell(THouseCode house, TUnitCode unit) const;
    void SetState(THouseCode house, TUnitCode unit, bool on, TDimLevel level, bool commandedOn = false);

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
    void QueueUnitFunction(const QString &source, THouseCode house, TUnitSet units,
                           TX10Function function) override;
    TInterfaceCapabilities Capabilities() const override { return Caps; }
    bool Active() const override { return IsActive; }
    bool IsDirect() const override { return Direct; }
    bool UnitOn(THouseCode house, TUnitCode unit) const override;
    bool UnitCommandedOn(THouseCode house, TUnitCode unit) const override;
    TDimLevel UnitDimLevel(THouseCode house, TUnitCode unit) const override;
    void SetUnitDevice(THouseCode house, TUnitCode unit, TUnitType type, TFunctionSet functions,
                       const QString &name) override;
    void ClearUnitDevice(THouseCode house, TUnitCode unit) override;

private:
    void Record(const QString &line);
    QString DeviceLine(const char *kind, const QString &source, THouseCode house, TUnitSet units,
                       TX10Function function, TExtendedCode extCode, TDimLevel dims, TDimDuration dimDuration,
                       bool triggerMacro) const;

    mutable std::mutex m_lock;
    QStringList m_calls;
    std::map<TX10Address, TCell> m_cells;
};

// The main window as the house sees it: answers questions from a script, records messages and
// the macros it was asked to run (their actions described, one line per action).
class TFakeHouseShell final : public IHouseShell
{
public:
    int Modified = 0;
    int ForcedModified = 0;
    int PicturesRenamed = 0;
    int SyncChecks = 0;
    int TimerChanges = 0;
    QString LocalIP = QStringLiteral("192.0.2.10");
    bool Answer = true;
    bool AllowMacroAddresses = false;
    bool EmulateDimMemory = true;
    QStringList Questions;
    QStringList Messages; // "I: text" or "E: text", with " [plain]" when not centred
    // Each run macro: its source, then its actions as "A 1,2,3 Off delay=0".
    QStringList MacroRuns;

    void SetModified() override { ++Modified; }
    QString LocalIPAddress() const override { return LocalIP; }
    bool ShowTrayUpdates() const override { return false; }
    void ShowBalloon(const QString &) override {}
    bool Ask(const QString &question) override
    {
        Questions.append(question);
        return Answer;
    }
    void ShowMessage(TMessageKind kind, const QString &text, bool centered) override;
    void ForceModified() override { ++ForcedModified; }
    void SetPicturesRenamed() override { ++PicturesRenamed; }
    void CheckSync() override { ++SyncChecks; }
    void TimersChanged() override { ++TimerChanges; }
    void ExecuteMacro(std::unique_ptr<TMacroActionList> macro, const QString &source,
                      TMacroHead head) override;
    bool AllowMacroAddressesInMacro() const override { return AllowMacroAddresses; }
    bool EmulationDimMemoryTweak() const override { return EmulateDimMemory; }

    // "A 1,2,3 Off delay=0" for an action.
    static QString ActionText(const TMacroAction &action);
};

} // namespace lumidor::test
