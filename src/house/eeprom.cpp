/*
 * Plans the house's timers and macros into a controller's memory image, and lets the computer run
 * those the controller does not hold. A build collects clones, turns sun and summer-time edges
 * into standard-time minutes over date ranges, folds equal records and writes the bytes. The
 * passes share m_timers, m_macros, m_origins and m_edgeIndex, depend on their order, and must
 * re-enter a macro in the index when it moves. Computer planning, status estimates and the timer
 * plot set the image's lists aside with SwapImageLists, then swap back. Nested calls take m_lock
 * again, so it must be recursive.
 */
#include "house/eeprom.h"

#include "comm/exception.h"
#include "comm/log.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "comm/time_zone.h"
#include "comm/version.h"
#include "house/sun_time.h"
#include "platform/clock.h"
#include "platform/data_folder.h"
#include "platform/whole_file.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <compare>
#include <numeric>

namespace lumidor {

namespace {

constexpr int kMinutesPerDay = 24 * 60;

// The added millisecond makes a date whose floating-point value landed a hair below the whole
// number count as that day: 44999.999999999 gives 45000, not 44999.
long DayNumber(TDateTime value)
{
    return long(std::floor(value + OneMillisecond));
}

// The result may lie outside 0 to 1439 between the passes: ConvertFixedEdges and
// ShiftSecurityEdges can leave -30, which WrapDays then turns into 23:30 of the day before.
// MinuteOfTheDay is for edges that have been wrapped.
int EdgeMinutes(const TSingleTimer &edge)
{
    return TimeToMinutes(edge.Time);
}

void SetEdgeMinutes(TSingleTimer &edge, int minutes)
{
    edge.Time = MinutesToTime(minutes);
}

bool IsSun(const TSingleTimer &edge)
{
    return edge.TimeSetting == TTimeSetting::Dusk || edge.TimeSetting == TTimeSetting::Dawn;
}

int CurrentYear()
{
    return ToQDate(Today()).year();
}

long FirstDayOfYear(int year)
{
    return DayNumber(EncodeDate(year, 1, 1));
}

int DaysInYear(int year)
{
    return QDate::isLeapYear(year) ? 366 : 365;
}

QString ShortDateTime(TDateTime value)
{
    // "ddddd t": the short date and the short time.
    const QLocale locale = QLocale::system();
    return locale.toString(ToQDate(value), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(ToQTime(value), QLocale::ShortFormat);
}

bool DetailedLogging()
{
    return ReadSetting(keys::Logging::DetailedLogging);
}

QString DataFolder()
{
    return ProgramDataFolder();
}

// Month and day as one comparable number; 29 February counts as 28 February in a common year.
int DayKey(const QDate &date, bool leapYear)
{
    int day = date.day();
    if (date.month() == 2 && day == 29 && !leapYear)
        day = 28;
    // Months lie 32 apart, more than the longest month has days, so keys sort like the calendar:
    // 31 January is 63 and 1 February is 65.
    return date.month() * 32 + day;
}

// Folds a value into a 64-bit hash.
std::uint64_t MixIn(std::uint64_t hash, std::uint64_t value)
{
    // The order of mixing counts: the old hash is shifted and added before the multiplication, so
    // equal On and Off values that change places give different hashes. Unsigned overflow simply
    // wraps here.
    hash ^= value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
    hash *= 0xff51afd7ed558ccdull;
    return hash ^ (hash >> 33);
}

// The distinct keys of a list numbered in order of first appearance: the passes group tens of
// thousands of timers by a key, and a hash table over the list does it in one walk.
struct TKeyNumbers
{
    std::vector<std::uint32_t> Of;        // the number of each item's key
    std::vector<std::uint32_t> FirstItem; // the first item of each number
};

// Equal keys must give equal hashes, and the list must stay shorter than the largest 32-bit
// number, which marks an empty place. For the keys A, B, A the result is Of = {0, 1, 0} and
// FirstItem = {0, 1}.
template <typename TKey, typename THash> TKeyNumbers NumberKeys(const std::vector<TKey> &keys, THash hash)
{
    TKeyNumbers numbers;
    numbers.Of.resize(keys.size());
    // Open addressing: each place of the table holds the first item of a key.
    constexpr std::uint32_t empty = ~std::uint32_t(0);
    // The table size is a power of two above twice the number of keys, so it stays less than half
    // full and the probing below is sure to meet an empty place. Ten keys give mask 31, so 32
    // places; an empty list still gets 16.
    std::size_t mask = 15;
    while (mask < 2 * keys.size())
        mask = mask * 2 + 1;
    std::vector<std::uint32_t> table(mask + 1, empty);
    for (std::uint32_t i = 0; i < keys.size(); ++i) {
        for (std::size_t s = hash(keys[i]) & mask;; s = (s + 1) & mask) {
            if (table[s] == empty) {
                table[s] = i;
                numbers.Of[i] = std::uint32_t(numbers.FirstItem.size());
                numbers.FirstItem.push_back(i);
                break;
            }
            // The hash only picks where to start looking; the keys themselves decide. A different
            // key in this place sends the search on to the next one, round the end of the table
            // through the mask.
            if (keys[table[s]] == keys[i]) {
                numbers.Of[i] = numbers.Of[table[s]];
                break;
            }
        }
    }
    return numbers;
}

// The items of each number, in list order: Items[Start[n]] up to Items[Start[n + 1]].
struct TItemsByNumber
{
    std::vector<std::uint32_t> Start;
    std::vector<std::uint32_t> Items;
};

// A counting sort without comparisons: count the items of each number, sum the counts into start
// positions, then place the items. Of = {0, 1, 0} gives Start = {0, 2, 3} and Items = {0, 2, 1}.
TItemsByNumber ItemsByNumber(const TKeyNumbers &numbers)
{
    TItemsByNumber by;
    by.Start.assign(numbers.FirstItem.size() + 1, 0);
    for (const std::uint32_t n : numbers.Of)
        ++by.Start[n + 1];
    for (std::size_t n = 1; n < by.Start.size(); ++n)
        by.Start[n] += by.Start[n - 1];
    by.Items.resize(numbers.Of.size());
    // The write positions are a copy, so Start itself keeps the group borders. Walking the items
    // upwards is what preserves the list order inside a group, which JoinDateRanges and
    // RecordGroupOrder build on.
    std::vector<std::uint32_t> fill(by.Start.begin(), by.Start.end() - 1);
    for (std::uint32_t i = 0; i < numbers.Of.size(); ++i)
        by.Items[fill[numbers.Of[i]]++] = i;
    return by;
}

} // namespace

TEeprom::TEeprom(const IEepromHouse &house, IEepromHost &host, const ISunTimes &sun)
    : m_house(house), m_host(host), m_sun(sun), m_random(std::random_device{}())
{
    // RandomMinutes and NextOccurrence are replaceable function members; the constructor only
    // gives them their usual behaviour. ArmEvent therefore clamps the random number to 0 to 59
    // again.
    RandomMinutes = [this] { return std::uniform_int_distribution<int>(0, 59)(m_random); };
    NextOccurrence = [](const TX10Timer &timer, const TSingleTimer &edge, TDateTime after) {
        return timer.NextOccurrence(edge, after);
    };
    // A stored level outside 0 to 2 builds without optimisation, and m_levelKnown remembers this
    // so that CheckSync logs the level as unknown instead of none.
    const int level = ReadSetting(keys::Eeprom::OptimizationLevel);
    m_levelKnown = level >= 0 && level <= 2;
    m_level = m_levelKnown ? TOptimizationLevel(level) : TOptimizationLevel::None;
    m_pcTimer = std::make_unique<QTimer>();
    // The timer ticks once a second but is not started here; ArmEvent starts it when there is
    // something to wait for. It is its own connection context, so the connection ends with it.
    m_pcTimer->setInterval(1000);
    QObject::connect(m_pcTimer.get(), &QTimer::timeout, m_pcTimer.get(), [this] { OnPCTimer(); });
    LoadFromFile();
    // SaveToFile writes m_handedOut, so it needs content before the first BuildImage or ClearImage
    // has replaced it.
    m_handedOut = EmptyInterfaceImage();
}

TEeprom::~TEeprom() = default;

QString TEeprom::ImageFileName()
{
    return DataFolder() + QStringLiteral("/Eeprom.bin");
}

QString TEeprom::DecodedFileName()
{
    return DataFolder() + QStringLiteral("/Eeprom_decoded.txt");
}

// ---- timer and macro bookkeeping ----------------------------------------------------------------

TMacroActionList *TEeprom::MacroOfTimerPart(const TSingleTimer *edge) const
{
    // Callers take a null result as an edge without a macro. Edges of the timer plot are like
    // that, because the plot adds timers but no macros.
    return m_edgeIndex.Find(edge);
}

int TEeprom::MacroAddressOfTimerPart(const TSingleTimer *edge) const
{
    const TMacroActionList *macro = MacroOfTimerPart(edge);
    return macro ? macro->ImageAddress : 0;
}

// The index only repeats what the TimerParts of the macros say, so it can be made anew from them
// at any time. PutDelayedMacroFirst needs this after it has taken the whole list apart.
void TEeprom::RebuildEdgeIndex() const
{
    m_edgeIndex.Clear();
    for (int i = 0; i < m_macros.Count(); ++i) {
        for (TSingleTimer *edge : m_macros.GetMacro(i)->TimerParts)
            m_edgeIndex.Set(edge, m_macros.GetMacro(i));
    }
}

// Appends a clone that belongs to the same macros and origins as its source. A clone made without
// this bookkeeping would have no macro in the image and no origin in the planning. The timers are
// held by pointer, so a growing list does not move the source or its edges.
TX10Timer *TEeprom::AddCopy(const TX10Timer &source)
{
    m_timers.push_back(source.Clone(source.Device));
    TX10Timer *copy = m_timers.back().get();
    const std::pair<TSingleTimer *, const TSingleTimer *> edges[] = {{copy->On.get(), source.On.get()},
                                                                     {copy->Off.get(), source.Off.get()}};
    for (const auto &[mine, theirs] : edges) {
        if (const auto origin = m_origins.find(theirs); origin != m_origins.end())
            m_origins[mine] = origin->second;
        // An edge that is not set belongs to no macro, so it must not be entered as a timer part;
        // ReleaseEdge counts on the same rule.
        if (!mine->IsSet())
            continue;
        if (TMacroActionList *macro = MacroOfTimerPart(theirs)) {
            macro->TimerParts.push_back(mine);
            m_edgeIndex.Set(mine, macro);
        }
    }
    return copy;
}

// Takes an edge out of its macro and the index. It has to be called while the edge is still set,
// so TryCombineEdges releases first and unsets afterwards. The macro may be deleted on the way; a
// pointer to it must not be used after this call.
void TEeprom::ReleaseEdge(TSingleTimer *edge)
{
    // An edge that is not set is no timer part: it left its macro when it was unset.
    if (!edge->IsSet())
        return;
    TMacroActionList *macro = MacroOfTimerPart(edge);
    if (!macro)
        return;
    std::erase(macro->TimerParts, edge);
    m_edgeIndex.Erase(edge);
    // A macro nothing starts any more goes at once, so merging never compares against it.
    if (macro->TimerParts.empty() && macro->StartInitiators.IsEmpty() && macro->StopInitiators.IsEmpty()) {
        // The lists by action count are filled only while CombineTimers runs, hence the size
        // check. The macro leaves its list before it is deleted, or a later fold would compare
        // with a pointer to freed memory.
        if (std::size_t(macro->Count()) < m_macrosByCount.size())
            std::erase(m_macrosByCount[std::size_t(macro->Count())], macro);
        for (int i = m_macros.Count() - 1; i >= 0; --i) {
            if (m_macros.GetMacro(i) == macro) {
                m_macros.Delete(i);
                break;
            }
        }
    }
}

// Needs one flag per timer, in list order. The timers are first reset to null and then squeezed
// out in one go, so the indexes hold during the walk and the survivors keep their order.
void TEeprom::RemoveTimers(const std::vector<bool> &gone)
{
    for (std::size_t i = 0; i < m_timers.size(); ++i) {
        if (!gone[i])
            continue;
        ReleaseEdge(m_timers[i]->On.get());
        ReleaseEdge(m_timers[i]->Off.get());
        m_timers[i].reset();
    }
    std::erase(m_timers, nullptr);
}

void TEeprom::MoveDate(TX10Timer &timer, TDateTime from, TDateTime to)
{
    timer.FromDate = from;
    timer.ToDate = to;
}

// ---- collection ---------------------------------------------------------------------------------

void TEeprom::CollectTimersAndMacros(bool all)
{
    // With `all` set, each usable edge is taken for the computer's planning; without it, only
    // those marked for the interface whose macro the controller can store. Every accepted edge
    // gets a timer of its own, with the opposite edge unset, so a timer with On and Off yields
    // two. The later passes rely on that: they move the dates of a timer for the sake of one edge
    // without disturbing the other.
    m_macros.Clear();
    m_timers.clear();
    m_origins.clear();
    m_edgeIndex.Clear();
    // A planning run leaves this set alone, since it tells which edges went into the last image
    // build.
    if (!all)
        m_collectedForImage.clear();
    const int year = CurrentYear();
    for (const TEepromDevice &entry : m_house.Devices()) {
        const IDeviceInfo &device = *entry.Device;
        if (entry.Timers && device.IsActive()) {
            for (int t = 0; t < entry.Timers->Count(); ++t) {
                const TX10Timer &timer = *entry.Timers->GetTimer(t);
                if (!timer.IsActive(m_house))
                    continue;
                for (const bool on : {true, false}) {
                    const TSingleTimer &edge = on ? *timer.On : *timer.Off;
                    if (!edge.IsSet() || !(all || edge.StoreInInterface))
                        continue;
                    std::unique_ptr<TMacroActionList> macro =
                        on ? timer.BuildOnMacro() : timer.BuildOffMacro();
                    // Inactive devices go first, so that a macro made up of nothing else counts as
                    // empty below and brings in no timer.
                    macro->RemoveInactiveDevices(m_house);
                    macro->StoreInInterface = true;
                    // What the controller cannot run stays with the computer.
                    if (macro->IsEmpty() || (!all && !IsStorableMacro(*macro)))
                        continue;
                    m_timers.push_back(timer.Clone(&device));
                    TX10Timer &copy = *m_timers.back();
                    // The passes compare plain day numbers with the borders of the current year,
                    // so the dates are brought into that year before anything is split.
                    copy.FromDate = MoveDateIntoYear(DateOf(timer.FromDate), year);
                    copy.ToDate = MoveDateIntoYear(DateOf(timer.ToDate), year);
                    (on ? copy.Off : copy.On)->TimeSetting = TTimeSetting::None;
                    TSingleTimer *mine = on ? copy.On.get() : copy.Off.get();
                    // Only the computer's planning asks where an edge came from.
                    if (all)
                        m_origins[mine] = TOrigin{&edge, &device, entry.Caption};
                    else
                        m_collectedForImage.insert(&edge);
                    // The index takes the macro the list returns rather than the one built above,
                    // because the list decides which object holds the edge.
                    m_edgeIndex.Set(mine, m_macros.AddTimerPartMacro(mine, std::move(macro)));
                }
            }
        }
        const TMacroActionList &onMacro = device.GetOnMacro();
        const TMacroActionList &offMacro = device.GetOffMacro();
        const TX10Address own{device.GetHouse(), device.GetUnit()};
        // Adds a device's own macro with the device's address as the unit that starts it, stops it
        // or both. The flag and the count of active actions are looked at before cloning;
        // emptiness and storability are judged on the copy, once the inactive devices are out.
        const auto addUnitMacro = [&](const TMacroActionList &source, bool start, bool stop) {
            if (!device.IsActive() || !source.StoreInInterface || source.CountActiveActions(m_house) == 0)
                return;
            std::unique_ptr<TMacroActionList> copy = source.Clone();
            copy->RemoveInactiveDevices(m_house);
            if (copy->IsEmpty() || !IsStorableMacro(*copy))
                return;
            if (start)
                copy->StartInitiators.AddUnique({own.House, own.Unit});
            if (stop)
                copy->StopInitiators.AddUnique({own.House, own.Unit});
            copy->Name = entry.Caption;
            // AddMerged may join the copy to an equal macro that already has timer parts, so the
            // edges of whichever macro now holds the content are entered again.
            TMacroActionList *held = m_macros.AddMerged(std::move(copy));
            for (TSingleTimer *edge : held->TimerParts)
                m_edgeIndex.Set(edge, held);
        };
        // When OffIsOn is set, the On macro answers both commands and the Off macro is left out
        // altogether.
        addUnitMacro(onMacro, true, onMacro.OffIsOn);
        if (!onMacro.OffIsOn)
            addUnitMacro(offMacro, false, true);
    }
}

// ---- sun edges ----------------------------------------------------------------------------------

std::pair<int, int> TEeprom::SunMinutes(long day) const
{
    // Seconds of the day in universal time, so averages round only once.
    const auto it = m_sunCache.find(day);
    // The search for a resolution can ask for the same day in several builds. BuildImage empties
    // this cache before it starts, so sun times of an earlier build are not carried over.
    if (it != m_sunCache.end())
        return it->second;
    const TDateTime date = TDateTime(day);
    const auto seconds = [](TDateTime value) {
        // A time just before midnight can round up to a full day of 86400 seconds; the remainder
        // turns that into 0, so results stay within one day.
        return int(std::llround(TimeOf(value) * SecsPerDay)) % int(SecsPerDay);
    };
    const std::pair<int, int> result{seconds(m_sun.SunriseOn(date)), seconds(m_sun.SunsetOn(date))};
    m_sunCache.emplace(day, result);
    return result;
}

// Averages the sun times of the first and last day of a range and returns a minute from 0 to 1439
// in standard time. The days between them have no influence, so a longer range is a coarser one.
int TEeprom::StandardSunMinute(long first, long last, bool sunset) const
{
    const auto pick = [sunset](std::pair<int, int> p) { return double(sunset ? p.second : p.first); };
    const double s1 = pick(SunMinutes(first)), s2 = pick(SunMinutes(last));
    // Two times more than half a day apart lie on either side of universal midnight. For 23:50 and
    // 0:10 a plain mean would give noon; with a day added it is (85800 + 86400 + 600) / 2 = 86400,
    // which fmod turns into 0, midnight.
    const double half = SecsPerDay / 2;
    double s = std::abs(s1 - s2) < half ? (s1 + s2) / 2 : std::fmod((s1 + SecsPerDay + s2) / 2, SecsPerDay);
    int minute = int(std::llround(s / 60));
    // Universal time to the zone's standard time: the controller never keeps summer time.
    const auto info = TimeZoneInfo();
    // A positive bias is taken off universal time: with 300 minutes, 12:00 becomes 7:00. Otherwise
    // the bias is added.
    const int bias = TimeToMinutes(info->TimeZoneBias);
    minute += info->TimeZoneBiasPositive ? -bias : bias;
    // The remainder of a negative number is negative in C++, hence the second round: 2:00 less 300
    // minutes is -180, and -180 + 1440 gives 1260, or 21:00.
    return ((minute % kMinutesPerDay) + kMinutesPerDay) % kMinutesPerDay;
}

// Cuts the year into m_resolution ranges and gives each sun timer one part per range it touches,
// with the averaged sun time plus or minus the edge's delay. The edges keep their Dusk or Dawn
// setting: AdjustSunTimers finds them by it, and ConvertFixedEdges leaves them alone because their
// time is already standard time.
void TEeprom::ExpandSunTimers()
{
    const int year = CurrentYear();
    const long first = FirstDayOfYear(year);
    const int days = DaysInYear(year);
    const int r = std::clamp(m_resolution, 1, days);
    // The borders count from 1, and the one after the last range is the first day of the next
    // year. Multiplying before dividing spreads the remainder: 365 days in 50 ranges start at day
    // offsets 0, 7, 14, 21, 29, so lengths differ by one day at most.
    std::vector<long> bounds(std::size_t(r) + 2);
    for (int k = 1; k <= r; ++k)
        bounds[std::size_t(k)] = first + long(k - 1) * days / r;
    bounds[std::size_t(r) + 1] = first + days;
    m_hasSunTimers = false;
    // Every range's averaged sunrise and sunset in standard time, taken when a sun edge first
    // needs them and then shared by all timers.
    std::vector<std::pair<int, int>> rangeSun;
    // AddCopy appends at the end, so walking backwards keeps the new parts out of the walk; they
    // would otherwise be split again.
    for (int i = int(m_timers.size()) - 1; i >= 0; --i) {
        TX10Timer *timer = m_timers[std::size_t(i)].get();
        const bool onSun = IsSun(*timer->On), offSun = IsSun(*timer->Off);
        if (!onSun && !offSun)
            continue;
        // BuildImage reads this flag to decide whether searching for a resolution makes sense.
        m_hasSunTimers = true;
        if (rangeSun.empty()) {
            rangeSun.resize(std::size_t(r) + 1);
            for (int k = 1; k <= r; ++k) {
                const long b = bounds[std::size_t(k)], last = bounds[std::size_t(k) + 1] - 1;
                rangeSun[std::size_t(k)] = {StandardSunMinute(b, last, false),
                                            StandardSunMinute(b, last, true)};
            }
        }
        // Both dates are read before the loop, because the first part reuses the timer itself and
        // narrows its dates. Later ranges must still be cut from the full original span.
        const long f = DayNumber(timer->FromDate), t = DayNumber(timer->ToDate);
        bool firstRange = true;
        for (int k = 1; k <= r; ++k) {
            const long b = bounds[std::size_t(k)], next = bounds[std::size_t(k) + 1];
            if (b > t)
                break;
            if (next - 1 < f)
                continue;
            TX10Timer *target = firstRange ? timer : AddCopy(*timer);
            firstRange = false;
            MoveDate(*target, TDateTime(std::max(f, b)), TDateTime(std::min(next - 1, t)));
            for (const bool on : {true, false}) {
                if (!(on ? onSun : offSun))
                    continue;
                TSingleTimer &edge = on ? *target->On : *target->Off;
                const int sun = edge.TimeSetting == TTimeSetting::Dusk ? rangeSun[std::size_t(k)].second
                                                                       : rangeSun[std::size_t(k)].first;
                const int delay = TimeToMinutes(edge.Delay);
                int minutes = edge.DelayDirection == DelayBefore ? sun - delay : sun + delay;
                // Only the clock wraps here, not the date: a sunset at 23:30 with an hour's delay
                // gives 1470, stored as 0:30 on the same days.
                minutes = ((minutes % kMinutesPerDay) + kMinutesPerDay) % kMinutesPerDay;
                SetEdgeMinutes(edge, minutes);
            }
        }
    }
}

// Applies the latest and earliest time allowed for a sun edge. The limits are local times while
// the edge holds standard time, so one stored time may break a limit in summer and keep it in
// winter, and the range is then split. A part held at its limit becomes a fixed local time, which
// ConvertFixedEdges still has to convert; this pass must therefore run before that one. Copies are
// appended and checked in their turn.
void TEeprom::AdjustSunTimers()
{
    for (std::size_t i = 0; i < m_timers.size(); ++i) {
        for (const bool on : {true, false}) {
            TX10Timer *timer = m_timers[i].get();
            TSingleTimer *edge = on ? timer->On.get() : timer->Off.get();
            if (!IsSun(*edge))
                continue;
            const auto local = [edge](long day) {
                return MinuteOfTheDay(InterfaceToLocalTime(TDateTime(day) + edge->Time));
            };
            const auto limit = [&](int bound, bool later) {
                // No time of day lies before 0:00 or after 23:59: such a limit changes nothing.
                if (later ? bound >= kMinutesPerDay - 1 : bound <= 0)
                    return;
                const auto beyond = [&](long day) { return later ? local(day) > bound : local(day) < bound; };
                const long f = DayNumber(timer->FromDate), t = DayNumber(timer->ToDate);
                // The two end days decide: if both are beyond the limit, the whole range takes it;
                // if only one is, the range is cut where the walk from that end first finds a day
                // within the limit.
                const bool fromBeyond = beyond(f), toBeyond = beyond(t);
                if (fromBeyond && toBeyond) {
                    edge->TimeSetting = TTimeSetting::Time;
                    SetEdgeMinutes(*edge, bound);
                } else if (toBeyond) {
                    // The first day is within the limit, so the walk back stops there at the
                    // latest and both parts hold at least one day. The copy keeps the sun time for
                    // the days up to d; the timer takes the limit from d + 1.
                    long d = t;
                    while (d > f && beyond(d))
                        --d;
                    TX10Timer *copy = AddCopy(*timer);
                    timer = m_timers[i].get();
                    edge = on ? timer->On.get() : timer->Off.get();
                    MoveDate(*copy, TDateTime(f), TDateTime(d));
                    MoveDate(*timer, TDateTime(d + 1), TDateTime(t));
                    edge->TimeSetting = TTimeSetting::Time;
                    SetEdgeMinutes(*edge, bound);
                } else if (fromBeyond) {
                    // The mirror case: d becomes the first day within the limit. The copy keeps
                    // the sun time from there on, and the timer takes the limit for the days
                    // before.
                    long d = f;
                    while (d < t && beyond(d))
                        ++d;
                    TX10Timer *copy = AddCopy(*timer);
                    timer = m_timers[i].get();
                    edge = on ? timer->On.get() : timer->Off.get();
                    MoveDate(*copy, TDateTime(d), TDateTime(t));
                    MoveDate(*timer, TDateTime(f), TDateTime(d - 1));
                    edge->TimeSetting = TTimeSetting::Time;
                    SetEdgeMinutes(*edge, bound);
                }
            };
            limit(MinuteOfTheDay(edge->NotLaterThan), true);
            // The later-than limit may just have made this edge a fixed time, which the other
            // limit must not touch. A copy that kept its sun time gets both checks when the walk
            // reaches it.
            if (IsSun(*edge))
                limit(MinuteOfTheDay(edge->NotEarlierThan), false);
        }
    }
}

// ---- fixed edges, security, midnight ------------------------------------------------------------

void TEeprom::ConvertFixedEdges()
{
    // Rewrites fixed local times as the standard time the controller runs on, splitting a timer
    // where summer time begins or ends. The walk also reaches the copies made on the way. Those
    // handed the standard-time days keep their minutes and fall through unchanged, so nothing is
    // shifted twice. Without summer time, local and standard time agree and there is nothing to
    // do.
    const auto info = TimeZoneInfo();
    if (!info->HasDST())
        return;
    const int bias = TimeToMinutes(info->DSTBias);
    // In the usual case the bias is not positive and summer time runs ahead: with 60 minutes, 8:00
    // local is stored as 7:00. With a positive bias the clock jumps forward at the end of summer
    // time instead, so the skipped minutes are looked for there.
    const int shift = info->DSTBiasPositive ? bias : -bias;
    const TDateTime gap = info->DSTBiasPositive ? info->DSTEnd : info->DSTStart;
    const long gapDay = DayNumber(gap);
    const int gapMinute = MinuteOfTheDay(gap);
    const long startDay = DayNumber(info->DSTStart), endDay = DayNumber(info->DSTEnd);
    const int startMinute = MinuteOfTheDay(info->DSTStart), endMinute = MinuteOfTheDay(info->DSTEnd);
    // Whole minutes counted from day zero let date and time be compared as one number; 64 bits
    // leave ample room for the product.
    const std::int64_t start = std::int64_t(startDay) * kMinutesPerDay + startMinute;
    const std::int64_t end = std::int64_t(endDay) * kMinutesPerDay + endMinute;
    for (std::size_t i = 0; i < m_timers.size(); ++i) {
        for (const bool on : {true, false}) {
            TX10Timer *timer = m_timers[i].get();
            TSingleTimer *edge = on ? timer->On.get() : timer->Off.get();
            if (edge->TimeSetting != TTimeSetting::Time)
                continue;
            const long f = DayNumber(timer->FromDate), t = DayNumber(timer->ToDate);
            const int m = EdgeMinutes(*edge);
            const int dayMinute = ((m % kMinutesPerDay) + kMinutesPerDay) % kMinutesPerDay;
            // Hands some of the days to a copy that still has the unconverted time. The dates of
            // the timer itself do not change here, so each caller narrows them afterwards.
            const auto copyRange = [&](long from, long to) {
                TX10Timer *copy = AddCopy(*timer);
                MoveDate(*copy, TDateTime(from), TDateTime(to));
                timer = m_timers[i].get();
                edge = on ? timer->On.get() : timer->Off.get();
            };
            // A local time that the clock skips: that day fires at the switch.
            if (gapDay >= f && gapDay <= t && dayMinute >= gapMinute && dayMinute < gapMinute + bias) {
                if (f < gapDay)
                    copyRange(f, gapDay - 1);
                if (t > gapDay)
                    copyRange(gapDay + 1, t);
                MoveDate(*timer, TDateTime(gapDay), TDateTime(gapDay));
                SetEdgeMinutes(*edge, gapMinute);
                continue;
            }
            const std::int64_t fromMoment = std::int64_t(f) * kMinutesPerDay + m;
            const std::int64_t toMoment = std::int64_t(t) * kMinutesPerDay + m;
            // The last day whose moment still lies before the change to standard time, and the
            // first day whose moment lies on or after the change to summer time.
            const long firstEnd = startMinute > dayMinute ? startDay : startDay - 1;
            const long secondStart = endMinute > dayMinute ? endDay + 1 : endDay;
            if (start > end) {
                // Summer time runs over the new year: it holds from the year's start up to
                // `secondStart - 1` and again from `firstEnd + 1` to the year's end. The timer
                // keeps its first summer part; the standard part and a second summer part become
                // copies (the summer copy is converted when the walk reaches it).
                const long earlyTo = std::min(t, secondStart - 1);
                // With the end on day 90, the start on day 280 and an edge later in the day than
                // both switches, a timer for days 1 to 365 splits into 1 to 89, 90 to 279 and 280
                // to 365. Ranges that miss the timer come out reversed and are skipped.
                const long standardFrom = std::max(f, secondStart), standardTo = std::min(t, firstEnd);
                const long lateFrom = std::max(f, firstEnd + 1);
                const bool early = f <= earlyTo, late = lateFrom <= t;
                if (!early && !late)
                    continue;
                if (standardFrom <= standardTo)
                    copyRange(standardFrom, standardTo);
                if (early && late)
                    copyRange(lateFrom, t);
                if (early)
                    MoveDate(*timer, TDateTime(f), TDateTime(earlyTo));
                else
                    MoveDate(*timer, TDateTime(lateFrom), TDateTime(t));
                SetEdgeMinutes(*edge, m + shift);
                continue;
            }
            // A timer whose first and last moments both lie on one side of summer time already
            // holds standard time.
            if (start == end || toMoment < start || fromMoment >= end)
                continue;
            const bool startsBefore = fromMoment < start, endsAfter = toMoment >= end;
            long newFrom = f, newTo = t;
            if (startsBefore) {
                copyRange(f, firstEnd);
                newFrom = firstEnd + 1;
            }
            if (endsAfter) {
                copyRange(secondStart, t);
                newTo = secondStart - 1;
            }
            // If the two cuts cross, the timer is left with a single day rather than a range that
            // runs backwards.
            if (newTo < newFrom)
                newFrom = newTo;
            MoveDate(*timer, TDateTime(newFrom), TDateTime(newTo));
            // The sum may leave the day: 0:30 in summer becomes -30. It stays like that until
            // WrapDays moves the edge to 23:30 and the dates back by one.
            SetEdgeMinutes(*edge, m + shift);
        }
    }
}

// Takes half an hour off the security edges. With the 0 to 59 minutes that ArmEvent adds, an edge
// run by the computer starts its macro between 30 minutes before and 29 minutes after the set
// time. An edge before 0:30 turns negative, so WrapDays has to follow.
void TEeprom::ShiftSecurityEdges()
{
    for (const auto &timer : m_timers) {
        for (TSingleTimer *edge : {timer->On.get(), timer->Off.get()}) {
            if (edge->IsSet() && edge->Security)
                SetEdgeMinutes(*edge, EdgeMinutes(*edge) - 30);
        }
    }
}

// Brings minutes outside the day back into it and moves weekdays and dates along: -30 on Mondays
// becomes 23:30 on Sundays. The year is treated as a ring, where 31 December comes before 1
// January of the same year. BuildOnce needs this a second time, after MoveLateSecurityEdges has
// moved edges again.
void TEeprom::WrapDays()
{
    const int year = CurrentYear();
    const long jan1 = FirstDayOfYear(year);
    const long dec31 = jan1 + DaysInYear(year) - 1;
    // The count is fixed before the walk because a copy made here is cloned after its minutes were
    // wrapped and its weekdays rotated, and needs no further treatment.
    const std::size_t count = m_timers.size();
    for (std::size_t i = 0; i < count; ++i) {
        TX10Timer *timer = m_timers[i].get();
        const auto wrap = [&](bool early) {
            bool any = false;
            for (TSingleTimer *edge : {timer->On.get(), timer->Off.get()}) {
                const int m = EdgeMinutes(*edge);
                if (edge->IsSet() && (early ? m < 0 : m >= kMinutesPerDay)) {
                    SetEdgeMinutes(*edge, early ? m + kMinutesPerDay : m - kMinutesPerDay);
                    any = true;
                }
            }
            if (!any)
                return;
            const long f = DayNumber(timer->FromDate), t = DayNumber(timer->ToDate);
            if (early) {
                timer->RotateDaysBack();
                // A range that starts later than 1 January just slips back a day. One that starts
                // there loses its first day to 31 December, which needs a record of its own: the
                // whole year becomes 1 January to 30 December plus a copy for 31 December.
                if (f != jan1) {
                    MoveDate(*timer, TDateTime(f - 1), TDateTime(t - 1));
                } else if (t == jan1) {
                    MoveDate(*timer, TDateTime(dec31), TDateTime(dec31));
                } else {
                    MoveDate(*timer, TDateTime(f), TDateTime(t - 1));
                    TX10Timer *copy = AddCopy(*timer);
                    MoveDate(*copy, TDateTime(dec31), TDateTime(dec31));
                    timer = m_timers[i].get();
                }
            } else {
                timer->RotateDaysForward();
                // The same at the other end: the last day of the year moves on to 1 January, as a
                // copy unless it was the timer's only day.
                if (t == dec31 && f == dec31) {
                    MoveDate(*timer, TDateTime(jan1), TDateTime(jan1));
                } else if (t == dec31) {
                    MoveDate(*timer, TDateTime(f + 1), TDateTime(t));
                    TX10Timer *copy = AddCopy(*timer);
                    MoveDate(*copy, TDateTime(jan1), TDateTime(jan1));
                    timer = m_timers[i].get();
                } else {
                    MoveDate(*timer, TDateTime(f + 1), TDateTime(t + 1));
                }
            }
        };
        wrap(true);
        wrap(false);
    }
}

// Starts late security edges an hour earlier and adds that hour to the delay of the macro's first
// action, so the action still runs at its time: 23:20 without delay becomes 22:20 with a delay of
// 60. A timer time of 23:59 ends up at 22:59, so one move is enough.
void TEeprom::MoveLateSecurityEdges()
{
    const int lastMinute = 22 * 60 + 59;
    for (std::size_t i = 0; i < m_timers.size(); ++i) {
        for (const bool on : {true, false}) {
            TSingleTimer *edge = on ? m_timers[i]->On.get() : m_timers[i]->Off.get();
            if (!edge->IsSet() || !edge->Security || EdgeMinutes(*edge) <= lastMinute)
                continue;
            TMacroActionList *macro = MacroOfTimerPart(edge);
            // Sixty minutes are about to be added, so a first delay above 180 would pass the four
            // hours a delay byte can hold; such a macro stays as it is.
            if (!macro || macro->IsEmpty() || macro->GetAction(0).DelayMinutes() > 180)
                continue;
            // This list is copied because the macro's own list may be emptied below, while the
            // edges still have to be moved.
            const std::vector<TSingleTimer *> parts = macro->TimerParts;
            std::unique_ptr<TMacroActionList> own;
            if (!macro->StartInitiators.IsEmpty() || !macro->StopInitiators.IsEmpty()) {
                // The macro's units run it too: the timers get their own delayed copy.
                own = macro->Clone();
                macro->TimerParts.clear();
                own->TimerParts = parts;
                macro = own.get();
            }
            TMacroAction &head = macro->GetAction(0);
            head.SetDelayMinutes(head.DelayMinutes() + 60);
            // The delay is shared, so all timer parts of the macro move with it, not just the late
            // one. A part at 0:20 drops to -40, which is why BuildOnce wraps the days once more.
            for (TSingleTimer *part : parts)
                SetEdgeMinutes(*part, EdgeMinutes(*part) - 60);
            if (own) {
                TMacroActionList *held = m_macros.AddMerged(std::move(own));
                for (TSingleTimer *part : held->TimerParts)
                    m_edgeIndex.Set(part, held);
            }
        }
    }
}

// ---- optimisation -------------------------------------------------------------------------------

TEeprom::TActionKey TEeprom::ActionKey(const TX10Timer &timer) const
{
    // Packs what an edge does into two numbers, so timers can be compared and hashed cheaply. A
    // minute is below 1440 and fits 11 bits, filling bits 3 to 13; the time setting starts at bit
    // 16, clear of it. The macro counts by its address, so a key is good only as long as that
    // macro lives.
    const auto edgeAction = [this](const TSingleTimer &e) {
        // The minute of an edge that is not set is taken as 0: the time left in it must not keep
        // two otherwise equal timers apart.
        const auto minute = std::uint32_t(e.IsSet() ? MinuteOfTheDay(e.Time) : 0);
        // An edge that is not set has no macro (see ReleaseEdge).
        const TMacroActionList *macro = e.IsSet() ? MacroOfTimerPart(&e) : nullptr;
        return TEdgeAction{std::uint32_t(e.TimeSetting) << 16 | minute << 3 | std::uint32_t(e.Multiple) << 2 |
                               std::uint32_t(e.Security) << 1 | std::uint32_t(e.StoreInInterface),
                           reinterpret_cast<std::uintptr_t>(macro)};
    };
    return {edgeAction(*timer.On), edgeAction(*timer.Off)};
}

std::vector<TEeprom::TActionKey> TEeprom::ActionKeys() const
{
    std::vector<TActionKey> keys;
    keys.reserve(m_timers.size());
    for (const auto &timer : m_timers)
        keys.push_back(ActionKey(*timer));
    return keys;
}

std::uint64_t TEeprom::HashOf(const TActionKey &key)
{
    std::uint64_t hash = 0;
    for (const TEdgeAction &edge : {key.On, key.Off})
        hash = MixIn(MixIn(hash, edge.Trigger), edge.Macro);
    return hash;
}

// Key i belongs to timer i, so the keys are squeezed by the same flags before the timers go. The
// remaining keys stay valid because an edge that is kept also keeps its macro alive.
void TEeprom::RemoveTimers(const std::vector<bool> &gone, std::vector<TActionKey> &keys)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!gone[i])
            keys[kept++] = keys[i];
    }
    keys.resize(kept);
    RemoveTimers(gone);
}

