/*
 * Sends, edits, compares, merges and describes macros, which are lists of X10 actions, each with a
 * delay from the one before. An action reaches IMacroController as one or two commands, either
 * queued or at once; delayed ones go to TMacroRunner, which does the waiting on its own copy. A
 * merge turns the delays of two lists into minutes from the start, orders the actions on that time
 * line and turns the steps back into delays. The time line is shared by all merges of a thread, so
 * it must be used up before the next one. TMacroList owns its macros and folds a new one into an
 * entry with the same actions, which then gathers the timer edges and initiators of both.
 */
#include "house/macros.h"

#include "comm/log.h"
#include "house/macro_runner.h"
#include "house/timers.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace lumidor {

namespace {

// The action's own House plays no part for these codes, so code that filters by house has to ask
// this first, as RemoveDeviceActions does.
bool IsAllHouseCodesAction(const TMacroAction &a)
{
    return a.Function == TX10Function::ExtendedCode && AllHouseExtendedCodes.Contains(a.ExtCode);
}

// Functions 0, 1 and 6, and the extended codes for every unit of one house code.
bool IsOneHouseCodeAction(const TMacroAction &a)
{
    switch (a.Function) {
    case TX10Function::AllUnitsOff:
    case TX10Function::AllLightsOn:
    case TX10Function::AllLightsOff:
        return true;
    case TX10Function::ExtendedCode:
        return HouseExtendedCodes.Contains(a.ExtCode);
    default:
        return false;
    }
}

// A range test, so it depends on the order of the enum: a function placed between Play and Execute
// counts as a computer function too.
bool IsComputerFunction(TX10Function f)
{
    return f >= TX10Function::Play && f <= TX10Function::Execute;
}

QString BoolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// True when a device other than the one at `skip` that is no macro unit accepts On: in `house`
// only, or in every house code when `house` is 0. The device at `skip` is the one being removed,
// so the answer does not depend on whether it was unregistered yet.
bool SomeDeviceAcceptsOn(const IMacroController &controller, THouseCode house, TX10Address skip)
{
    for (THouseCode h = FirstHouseCode; h <= LastHouseCode; ++h) {
        if (house != 0 && h != house)
            continue;
        for (TUnitCode u = FirstUnitCode; u <= LastUnitCode; ++u) {
            if (TX10Address{h, u} == skip)
                continue;
            if (controller.UnitType(h, u) != UnitTypeMacro &&
                controller.UnitFunctions(h, u).Contains(TX10Function::On))
                return true;
        }
    }
    return false;
}

// Sends one action without looking at its delay; waiting is up to the caller. The function is
// mapped by SentFunction first, and the mapped one decides whether the command is global and
// whether a Bright goes ahead of it.
void SendAction(const TMacroAction &a, const QString &source, bool now, IMacroController &controller)
{
    const TX10Function f = SentFunction(a.Function);
    if (IsGlobalFunction(f, a.ExtCode)) {
        if (now)
            controller.GlobalFunctionNow(source, a.House, f, a.ExtCode);
        else
            controller.QueueGlobalFunction(source, a.House, f, a.ExtCode);
        return;
    }
    const auto send = [&](TX10Function function, TExtendedCode ext, TDimLevel dims, TDimDuration duration) {
        // A macro never starts the macros of the macro units it addresses.
        if (now)
            controller.DeviceFunctionNow(source, a.House, a.Units, function, ext, dims, duration, false);
        else
            controller.QueueDeviceFunction(source, a.House, a.Units, function, ext, dims, duration, false);
    };
    // With BrightenFirst, a Dim by 40 goes out as Bright 100 and then Dim 40, so the result does
    // not depend on the level before.
    const bool brighten = a.BrightenFirst && f == TX10Function::Dim;
    if (brighten)
        send(TX10Function::Bright, TExtendedCode::PresetDimLevel, 100, TDimDuration::Seconds3_7);
    // After a Bright to full, a Dim by 0 would change nothing and is left out. Without
    // BrightenFirst a Dim by 0 is still sent.
    if (!(brighten && a.Dims == 0))
        send(f, a.ExtCode, a.Dims, a.DimDuration);
}

// The minutes of a day as delays (MinutesToTime of each), worked out when compiling: folding
// macros sets delays by the million.
constexpr std::array<TDateTime, 24 * 60> kDayMinutes = [] {
    // Entry 360 is 360 / 1440 = 0.25, a quarter of a day.
    std::array<TDateTime, 24 * 60> times{};
    for (int m = 0; m < 24 * 60; ++m)
        times[std::size_t(m)] = TDateTime(m) / MinsPerDay;
    return times;
}();

// An action on the time line of two macros being merged: its moment from the start in whole
// minutes (an int never wraps at a day's end, so delays that add up past 24 hours keep their
// order), what orders the actions of one moment, and the action.
struct TTimedAction
{
    int Offset;
    THouseCode House;
    TUnitCode Unit;
    int Position; // in the first list, then in the second
    // Points into one of the two source lists, so an entry is good only while neither list is
    // changed or freed.
    const TMacroAction *Action;
};

// By moment, then house and unit; the position breaks every tie, so the order is one and the
// same however it is reached.
bool Before(const TTimedAction &x, const TTimedAction &y)
{
    if (x.Offset != y.Offset)
        return x.Offset < y.Offset;
    if (x.House != y.House)
        return x.House < y.House;
    if (x.Unit != y.Unit)
        return x.Unit < y.Unit;
    return x.Position < y.Position;
}

// The actions of both lists on one time line, in time order; `secondHeadShift` minutes are added
// to the second list's first delay. Folding macros merges tens of thousands of times for one
// image, so the time line lives in storage that this thread keeps: the next merge in the thread
// replaces it.
const std::vector<TTimedAction> &TimeLine(const std::vector<TMacroAction> &first,
                                          const std::vector<TMacroAction> &second, int secondHeadShift)
{
    // The caller gets a reference to `timeline`, so a second call in the same thread overwrites
    // what the first returned. Both vectors keep their capacity between calls.
    thread_local std::vector<TTimedAction> timeline, merged;
    timeline.clear();
    int offset = 0;
    for (const TMacroAction &a : first) {
        offset += a.DelayMinutes();
        // The size before the push is the entry's position; it runs on through the second list, so
        // no two entries share one and actions of the first list win ties.
        timeline.push_back({offset, a.House, a.Unit, int(timeline.size()), &a});
    }
    const std::size_t mine = timeline.size();
    offset = 0;
    for (const TMacroAction &a : second) {
        int delay = a.DelayMinutes();
        // Later delays count from the action before, so shifting the first one moves the whole
        // second list. The shifted delay wraps at a day's end: 1430 minutes plus a shift of 20
        // gives 10.
        if (&a == &second.front() && secondHeadShift != 0)
            delay = DelayMinutes(MinutesToTime(delay + secondHeadShift));
        offset += delay;
        timeline.push_back({offset, a.House, a.Unit, int(timeline.size()), &a});
    }
    // Both lists are mostly in time order already (a merge's result is): then a merge will do.
    const auto middle = timeline.begin() + std::ptrdiff_t(mine);
    // Moments do not fall within a list, because delays are minutes of the day. What can be out of
    // order is house and unit among actions of one moment, and then everything is sorted.
    if (std::is_sorted(timeline.begin(), middle, Before) && std::is_sorted(middle, timeline.end(), Before)) {
        // std::merge must not write over its own input, hence the second vector; the swap then
        // brings the result into `timeline` without copying it.
        merged.resize(timeline.size());
        std::merge(timeline.begin(), middle, middle, timeline.end(), merged.begin(), Before);
        timeline.swap(merged);
    } else {
        std::sort(timeline.begin(), timeline.end(), Before);
    }
    return timeline;
}

// The actions of a time line, each with its delay from the one before.
std::vector<TMacroAction> ActionsAlong(const std::vector<TTimedAction> &timeline)
{
    std::vector<TMacroAction> actions;
    actions.reserve(timeline.size());
    int previous = 0;
    for (const TTimedAction &t : timeline) {
        actions.push_back(*t.Action);
        actions.back().SortIndex = t.Position;
        // Moments 5, 5 and 12 become delays 5, 0 and 7. A step is no longer than the longest delay
        // that went into the time line, so it stays below 24 hours.
        actions.back().SetDelayMinutes(t.Offset - previous);
        previous = t.Offset;
    }
    return actions;
}

} // namespace

