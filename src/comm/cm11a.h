#pragma once

#include "comm/settings_keys.h"

// The driver of the CM11A power-line controller on a serial port, and the base of the CM10A and
// CP10 drivers. It speaks the controller's serial protocol at 4800 baud: every transmission is
// answered with a checksum, acknowledged with $00 when right (sent again when wrong), and
// followed by the controller's $55 once the power line carried it. The controller also talks on
// its own (polls for heard traffic, clock requests after a power failure, reports of macros it
// ran from its memory): the reader thread (TIncomingCommThread) watches for that once a second,
// and the same byte handler runs inside any transaction that meets such a byte.
//
// Threads: every transaction holds PortLock (re-entrant) from its first byte to its last; the
// port object is created, replaced and freed only under it. Connect and Disconnect run in the
// main thread and must not be called with PortLock held.

#include "comm/gateway.h"
#include "comm/interface_memory.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace lumidor {

class TConnection;
class TIncomingCommThread;
class IControlLines;

// Settings the serial drivers read.

// The driver's waits; tests shorten them.
struct TCM11ATimings
{
    using ms = std::chrono::milliseconds;
    ms SendPause{50};   // before each attempt, before the $00, before a hail after activation
    ms RetryPause{500}; // after the second and every later attempt
    ms NoReplyMin{100}; // a missing reply waits a random time in [NoReplyMin, NoReplyMax]
    ms NoReplyMax{499};
    ms BlockRetryPause{1000};      // before a memory block is tried again
    ms ClockSettle{1000};          // after a clock setting, before the status request that follows
    ms ReplyFollow{20};            // how soon the rest of a status reply follows its first byte
    std::optional<ms> ReadTimeout; // none: 5000 ms, or 30000 ms with "TimeoutTweak"
    // Reader thread.
    ms PollInterval{1000};      // between passes
    ms FailedStatusPause{1000}; // after a failed status request while inactive
    ms ByteFollowPause{10};     // next pass while inactive after a byte came
    ms RtsLow{100};             // CM10A start-up: RTS low
    ms RtsHigh{500};            // CM10A start-up: RTS high, before the waiting bytes are dropped

    // Every wait zero and a short read time-out: tests against the zero-delay simulator.
    static TCM11ATimings Fast(ms readTimeout = ms(300));
};

class TX10_CM11A : public TX10_Direct
{
public:
    static constexpr int ReadTimeoutMs = 5000;
    static constexpr int TweakedReadTimeoutMs = 30000;
    static constexpr int BlockSize = 16;
    static constexpr int BlockCount = 64;

    // `comPort` is the setting "Com port" (a device name under /dev or an absolute path).
    TX10_CM11A(const QString &comPort, THouseCode activeHouse, TGatewayCallbacks callbacks);
    ~TX10_CM11A() override;

    // ---- Wiring (main thread, before Connect) ---------------------------------------------
    void SetDriverTimings(const TCM11ATimings &timings);
    const TCM11ATimings &DriverTimings() const { return m_timings; }
    void SetHooks(TDriverHooks hooks) override;
    void SetInterfaceMemory(std::shared_ptr<IInterfaceMemory> memory) override;
    // The control lines the CM10A is reset through; none: the port's own.
    void SetControlLines(std::shared_ptr<IControlLines> lines);

    // ---- Driver operations ----------------------------------------------------------------
    bool StatusRequest() override;
    bool SetInterfaceClock(TSetClockOptions Options) override;
    bool HailRequest() override;
    bool SerialRing(bool Enable) override;
    bool GlobalFunction(const QString &Source, THouseCode House, TX10Function Function,
                        TExtendedCode ExtCode) override;
    bool DeviceFunction(const QString &Source, THouseCode House, TUnitSet Units, TX10Function Function,
                        TExtendedCode ExtCode, TDimLevel Dims, TDimDuration DimDuration, bool ResendAddress,
                        bool TriggerMacro) override;
    bool Relay(bool Open) override;
    bool WriteEepromImage(const QByteArray &Image, bool ClearFirstBlock) override;
    bool PowerUpTimer(std::uint8_t PowerUp, std::uint8_t PowerDown) override;
    void ClearInterface() override;
    void DownloadInterface() override;
    void Disconnect() override;
    void Connect() override;