void TEeprom::JoinDays()
{
    std::vector<TActionKey> keys = ActionKeys();
    JoinDays(keys);
}

// The keys must match m_timers on entry and match the shortened list on return, which lets
// BuildOnce pass them straight to JoinDateRanges. Weekdays are not part of a key, so adding some
// does not change it. A Monday and a Tuesday timer with the same dates, time and macro end up as
// one.
void TEeprom::JoinDays(std::vector<TActionKey> &keys)
{
    // Timers of one date range and one action: the first of the list stays and takes the
    // weekdays of the others, which go.
    struct TKey
    {
        long From;
        long To;
        TActionKey Action;
        bool operator==(const TKey &) const = default;
    };
    std::vector<TKey> byRange;
    byRange.reserve(m_timers.size());
    for (std::size_t i = 0; i < m_timers.size(); ++i)
        byRange.push_back({DayNumber(m_timers[i]->FromDate), DayNumber(m_timers[i]->ToDate), keys[i]});
    const TKeyNumbers numbers = NumberKeys(byRange, [](const TKey &k) {
        return MixIn(MixIn(HashOf(k.Action), std::uint64_t(k.From)), std::uint64_t(k.To));
    });
    std::vector<bool> gone(m_timers.size());
    for (std::size_t i = 0; i < m_timers.size(); ++i) {
        const std::size_t first = numbers.FirstItem[numbers.Of[i]];
        if (first != i) {
            // Numbers are given out in order of first appearance, so the timer that stays comes
            // before those that join it. Removal waits until all weekdays are gathered, since the
            // flags and numbers refer to the old positions.
            m_timers[first]->Days |= m_timers[i]->Days;
            gone[i] = true;
        }
    }
    RemoveTimers(gone, keys);
}

