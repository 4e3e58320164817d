#pragma once

#include "comm/datetime.h"
#include "house/device_info.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace lumidor {

class TMacroActionList;

// The kind of an edge's time.
enum class TTimeSetting : std::uint8_t
{
    None = 0, // the edge does nothing
    Time = 1, // a fixed time of day
    Dusk = 2, // the day's sunset
    Dawn = 3, // the day's sunrise
};
// "None", "Time", "Dusk", "Dawn"; "Unknown time setting" for any other value.
QString TimeSettingName(TTimeSetting setting);

inline constexpr std::uint8_t DelayBefore = 0;
inline constexpr std::uint8_t DelayAfter = 1;

// Weekday bits of TX10Timer::Days: bit 0 Sunday ... bit 6 Saturday.
inline constexpr std::uint8_t AllWeekdays = 127;

// The moment's date moved into another year, day and month kept; 29 February in a year without it
// becomes 28 February. The time of day is kept.
TDateTime MoveDateIntoYear(TDateTime value, int year);

// One edge of a timer. Times, delays and limits are time-of-day values that count in whole minutes;
// every comparison goes by the minute of the day (rounded to the millisecond first, so 6:30 stays
// 6:30). The image builder may move `Time` below 0:00 or past 24:00 for a while.
class TSingleTimer
{
public:
    TSingleTimer();

    bool Multiple = false;                     // "Send 3 times"
    std::uint8_t DelayDirection = DelayBefore; // DelayBefore or DelayAfter
    bool Security = false;                     // random offset of the moment
    bool StoreInInterface = true;              // compiled into the controller's memory when it has one
    TDateTime Delay = 0;                       // Dusk and Dawn: the shift of the sun time
    TTimeSetting TimeSetting = TTimeSetting::None;
    TDateTime NotEarlierThan = 0; // Dusk and Dawn: lower limit
    TDateTime NotLaterThan;       // Dusk and Dawn: upper limit, always hh:mm:59
    TDateTime Time;               // fixed time of day

    std::unique_ptr<TSingleTimer> Clone() const;
    bool IsEqual(const TSingleTimer &other) const;
    bool IsSameTrigger(const TSingleTimer &other) const;
    // Moves `Time` by a whole number of minutes (the amount is rounded to the minute, so repeated
    // shifts never drift off the minute).
    void IncTime(TDateTime amount);
    void DecTime(TDateTime amount);

    bool IsSet() const { return TimeSetting != TTimeSetting::None; }
};

// One timer of a device: weekdays in a date range, an On and an Off edge.
class TX10Timer
{
public:
    explicit TX10Timer(const IDeviceInfo *device);
    virtual ~TX10Timer();
    TX10Timer(const TX10Timer &) = delete;
    TX10Timer &operator=(const TX10Timer &) = delete;

    bool BrightenFirst = false;
    std::int8_t DimLevel = 0; // -100 to 100
    bool Relative = false;
    std::uint8_t Days = 0; // bit 0 Sunday ... bit 6 Saturday
    const IDeviceInfo *Device = nullptr;
    TDateTime FromDate = 0; // only day and month count
    TDateTime ToDate = 0;
    std::unique_ptr<TSingleTimer> On;
    std::unique_ptr<TSingleTimer> Off;

    std::unique_ptr<TX10Timer> Clone(const IDeviceInfo *device) const;

    // The macros the edges run; the caller owns them.
    std::unique_ptr<TMacroActionList> BuildOnMacro() const;
    std::unique_ptr<TMacroActionList> BuildOffMacro() const;

    // The next local moment (seconds 0) strictly after `after`'s minute at which `edge` (this
    // timer's On or Off edge, its Time in standard time) is due; 0 when there is none.
    TDateTime NextOccurrence(const TSingleTimer &edge, TDateTime after) const;

    bool IsActive(const IDeviceLookup &house) const;
    bool ChangesDimLevel() const;

    void RotateDaysBack();
    void RotateDaysForward();
    void SwapOffEdges(TX10Timer &other);

    void Describe(QStringList &lines) const;

    bool SameSettings(const TX10Timer &other) const;
    bool SameDateRange(const TX10Timer &other) const;
    bool SameDaysAndRange(const TX10Timer &other) const;
    bool IsEqual(const TX10Timer &other) const;
    bool SameAction(const TX10Timer &other) const;
    bool SameActionAndDays(const TX10Timer &other) const;
    bool DateRangesAdjoin(const TX10Timer &other) const;
    bool SameActionOtherDays(const TX10Timer &other) const;

    bool HasDay(int weekday) const { return (Days >> weekday) & 1; } // 0 Sunday ... 6 Saturday

private:
    // A copy's skeleton: the clone sets every field itself, so the clock (and with it the time
    // zone) is not read for the default dates.
    struct TCopyTag
    {
    };
    TX10Timer(const IDeviceInfo *device, TCopyTag);
};

// A device's timers (owning).
class TTimerList
{
public:
    explicit TTimerList(const IDeviceInfo *owner);

    const IDeviceInfo *Owner = nullptr;
    std::int32_t CurrentIndex = 0; // 1-based position shown by the editor, 0 when empty

    int Count() const { return int(m_timers.size()); }
    TX10Timer *GetTimer(int index) const { return m_timers.at(std::size_t(index)).get(); }
    // Appends; returns the timer.
    TX10Timer *Add(std::unique_ptr<TX10Timer> timer);
    // A new timer for the owner, appended.
    TX10Timer *AddNew();
    // Removes and frees the timer; false when it is not in the list.
    bool Remove(const TX10Timer *timer);
    void Delete(int index);
    void Clear();

    std::unique_ptr<TTimerList> Clone(const IDeviceInfo *owner) const;
    bool IsEqual(const TTimerList &other) const;

private:
    std::vector<std::unique_ptr<TX10Timer>> m_timers;
};

// Appends times - 1 repetitions of the macro's actions, each starting one minute after the
// previous one ended.
void RepeatMacro(TMacroActionList &macro, int times);

} // namespace lumidor
