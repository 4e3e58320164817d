#include "house/timers.h"

#include "comm/time_zone.h"
#include "house/macros.h"

#include <QDate>

#include <algorithm>
#include <array>

namespace lumidor {

namespace {

const TDateTime kDefaultNotLaterThan = EncodeTime(23, 59, 59);

// The date of `value` in `year`, 29 February becoming 28 February where the year lacks it.
QDate DateInYear(TDateTime value, int year)
{
    const QDate date = ToQDate(value);
    int day = date.day();
    if (date.month() == 2 && day == 29 && !QDate::isLeapYear(year))
        day = 28;
    return QDate(year, date.month(), day);
}

// Sunday 0 ... Saturday 6.
int WeekdayBit(const QDate &date)
{
    return date.dayOfWeek() % 7;
}

} // namespace

QString TimeSettingName(TTimeSetting setting)
{
    switch (setting) {
    case TTimeSetting::None:
        return QStringLiteral("None");
    case TTimeSetting::Time:
        return QStringLiteral("Time");
    case TTimeSetting::Dusk:
        return QStringLiteral("Dusk");
    case TTimeSetting::Dawn:
        return QStringLiteral("Dawn");
    }
    return QStringLiteral("Unknown time setting");
}

TDateTime MoveDateIntoYear(TDateTime value, int year)
{
    return FromQDate(DateInYear(value, year)) + TimeOf(value);
}

// ---- TSingleTimer -------------------------------------------------------------------------------

TSingleTimer::TSingleTimer() : NotLaterThan(kDefaultNotLaterThan), Time(EncodeTime(9, 0)) {}

std::unique_ptr<TSingleTimer> TSingleTimer::Clone() const
{
    return std::make_unique<TSingleTimer>(*this);
}

bool TSingleTimer::IsEqual(const TSingleTimer &other) const
{
    return TimeSetting == other.TimeSetting && MinuteOfTheDay(Time) == MinuteOfTheDay(other.Time) &&
           MinuteOfTheDay(Delay) == MinuteOfTheDay(other.Delay) &&
           MinuteOfTheDay(NotEarlierThan) == MinuteOfTheDay(other.NotEarlierThan) &&
           MinuteOfTheDay(NotLaterThan) == MinuteOfTheDay(other.NotLaterThan) &&
           DelayDirection == other.DelayDirection && Multiple == other.Multiple &&
           Security == other.Security && StoreInInterface == other.StoreInInterface;
}

bool TSingleTimer::IsSameTrigger(const TSingleTimer &other) const
{
    if (TimeSetting == TTimeSetting::None && other.TimeSetting == TTimeSetting::None)
        return true;
    return TimeSetting == other.TimeSetting && MinuteOfTheDay(Time) == MinuteOfTheDay(other.Time) &&
           Multiple == other.Multiple && Security == other.Security &&
           StoreInInterface == other.StoreInInterface;
}

void TSingleTimer::IncTime(TDateTime amount)
{
    Time = MinutesToTime(TimeToMinutes(Time) + TimeToMinutes(amount));
}

void TSingleTimer::DecTime(TDateTime amount)
{
    Time = MinutesToTime(TimeToMinutes(Time) - TimeToMinutes(amount));
}

// ---- TX10Timer ----------------------------------------------------------------------------------

TX10Timer::TX10Timer(const IDeviceInfo *device)
    : Device(device), On(std::make_unique<TSingleTimer>()), Off(std::make_unique<TSingleTimer>())
{
    const int year = ToQDate(Today()).year();
    FromDate = EncodeDate(year, 1, 1);
    ToDate = EncodeDate(year, 12, 31);
    On->Time = EncodeTime(9, 0);
    Off->Time = EncodeTime(18, 0);
}

TX10Timer::TX10Timer(const IDeviceInfo *device, TCopyTag) : Device(device) {}

TX10Timer::~TX10Timer() = default;

std::unique_ptr<TX10Timer> TX10Timer::Clone(const IDeviceInfo *device) const
{
    std::unique_ptr<TX10Timer> copy(new TX10Timer(device, TCopyTag{}));
    copy->FromDate = FromDate;
    copy->ToDate = ToDate;
    copy->BrightenFirst = BrightenFirst;
    copy->DimLevel = DimLevel;
    copy->Relative = Relative;
    copy->Days = Days;
    copy->On = On->Clone();
    copy->Off = Off->Clone();
    return copy;
}

namespace {

// The On edge's one action for a device that is no macro unit.
TMacroAction OnEdgeAction(const TX10Timer &timer)
{
    const IDeviceInfo &device = *timer.Device;
    const TUnitTypeInfo &type = UnitTypeTable[device.GetUnitType() % UnitTypeCount];
    const int level = timer.DimLevel;
    // The absolute and preset rows take a level of 0 to 100; a value outside it can only come
    // from a document.
    const auto absolute = TDimLevel(std::clamp(level, 0, 100));
    TMacroAction action(device.GetHouse(), device.GetUnit(), TX10Function::On, TExtendedCode::PresetDimLevel,
                        0, TDimDuration::Seconds3_7, false, 0);
    if (level == 0) {
        // a plain On
    } else if (level > 0 && type.ExtendedCodes.Contains(TExtendedCode::OpenShutter)) {
        action.Function = TX10Function::ExtendedCode;
        action.ExtCode = TExtendedCode::OpenShutter;
        action.Dims = absolute;
    } else if (level > 0 && type.ExtendedCodes.Contains(TExtendedCode::PresetDimLevel)) {
        // A negative (relative) level is no preset level: such a timer dims by the rows below.
        action.Function = TX10Function::ExtendedCode;
        action.ExtCode = TExtendedCode::PresetDimLevel;
        action.Dims = absolute;
        action.DimDuration = device.GetDimDuration();
    } else if (!timer.Relative) {
        action.Function = TX10Function::Dim;
        action.Dims = TDimLevel(100 - absolute);
        action.BrightenFirst = true;
    } else if (level > 0) {
        action.Function = TX10Function::Bright;
        action.Dims = TDimLevel(std::min(level, 100));
    } else {
        action.Function = TX10Function::Dim;
        action.Dims = TDimLevel(std::min(-level, 100));
        action.BrightenFirst = timer.BrightenFirst;
    }
    return action;
}

// A macro unit's edge runs a copy of the unit's own macro, any other device's edge one action;
// "Send 3 times" repeats it.
std::unique_ptr<TMacroActionList> EdgeMacro(const IDeviceInfo &device, const TMacroActionList &unitMacro,
                                            const TMacroAction &action, bool multiple)
{
    std::unique_ptr<TMacroActionList> macro;
    if (device.GetUnitType() == UnitTypeMacro) {
        macro = unitMacro.Clone();
    } else {
        macro = std::make_unique<TMacroActionList>();
        macro->Add(action);
    }
    if (multiple)
        RepeatMacro(*macro, 3);
    return macro;
}

} // namespace

std::unique_ptr<TMacroActionList> TX10Timer::BuildOnMacro() const
{
    return EdgeMacro(*Device, Device->GetOnMacro(), OnEdgeAction(*this), On->Multiple);
}

std::unique_ptr<TMacroActionList> TX10Timer::BuildOffMacro() const
{
    // A macro unit's Off edge runs its Off macro even when its On macro serves as its Off macro.
    const TMacroAction off(Device->GetHouse(), Device->GetUnit(), TX10Function::Off,
                           TExtendedCode::PresetDimLevel, 0, TDimDuration::Seconds3_7, false, 0);
    return EdgeMacro(*Device, Device->GetOffMacro(), off, Off->Multiple);
}

TDateTime TX10Timer::NextOccurrence(const TSingleTimer &edge, TDateTime after) const
{
    if (edge.TimeSetting == TTimeSetting::None)
        return 0;
    const std::int64_t afterMinute = AbsoluteMinute(after);
    const TDateTime time = MinutesToTime(MinuteOfTheDay(edge.Time));
    const int year = ToQDate(after).year();
    // The range is walked by calendar date in the year of `after` and in the next, so a leap
    // year neither adds 29 February to a range that ends on 28 February nor drops 31 December.
    for (int y = year; y <= year + 1; ++y) {
        const QDate first = DateInYear(FromDate, y);
        const QDate last = DateInYear(ToDate, y);
        for (QDate date = first; date <= last; date = date.addDays(1)) {
            if (!HasDay(WeekdayBit(date)))
                continue;
            const TDateTime candidate = TruncateToMinute(InterfaceToLocalTime(FromQDate(date) + time));
            if (AbsoluteMinute(candidate) > afterMinute)
                return candidate;
        }
    }
    return 0;
}

bool TX10Timer::IsActive(const IDeviceLookup &house) const
{
    if ((Days & AllWeekdays) == 0)
        return false;
    // Behind a hidden timer button: kept for a controller that can send On again, run nowhere.
    if (!Device->AcceptsOn())
        return false;
    if (Device->GetUnitType() != UnitTypeMacro)
        return (On->IsSet() || Off->IsSet()) && Device->IsActive();
    if (!Device->IsActive())
        return false;
    return (On->IsSet() && Device->GetOnMacro().CountActiveActions(house) > 0) ||
           (Off->IsSet() && Device->GetOffMacro().CountActiveActions(house) > 0);
}

bool TX10Timer::ChangesDimLevel() const
{
    const auto dims = [](const TMacroActionList &macro) {
        return macro.HasFunction(TX10Function::Dim) || macro.HasFunction(TX10Function::Bright);
    };
    return (On->IsSet() && dims(*BuildOnMacro())) || (Off->IsSet() && dims(*BuildOffMacro()));
}

void TX10Timer::RotateDaysBack()
{
    const unsigned days = Days & AllWeekdays;
    Days = std::uint8_t(((days >> 1) | ((days & 1u) << 6)) & AllWeekdays);
}

void TX10Timer::RotateDaysForward()
{
    const unsigned days = Days & AllWeekdays;
    Days = std::uint8_t(((days << 1) | (days >> 6)) & AllWeekdays);
}

void TX10Timer::SwapOffEdges(TX10Timer &other)
{
    std::swap(Off, other.Off);
}

void TX10Timer::Describe(QStringList &lines) const
{
    static const std::array<const char *, 7> names = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                      "Thursday", "Friday", "Saturday"};
    lines.append(QStringLiteral("Timer initiator"));
    QString days;
    for (int d = 0; d < 7; ++d) {
        if (HasDay(d))
            days += QLatin1String(names[std::size_t(d)]) + QLatin1Char(' ');
    }
    lines.append(days);
    lines.append(QStringLiteral("From date: ") + DateToStr(FromDate) + QStringLiteral(" To date: ") +
                 DateToStr(ToDate));
    const auto edgeLine = [&lines](const QString &prefix, const TSingleTimer &edge) {
        if (edge.IsSet())
            lines.append(prefix + TimeToStr(edge.Time) + QStringLiteral(" Security: ") +
                         (edge.Security ? QStringLiteral("True") : QStringLiteral("False")));
    };
    edgeLine(QStringLiteral("On: "), *On);
    edgeLine(QStringLiteral("Off: "), *Off);
}