void TEeprom::JoinDateRanges()
{
    JoinDateRanges(ActionKeys());
}

// The keys are only read and no longer match the list afterwards. Running this after JoinDays
// matters: parts can be joined by date only once their weekdays are complete and equal. It takes
// back splits that turned out needless, such as neighbouring sun ranges that average to the same
// minute.
void TEeprom::JoinDateRanges(const std::vector<TActionKey> &keys)
{
    // Timers of the same weekdays and action by start date (then list order): each timer whose
    // range starts the day after the one before it ends joins it.
    struct TKey
    {
        int Days;
        TActionKey Action;
        bool operator==(const TKey &) const = default;
    };
    std::vector<TKey> byAction;
    byAction.reserve(m_timers.size());
    for (std::size_t i = 0; i < m_timers.size(); ++i)
        byAction.push_back({m_timers[i]->Days & AllWeekdays, keys[i]});
    const TKeyNumbers numbers =
        NumberKeys(byAction, [](const TKey &k) { return MixIn(HashOf(k.Action), std::uint64_t(k.Days)); });
    TItemsByNumber groups = ItemsByNumber(numbers);
    std::vector<bool> gone(m_timers.size());
    for (std::size_t n = 0; n + 1 < groups.Start.size(); ++n) {
        const auto begin = groups.Items.begin() + groups.Start[n];
        const auto end = groups.Items.begin() + groups.Start[n + 1];
        if (end - begin < 2)
            continue;
        std::stable_sort(begin, end, [this](std::uint32_t a, std::uint32_t b) {
            return m_timers[a]->FromDate < m_timers[b]->FromDate;
        });
        TX10Timer *current = m_timers[*begin].get();
        for (auto it = begin + 1; it != end; ++it) {
            TX10Timer *timer = m_timers[*it].get();
            // Only ranges that touch are joined. Days 1 to 7, 8 to 14 and 16 to 20 become 1 to 14
            // and 16 to 20; a gap or an overlap makes the later timer the new one to extend.
            if (DayNumber(current->ToDate) + 1 == DayNumber(timer->FromDate)) {
                current->ToDate = std::max(current->ToDate, timer->ToDate);
                gone[*it] = true;
            } else {
                current = timer;
            }
        }
    }
    RemoveTimers(gone);
}