    // ---- Transactions (callers hold PortLock or take it) ------------------------------------
    // One byte with `expected` meaning the awaited answer: true when it came (expected not 0),
    // or when another byte came that the controller does not send by itself (the caller judges
    // it); false when nothing came or the byte was one of the controller's own and is handled.
    bool ReadReply(std::uint8_t &b, std::uint8_t expected);
    // How a request judges the first byte that comes where its answer is due.
    enum class TAnswerByte
    {
        Answer,   // the answer (the caller judges its value)
        Repeat,   // the controller repeating what the request answers: read past it
        MaybeOwn, // one of the controller's own bytes, or else the answer: HandleUnsolicited decides
    };
    enum class TAnswerStart
    {
        Came,       // the answer's first byte was read
        None,       // nothing came, or only the controller's own bytes
        SendFailed, // the request could not be written (`send` logged it)
    };
    // The one place where a request meets what the controller sends by itself. `send` writes the
    // request (empty: it is written already and is not to be written again), then the first byte
    // of the answer is read into `b`. A poll, a macro report or a clock request standing where the
    // answer begins is handled in place (the poll answered with $C3 and its upload applied, the
    // clock set); as the controller ignores what the computer sends until its own byte is
    // answered, the request is then written again, RequestSends times in all.
    TAnswerStart AwaitAnswer(const std::function<bool()> &send, std::uint8_t &b,
                             const std::function<TAnswerByte(std::uint8_t)> &judge);
    TAnswerStart AwaitAnswer(const std::function<bool()> &send, std::uint8_t &b, std::uint8_t expected);
    static constexpr int RequestSends = 3;
    // The checksum handshake: `Tries` attempts at most; true when the last attempt went. With a
    // `command`, that byte goes before the data on every attempt (it is not in the checksum).
    bool SendWithChecksum(std::span<const std::uint8_t> data, bool ExpectReady, int Tries = 3,
                          std::optional<std::uint8_t> command = std::nullopt);
    bool SendFunction(THouseCode House, TX10Function Function, TDimLevel Dims);
    bool SendExtended(THouseCode House, TUnitSet Units, TX10Function Function, TExtendedCode ExtCode,
                      TDimLevel Dims, TDimDuration DimDuration);
    void ApplyMonitoredStatus(std::uint16_t Addressed, std::uint16_t OnOff, std::uint16_t Dim);
    bool SendHailAcknowledge();

    // ---- What the controller sends by itself (reader thread, or inside a transaction) --------
    // Returns false when it handled the byte, true when it is none of the controller's own.
    virtual bool HandleUnsolicited(std::uint8_t B);
    void HandlePoll();
    void HandleMacroReport();
    // One pass of the reader thread's loop under PortLock (the thread calls it; tests may too).
    struct TReaderPass
    {
        bool GotByte = false;       // the controller had sent a byte
        bool BringUpFailed = false; // inactive, and the controller did not answer
    };
    TReaderPass ReaderPass();

    // ---- State -------------------------------------------------------------------------------
    bool PortConnected();
    QString ComPort() const { return m_comPort; }
    TUnitCode StatusRequestUnit() const { return m_statusRequestUnit.load(); }
    bool TakeDeviceRefreshPending() { return m_deviceRefreshPending.exchange(false); }
    bool TakeInterfaceRefreshPending() { return m_interfaceRefreshPending.exchange(false); }
    bool ReaderRunning() const;