// Play and Execute both become On, so the mapped value no longer tells them apart. Code that looks
// for computer functions must test the stored Function, as RemovePCFunctions does.
TX10Function SentFunction(TX10Function function)
{
    switch (function) {
    case TX10Function::Play:
    case TX10Function::Execute:
        return TX10Function::On;
    case TX10Function::Stop:
        return TX10Function::Off;
    case TX10Function::Next:
        return TX10Function::Bright;
    case TX10Function::Previous:
        return TX10Function::Dim;
    default:
        return function;
    }
}

// Whole days drop out: a delay of 1.25 days counts as 360 minutes.
int DelayMinutes(TDateTime delay)
{
    return MinuteOfTheDay(delay);
}

std::int64_t AbsoluteMinute(TDateTime value)
{
    // Rounding to whole milliseconds first keeps a value that lies a hair below a full minute,
    // through floating point error, from falling into the minute before.
    const std::int64_t ms = RoundToWhole(value * double(MSecsPerDay));
    const std::int64_t perMinute = 60 * 1000;
    // Integer division cuts towards zero, so negative values are rounded down by hand: -1 ms gives
    // minute -1, -60000 ms also -1, and -60001 ms gives -2. Minutes thus have the same length on
    // both sides of day 0.
    return ms >= 0 ? ms / perMinute : -((-ms + perMinute - 1) / perMinute);
}

