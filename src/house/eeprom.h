#pragma once

// TEeprom: compiles the house's timers and macros into the controller's memory image, keeps the
// image last written ("Eeprom.bin"), tells whether the house is in sync with it, finds the stored
// macro the controller reports, and runs on the computer the timer edges the controller does not
// hold. All times it writes are standard time (the controller's clock never changes for summer).

#include "comm/interface_caps.h"
#include "comm/interface_memory.h"
#include "house/edge_macro_index.h"
#include "house/eeprom_image.h"
#include "house/macros.h"
#include "house/pc_timer.h"
#include "house/sun_plot.h"
#include "house/timers.h"

#include <QByteArray>
#include <QString>
#include <atomic>

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QTimer;

namespace lumidor {

class ISunTimes;
class TMacroRunner;

// One device as the collection walks the house (rooms in order, devices in order).
struct TEepromDevice
{
    const IDeviceInfo *Device = nullptr;
    const TTimerList *Timers = nullptr;
    QString Caption;
};

// The house as the image builder reads it.
class IEepromHouse : public IDeviceLookup
{
public:
    virtual std::vector<TEepromDevice> Devices() const = 0;
};

// What the builder needs of the controller object and the main window.
class IEepromHost
{
public:
    virtual ~IEepromHost() = default;
    virtual TInterfaceCapabilities Capabilities() const = 0;
    virtual IMacroController &MacroController() = 0;
    virtual IMacroShell *MacroShell() { return nullptr; }
    virtual TMacroRunner *MacroRunner() { return nullptr; }
    virtual QString LocalIPAddress() const { return {}; }
    // The controller callbacks: device frames and the sync indicator.
    virtual void RefreshDevices() {}
    virtual void RefreshSyncIndicator() {}
    // Queues the unit states for connected network clients.
    virtual void BroadcastStatus() {}
    // Redraws the sunrise and sunset chart when it is shown.
    virtual void RefreshSunChart() {}
};

enum class TOptimizationLevel : std::uint8_t
{
    Full = 0,
    Medium = 1,
    None = 2,
};

class TEeprom final : public IInterfaceMemory, public IEepromSunPlot
{
public:
    // Reads "EEPROM"\"OptimizationLevel" and loads "Eeprom.bin".
    TEeprom(const IEepromHouse &house, IEepromHost &host, const ISunTimes &sun);
    ~TEeprom() override;
    TEeprom(const TEeprom &) = delete;
    TEeprom &operator=(const TEeprom &) = delete;

    // The data folder file names.
    static QString ImageFileName();
    static QString DecodedFileName();

    // ---- builder ----
    // Builds NewImage, ImageSize, Timers and Macros for the stored edges; with `log` the result
    // line of the resolution search is logged.
    void BuildImage(bool log);
    void CheckSync();
    bool SaveImage(const TImageBuffer &image);
    void LoadFromFile();
    void LogContents();
    // The stored macro that holds the group at `address` (a copy), or nullptr.
    std::unique_ptr<TMacroActionList> FindStoredMacro(int address);
    TMacroActionList *MacroOfTimerPart(const TSingleTimer *edge) const;
    int MacroAddressOfTimerPart(const TSingleTimer *edge) const;

    // The single passes (each on Timers and Macros).
    void CollectTimersAndMacros(bool all);
    void ExpandSunTimers();
    void AdjustSunTimers();
    void ConvertFixedEdges();
    void ShiftSecurityEdges();
    void WrapDays();
    void MoveLateSecurityEdges();
    void JoinDays();
    void JoinDateRanges();
    void CombineTimers();
    void MergeMacroActions();
    void RemoveUnusedMacros();
    void PutDelayedMacroFirst();