    // The header of a standard function: 6, or the dim count in bits 3 to 7 for Dim and Bright.
    static std::uint8_t FunctionHeader(TX10Function Function, TDimLevel Dims);
    // The data and command bytes of an extended code.
    static std::pair<std::uint8_t, std::uint8_t> ExtendedBytes(TExtendedCode ExtCode, TDimLevel Dims,
                                                               TDimDuration DimDuration);
    // The six set-clock bytes of the standard time `time`.
    static std::array<std::uint8_t, 6> ClockBytes(TDateTime time, THouseCode monitored,
                                                  TSetClockOptions options);

protected:
    // The variants' constructor: the driver of `kind`, named so in the connecting log line.
    TX10_CM11A(const QString &comPort, THouseCode activeHouse, TGatewayCallbacks callbacks,
               TInterfaceKind kind);
    // The serial port under PortLock (none before Connect).
    TConnection *Port() { return m_port.get(); }
    void SetPort(std::unique_ptr<TConnection> port);
    // The byte this model sends for a clock request ($A5; the CP10's $A6).
    virtual std::uint8_t ClockRequestByte() const { return 0xA5; }
    // The reader's start-up while inactive: a status request, or the CM10A's reset. True when
    // the controller may be activated; sets the refresh flags it needs.
    virtual bool BringUp();
    // After a clock request: the clock set with its timers purged, then read back.
    void AnswerClockRequest();
    IControlLines *ControlLines();

    // "True" or "False", as the log lines show flags.
    static QString TrueFalse(bool value);
    TDriverHooks Hooks() const;

    void Pause(std::chrono::milliseconds duration) const;
    void RandomPause() const;
    void LogLine(const QString &line) const;
    void Progress(const QString &line) const;
    bool SerialRingOn() const;
    std::shared_ptr<IInterfaceMemory> InterfaceMemory() const;
    // Reads a byte that the controller sends right after another; false when none follows soon.
    bool ByteFollows(std::uint8_t &b);
    // Reads and drops every waiting byte.
    void DropWaitingBytes();
    // The status request of a model: command byte, first byte expected, reply length and the
    // extra decoding of the CP10.
    struct TStatusDialect
    {
        std::uint8_t Command;
        std::uint8_t SelfByte; // the model's clock request
        int Length;
        bool PowerStrip;
        bool HailPause;
    };
    bool StatusRequestAs(const TStatusDialect &dialect, int &repairCount);
    // Writes a request's command byte; false (and logged) when that failed.
    bool SendCommandByte(std::uint8_t command);
    // The clock setting of a model (6 bytes after $9B, or 7 after $7B).
    bool SendClock(std::uint8_t command, std::span<const std::uint8_t> bytes);
    // The memory block transfer with its retries (the CM10A writes its 42 zero bytes with it).
    bool WriteBlockWithRetries(std::span<const std::uint8_t> data, const QString &retryText);
    // A relay-like exchange: the byte echoed, $00, then $55.
    bool EchoExchange(std::uint8_t command);

    std::atomic<bool> m_deviceRefreshPending{true};
    std::atomic<bool> m_interfaceRefreshPending{true};
    int m_clockRepairCount = 0; // under PortLock

private:
    friend class TIncomingCommThread;
    void StopReader();
    void DecodeUpload(std::span<const std::uint8_t> bytes);

    QString m_comPort;
    TCM11ATimings m_timings;
    TDriverHooks m_hooks;
    std::shared_ptr<IInterfaceMemory> m_memory;
    std::shared_ptr<IControlLines> m_controlLines;
    mutable std::mutex m_wiringLock;

    std::unique_ptr<TConnection> m_port;           // under PortLock
    std::unique_ptr<TIncomingCommThread> m_reader; // main thread
    THouseCode m_pollHouse = 'A';                  // under PortLock
    TUnitSet m_pollUnits;                          // under PortLock
    // The house code whose received addresses are still adding up (no function heard since).
    std::optional<THouseCode> m_addressRun; // under PortLock
    std::atomic<TUnitCode> m_statusRequestUnit{1};
};

} // namespace lumidor