// ---- TMacroAction -------------------------------------------------------------------------------

TMacroAction::TMacroAction(THouseCode house, TUnitCode unit, TX10Function function, TExtendedCode extCode,
                           TDimLevel dims, TDimDuration dimDuration, bool brightenFirst, TDateTime delay)
    : House(house), Unit(unit), Units{unit}, ExtCode(extCode), Dims(dims), DimDuration(dimDuration),
      BrightenFirst(brightenFirst), Function(function)
{
    SetDelay(delay);
}

// m_delay and m_delayMinutes hold the same delay in two forms and must change together. Minutes
// within one day take the ready value from the table; others go through SetDelay.
void TMacroAction::SetDelayMinutes(int minutes)
{
    if (minutes >= 0 && minutes < 24 * 60) {
        // A minute of the day reads back as itself.
        m_delay = kDayMinutes[std::size_t(minutes)];
        m_delayMinutes = minutes;
    } else {
        SetDelay(MinutesToTime(minutes));
    }
}

// SortIndex is the action's place in one particular merge and means nothing in a copy, so it
// starts again at 0. A plain assignment keeps it.
TMacroAction TMacroAction::Clone() const
{
    TMacroAction copy = *this;
    copy.SortIndex = 0;
    return copy;
}

// SortIndex, GroupAddress and Unit are left out; the addressed units are compared through Units.
// Delays are compared in whole minutes, so two that differ by less within one minute are equal.
bool TMacroAction::IsEqual(const TMacroAction &other) const
{
    return House == other.House && Units == other.Units && Function == other.Function &&
           ExtCode == other.ExtCode && Dims == other.Dims && DimDuration == other.DimDuration &&
           BrightenFirst == other.BrightenFirst && DelayMinutes() == other.DelayMinutes();
}

void TMacroAction::Execute(IMacroController &controller, const QString &source) const
{
    SendAction(*this, source, false, controller);
}

void TMacroAction::ExecuteNow(IMacroController &controller, const QString &source) const
{
    SendAction(*this, source, true, controller);
}

// Makes the same one or two steps as SendAction, but in the state tables, both with the same
// `time`. Function is passed on as stored, not mapped by SentFunction, and macros of the addressed
// units are not started.
void TMacroAction::ApplyLocally(IMacroController &controller, const QString &source, bool replay,
                                TDateTime time) const
{
    const bool brighten = BrightenFirst && Function == TX10Function::Dim;
    if (brighten)
        controller.ApplyDeviceFunction(source, House, Units, TX10Function::Bright,
                                       TExtendedCode::PresetDimLevel, 100, time,
                                       {.Replay = replay, .TriggerMacro = false});
    if (!(brighten && Dims == 0))
        controller.ApplyDeviceFunction(source, House, Units, Function, ExtCode, Dims, time,
                                       {.Replay = replay, .TriggerMacro = false});
}

