#pragma once

#include "comm/datetime.h"
#include "comm/x10.h"
#include "house/device_info.h"
#include "house/macro_services.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace lumidor {

class TMacroRunner;
class TSingleTimer;
class TX10Timer;

// The X10 function a computer-side function is sent as: Play and Execute as On, Stop as Off,
// Next as Bright, Previous as Dim; every other function as itself.
TX10Function SentFunction(TX10Function function);

// The whole minutes of a delay or time of day (seconds dropped after rounding to the millisecond).
int DelayMinutes(TDateTime delay);
// Whole minutes since day 0 (seconds dropped after rounding to the millisecond): moments compared
// by this never wrap at a year's or a day's end.
std::int64_t AbsoluteMinute(TDateTime value);

// One step of a macro, sent `Delay` (counted in whole minutes) after the previous step.
class TMacroAction
{
public:
    TMacroAction() = default;
    TMacroAction(THouseCode house, TUnitCode unit, TX10Function function, TExtendedCode extCode,
                 TDimLevel dims, TDimDuration dimDuration, bool brightenFirst, TDateTime delay);

    THouseCode House = FirstHouseCode;
    TUnitCode Unit = FirstUnitCode;
    TUnitSet Units;
    TExtendedCode ExtCode = TExtendedCode::PresetDimLevel;
    TDimLevel Dims = 0;
    TDimDuration DimDuration = TDimDuration::Seconds3_7;
    bool BrightenFirst = false;
    std::uint16_t GroupAddress = 0;
    std::int32_t SortIndex = 0; // only while two macros merge in time order
    TX10Function Function = TX10Function::AllUnitsOff;

    // A copy with SortIndex 0.
    TMacroAction Clone() const;
    bool IsEqual(const TMacroAction &other) const;
    // True for a house-wide function (no unit set).
    bool IsGlobal() const { return IsGlobalFunction(Function, ExtCode); }
    TDateTime Delay() const { return m_delay; }
    void SetDelay(TDateTime delay)
    {
        m_delay = delay;
        m_delayMinutes = lumidor::DelayMinutes(delay);
    }
    // The whole minutes of the delay, kept with it: merging and comparing macros asks for them
    // over and over.
    int DelayMinutes() const { return m_delayMinutes; }
    void SetDelayMinutes(int minutes);

    // Sends the action through the controller's queue, or at once in the caller's thread.
    void Execute(IMacroController &controller, const QString &source) const;
    void ExecuteNow(IMacroController &controller, const QString &source) const;
    // Applies the action to the unit state without sending it.
    void ApplyLocally(IMacroController &controller, const QString &source, bool replay, TDateTime time) const;
    void ApplyLocally(IMacroController &controller, const QString &source) const;

    QString Describe() const;
    void LogDescription() const;

private:
    TDateTime m_delay = 0;
    int m_delayMinutes = 0; // lumidor::DelayMinutes(m_delay)
};

// An address whose On starts, or whose Off stops, a macro stored in the controller.
struct TInitiator
{
    THouseCode House = FirstHouseCode;
    TUnitCode Unit = FirstUnitCode;
    TInitiator Clone() const { return *this; }
    friend bool operator==(const TInitiator &, const TInitiator &) = default;
};

// Initiators without duplicates.
class TInitiatorList
{
public:
    int Count() const { return int(m_items.size()); }
    const TInitiator &GetInitiator(int index) const { return m_items.at(std::size_t(index)); }
    // Appends unless an initiator with the same address is present; true when appended.
    bool AddUnique(const TInitiator &initiator);
    void Clear() { m_items.clear(); }
    bool IsEmpty() const { return m_items.empty(); }

private:
    std::vector<TInitiator> m_items;
};

// A macro: actions in order, each waiting its delay after the previous one.
class TMacroActionList
{
public:
    TMacroActionList() = default;
    TMacroActionList(const TMacroActionList &) = delete;
    TMacroActionList &operator=(const TMacroActionList &) = delete;

    std::uint16_t ImageAddress = 0;
    bool DirectMacroTrigger = false;
    QString Name;
    bool OffIsOn = false;
    bool StoreInInterface = true;
    bool ShowInTray = true;
    // The timer edges that start this macro in the image (not owned).
    std::vector<TSingleTimer *> TimerParts;
    TInitiatorList StartInitiators;
    TInitiatorList StopInitiators;

    int Count() const { return int(m_actions.size()); }
    bool IsEmpty() const { return m_actions.empty(); }
    TMacroAction &GetAction(int index) { return m_actions.at(std::size_t(index)); }
    const TMacroAction &GetAction(int index) const { return m_actions.at(std::size_t(index)); }
    void Add(const TMacroAction &action) { m_actions.push_back(action); }
    void Insert(int index, const TMacroAction &action);
    void Delete(int index);
    void Clear() { m_actions.clear(); }