// Folds two edges into the earlier one, with a merged macro in which the later edge's actions wait
// for the difference. Edges at 18:00 and 18:30 leave one at 18:00, and CloneMergedInTimeOrder is
// told 30 minutes. Security edges fold only with each other. The result is true when the later
// edge has been unset.
bool TEeprom::TryCombineEdges(TSingleTimer &p, TSingleTimer &q)
{
    if (!p.IsSet() || !q.IsSet() || p.Security != q.Security)
        return false;
    const int pm = MinuteOfTheDay(p.Time), qm = MinuteOfTheDay(q.Time);
    if (std::abs(pm - qm) > (p.Security ? 180 : 240))
        return false;
    // The later edge folds into the earlier one; of two in the same minute, the second (Q)
    // folds into the first.
    TSingleTimer &f = pm <= qm ? p : q;
    TSingleTimer &l = pm <= qm ? q : p;
    const TMacroActionList *fMacro = MacroOfTimerPart(&f);
    const TMacroActionList *lMacro = MacroOfTimerPart(&l);
    if (!fMacro || !lMacro || lMacro->IsEmpty())
        return false;
    // A delay byte holds four hours at most: edges further apart stay two records.
    std::unique_ptr<TMacroActionList> merged =
        fMacro->CloneMergedInTimeOrder(*lMacro, std::abs(pm - qm), MaxStoredDelay);
    // Nothing has been changed up to this point, so a refused merge leaves both edges and their
    // macros as they were.
    if (!merged)
        return false;
    // Both edges are released before the later one is unset, because ReleaseEdge ignores unset
    // edges. These calls may delete the two old macros; the merged one is an object of its own and
    // does not depend on them.
    ReleaseEdge(&f);
    ReleaseEdge(&l);
    l.TimeSetting = TTimeSetting::None;
    // The merged macro joins an equal one of the list (the first, as AddMerged finds it) or is
    // appended.
    merged->TimerParts.push_back(&f);
    const std::size_t count = std::size_t(merged->Count());
    // Macros are compared only with those of the same number of actions, since equal content needs
    // an equal count. The list for this count may not exist yet, as a merged macro can be longer
    // than all before it.
    if (m_macrosByCount.size() <= count)
        m_macrosByCount.resize(count + 1);
    std::vector<TMacroActionList *> &sameLength = m_macrosByCount[count];
    const auto same =
        std::find_if(sameLength.begin(), sameLength.end(),
                     [&merged](const TMacroActionList *m) { return m->IsSameContent(*merged); });
    TMacroActionList *held =
        m_macros.AddMergedInto(same == sameLength.end() ? nullptr : *same, std::move(merged));
    if (same == sameLength.end())
        sameLength.push_back(held);
    m_edgeIndex.Set(&f, held);
    return true;
}