bool TX10Timer::SameSettings(const TX10Timer &other) const
{
    return BrightenFirst == other.BrightenFirst && Relative == other.Relative && DimLevel == other.DimLevel &&
           On->IsEqual(*other.On) && Off->IsEqual(*other.Off) && Device == other.Device;
}

bool TX10Timer::SameDateRange(const TX10Timer &other) const
{
    // By day and month, as the range is walked: 1 March is 1 March in a leap year too.
    const auto dayAndMonth = [](TDateTime value) {
        const QDate date = ToQDate(value);
        return std::pair{date.month(), date.day()};
    };
    return dayAndMonth(FromDate) == dayAndMonth(other.FromDate) && dayAndMonth(ToDate) == dayAndMonth(other.ToDate);
}

bool TX10Timer::SameDaysAndRange(const TX10Timer &other) const
{
    return SameDateRange(other) && (Days & AllWeekdays) == (other.Days & AllWeekdays);
}

bool TX10Timer::IsEqual(const TX10Timer &other) const
{
    return SameDaysAndRange(other) && SameSettings(other);
}

bool TX10Timer::SameAction(const TX10Timer &other) const
{
    if (BrightenFirst != other.BrightenFirst || Relative != other.Relative || DimLevel != other.DimLevel ||
        !On->IsSameTrigger(*other.On) || !Off->IsSameTrigger(*other.Off) || Device != other.Device)
        return false;
    return BuildOnMacro()->IsEqual(*other.BuildOnMacro()) && BuildOffMacro()->IsEqual(*other.BuildOffMacro());
}