// For an action that takes effect now: stamped with the current time and reported, since replay is
// off.
void TMacroAction::ApplyLocally(IMacroController &controller, const QString &source) const
{
    ApplyLocally(controller, source, false, Now());
}

QString TMacroAction::Describe() const
{
    QString text;
    // Units 1 and 3 of house A give "A1 A3 ", where the last blank parts the addresses from the
    // function name. Codes for all house codes get no address, and those for one house code only
    // the letter.
    for (TUnitCode u : Units) {
        if (!IsValidUnitCode(u) || IsAllHouseCodesAction(*this))
            continue;
        text += QLatin1Char(House);
        if (!IsOneHouseCodeAction(*this))
            text += QString::number(u);
        text += QLatin1Char(' ');
    }
    // Minutes are padded to two digits, hours are not: 75 becomes 1:15 and 5 becomes 0:05.
    const int delay = DelayMinutes();
    text += FunctionName(Function) + QStringLiteral(", Extended code: ") + ExtendedCodeName(ExtCode) +
            QStringLiteral(", Dims: ") + QString::number(Dims) + QStringLiteral(", Dim duration: ") +
            DimDurationName(DimDuration) + QStringLiteral(", BrightenFirst: ") + BoolText(BrightenFirst) +
            QStringLiteral(", Delay: ") + QString::number(delay / 60) + QLatin1Char(':') +
            QStringLiteral("%1").arg(delay % 60, 2, 10, QLatin1Char('0')) + QStringLiteral(", Address: ") +
            QString::number(GroupAddress);
    return text;
}

void TMacroAction::LogDescription() const
{
    AddToLog(Describe());
}

// ---- TInitiatorList -----------------------------------------------------------------------------

bool TInitiatorList::AddUnique(const TInitiator &initiator)
{
    // A linear search that keeps the order of adding, because DescribeInitiators numbers the
    // initiators by their place in the list.
    if (std::find(m_items.begin(), m_items.end(), initiator) != m_items.end())
        return false;
    m_items.push_back(initiator);
    return true;
}

// ---- TMacroActionList ---------------------------------------------------------------------------

void TMacroActionList::Insert(int index, const TMacroAction &action)
{
    // The index is not checked. It may run from 0 to Count(), where Count() appends; Delete needs
    // an existing index.
    m_actions.insert(m_actions.begin() + index, action);
}

void TMacroActionList::Delete(int index)
{
    m_actions.erase(m_actions.begin() + index);
}

// Keeps the order of the remaining actions. Their delays stay as they were, so taking out an
// action that has a delay moves the later ones forward by that time.
template <typename Pred> bool TMacroActionList::RemoveIf(Pred pred)
{
    const auto before = m_actions.size();
    std::erase_if(m_actions, pred);
    return m_actions.size() != before;
}

// Leaves out the actions, the timer parts and the initiators; callers add what they need.
std::unique_ptr<TMacroActionList> TMacroActionList::CloneProperties() const
{
    auto copy = std::make_unique<TMacroActionList>();
    copy->Name = Name;
    copy->ImageAddress = ImageAddress;
    copy->OffIsOn = OffIsOn;
    copy->StoreInInterface = StoreInInterface;
    copy->DirectMacroTrigger = DirectMacroTrigger;
    copy->ShowInTray = ShowInTray;
    return copy;
}

// Timer parts and initiators stay behind, so the copy is tied to no trigger. AddTimerMacros counts
// on this when it attaches its own edge.
std::unique_ptr<TMacroActionList> TMacroActionList::Clone() const
{
    auto copy = CloneProperties();
    copy->m_actions.reserve(m_actions.size());
    for (const TMacroAction &a : m_actions)
        copy->m_actions.push_back(a.Clone());
    return copy;
}

