#pragma once

#include "platform/control_lines.h"
#include "sim/pty.h"

#include <QString>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace lumidor::sim {

enum class Model
{
    CM11A,
    CM10A,
    CP10,
};

enum class Direction
{
    FromHost, // the computer sent it to the controller
    ToHost,   // the controller sent it to the computer
};

// One byte on the wire with a steady-clock time stamp.
struct TraceEntry
{
    std::chrono::steady_clock::time_point at;
    Direction direction;
    uint8_t byte;
};

struct Timing
{
    // Before every answer to the computer.
    std::chrono::milliseconds replyDelay{0};
    // Between the computer's $00 and the $55: the time the power line takes.
    std::chrono::milliseconds transmitTime{0};
    // A poll ($5A) or power-fail request ($A5/$A6) is repeated at this interval until it is
    // answered; 0 sends it once.
    std::chrono::milliseconds repeatInterval{1000};

    // No waits at all and no repeats: for benchmarks and fast tests.
    static Timing ZeroDelay()
    {
        return {std::chrono::milliseconds(0), std::chrono::milliseconds(0), std::chrono::milliseconds(0)};
    }
};

// The fields of the status reply ($8B on the CM11A, $6B on the CP10). Bitmaps hold bit i for
// X10 unit code i, as on the wire.
struct StatusFields
{
    uint16_t batteryMinutes = 0;
    int second = 0;
    int minute = 0;
    int hour = 12;
    int dayOfYear = 1; // 1 = 1 January
    uint8_t weekdayBits = 0;
    char monitoredHouse = 'A';
    uint8_t firmwareRevision = 1;
    uint16_t addressed = 0;
    uint16_t onOff = 0;
    uint16_t dim = 0;
    char powerStripHouse = 'A'; // CP10
    int powerStripUnit = 1;     // CP10
};

// One transmission the controller put on the power line: the bytes the computer sent (header
// and code, or the five extended bytes) and their reading ("A1", "A On", "A Dim 11/22",
// "A1 Extended 63 49").
struct PowerLineFrame
{
    std::vector<uint8_t> bytes;
    QString text;
};

// A simulated CM11A, CM10A or CP10 on a pseudo-terminal, speaking the controller's serial
// protocol byte for byte on its own thread. The program under test opens SlavePath() as its
// serial port. Every byte in either direction is traced with a time stamp. Thread-safe.
class ControllerSimulator
{
public:
    explicit ControllerSimulator(Model model = Model::CM11A, Timing timing = {});
    ~ControllerSimulator();
    ControllerSimulator(const ControllerSimulator &) = delete;
    ControllerSimulator &operator=(const ControllerSimulator &) = delete;

    // Creates the pseudo-terminal and starts the thread; false with the reason in *error.
    bool Start(QString *error = nullptr);
    void Stop();
    QString SlavePath() const;
    Model GetModel() const { return m_model; }

    // --- what the controller does by itself
    // Queues an upload of heard traffic ("A1 On", "B Dim 30", see ParseUpload) and polls ($5A).
    bool InjectUpload(const QString &text, QString *error = nullptr);
    // Queues an upload without polling yet: the poll goes out in place of the answer to the
    // computer's next request (of any kind), as when traffic is heard just as it arrives. While
    // an upload waits, every request but the poll's answer $C3 is ignored.
    bool HoldUpload(const QString &text, QString *error = nullptr);
    // Queues an upload of raw mask and data bytes; the length byte is their count (which may
    // exceed the protocol's 9, to test the computer's guard).
    void InjectUploadBytes(std::vector<uint8_t> maskAndData);
    // The power-fail clock request: $A5 ($A6 on a CP10; on a CM10A the initialisation
    // request), repeated until the clock is set (CM10A: until its memory is cleared).
    void SendPowerFail();
    // A power failure whose clock request goes out in place of the answer to the computer's next
    // request (CM11A, CP10). While a clock request waits, every request but a clock setting is
    // ignored.
    void HoldPowerFail();
    // Macro report: $5B, then (initiator << 4 | address bits 8-9) and the address's low byte.
    void SendMacroReport(int address, int initiator);
    // CP10: input filter compromised ($F3).
    void SendInputFilterCompromised();
    void SendRaw(std::vector<uint8_t> bytes);
    std::size_t PendingUploads() const;

    // --- status reply
    // The controller's clock runs, as the real one does: the reply carries the time last set
    // (by the computer's clock setting or by SetStatus) moved on by the whole seconds that the
    // process's clock (platform/clock.h) has gone since. A test with a standing clock sees the
    // time as it was set.
    void SetStatus(const StatusFields &fields);
    StatusFields Status() const;
    // The fields with their clock moved on by this many seconds (the day of the year counts to
    // 366 and starts again, the weekday bit moves along with it).
    static StatusFields ClockMovedOn(StatusFields fields, long long seconds);
    // Replaces the encoded reply with these bytes (empty: back to the encoded one).
    void SetRawStatusReply(std::vector<uint8_t> bytes);
    static std::vector<uint8_t> EncodeStatus(const StatusFields &fields, Model model);

    // --- fault knobs
    // The next `count` checksum answers are off by one (-1: all of them, 0: none).
    void SetWrongChecksums(int count);
    // The next `count` $55 after a $00 are left out (-1: all).
    void SetDropReady(int count);
    // Reads and traces everything, answers nothing.
    void SetSilent(bool silent);
    void SetTiming(const Timing &timing);
    // Bytes sent each time a CM10A is reset by an RTS toggle (noise the computer must drop).
    void SetResetNoise(std::vector<uint8_t> bytes);
    // Closes the pseudo-terminal: the computer's port sees a hang-up.
    void HangUp();