bool TX10Timer::SameActionAndDays(const TX10Timer &other) const
{
    return (Days & AllWeekdays) == (other.Days & AllWeekdays) && SameAction(other);
}

bool TX10Timer::DateRangesAdjoin(const TX10Timer &other) const
{
    const TDateTime from = DateOf(FromDate), to = DateOf(ToDate);
    const TDateTime otherFrom = DateOf(other.FromDate), otherTo = DateOf(other.ToDate);
    return SameMinute(to + 1, otherFrom) || SameMinute(otherTo + 1, from);
}

bool TX10Timer::SameActionOtherDays(const TX10Timer &other) const
{
    return (Days & AllWeekdays) != (other.Days & AllWeekdays) && SameDateRange(other) && SameAction(other);
}

// ---- TTimerList ---------------------------------------------------------------------------------

TTimerList::TTimerList(const IDeviceInfo *owner) : Owner(owner) {}

TX10Timer *TTimerList::Add(std::unique_ptr<TX10Timer> timer)
{
    m_timers.push_back(std::move(timer));
    return m_timers.back().get();
}

TX10Timer *TTimerList::AddNew()
{
    return Add(std::make_unique<TX10Timer>(Owner));
}

bool TTimerList::Remove(const TX10Timer *timer)
{
    const auto it =
        std::find_if(m_timers.begin(), m_timers.end(), [timer](const auto &t) { return t.get() == timer; });
    if (it == m_timers.end())
        return false;
    m_timers.erase(it);
    return true;
}