    // ---- state ----
    int TimerResolution() const { return m_resolution; }
    void SetTimerResolution(int resolution) { m_resolution = resolution; }
    // The size of the image last built; read by the window while a worker may be building.
    int ImageSize() const { return m_builtSize.load(); }
    bool IsFull() const { return ImageSize() > InterfaceMemorySize; }
    bool HasSunTimers() const { return m_hasSunTimers; }
    TOptimizationLevel OptimizationLevel() const { return m_level; }
    // The options chose another level: the next build packs by it.
    void SetOptimizationLevel(TOptimizationLevel level)
    {
        m_level = level;
        m_levelKnown = true;
    }
    const TImageBuffer &NewImage() const { return m_newImage; }
    const TImageBuffer &StoredImage() const { return m_storedImage; }
    const std::vector<std::unique_ptr<TX10Timer>> &Timers() const { return m_timers; }
    const TMacroList &Macros() const { return m_macros; }
    // True when the user's edge is held by the image last built (false for every edge when it
    // is full).
    bool IsEdgeInImage(const TSingleTimer *edge) const;
    // Steps and milliseconds of the last resolution search.
    int LastSearchSteps() const { return m_lastSteps; }
    qint64 LastSearchMilliseconds() const { return m_lastMilliseconds; }

    // ---- computer-run timers (main thread) ----
    void SetNextPCTimer(TDateTime from);
    void StopPCTimer();
    void OnPCTimer();
    void EstimateDeviceStatus(TDateTime from, TDateTime to);
    bool PCTimerArmed() const;
    TDateTime ArmedTime() const { return m_armedTime; }
    const TMacroList &DueMacros() const { return m_dueMacros; }
    // The security minutes (0 to 59); tests replace it.
    std::function<int()> RandomMinutes;
    // The first due moment of a collected edge after a moment (the timer's own NextOccurrence);
    // tests replace it to plan moments the calendar walk never gives.
    std::function<TDateTime(const TX10Timer &, const TSingleTimer &, TDateTime)> NextOccurrence;

    // ---- IInterfaceMemory ----
    std::recursive_mutex &ImageLock() override { return m_lock; }
    void DeleteImageFile() override;
    QByteArray ClearImage() override;
    QByteArray BuildImage() override;
    bool SaveToFile() override;
    bool InSync() const override;
    std::optional<TStoredMacro> FindMacroByAddress(int address) override;

    // ---- IEepromSunPlot ----
    bool PlotEepromSunTimes(QList<QPointF> &dawn, QList<QPointF> &dusk) override;
    void PlotEepromTimerTimes(const TX10Timer &onTimer, const TX10Timer &offTimer, QList<QPointF> &on,
                              QList<QPointF> &off) override;

private:
    struct TOrigin
    {
        const TSingleTimer *Edge = nullptr; // the user's edge
        const IDeviceInfo *Device = nullptr;
        QString Caption;
    };

    // What decides whether two timers do the same thing in the image: for each edge its trigger
    // (setting, minute of the day, "Send 3 times", security, stored) and the macro it starts.
    struct TEdgeAction
    {
        std::uint32_t Trigger;
        std::uintptr_t Macro;
        auto operator<=>(const TEdgeAction &) const = default;
    };
    struct TActionKey
    {
        TEdgeAction On;
        TEdgeAction Off;
        auto operator<=>(const TActionKey &) const = default;
    };
    TActionKey ActionKey(const TX10Timer &timer) const;
    std::vector<TActionKey> ActionKeys() const; // of Timers, in order
    static std::uint64_t HashOf(const TActionKey &key);
    // The join passes with the action keys of Timers (JoinDays drops the keys of the timers it
    // removes).
    void JoinDays(std::vector<TActionKey> &keys);
    void JoinDateRanges(const std::vector<TActionKey> &keys);