TEeprom::TRecordGroup TEeprom::RecordGroup(const TX10Timer &timer)
{
    return {timer.Days & AllWeekdays, DayNumber(timer.FromDate), DayNumber(timer.ToDate)};
}

// The result pairs each group with positions in m_timers, sorted by group and in list order within
// one. It holds only until timers are added or removed, so a caller has to use it before any such
// change.
std::vector<std::pair<TEeprom::TRecordGroup, std::size_t>> TEeprom::RecordGroupOrder() const
{
    std::vector<TRecordGroup> groups;
    groups.reserve(m_timers.size());
    for (const auto &timer : m_timers)
        groups.push_back(RecordGroup(*timer));
    const TKeyNumbers numbers = NumberKeys(groups, [](const TRecordGroup &g) {
        return MixIn(MixIn(std::uint64_t(g.Days), std::uint64_t(g.From)), std::uint64_t(g.To));
    });
    // The groups are far fewer than the timers: only they are sorted.
    std::vector<std::uint32_t> sorted(numbers.FirstItem.size());
    std::iota(sorted.begin(), sorted.end(), 0);
    std::sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) {
        return groups[numbers.FirstItem[a]] < groups[numbers.FirstItem[b]];
    });
    const TItemsByNumber members = ItemsByNumber(numbers);
    std::vector<std::pair<TRecordGroup, std::size_t>> order;
    order.reserve(m_timers.size());
    for (const std::uint32_t n : sorted) {
        for (std::uint32_t k = members.Start[n]; k < members.Start[n + 1]; ++k)
            order.emplace_back(groups[members.Items[k]], members.Items[k]);
    }
    return order;
}

void TEeprom::CombineTimers()
{
    CombineTimers(RecordGroupOrder());
}

// Tries to fold the edges of timers that share weekdays and dates, pairing each timer, from the
// last one back, with those before it. The order must come from the current list, and no timer is
// removed until the walk is over, since the order refers to positions.
void TEeprom::CombineTimers(const std::vector<std::pair<TRecordGroup, std::size_t>> &order)
{
    // The macros of the list by their number of actions, for the folds to find their equals in.
    m_macrosByCount.clear();
    for (int i = 0; i < m_macros.Count(); ++i) {
        TMacroActionList *macro = m_macros.GetMacro(i);
        if (m_macrosByCount.size() <= std::size_t(macro->Count()))
            m_macrosByCount.resize(std::size_t(macro->Count()) + 1);
        m_macrosByCount[std::size_t(macro->Count())].push_back(macro);
    }
    // The groups in order of weekdays and dates, each in list order.
    const auto empty = [](const TX10Timer *t) { return !t->On->IsSet() && !t->Off->IsSet(); };
    std::vector<TX10Timer *> list;
    for (std::size_t first = 0, next = 0; first < order.size(); first = next) {
        list.clear();
        for (next = first; next < order.size() && order[next].first == order[first].first; ++next)
            list.push_back(m_timers[order[next].second].get());
        // A timer left without edges never gets one back: its pairs are passed over.
        for (int j = int(list.size()) - 1; j >= 1; --j) {
            TX10Timer &b = *list[std::size_t(j)];
            for (int i = j - 1; i >= 0 && !empty(&b); --i) {
                TX10Timer &a = *list[std::size_t(i)];
                if (empty(&a))
                    continue;
                // Edges of the same kind are tried first, then the crossed pairs. Each call checks
                // whether its edges are still set, so a fold by one simply makes the following
                // ones decline.
                TryCombineEdges(*a.On, *b.On);
                TryCombineEdges(*a.Off, *b.Off);
                TryCombineEdges(*a.On, *b.Off);
                TryCombineEdges(*a.Off, *b.On);
                const bool aOnlyOff = !a.On->IsSet() && a.Off->IsSet(),
                           aOnlyOn = a.On->IsSet() && !a.Off->IsSet();
                const bool bOnlyOff = !b.On->IsSet() && b.Off->IsSet(),
                           bOnlyOn = b.On->IsSet() && !b.Off->IsSet();
                // Two lone edges of opposite kind that could not be folded can still share one
                // record with two times. Swapping the Off edges brings them together and leaves
                // the other timer empty, to be removed below. Edges of the same minute stay apart.
                if ((aOnlyOff && bOnlyOn && MinuteOfTheDay(a.Off->Time) != MinuteOfTheDay(b.On->Time)) ||
                    (aOnlyOn && bOnlyOff && MinuteOfTheDay(a.On->Time) != MinuteOfTheDay(b.Off->Time)))
                    a.SwapOffEdges(b);
            }
        }
    }
    std::vector<bool> gone(m_timers.size());
    for (std::size_t i = 0; i < m_timers.size(); ++i)
        gone[i] = empty(m_timers[i].get());
    RemoveTimers(gone);
    // RemoveUnusedMacros and MergeMacroActions do not keep these lists up to date, so they must
    // not outlive this pass.
    m_macrosByCount.clear();
}

// A macro whose actions were merged may now equal another, so it is taken out and added again to
// let AddMerged find the match. Walking from the back keeps the positions still to come unchanged
// while macros leave the list or are appended.
void TEeprom::MergeMacroActions()
{
    for (int i = m_macros.Count() - 1; i >= 0; --i) {
        if (!m_macros.GetMacro(i)->MergeZeroDelayActions())
            continue;
        TMacroActionList *held = m_macros.AddMerged(m_macros.Extract(i));
        for (TSingleTimer *edge : held->TimerParts)
            m_edgeIndex.Set(edge, held);
    }
}