std::unique_ptr<TMacroActionList> TMacroActionList::CloneWithInitiators() const
{
    auto copy = Clone();
    // The entries are pointers, so both macros refer to the same TSingleTimer objects.
    copy->TimerParts = TimerParts;
    for (int i = 0; i < StartInitiators.Count(); ++i)
        copy->StartInitiators.AddUnique(StartInitiators.GetInitiator(i));
    for (int i = 0; i < StopInitiators.Count(); ++i)
        copy->StopInitiators.AddUnique(StopInitiators.GetInitiator(i));
    return copy;
}

// Decides whether two macros may share one entry in TMacroList. The order of actions counts; name,
// image address, OffIsOn, ShowInTray and the initiators do not.
bool TMacroActionList::IsSameContent(const TMacroActionList &other) const
{
    if (Count() != other.Count() || StoreInInterface != other.StoreInInterface ||
        DirectMacroTrigger != other.DirectMacroTrigger)
        return false;
    for (int i = 0; i < Count(); ++i) {
        if (!m_actions[std::size_t(i)].IsEqual(other.m_actions[std::size_t(i)]))
            return false;
    }
    return true;
}

// Adds the name, image address and OffIsOn to the comparison; ShowInTray, timer parts and
// initiators still do not count.
bool TMacroActionList::IsEqual(const TMacroActionList &other) const
{
    return IsSameContent(other) && Name == other.Name && ImageAddress == other.ImageAddress &&
           OffIsOn == other.OffIsOn;
}

// With `head` Now this uses up the macro itself, so a caller that still needs it passes a clone.
// With InThread the list is left unchanged. Without a runner, nothing beyond the undelayed head is
// sent.
void TMacroActionList::Execute(IMacroController &controller, TMacroRunner *runner, const QString &source,
                               TMacroHead head, TMacroOrigin origin)
{
    if (head == TMacroHead::Now) {
        // With delays 0, 0, 5, 0 the first two actions are sent and erased here. The runner gets
        // the other two, and the last goes out right after the one that waits 5 minutes.
        while (!m_actions.empty() && m_actions.front().DelayMinutes() == 0) {
            m_actions.front().ExecuteNow(controller, QString());
            m_actions.erase(m_actions.begin());
        }
        if (!m_actions.empty() && runner)
            runner->Start(controller, *this, source, TMacroHead::Now, origin);
        return;
    }
    if (runner)
        runner->Start(controller, *this, source, TMacroHead::InThread, origin);
}

void TMacroActionList::ShowTrayNotice(IMacroShell &shell) const
{
    if (!Name.isEmpty() && ShowInTray && shell.ShowTrayUpdates())
        shell.ShowBalloon(QStringLiteral("Macro: ") + Name);
}

// Global actions and addresses without a known device count as active. RemoveInactiveDevices uses
// the exact opposite test, so after it this count equals Count().
int TMacroActionList::CountActiveActions(const IDeviceLookup &house) const
{
    return int(std::count_if(m_actions.begin(), m_actions.end(), [&house](const TMacroAction &a) {
        if (a.IsGlobal())
            return true;
        const IDeviceInfo *device = house.FindDevice(a.House, a.Unit);
        return device == nullptr || device->IsActive();
    }));
}

bool TMacroActionList::RemoveInactiveDevices(const IDeviceLookup &house)
{
    return RemoveIf([&house](const TMacroAction &a) {
        if (a.IsGlobal())
            return false;
        const IDeviceInfo *device = house.FindDevice(a.House, a.Unit);
        return device != nullptr && !device->IsActive();
    });
}

bool TMacroActionList::MergeZeroDelayActions()
{
    bool merged = false;
    // Going backwards lets a whole run collapse in one pass: for units 1, 2 and 3, the action of 2
    // takes in 3, then 1 takes in both. Deleting behind `i` also leaves the indices still to be
    // visited unchanged.
    for (int i = Count() - 2; i >= 0; --i) {
        TMacroAction &a = m_actions[std::size_t(i)];
        const TMacroAction &b = m_actions[std::size_t(i) + 1];
        // Only the second action must be undelayed; the first keeps its own delay, which then
        // holds for the joined one.
        if (b.DelayMinutes() == 0 && a.House == b.House && a.Function == b.Function && a.Dims == b.Dims &&
            a.BrightenFirst == b.BrightenFirst && !IsOneHouseCodeAction(a) &&
            a.Function != TX10Function::ExtendedCode) {
            // `b` refers into the list, so its units must be taken over before Delete makes the
            // reference invalid. Unit of `a` stays as it was.
            a.Units |= b.Units;
            Delete(i + 1);
            merged = true;
        }
    }
    return merged;
}

