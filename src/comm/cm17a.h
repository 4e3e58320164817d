#pragma once

#include "comm/settings_keys.h"

// The driver of the CM17A, a one-way X10 radio transmitter on a serial port. It has no data
// channel: the driver clocks a 40-bit frame into it through the port's DTR and RTS lines (a
// header, a 16-bit command word and a footer, most significant bit first), and the transmitter
// sends it by radio. It can switch units on and off, dim and brighten them, and send All units
// off, All lights on and All lights off to a house code; it hears nothing.
//
// The port, the port lock and the reader thread are the CM11A's: the reader never gets a byte
// and only watches the port for line errors while the transmitter is active.
//
// Threads: a frame is clocked out under PortLock, so the reader's poll never falls between two
// bits; the pause after a frame is spent outside it. Connect resets the transmitter under
// PortLock before the controller becomes active, so no queued frame meets a half-done reset.

#include "comm/cm11a.h"
#include "platform/control_lines.h"

#include <QLatin1String>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace lumidor {

// Settings the CM17A driver reads.

// The transmitter's line timing. Every wait is at least as long as asked: the default wait is
// SleepAtLeast. Tests that only look at the line states plug in a wait that records.
struct TCM17AWaits
{
    std::chrono::nanoseconds BitHold{std::chrono::milliseconds(1)};      // a bit's line state
    std::chrono::nanoseconds Idle{std::chrono::milliseconds(1)};         // standby after each bit
    std::chrono::nanoseconds Reset{std::chrono::milliseconds(50)};       // both lines low
    std::chrono::nanoseconds FramePause{std::chrono::milliseconds(600)}; // after each frame
    // The wait itself (empty: SleepAtLeast).
    std::function<void(std::chrono::nanoseconds)> Wait;
};

class TX10_CM17A : public TX10_CM11A
{
public:
    static constexpr std::uint16_t FrameHeader = 0xD5AA;
    static constexpr std::uint8_t FrameFooter = 0xAD;
    static constexpr std::uint16_t NoRadioForm = 0xFFFF;
    static constexpr int MinDimStep = 2;
    static constexpr int MaxDimStep = 20;

    TX10_CM17A(const QString &comPort, THouseCode activeHouse, TGatewayCallbacks callbacks);
    ~TX10_CM17A() override;

    // Before Connect.
    void SetWaits(TCM17AWaits waits);

    // ---- Driver operations ----------------------------------------------------------------
    bool StatusRequest() override;
    bool SetInterfaceClock(bool BatteryClear, bool MonitoredStatusClear, bool TimerPurge) override;
    bool HailRequest() override;
    bool SerialRing(bool Enable) override;
    // All units off, All lights on and All lights off: one frame, true. Anything else has no
    // radio form: logged, false, nothing sent.
    bool GlobalFunction(const QString &Source, THouseCode House, TX10Function Function,
                        TExtendedCode ExtCode) override;
    // On, Off, Dim and Bright, unit by unit: true. Anything else: false, nothing sent.
    bool DeviceFunction(const QString &Source, THouseCode House, TUnitSet Units, TX10Function Function,
                        TExtendedCode ExtCode, TDimLevel Dims, TDimDuration DimDuration, bool ResendAddress,
                        bool TriggerMacro) override;
    bool WriteEepromImage(const QByteArray &Image, bool ClearFirstBlock) override;
    void ClearInterface() override;
    void DownloadInterface() override;
    // The CM11A's disconnect, then inactive.
    void Disconnect() override;
    // The CM11A's connect; when the port opened, the transmitter is reset and left in standby
    // under PortLock, and then the controller becomes active.
    void Connect() override;

    // ---- The transmitter ------------------------------------------------------------------
    // Both lines low for the reset wait.
    void Reset();
    // Both lines high for the idle wait.
    void Standby();
    void SendZeroBit();
    void SendOneBit();
    // Header, word and footer, each bit followed by standby, under PortLock; then standby and
    // the frame pause outside it.
    void SendFrame(std::uint16_t Word);

    // ---- The radio code -------------------------------------------------------------------
    // The 4-bit radio house code (6 for anything but 'A' to 'P').
    static std::uint8_t RFHouseCode(THouseCode House);
    // The unit bits of unit 1 to 16 (0 for anything else).
    static std::uint16_t RFUnitBits(TUnitCode Unit);
    // The function bits, NoRadioForm for functions the radio cannot carry.
    static std::uint16_t RFFunctionBits(TX10Function Function);
    // The command word of a function to a unit (On and Off carry the unit bits, house-wide
    // functions and Dim and Bright do not); none when the function has no radio form.
    static std::optional<std::uint16_t> CommandWord(THouseCode House, TUnitCode Unit, TX10Function Function);
    // How many Dim or Bright words a dim by `dims` percent takes: dims / step to the nearest
    // integer, halves to the even neighbour. `step` is clamped to the options' range first.
    static int DimWordCount(TDimLevel dims, int step);
    // The "Dim step" setting, clamped to MinDimStep..MaxDimStep.
    static int DimStepSetting();

protected:
    // The transmitter is brought up by Connect, never by the reader thread.
    bool BringUp() override;

private:
    void Wait(std::chrono::nanoseconds duration) const;
    // Two control-line calls, one after the other (nothing when no lines are reachable), then
    // the state is held for `hold`.
    using TLineCall = bool (IControlLines::*)();
    void Drive(TLineCall first, TLineCall second, std::chrono::nanoseconds hold);

    TCM17AWaits m_waits;
};

} // namespace lumidor