// Runs before the image is written, so a macro with no timer part and no starting or stopping unit
// takes up no memory. The walk goes backwards because deleting shifts the positions behind it.
void TEeprom::RemoveUnusedMacros()
{
    for (int i = m_macros.Count() - 1; i >= 0; --i) {
        const TMacroActionList &m = *m_macros.GetMacro(i);
        if (m.TimerParts.empty() && m.StartInitiators.IsEmpty() && m.StopInitiators.IsEmpty())
            m_macros.Delete(i);
    }
}

// If the first macro starts without a delay, it changes places with the first one whose leading
// action has a delay. Macros A, B and C, of which only C is delayed, become C, B, A. An empty
// first macro, or a list without any delayed one, is left alone.
void TEeprom::PutDelayedMacroFirst()
{
    if (m_macros.Count() < 2)
        return;
    const auto delayed = [](const TMacroActionList &m) {
        return !m.IsEmpty() && m.GetAction(0).DelayMinutes() != 0;
    };
    const TMacroActionList &first = *m_macros.GetMacro(0);
    if (first.IsEmpty() || delayed(first))
        return;
    int found = -1;
    for (int i = 1; i < m_macros.Count() && found < 0; ++i) {
        if (delayed(*m_macros.GetMacro(i)))
            found = i;
    }
    if (found < 0)
        return;
    // To change the order, the macros are all extracted and added again, and the edge index is
    // then rebuilt from the macros that now hold the edges.
    std::vector<std::unique_ptr<TMacroActionList>> all;
    while (m_macros.Count() > 0)
        all.push_back(m_macros.Extract(0));
    std::swap(all[0], all[std::size_t(found)]);
    for (auto &macro : all)
        m_macros.AddMerged(std::move(macro));
    RebuildEdgeIndex();
}

// ---- build --------------------------------------------------------------------------------------

std::vector<const TX10Timer *> TEeprom::ImageTimers() const
{
    // The pointers are borrowed from m_timers and hold only until that list changes. Timers with
    // neither edge set are left out, so they produce no record.
    std::vector<const TX10Timer *> list;
    list.reserve(m_timers.size());
    for (const auto &timer : m_timers) {
        if (timer->On->IsSet() || timer->Off->IsSet())
            list.push_back(timer.get());
    }
    return list;
}

TEdgeMacroLookup TEeprom::EdgeLookup() const
{
    return [this](const TSingleTimer *edge) -> const TMacroActionList * { return MacroOfTimerPart(edge); };
}

// The order is binding. Sun times must exist before their limits can be checked, limits yield
// fixed local times that still need converting, and both the conversion and the security shift can
// leave minutes outside the day, which only the last step puts right.
void TEeprom::RunPlanningPasses(bool securityShift)
{
    ExpandSunTimers();
    AdjustSunTimers();
    ConvertFixedEdges();
    if (securityShift)
        ShiftSecurityEdges();
    WrapDays();
}

// Timers of different weekdays or dates cannot share a record, so each group with a set edge costs
// at least one. The order lists equal groups side by side, so one walk counts them.
std::size_t TEeprom::LeastRecordCount(const std::vector<std::pair<TRecordGroup, std::size_t>> &order) const
{
    std::size_t groups = 0;
    for (std::size_t first = 0, next = 0; first < order.size(); first = next) {
        bool hasEdge = false;
        for (next = first; next < order.size() && order[next].first == order[first].first; ++next) {
            const TX10Timer &timer = *m_timers[order[next].second];
            hasEdge = hasEdge || timer.On->IsSet() || timer.Off->IsSet();
        }
        groups += hasEdge ? 1 : 0;
    }
    return groups;
}

// Runs the whole chain once at the current m_resolution. A false result means it stopped early:
// m_imageSize then says full, while m_newImage still holds the bytes of an earlier build and the
// macros have not been through the last passes.
bool TEeprom::BuildOnce(bool stopWhenFull)
{
    CollectTimersAndMacros(false);
    RunPlanningPasses(true);
    MoveLateSecurityEdges();
    WrapDays();
    const bool join = m_level == TOptimizationLevel::Full || m_level == TOptimizationLevel::Medium;
    if (join) {
        std::vector<TActionKey> keys = ActionKeys();
        JoinDays(keys);
        JoinDateRanges(keys);
    }
    // The passes that follow never join records of other weekdays or dates: when those alone
    // overflow the memory, the image is full whatever else they do.
    const std::vector<std::pair<TRecordGroup, std::size_t>> groups = RecordGroupOrder();
    if (stopWhenFull && InitiatorTableOffset(int(LeastRecordCount(groups))) > InterfaceMemorySize) {
        m_imageSize = FullImageSize;
        return false;
    }
    if (m_level == TOptimizationLevel::Full)
        CombineTimers(groups);
    if (join)
        MergeMacroActions();
    RemoveUnusedMacros();
    if (join)
        PutDelayedMacroFirst();
    m_imageSize = WriteImage(ImageTimers(), m_macros, EdgeLookup(), m_newImage);
    return true;
}

// Looks for the finest sun resolution whose image still fits. More ranges follow the sun more
// closely but need more records, so a search by halving between 1 and the days of the year,
// starting at 50, finds the limit in a few builds.
void TEeprom::BuildImage(bool log)
{
    std::lock_guard guard(m_lock);
    const auto started = Clock().Steady();
    m_sunCache.clear();
    int steps = 0;
    // The search only asks whether a build fits, so a build stops as soon as it cannot; the
    // build that is kept is made whole.
    bool whole = true;
    const auto build = [&] {
        whole = BuildOnce(true);
        ++steps;
    };
    int low = 1, high = DaysInYear(CurrentYear());
    m_resolution = 50;
    build();
    const auto fits = [this] { return m_imageSize <= InterfaceMemorySize; };
    // Without sun timers the ranges have no effect on the image. Resolution 1 then tells the plots
    // so: PlotEepromSunTimes returns false, and PlotEepromTimerTimes switches to one range per
    // day.
    if (!m_hasSunTimers) {
        m_resolution = 1;
        build();
    } else {
        // `low` is the best resolution known to fit and `high` the largest still possible. If 50
        // fits, 50 + 316 / 2 = 208 comes next; if that is too large, `high` becomes 207 and 207 -
        // 157 / 2 = 129 follows. Both roundings go upwards, so two neighbouring values do not
        // loop. The search ends on a build of the chosen resolution; when nothing fits, that is 1,
        // and the image stays too large.
        while (low < high) {
            while (!fits() && low != high) {
                high = m_resolution - 1;
                m_resolution = high - (high - low) / 2;
                build();
            }
            while (fits() && low != high) {
                low = m_resolution;
                m_resolution = low + (high - low + 1) / 2;
                if (m_resolution == low)
                    break;
                build();
            }
        }
    }
    if (!whole)
        BuildOnce(false);
    m_builtSize = m_imageSize;
    // An image that does not fit is not used in part: the set is then empty, and SetNextPCTimer
    // lets the computer run the stored edges too.
    m_inImage = fits() ? m_collectedForImage : std::unordered_set<const TSingleTimer *>{};
    m_lastSteps = steps;
    m_lastMilliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock().Steady() - started).count();
    if (log)
        AddToLog(QStringLiteral("Timer resolution is ") + QString::number(m_resolution) +
                 QStringLiteral(" which has been found in ") + QString::number(steps) +
                 QStringLiteral(" steps which took ") + QString::number(m_lastMilliseconds) +
                 QStringLiteral(" msecs"));
    // Clearing a vector keeps its capacity, so a build at a higher resolution may have left far
    // more room than the final list needs.
    m_timers.shrink_to_fit();
}

// Expects an edge of the house's own timers; the set holds those addresses, not the clones the
// passes work on.
bool TEeprom::IsEdgeInImage(const TSingleTimer *edge) const
{
    std::lock_guard guard(m_lock);
    return m_inImage.contains(edge);
}

QByteArray TEeprom::Snapshot(const TImageBuffer &image, int size) const
{
    QByteArray bytes(reinterpret_cast<const char *>(image.data()), InterfaceMemorySize);
    if (size > InterfaceMemorySize)
        bytes.append('\0'); // longer than the memory: the driver refuses it
    return bytes;
}

void TEeprom::CheckSync()
{
    std::lock_guard guard(m_lock);
    // Out of sync is the starting point, so a host without interface memory or an image that is
    // too large ends up as false without a comparison.
    m_inSync = false;
    if (m_host.Capabilities().Contains(TInterfaceCapability::capInterfaceMemory)) {
        BuildImage(true);
        if (!IsFull())
            m_inSync = m_newImage == m_storedImage;
    }
    m_host.RefreshSyncIndicator();
    AddToLog(QStringLiteral("File in sync with Eeprom: ") +
             (m_inSync ? QStringLiteral("True") : QStringLiteral("False")));
    if (!m_levelKnown)
        AddToLog(QStringLiteral("Optimization level: Unknown"));
    else if (m_level == TOptimizationLevel::Full)
        AddToLog(QStringLiteral("Optimization level: Full"));
    else if (m_level == TOptimizationLevel::Medium)
        AddToLog(QStringLiteral("Optimization level: Medium"));
    else
        AddToLog(QStringLiteral("Optimization level: None"));
    m_host.RefreshSunChart();
    if (IsDebugVersion())
        LogContents();
}

bool TEeprom::InSync() const
{
    // An atomic read without m_lock, so asking does not have to wait for a build in progress.
    return m_inSync.load();
}

// ---- files --------------------------------------------------------------------------------------

bool TEeprom::SaveImage(const TImageBuffer &image)
{
    AddToLog(QStringLiteral("Saving Eeprom to file"));
    QDir().mkpath(DataFolder());
    const bool ok = WriteWholeFile(
        ImageFileName(), QByteArray(reinterpret_cast<const char *>(image.data()), InterfaceMemorySize));
    if (!ok) {
        AddToLog(QStringLiteral("Error saving Eeprom file, check access rights of the program directory"));
        return false;
    }
    std::lock_guard guard(m_lock);
    // The copy in memory follows only a successful write. After a failed save, CheckSync goes on
    // comparing with the earlier image.
    m_storedImage = image;
    if (LogWindowShown() || SaveLogToFile())
        LogContents();
    return true;
}