    std::unique_ptr<TMacroActionList> Clone() const;
    std::unique_ptr<TMacroActionList> CloneWithInitiators() const;
    bool IsSameContent(const TMacroActionList &other) const;
    bool IsEqual(const TMacroActionList &other) const;

    // Runs the macro on the computer; returns at once. The thread is one of `runner`'s and runs
    // a private copy. With TMacroHead::Now the undelayed actions at the head are sent at once in
    // the caller's thread (with the empty source) and deleted from this macro, and the rest runs
    // in the thread; with InThread the whole macro runs in the thread. Without a runner (no main
    // window) only a Now head is sent. Any thread.
    void Execute(IMacroController &controller, TMacroRunner *runner, const QString &source, TMacroHead head,
                 TMacroOrigin origin);

    // The tray balloon "Macro: " + Name, when the macro has a name, shows in the tray and the
    // shell's "Show tray updates" is on.
    void ShowTrayNotice(IMacroShell &shell) const;

    int CountActiveActions(const IDeviceLookup &house) const;
    // True when it deleted something.
    bool RemoveInactiveDevices(const IDeviceLookup &house);
    bool MergeZeroDelayActions();
    // Merges the other macro's actions in, ordered by their moment from the start (then house,
    // unit and position); `otherHeadShift` minutes are added to the other's first delay.
    void MergeInTimeOrder(const TMacroActionList &other, int otherHeadShift = 0);
    // A copy of this macro (as Clone makes it) with the other's actions merged in as
    // MergeInTimeOrder merges them; nullptr, and nothing copied, when a delay of the result
    // would be longer than `maxDelay` minutes.
    std::unique_ptr<TMacroActionList> CloneMergedInTimeOrder(const TMacroActionList &other,
                                                             int otherHeadShift, int maxDelay) const;
    void ApplyGroupLocally(IMacroController &controller, const QString &source,
                           std::uint16_t groupAddress) const;
    void ApplyUntil(IMacroController &controller, const QString &localIP, TDateTime start, TDateTime until);
    void RetargetActions(THouseCode oldHouse, THouseCode newHouse, TUnitCode oldUnit, TUnitCode newUnit);
    bool RemoveDeviceActions(const IMacroController &controller, THouseCode house, TUnitCode unit);

    // Pruning for a controller that lacks a feature; each calls shell.SetModified() and returns
    // true when it changed the macro.
    bool RemoveRFActions(const IMacroController &controller, IMacroShell &shell);
    bool ReplaceExtendedCode(IMacroShell &shell);
    bool RemoveStatusRequests(IMacroShell &shell);
    bool RemoveDirectMacroTrigger(IMacroShell &shell);
    bool RemoveMacroAddresses(const IMacroController &controller, IMacroShell &shell);
    bool RemovePCFunctions(IMacroShell &shell);

    void DescribeInitiators(QStringList &lines) const;
    void DescribeActions(QStringList &lines) const;
    void LogActions() const;

    // True when an action of the macro has the function.
    bool HasFunction(TX10Function function) const;

private:
    // A macro with this one's name and flags and no actions.
    std::unique_ptr<TMacroActionList> CloneProperties() const;

    template <typename Pred> bool RemoveIf(Pred pred);

    std::vector<TMacroAction> m_actions;
};

// Distinct macros (owning): equal macros are kept once, with the timer parts and initiators of all.
class TMacroList
{
public:
    int Count() const { return int(m_macros.size()); }
    TMacroActionList *GetMacro(int index) const { return m_macros.at(std::size_t(index)).get(); }
    // Takes the macro out of the list; the caller owns it.
    std::unique_ptr<TMacroActionList> Extract(int index);
    void Delete(int index);
    void Clear() { m_macros.clear(); }

    // Returns the macro that holds the content afterwards (the one found or the one added).
    TMacroActionList *AddMerged(std::unique_ptr<TMacroActionList> macro);
    // The first macro of the list with the same content, or nullptr.
    TMacroActionList *FindSameContent(const TMacroActionList &macro) const;
    // Adds the macro as AddMerged does, with `same` the macro FindSameContent gives for it (so
    // that a caller that keeps its own index of the list can find it).
    TMacroActionList *AddMergedInto(TMacroActionList *same, std::unique_ptr<TMacroActionList> macro);
    // Adds the macro for the edge when the edge is set; returns the macro that holds it, or
    // nullptr when the edge is not set (the macro is freed then).
    TMacroActionList *AddTimerPartMacro(TSingleTimer *edge, std::unique_ptr<TMacroActionList> macro);
    void AddTimerMacros(TX10Timer &timer, const TMacroActionList *onMacro, const TMacroActionList *offMacro);

private:
    std::vector<std::unique_ptr<TMacroActionList>> m_macros;
};

} // namespace lumidor