void TMacroActionList::MergeInTimeOrder(const TMacroActionList &other, int otherHeadShift)
{
    const std::vector<TTimedAction> &timeline = TimeLine(m_actions, other.m_actions, otherHeadShift);
    // The time line points into m_actions, so the new list is built completely before the
    // assignment replaces the old one.
    m_actions = ActionsAlong(timeline);
}

// Changes neither source. The result has this macro's properties, not those of `other`, and no
// timer parts or initiators; it is null when a delay would exceed maxDelay.
std::unique_ptr<TMacroActionList> TMacroActionList::CloneMergedInTimeOrder(const TMacroActionList &other,
                                                                           int otherHeadShift,
                                                                           int maxDelay) const
{
    const std::vector<TTimedAction> &timeline = TimeLine(m_actions, other.m_actions, otherHeadShift);
    // The delays of the result are the steps between the moments: a merge that breaks the
    // limit is known before anything is copied.
    int previous = 0;
    for (const TTimedAction &t : timeline) {
        // With a limit of 240, moments 0, 10 and 250 pass, since the longest step is exactly 240;
        // a last moment of 251 fails. The step from the start to the first action counts as well.
        if (t.Offset - previous > maxDelay)
            return nullptr;
        previous = t.Offset;
    }
    auto copy = CloneProperties();
    copy->m_actions = ActionsAlong(timeline);
    return copy;
}

void TMacroActionList::ApplyGroupLocally(IMacroController &controller, const QString &source,
                                         std::uint16_t groupAddress) const
{
    // Delays play no part here: the actions of the group take effect together, so they share one
    // time read before the loop.
    const TDateTime now = Now();
    for (const TMacroAction &a : m_actions) {
        if (a.GroupAddress == groupAddress)
            a.ApplyLocally(controller, source, false, now);
    }
}

// Replays what a macro started at `start` has done by `until`, and cuts the rest off the list.
// With start 10:00, delays 0, 5 and 10 and until 10:07, the actions of 10:00 and 10:05 are applied
// and the one of 10:15 is erased. An action in the same minute as `until` is still applied.
void TMacroActionList::ApplyUntil(IMacroController &controller, const QString &localIP, TDateTime start,
                                  TDateTime until)
{
    // Whole minutes since day 0, so a macro that runs over the new year is still cut right.
    const std::int64_t last = AbsoluteMinute(until);
    int minutes = 0;
    for (int i = 0; i < Count(); ++i) {
        minutes += m_actions[std::size_t(i)].DelayMinutes();
        // Each moment is worked out from the start and the sum of whole minutes, so rounding
        // errors do not add up from action to action.
        const TDateTime moment = start + MinutesToTime(minutes);
        if (AbsoluteMinute(moment) > last) {
            m_actions.erase(m_actions.begin() + i, m_actions.end());
            return;
        }
        m_actions[std::size_t(i)].ApplyLocally(controller, localIP, true, moment);
    }
}

void TMacroActionList::RetargetActions(THouseCode oldHouse, THouseCode newHouse, TUnitCode oldUnit,
                                       TUnitCode newUnit)
{
    for (TMacroAction &a : m_actions) {
        if (a.IsGlobal() || a.House != oldHouse || a.Unit != oldUnit)
            continue;
        a.House = newHouse;
        a.Unit = newUnit;
        // The order matters when only the house changes: with equal units, inserting first and
        // then removing would lose the unit. Units {1, 3} with unit 1 moved to 5 become {3, 5}.
        a.Units.Remove(oldUnit);
        a.Units.Insert(newUnit);
    }
}