    // Timers of the same weekdays and dates: only they ever share a record.
    struct TRecordGroup
    {
        int Days;
        long From;
        long To;
        auto operator<=>(const TRecordGroup &) const = default;
    };
    static TRecordGroup RecordGroup(const TX10Timer &timer);
    // The places of Timers by record group (then list order).
    std::vector<std::pair<TRecordGroup, std::size_t>> RecordGroupOrder() const;
    void CombineTimers(const std::vector<std::pair<TRecordGroup, std::size_t>> &order);
    // The fewest records the timers can end in (the number of groups with an edge set).
    std::size_t LeastRecordCount(const std::vector<std::pair<TRecordGroup, std::size_t>> &order) const;

    // The lists and resolution of the image last built, put aside while a planning run or a plot
    // uses the builder's lists, and put back (swapped) afterwards.
    struct TImageLists
    {
        std::vector<std::unique_ptr<TX10Timer>> Timers;
        TMacroList Macros;
        std::unordered_map<const TSingleTimer *, TOrigin> Origins;
        TEdgeMacroIndex EdgeIndex;
        int Resolution = 1;
        bool HasSunTimers = false;
    };
    void SwapImageLists(TImageLists &lists);

    // One build at the current resolution. With `stopWhenFull` it stops, false, as soon as the
    // image cannot fit (ImageSize full, the lists unfinished); otherwise true.
    bool BuildOnce(bool stopWhenFull);
    void RunPlanningPasses(bool securityShift);
    TX10Timer *AddCopy(const TX10Timer &source);
    // Removes the timers marked by their place in Timers (and their keys).
    void RemoveTimers(const std::vector<bool> &gone);
    void RemoveTimers(const std::vector<bool> &gone, std::vector<TActionKey> &keys);
    void ReleaseEdge(TSingleTimer *edge);
    bool TryCombineEdges(TSingleTimer &p, TSingleTimer &q);
    void MoveDate(TX10Timer &timer, TDateTime from, TDateTime to);
    std::vector<const TX10Timer *> ImageTimers() const;
    TEdgeMacroLookup EdgeLookup() const;
    void RebuildEdgeIndex() const;
    std::pair<int, int> SunMinutes(long day) const;
    int StandardSunMinute(long first, long last, bool sunset) const;
    QByteArray Snapshot(const TImageBuffer &image, int size) const;
    void WriteDecoded();
    void ArmEvent(const TPCTimer &event, TDateTime from);

    const IEepromHouse &m_house;
    IEepromHost &m_host;
    const ISunTimes &m_sun;

    mutable std::recursive_mutex m_lock;
    std::vector<std::unique_ptr<TX10Timer>> m_timers;
    TMacroList m_macros;
    std::unordered_map<const TSingleTimer *, TOrigin> m_origins;
    std::unordered_set<const TSingleTimer *> m_collectedForImage;
    std::unordered_set<const TSingleTimer *> m_inImage;
    mutable TEdgeMacroIndex m_edgeIndex;
    // While CombineTimers runs, the macros of the list by their number of actions, each in list
    // order: a folded macro looks for its equal among the few of its length (no listed macro's
    // actions change meanwhile). Empty otherwise.
    std::vector<std::vector<TMacroActionList *>> m_macrosByCount;
    mutable std::unordered_map<long, std::pair<int, int>> m_sunCache; // day -> sunrise, sunset (UT minutes)
    int m_resolution = 1;
    int m_imageSize = 6;             // of the build under way
    std::atomic<int> m_builtSize{6}; // of the last finished build
    bool m_hasSunTimers = false;
    std::atomic<bool> m_inSync{false}; // read without the lock: a transfer holds it for long
    TOptimizationLevel m_level = TOptimizationLevel::Full;
    bool m_levelKnown = true;
    TImageBuffer m_newImage{};
    TImageBuffer m_storedImage{};
    // The image last handed to the controller driver: what the driver writes is what is saved.
    QByteArray m_handedOut;
    int m_lastSteps = 0;
    qint64 m_lastMilliseconds = 0;

    std::unique_ptr<QTimer> m_pcTimer;
    TMacroList m_dueMacros;
    TDateTime m_armedTime = 0;
    std::mt19937 m_random;
};

} // namespace lumidor