    // --- what happened
    std::vector<TraceEntry> Trace() const;
    void ClearTrace();
    std::vector<uint8_t> BytesFrom(Direction direction) const;
    // Waits until the trace holds at least n bytes in that direction; false after the timeout.
    bool WaitForBytes(Direction direction, std::size_t n, std::chrono::milliseconds timeout) const;
    std::vector<PowerLineFrame> PowerLine() const;
    bool WaitForPowerLine(std::size_t n, std::chrono::milliseconds timeout) const;
    bool RingEnabled() const;
    std::optional<bool> RelayOpen() const;    // CP10
    std::pair<int, int> PowerUpTimer() const; // CP10: seconds up, down
    std::array<uint8_t, 1024> Memory() const; // CM11A, CP10
    int MemoryBlocksWritten() const;          // every acknowledged $FB block
    int ClockSets() const;
    int TimerPurges() const;
    int InputFilterEchoes() const; // CP10: $F3 answered by the computer
    int Resets() const;            // CM10A: RTS toggles seen

    // The endpoint for a driver's control lines (a pseudo-terminal carries none): a CM10A is
    // reset when RTS rises after having been lowered.
    IControlLines &ControlLines();

    // Called on the simulator's thread, without its lock held, for tools that print.
    void SetOnPowerLine(std::function<void(const PowerLineFrame &)> callback);
    void SetOnTrace(std::function<void(const TraceEntry &)> callback);

private:
    class Lines;
    enum class Rx
    {
        Idle,
        Collect,
        AwaitAck,
    };
    enum class Job
    {
        Transmission,
        Clock,
        MemoryBlock,
        PowerUpTimer,
        Ring,
        Relay,
    };
    using TimePoint = std::chrono::steady_clock::time_point;

    void Run();
    void Wake();
    void Feed(uint8_t b, TimePoint now);
    void FeedIdle(uint8_t b, TimePoint now);
    void Collected(TimePoint now);
    // With an upload or a power failure waiting: the request is dropped and the poll or the
    // clock request stands for its answer (a clock setting answers the clock request).
    bool OwnByteInsteadOfAnswer(TimePoint now, bool clockSetting);
    void Acknowledged(TimePoint now);
    void Send(std::vector<uint8_t> bytes, std::chrono::milliseconds delay);
    void SendChecksum(uint8_t sum);
    void StartPoll(TimePoint now);
    void Repeat(TimePoint now);
    void ApplyClock(const std::vector<uint8_t> &bytes);
    // The status as the controller would report it now: m_status with its clock running.
    StatusFields StatusNow() const;
    void ApplyTransmission(const std::vector<uint8_t> &bytes);
    // The monitored status after an address (or a function) code byte on the power line.
    void TrackMonitored(uint8_t code, bool function);
    void TrackHeard(const std::vector<uint8_t> &maskAndData);
    void OnRts(bool high);
    void Notify(std::vector<TraceEntry> traced, std::vector<PowerLineFrame> frames);
    uint8_t StatusByte() const;
    uint8_t ClockByte() const;

    const Model m_model;
    PseudoTerminal m_pty;
    int m_wake = -1;
    std::thread m_thread;
    bool m_running = false;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    Timing m_timing;
    // The clock fields hold the time set at m_clockSetAtMs (the process clock's UTC milliseconds).
    StatusFields m_status;
    qint64 m_clockSetAtMs = 0;
    std::vector<uint8_t> m_rawStatus;
    std::deque<std::vector<uint8_t>> m_uploads;
    std::deque<std::pair<TimePoint, std::vector<uint8_t>>> m_outgoing;
    std::vector<TraceEntry> m_trace;
    std::vector<TraceEntry> m_newTrace; // for the trace callback
    std::vector<PowerLineFrame> m_powerLine;
    std::vector<PowerLineFrame> m_newFrames; // for the power-line callback
    std::vector<uint8_t> m_resetNoise;

    Rx m_rx = Rx::Idle;
    Job m_job = Job::Transmission;
    std::vector<uint8_t> m_collected;
    std::size_t m_need = 0;
    TimePoint m_lastByte{};
    bool m_pollOutstanding = false;
    bool m_powerFailOutstanding = false;
    bool m_powerFailHeld = false;
    TimePoint m_nextPoll{};
    TimePoint m_nextPowerFail{};
    bool m_lastWasFunction = true;

    int m_wrongChecksums = 0;
    int m_dropReady = 0;
    bool m_silent = false;
    bool m_hangUp = false;

    bool m_ring = false;
    std::optional<bool> m_relayOpen;
    std::pair<int, int> m_powerUpTimer{0, 0};
    std::array<uint8_t, 1024> m_memory{};
    int m_blocksWritten = 0;
    int m_clockSets = 0;
    int m_timerPurges = 0;
    int m_filterEchoes = 0;
    int m_resets = 0;
    bool m_rtsLowered = false;

    std::unique_ptr<Lines> m_lines;
    std::function<void(const PowerLineFrame &)> m_onPowerLine;
    std::function<void(const TraceEntry &)> m_onTrace;
};

} // namespace lumidor::sim