// Actions for a single device go when house and unit match. Those for a whole house code go only
// if it is this house and no other device in it accepts On; those for all house codes stay while
// any other device anywhere does.
bool TMacroActionList::RemoveDeviceActions(const IMacroController &controller, THouseCode house,
                                           TUnitCode unit)
{
    const TX10Address removed{house, unit};
    return RemoveIf([&](const TMacroAction &a) {
        if (IsAllHouseCodesAction(a))
            return !SomeDeviceAcceptsOn(controller, 0, removed);
        if (IsOneHouseCodeAction(a))
            return a.House == house && !SomeDeviceAcceptsOn(controller, house, removed);
        return a.House == house && a.Unit == unit;
    });
}

namespace {

// Passes `changed` through, so the callers can report and return in one statement. SetModified
// belongs to the main thread, and so do the methods that end here.
bool Modified(bool changed, IMacroShell &shell)
{
    if (changed)
        shell.SetModified();
    return changed;
}

} // namespace

bool TMacroActionList::RemoveRFActions(const IMacroController &controller, IMacroShell &shell)
{
    return Modified(RemoveIf([&controller](const TMacroAction &a) {
                        const TUnitType type = controller.UnitType(a.House, a.Unit);
                        // UnitType gives 0 where nothing is registered, so the type is checked
                        // before it serves as an index into the table.
                        return IsValidUnitType(type) && UnitTypeTable[type].RFOnly;
                    }),
                    shell);
}

bool TMacroActionList::ReplaceExtendedCode(IMacroShell &shell)
{
    bool changed = false;
    for (TMacroAction &a : m_actions) {
        if (a.Function != TX10Function::ExtendedCode)
            continue;
        a.Function = TX10Function::Dim;
        a.BrightenFirst = true;
        // The code's level becomes a dim down from full: level 30 turns into Bright 100 and Dim
        // 70. Level 100 or more gives Dims 0, for which SendAction sends the Bright alone.
        a.Dims = TDimLevel(100 - std::min<int>(a.Dims, 100));
        changed = true;
    }
    return Modified(changed, shell);
}

bool TMacroActionList::RemoveStatusRequests(IMacroShell &shell)
{
    return Modified(RemoveIf([](const TMacroAction &a) { return a.Function == TX10Function::StatusRequest; }),
                    shell);
}

bool TMacroActionList::RemoveDirectMacroTrigger(IMacroShell &shell)
{
    if (!DirectMacroTrigger)
        return false;
    // The actions go together with the flag, so an empty macro remains. One without the flag keeps
    // its actions and is not reported as modified.
    DirectMacroTrigger = false;
    m_actions.clear();
    return Modified(true, shell);
}

bool TMacroActionList::RemoveMacroAddresses(const IMacroController &controller, IMacroShell &shell)
{
    return Modified(RemoveIf([&controller](const TMacroAction &a) {
                        // A global action addresses no single unit, so its address must not be
                        // looked up here.
                        return !a.IsGlobal() && controller.UnitType(a.House, a.Unit) == UnitTypeMacro;
                    }),
                    shell);
}

bool TMacroActionList::RemovePCFunctions(IMacroShell &shell)
{
    return Modified(RemoveIf([](const TMacroAction &a) { return IsComputerFunction(a.Function); }), shell);
}

void TMacroActionList::DescribeInitiators(QStringList &lines) const
{
    if (!TimerParts.empty()) {
        lines.append(QStringLiteral("Macro initiator (Timer)"));
        lines.append(QStringLiteral("Address: ") + QString::number(ImageAddress));
    }
    const auto describe = [&](const QString &title, const TInitiatorList &list, int firstIndex) {
        if (list.IsEmpty())
            return;
        lines.append(title);
        for (int k = 1; k <= list.Count(); ++k) {
            const TInitiator &initiator = list.GetInitiator(k - 1);
            // Stop initiators are numbered on from the start initiators. With 4 start and 3 stop
            // initiators the stop ones get 5, 6 and "overflow".
            const int index = firstIndex + k;
            lines.append(AddressText(initiator.House, initiator.Unit) + QStringLiteral(" Address: ") +
                         QString::number(ImageAddress) + QStringLiteral(" Index: ") +
                         (index >= 7 ? QStringLiteral("overflow") : QString::number(index)));
        }
    };
    describe(QStringLiteral("Macro initiator (Start, Macro)"), StartInitiators, 0);
    describe(QStringLiteral("Macro initiator (Stop, Macro)"), StopInitiators, StartInitiators.Count());
}