void TTimerList::Delete(int index)
{
    m_timers.erase(m_timers.begin() + index);
}

void TTimerList::Clear()
{
    m_timers.clear();
}

std::unique_ptr<TTimerList> TTimerList::Clone(const IDeviceInfo *owner) const
{
    auto copy = std::make_unique<TTimerList>(owner);
    copy->CurrentIndex = CurrentIndex;
    for (const auto &timer : m_timers)
        copy->Add(timer->Clone(owner));
    return copy;
}

bool TTimerList::IsEqual(const TTimerList &other) const
{
    if (Count() != other.Count() || Owner != other.Owner || CurrentIndex != other.CurrentIndex)
        return false;
    for (int i = 0; i < Count(); ++i) {
        if (!GetTimer(i)->IsEqual(*other.GetTimer(i)))
            return false;
    }
    return true;
}

// ---- RepeatMacro --------------------------------------------------------------------------------

void RepeatMacro(TMacroActionList &macro, int times)
{
    const int count = std::min(macro.Count(), 255);
    if (count == 0)
        return;
    for (int repetition = 1; repetition < times; ++repetition) {
        for (int i = 0; i < count; ++i) {
            TMacroAction action = macro.GetAction(i).Clone();
            if (i == 0)
                action.SetDelayMinutes(1);
            macro.Add(action);
        }
    }
}

} // namespace lumidor