// Saves the bytes last handed out by BuildImage or ClearImage, not m_newImage: a build for
// CheckSync or the computer's planning may have overwritten that one since.
bool TEeprom::SaveToFile()
{
    TImageBuffer image{};
    {
        std::lock_guard guard(m_lock);
        // The upper bound drops the extra byte that Snapshot adds to an image that is too large.
        std::copy_n(m_handedOut.constData(), std::min<qsizetype>(m_handedOut.size(), InterfaceMemorySize),
                    reinterpret_cast<char *>(image.data()));
    }
    return SaveImage(image);
}

void TEeprom::LoadFromFile()
{
    AddToLog(QStringLiteral("Reading Eeprom from file"));
    std::lock_guard guard(m_lock);
    m_storedImage.fill(0);
    QFile file(ImageFileName());
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    // A missing or short file leaves the stored image at zeros; a partial read is not copied in.
    // Bytes beyond the memory size are not read.
    const QByteArray bytes = file.read(InterfaceMemorySize);
    if (bytes.size() == InterfaceMemorySize)
        std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char *>(m_storedImage.data()));
}

void TEeprom::DeleteImageFile()
{
    QFile::remove(ImageFileName());
    // Until a transfer succeeds the controller's memory is unknown: nothing is in sync with it.
    std::lock_guard guard(m_lock);
    m_storedImage.fill(0);
    m_inSync = false;
}

void TEeprom::LogContents()
{
    AddToLog(QStringLiteral("Logging Eeprom contents to file"));
    std::lock_guard guard(m_lock);
    WriteDecoded();
}

void TEeprom::WriteDecoded()
{
    QDir().mkpath(DataFolder());
    // The text comes from the builder's lists, not from image bytes, so it describes the last
    // build even where the stored image differs. The caller holds m_lock while these lists are
    // read.
    const QStringList lines = DecodedImageLines(ImageTimers(), m_macros, EdgeLookup());
    WriteWholeFile(DecodedFileName(), lines.join(QStringLiteral("\r\n")).toUtf8());
}

// ---- controller side ----------------------------------------------------------------------------

QByteArray TEeprom::ClearImage()
{
    // Drops all lists and writes an image of nothing. The stored image and the file stay as they
    // are until SaveToFile writes the bytes returned here.
    std::lock_guard guard(m_lock);
    m_timers.clear();
    m_macros.Clear();
    m_edgeIndex.Clear();
    m_origins.clear();
    m_inImage.clear();
    m_imageSize = WriteImage({}, m_macros, EdgeLookup(), m_newImage);
    m_builtSize = m_imageSize;
    m_handedOut = Snapshot(m_newImage, m_imageSize);
    return m_handedOut;
}

QByteArray TEeprom::BuildImage()
{
    std::lock_guard guard(m_lock);
    BuildImage(true);
    // The returned bytes are also kept, so that SaveToFile stores exactly what the caller
    // received.
    m_handedOut = Snapshot(m_newImage, m_imageSize);
    return m_handedOut;
}

std::unique_ptr<TMacroActionList> TEeprom::FindStoredMacro(int address)
{
    std::lock_guard guard(m_lock);
    // Walks from the back and takes the first macro starting at or before the address, so an
    // address inside a macro finds that macro: with starts at 100, 130 and 170, address 150 gives
    // the one at 130. This needs the list to be in address order. An address before the first
    // macro gives null.
    for (int i = m_macros.Count() - 1; i >= 0; --i) {
        if (m_macros.GetMacro(i)->ImageAddress <= address)
            return m_macros.GetMacro(i)->CloneWithInitiators();
    }
    return nullptr;
}

std::optional<TStoredMacro> TEeprom::FindMacroByAddress(int address)
{
    // Shared ownership, because both functions stored below use the same copy and keep it alive
    // for as long as the result is held. They refer to the host directly, so the host must outlive
    // them.
    std::shared_ptr<TMacroActionList> macro = FindStoredMacro(address);
    if (!macro)
        return std::nullopt;
    TStoredMacro stored;
    stored.Name = macro->Name;
    // Has to be read before the timer parts are cleared on the next line.
    stored.HasTimer = !macro->TimerParts.empty();
    macro->TimerParts.clear(); // the copy outlives the build that owns the edges
    for (int i = 0; i < macro->StartInitiators.Count(); ++i)
        stored.StartInitiators.push_back(
            {macro->StartInitiators.GetInitiator(i).House, macro->StartInitiators.GetInitiator(i).Unit});
    for (int i = 0; i < macro->StopInitiators.Count(); ++i)
        stored.StopInitiators.push_back(
            {macro->StopInitiators.GetInitiator(i).House, macro->StopInitiators.GetInitiator(i).Unit});
    IEepromHost &host = m_host;
    stored.ShowTrayNotice = [macro, &host](const QString &name) {
        if (IMacroShell *shell = host.MacroShell(); shell && !name.isEmpty()) {
            macro->Name = name;
            macro->ShowTrayNotice(*shell);
        }
    };
    stored.ApplyGroupLocally = [macro, &host, address](const QString &source) {
        macro->ApplyGroupLocally(host.MacroController(), source, std::uint16_t(address));
    };
    return stored;
}

// ---- sun chart ----------------------------------------------------------------------------------

bool TEeprom::PlotEepromSunTimes(QList<QPointF> &dawn, QList<QPointF> &dusk)
{
    // Fills both curves with the day number across and the local time as a fraction of a day
    // upwards. Each day of a range has the same standard time, so the curves run in steps and jump
    // where summer time changes. The result is false when the year is one single range.
    std::lock_guard guard(m_lock);
    dawn.clear();
    dusk.clear();
    const int year = CurrentYear();
    const long first = FirstDayOfYear(year);
    const int days = DaysInYear(year);
    const int r = std::clamp(m_resolution, 1, days);
    for (int k = 1; k <= r; ++k) {
        // The borders follow the same formula as in ExpandSunTimers; a change to one has to be
        // made in the other, or the chart no longer shows the ranges of the image.
        const long b = first + long(k - 1) * days / r, next = first + long(k) * days / r;
        const int rise = StandardSunMinute(b, next - 1, false), set = StandardSunMinute(b, next - 1, true);
        for (long d = b; d < next; ++d) {
            dawn.append(QPointF(double(d), TimeOf(InterfaceToLocalTime(TDateTime(d) + MinutesToTime(rise)))));
            dusk.append(QPointF(double(d), TimeOf(InterfaceToLocalTime(TDateTime(d) + MinutesToTime(set)))));
        }
    }
    return r > 1;
}

void TEeprom::PlotEepromTimerTimes(const TX10Timer &onTimer, const TX10Timer &offTimer, QList<QPointF> &on,
                                   QList<QPointF> &off)
{
    std::lock_guard guard(m_lock);
    on.clear();
    off.clear();
    // The passes work on the builder's own lists: the image's lists are put aside and come back
    // untouched, so the editor's unsaved timers never reach the image.
    TImageLists image;
    image.Resolution = m_resolution; // the plot starts from the image's own resolution
    SwapImageLists(image);

    const int year = CurrentYear();
    // A day per range unless the image holds sun timers: then its ranges show.
    if (m_resolution == 1 || !m_host.Capabilities().Contains(TInterfaceCapability::capInterfaceMemory))
        m_resolution = DaysInYear(year);
    for (const TX10Timer *source : {&onTimer, &offTimer}) {
        m_timers.push_back(source->Clone(source->Device));
        TX10Timer &copy = *m_timers.back();
        copy.FromDate = MoveDateIntoYear(DateOf(source->FromDate), year);
        copy.ToDate = MoveDateIntoYear(DateOf(source->ToDate), year);
        (source == &onTimer ? copy.Off : copy.On)->TimeSetting = TTimeSetting::None;
    }
    // The security shift is left out, so the plot shows the set times. The timers here have no
    // macro and no origin, which AddCopy allows for when these passes split them.
    ExpandSunTimers();
    AdjustSunTimers();
    ConvertFixedEdges();
    WrapDays();
    for (const auto &timer : m_timers) {
        const TSingleTimer *edge = timer->On->IsSet() ? timer->On.get() : timer->Off.get();
        if (!edge->IsSet())
            continue;
        QList<QPointF> &points = timer->On->IsSet() ? on : off;
        for (long d = DayNumber(timer->FromDate); d <= DayNumber(timer->ToDate); ++d) {
            // Qt counts Monday as 1 and Sunday as 7; the remainder makes Sunday 0, the numbering
            // HasDay is given here.
            if (!timer->HasDay(ToQDate(TDateTime(d)).dayOfWeek() % 7))
                continue;
            const TDateTime local = InterfaceToLocalTime(TDateTime(d) + edge->Time);
            points.append(QPointF(double(d), TimeOf(TruncateToMinute(local))));
        }
    }
    // The passes leave the ranges in no particular order; a line goes from day to day.
    const auto byDay = [](const QPointF &a, const QPointF &b) { return a.x() < b.x(); };
    std::stable_sort(on.begin(), on.end(), byDay);
    std::stable_sort(off.begin(), off.end(), byDay);

    SwapImageLists(image);
}

// ---- computer-run timers ------------------------------------------------------------------------

void TEeprom::SwapImageLists(TImageLists &lists)
{
    // A swap is its own undo: the first call puts the caller's empty lists in place, the second
    // brings the image's lists back. Code between the two must not return early. The image bytes,
    // their size and the set of edges in the image are not swapped, so they keep describing the
    // image during planning.
    m_timers.swap(lists.Timers);
    std::swap(m_macros, lists.Macros);
    m_origins.swap(lists.Origins);
    m_edgeIndex.swap(lists.EdgeIndex);
    std::swap(m_resolution, lists.Resolution);
    std::swap(m_hasSunTimers, lists.HasSunTimers);
}

bool TEeprom::PCTimerArmed() const
{
    return m_pcTimer->isActive();
}

void TEeprom::StopPCTimer()
{
    // The due macros go together with the timer; left in place, they would run along with those of
    // the next plan.
    m_pcTimer->stop();
    m_dueMacros.Clear();
}