void TMacroActionList::DescribeActions(QStringList &lines) const
{
    lines.append(QStringLiteral("Macro data, number of elements: ") + QString::number(Count()));
    for (const TMacroAction &a : m_actions)
        lines.append(a.Describe());
}

void TMacroActionList::LogActions() const
{
    for (const TMacroAction &a : m_actions)
        a.LogDescription();
}

bool TMacroActionList::HasFunction(TX10Function function) const
{
    return std::any_of(m_actions.begin(), m_actions.end(),
                       [function](const TMacroAction &a) { return a.Function == function; });
}

// ---- TMacroList ---------------------------------------------------------------------------------

std::unique_ptr<TMacroActionList> TMacroList::Extract(int index)
{
    // at() throws on a bad index before anything has changed. The move leaves an empty pointer in
    // the list, which the erase takes out; the caller then owns the macro.
    auto macro = std::move(m_macros.at(std::size_t(index)));
    m_macros.erase(m_macros.begin() + index);
    return macro;
}

void TMacroList::Delete(int index)
{
    m_macros.erase(m_macros.begin() + index);
}

TMacroActionList *TMacroList::AddMerged(std::unique_ptr<TMacroActionList> macro)
{
    // The search has to come before the move, as it reads the macro. The returned pointer may be
    // an older entry, in which case the macro passed in is freed.
    TMacroActionList *same = FindSameContent(*macro);
    return AddMergedInto(same, std::move(macro));
}

TMacroActionList *TMacroList::FindSameContent(const TMacroActionList &macro) const
{
    const int count = macro.Count();
    for (const auto &m : m_macros) {
        // IsSameContent compares the counts too; testing them here first passes over most unlike
        // macros without a call. The first match wins.
        if (m->Count() == count && m->IsSameContent(macro))
            return m.get();
    }
    return nullptr;
}

// `same` must be an entry of this list with the same content, or null to append the macro. Finding
// and adding are separate so that a caller can search first and decide afterwards.
TMacroActionList *TMacroList::AddMergedInto(TMacroActionList *same, std::unique_ptr<TMacroActionList> macro)
{
    if (same == nullptr) {
        m_macros.push_back(std::move(macro));
        return m_macros.back().get();
    }
    // Timer parts are appended without a check for duplicates, while initiators are added only
    // once.
    same->TimerParts.insert(same->TimerParts.end(), macro->TimerParts.begin(), macro->TimerParts.end());
    for (int i = 0; i < macro->StartInitiators.Count(); ++i)
        same->StartInitiators.AddUnique(macro->StartInitiators.GetInitiator(i));
    for (int i = 0; i < macro->StopInitiators.Count(); ++i)
        same->StopInitiators.AddUnique(macro->StopInitiators.GetInitiator(i));
    // The newer name wins, but an empty one does not wipe out the name already there.
    if (!macro->Name.isEmpty())
        same->Name = macro->Name;
    return same;
}

TMacroActionList *TMacroList::AddTimerPartMacro(TSingleTimer *edge, std::unique_ptr<TMacroActionList> macro)
{
    if (!edge->IsSet())
        return nullptr;
    // The edge is attached before the merge, so that AddMergedInto carries it over to an entry
    // already there. An edge that is not set returns null above, and the macro is freed. The list
    // keeps only a pointer, so the edge must outlive its use there.
    macro->TimerParts.push_back(edge);
    return AddMerged(std::move(macro));
}

void TMacroList::AddTimerMacros(TX10Timer &timer, const TMacroActionList *onMacro,
                                const TMacroActionList *offMacro)
{
    // Each edge gets its own clone, because AddTimerPartMacro takes ownership and the originals
    // must stay unchanged. If both macros have the same content and both edges are set, they end
    // up as one entry with two timer parts.
    if (onMacro)
        AddTimerPartMacro(timer.On.get(), onMacro->Clone());
    if (offMacro)
        AddTimerPartMacro(timer.Off.get(), offMacro->Clone());
}

} // namespace lumidor