void TEeprom::ArmEvent(const TPCTimer &event, TDateTime from)
{
    AddToLog(QStringLiteral("Timer set to trigger at ") + ShortDateTime(event.Time) +
             QStringLiteral(" for '") + event.Caption + QLatin1Char('\''));
    // An event in the same minute as the start is refused as well. OnPCTimer plans on from the
    // moment it has just served, and without this check that minute could be armed again.
    if (AbsoluteMinute(event.Time) <= AbsoluteMinute(from)) {
        AddToLog(QStringLiteral("Timer in the past!"));
        return;
    }
    m_armedTime = event.Time;
    m_pcTimer->start();
    std::unique_ptr<TMacroActionList> macro =
        event.IsOn ? event.Timer->BuildOnMacro() : event.Timer->BuildOffMacro();
    if (event.Security && !macro->IsEmpty()) {
        const int n = std::clamp(RandomMinutes(), 0, 59);
        TMacroAction &head = macro->GetAction(0);
        // The random part becomes a delay of the first action; the armed moment itself does not
        // move, so events of one minute stay together.
        head.SetDelayMinutes(head.DelayMinutes() + n);
        AddToLog(QStringLiteral("Security: added ") + QString::number(n) + QStringLiteral(" minute(s)"));
    }
    macro->Name = event.Caption;
    macro->ShowInTray = event.Timer->Device && event.Timer->Device->GetUnitType() == UnitTypeMacro;
    m_dueMacros.AddMerged(std::move(macro));
}

void TEeprom::SetNextPCTimer(TDateTime from)
{
    std::lock_guard guard(m_lock);
    AddToLog(QStringLiteral("Set next timer to be triggered by PC"));
    StopPCTimer();
    const TInterfaceCapabilities caps = m_host.Capabilities();
    // Without a local controller the computer cannot run timers, so everything stays stopped,
    // including what an earlier plan had armed.
    if (!caps.Contains(TInterfaceCapability::capLocalController)) {
        AddToLog(QStringLiteral("No timer set"));
        return;
    }
    const bool memory = caps.Contains(TInterfaceCapability::capInterfaceMemory);
    // The image of the house as it is now says which stored edges the controller holds: an
    // earlier build may have seen other timer objects (an editor's Cancel puts copies in place).
    // Its lists are put aside for the planning and come back afterwards.
    BuildImage(false);
    TImageLists image;
    SwapImageLists(image);
    // One range per day gives each sun edge the time of its own day; the memory limit that forces
    // coarser ranges does not apply to the computer.
    m_resolution = DaysInYear(CurrentYear());
    CollectTimersAndMacros(true);
    RunPlanningPasses(true);
    std::vector<TPCTimer> events;
    int leftOut = 0;
    for (const auto &timer : m_timers) {
        for (const bool on : {true, false}) {
            const TSingleTimer &edge = on ? *timer->On : *timer->Off;
            if (!edge.IsSet())
                continue;
            const auto origin = m_origins.find(&edge);
            const TOrigin info = origin == m_origins.end() ? TOrigin{} : origin->second;
            // An edge marked for the interface is skipped only if the image really holds it, or it
            // would run twice. One that is marked but did not fit is planned like the computer's
            // own timers. An edge without a known origin counts as the computer's.
            if (memory && info.Edge && info.Edge->StoreInInterface) {
                if (m_inImage.contains(info.Edge))
                    continue;
                ++leftOut;
            }
            const TDateTime next = NextOccurrence(*timer, edge, from);
            // Zero stands for no further occurrence.
            if (next != 0)
                events.emplace_back(timer.get(), info.Caption, edge.Security, on, next);
        }
    }
    if (leftOut > 0)
        AddToLog(
            QStringLiteral(
                "Timers marked to be stored in the interface that do not fit in it are run by the PC: ") +
            QString::number(leftOut));
    std::stable_sort(events.begin(), events.end(),
                     [](const TPCTimer &a, const TPCTimer &b) { return a.Time < b.Time; });
    if (DetailedLogging()) {
        AddToLog(QStringLiteral("Start logging timers"));
        const bool all = IsDebugVersion();
        int n = 0;
        for (const TPCTimer &event : events) {
            if (n == 25 && !all) {
                AddToLog(QStringLiteral("Logging truncated at 25 timers"));
                break;
            }
            AddToLog(ShortDateTime(event.Time) + QStringLiteral(" - ") + event.Caption);
            ++n;
        }
        AddToLog(QStringLiteral("Stop logging timers"));
    }
    // The events of the first due minute. That minute is the first event's, also when that one
    // is refused as past (the armed moment of an earlier plan must not let later events in).
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (i > 0 && AbsoluteMinute(events[i].Time) != AbsoluteMinute(events[0].Time))
            break;
        ArmEvent(events[i], from);
    }
    if (events.empty())
        AddToLog(QStringLiteral("No timer set"));
    // The events point to timers of the planning lists, which go away after the swap. The armed
    // macros are safe from that, since m_dueMacros owns them.
    events.clear();
    SwapImageLists(image);
}

void TEeprom::OnPCTimer()
{
    // Most ticks end here. The test is only whether the moment has passed, so a tick that comes
    // late, for example after the computer has slept, still runs the macros.
    if (!(Now() > m_armedTime))
        return;
    m_pcTimer->stop();
    const TDateTime armed = m_armedTime;
    for (int i = 0; i < m_dueMacros.Count(); ++i) {
        const TMacroActionList &due = *m_dueMacros.GetMacro(i);
        AddToLog(due.Name.isEmpty() ? QStringLiteral("Executing PC triggered timer")
                                    : QStringLiteral("Executing PC triggered timer: ") + due.Name);
        AddToLog(QStringLiteral("Timer was planned to be triggered at: ") + ShortDateTime(armed));
        AddToLog(QStringLiteral("Timer triggered at: ") + ShortDateTime(Now()));
        // Execution works on a copy, because the planning at the end of this method clears
        // m_dueMacros. Inactive devices are removed again, as one may have been switched off since
        // the timer was armed.
        std::unique_ptr<TMacroActionList> copy = due.CloneWithInitiators();
        copy->TimerParts.clear();
        copy->RemoveInactiveDevices(m_house);
        if (!copy->IsEmpty())
            copy->Execute(m_host.MacroController(), m_host.MacroRunner(), m_host.LocalIPAddress(),
                          TMacroHead::InThread, TMacroOrigin::FromPCTimer);
    }
    // Planning goes on from the armed moment, not from now, so events missed in between are not
    // lost. If 10:00 is served at 10:20, an event of 10:05 is still armed and runs on the next
    // tick.
    SetNextPCTimer(armed);
}

// Replays on the device states what the controller ran by itself between the two times. It picks
// the timer parts the controller holds, takes the latest run of each within the window and applies
// these in time order, so that a later command overrules an earlier one.
void TEeprom::EstimateDeviceStatus(TDateTime from, TDateTime to)
{
    AddToLog(QStringLiteral("Estimating device status from ") + DateTimeToStr(from) + QStringLiteral(" to ") +
             DateTimeToStr(to));
    std::lock_guard guard(m_lock);
    const bool memory = m_host.Capabilities().Contains(TInterfaceCapability::capInterfaceMemory);
    // Which stored edges the controller holds is the image of the house as it is now.
    BuildImage(false);
    TImageLists image;
    SwapImageLists(image);
    // One range per day, so every replayed sun edge has its own day's time.
    m_resolution = DaysInYear(CurrentYear());
    CollectTimersAndMacros(true);
    // No security shift here: the replay goes by the set times.
    RunPlanningPasses(false);

    // The days of the window, latest first, with what the walk needs of each.
    struct TDay
    {
        long Number;
        int WeekdayBit;
        int Key;
        bool Leap;
    };
    std::vector<TDay> window;
    // The window starts a day early because the change to local time can carry a run over
    // midnight: 23:30 in standard time is 0:30 of the next day in summer.
    for (long d = DayNumber(to); d >= DayNumber(from) - 1; --d) {
        const QDate date = ToQDate(TDateTime(d));
        window.push_back({d, date.dayOfWeek() % 7, DayKey(date, true), QDate::isLeapYear(date.year())});
    }
    const std::int64_t fromMinute = AbsoluteMinute(from), toMinute = AbsoluteMinute(to);
    std::vector<TPCTimer> events;
    for (const auto &timer : m_timers) {
        for (const bool on : {true, false}) {
            const TSingleTimer &edge = on ? *timer->On : *timer->Off;
            if (!edge.IsSet())
                continue;
            const auto origin = m_origins.find(&edge);
            if (origin == m_origins.end())
                continue;
            // Only what the controller ran by itself happened while nobody watched: the computer's
            // own timers did not run.
            if (!(memory && m_inSync && origin->second.Edge->StoreInInterface &&
                  m_inImage.contains(origin->second.Edge)))
                continue;
            const QDate fromDate = ToQDate(timer->FromDate), toDate = ToQDate(timer->ToDate);
            const int minutes = MinuteOfTheDay(edge.Time);
            for (const TDay &day : window) {
                if (!((timer->Days >> day.WeekdayBit) & 1))
                    continue;
                // The planned dates lie in the current year while the window may reach into
                // another, so only month and day are compared. The leap flag is that of the
                // window's day, which lets a range ending on 29 February end on the 28th in a
                // common year.
                if (day.Key < DayKey(fromDate, day.Leap) || day.Key > DayKey(toDate, day.Leap))
                    continue;
                const TDateTime x = InterfaceToLocalTime(TDateTime(day.Number) + MinutesToTime(minutes));
                const std::int64_t xm = AbsoluteMinute(x);
                // The start minute belongs to the window and the end minute does not, so windows
                // that follow each other do not replay a run twice.
                if (xm >= toMinute || xm < fromMinute)
                    continue;
                events.emplace_back(timer.get(), origin->second.Caption, edge.Security, on, x);
                // The days come latest first, so the first hit is the last run of this timer part,
                // and its earlier runs need no replay.
                break;
            }
        }
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const TPCTimer &a, const TPCTimer &b) { return a.Time < b.Time; });
    const bool detailed = DetailedLogging();
    for (const TPCTimer &event : events) {
        std::unique_ptr<TMacroActionList> macro =
            event.IsOn ? event.Timer->BuildOnMacro() : event.Timer->BuildOffMacro();
        // The macro gets both its start and the end of the window, because delayed actions have
        // moments of their own to be set against that end.
        macro->ApplyUntil(m_host.MacroController(), m_host.LocalIPAddress(), event.Time, to);
        if (detailed) {
            AddToLog(ShortDateTime(event.Time) + QStringLiteral(" - ") + event.Caption +
                     (event.IsOn ? QStringLiteral(" (On)") : QStringLiteral(" (Off)")));
            macro->LogActions();
        }
    }
    // The views and the status go out once, after all events have been applied, so intermediate
    // states are not shown.
    m_host.RefreshDevices();
    m_host.BroadcastStatus();
    SwapImageLists(image);
}

} // namespace lumidor
