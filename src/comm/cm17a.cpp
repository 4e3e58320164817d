#include "comm/cm17a.h"

#include "comm/settings.h"
#include "platform/control_lines.h"
#include "platform/precise_sleep.h"

#include <algorithm>
#include <array>

namespace lumidor {

namespace {

constexpr std::array<std::uint8_t, 16> kRFHouseCodes{6, 7, 4, 5, 8, 9, 10, 11, 14, 15, 12, 13, 0, 1, 2, 3};
constexpr std::array<std::uint16_t, 16> kRFUnitBits{0x000, 0x010, 0x008, 0x018, 0x040, 0x050, 0x048, 0x058,
                                                    0x400, 0x410, 0x408, 0x418, 0x440, 0x450, 0x448, 0x458};
// By function code 0 to 6; every later code has no radio form.
constexpr std::array<std::uint16_t, 7> kRFFunctionBits{0x080, 0x090, 0x000, 0x020, 0x098, 0x088, 0x0A0};

bool IsHouseWide(TX10Function f)
{
    return f == TX10Function::AllUnitsOff || f == TX10Function::AllLightsOn ||
           f == TX10Function::AllLightsOff;
}

} // namespace

TX10_CM17A::TX10_CM17A(const QString &comPort, THouseCode activeHouse, TGatewayCallbacks callbacks)
    : TX10_CM11A(comPort, activeHouse, std::move(callbacks), TInterfaceKind::CM17A)
{
}

TX10_CM17A::~TX10_CM17A()
{
    StopThreads();
    TX10_CM17A::Disconnect();
}

void TX10_CM17A::SetWaits(TCM17AWaits waits)
{
    std::lock_guard guard(PortLock);
    m_waits = std::move(waits);
}

void TX10_CM17A::Wait(std::chrono::nanoseconds duration) const
{
    if (m_waits.Wait)
        m_waits.Wait(duration);
    else
        SleepAtLeast(duration);
}

// ---- The radio code -----------------------------------------------------------------------------

std::uint8_t TX10_CM17A::RFHouseCode(THouseCode House)
{
    return IsValidHouseCode(House) ? kRFHouseCodes[House - 'A'] : 6;
}

std::uint16_t TX10_CM17A::RFUnitBits(TUnitCode Unit)
{
    return IsValidUnitCode(Unit) ? kRFUnitBits[Unit - 1] : 0;
}

std::uint16_t TX10_CM17A::RFFunctionBits(TX10Function Function)
{
    const auto code = static_cast<std::size_t>(Function);
    return code < kRFFunctionBits.size() ? kRFFunctionBits[code] : NoRadioForm;
}

std::optional<std::uint16_t> TX10_CM17A::CommandWord(THouseCode House, TUnitCode Unit, TX10Function Function)
{
    const std::uint16_t bits = RFFunctionBits(Function);
    if (bits == NoRadioForm)
        return std::nullopt;
    std::uint16_t word = static_cast<std::uint16_t>(RFHouseCode(House) << 12) | bits;
    if (Function == TX10Function::On || Function == TX10Function::Off)
        word |= RFUnitBits(Unit);
    return word;
}

int TX10_CM17A::DimWordCount(TDimLevel dims, int step)
{
    step = std::clamp(step, MinDimStep, MaxDimStep);
    const int whole = dims / step;
    const int twiceRest = 2 * (dims % step);
    if (twiceRest > step || (twiceRest == step && whole % 2 == 1))
        return whole + 1;
    return whole;
}

int TX10_CM17A::DimStepSetting()
{
    return std::clamp(ReadSetting(keys::Tweaks::DimStep), MinDimStep, MaxDimStep);
}

// ---- The transmitter ----------------------------------------------------------------------------

void TX10_CM17A::Drive(TLineCall first, TLineCall second, std::chrono::nanoseconds hold)
{
    {
        std::lock_guard guard(PortLock);
        if (IControlLines *lines = ControlLines()) {
            (lines->*first)();
            (lines->*second)();
        }
    }
    Wait(hold);
}

void TX10_CM17A::Reset()
{
    LogLine(QStringLiteral("Resetting CM17A"));
    Drive(&IControlLines::ClearDTR, &IControlLines::ClearRTS, m_waits.Reset);
}

void TX10_CM17A::Standby()
{
    Drive(&IControlLines::SetDTR, &IControlLines::SetRTS, m_waits.Idle);
}

void TX10_CM17A::SendOneBit()
{
    Drive(&IControlLines::SetRTS, &IControlLines::ClearDTR, m_waits.BitHold);
}

void TX10_CM17A::SendZeroBit()
{
    Drive(&IControlLines::SetDTR, &IControlLines::ClearRTS, m_waits.BitHold);
}

void TX10_CM17A::SendFrame(std::uint16_t Word)
{
    QString note;
    note.reserve(42);
    {
        std::lock_guard guard(PortLock);
        const auto send = [&](std::uint32_t value, int bits) {
            for (int bit = bits - 1; bit >= 0; --bit) {
                const bool one = (value >> bit) & 1u;
                if (one)
                    SendOneBit();
                else
                    SendZeroBit();
                Standby();
                note.append(one ? QLatin1Char('1') : QLatin1Char('0'));
            }
        };
        send(FrameHeader, 16);
        note.append(QLatin1Char(' '));
        send(Word, 16);
        note.append(QLatin1Char(' '));
        send(FrameFooter, 8);
        LogLine(QStringLiteral("Sent bitstream: ") + note);
    }
    Standby();
    Wait(m_waits.FramePause);
}

// ---- Driver operations --------------------------------------------------------------------------

bool TX10_CM17A::StatusRequest()
{
    return false;
}

bool TX10_CM17A::SetInterfaceClock(TSetClockOptions)
{
    return false;
}

bool TX10_CM17A::HailRequest()
{
    return false;
}

bool TX10_CM17A::SerialRing(bool)
{
    return false;
}

bool TX10_CM17A::WriteEepromImage(const QByteArray &, bool)
{
    return false;
}

void TX10_CM17A::ClearInterface() {}

void TX10_CM17A::DownloadInterface() {}

bool TX10_CM17A::BringUp()
{
    return false;
}

bool TX10_CM17A::GlobalFunction(const QString &Source, THouseCode House, TX10Function Function,
                                TExtendedCode /*ExtCode*/)
{
    // Extended codes and the unit functions have no house-wide radio form: a frame of the
    // "no form" bits would switch something else.
    const std::optional<std::uint16_t> word = CommandWord(House, 1, Function);
    if (!IsHouseWide(Function) || !word || !IsValidHouseCode(House)) {
        LogLine(QStringLiteral("Function not available by radio: ") + FunctionName(Function));
        return false;
    }
    CountActionSent();
    SendFrame(*word);
    UpdateGlobalFunction(Source, House, Function, TExtendedCode::PresetDimLevel, Now());
    return true;
}

bool TX10_CM17A::DeviceFunction(const QString &Source, THouseCode House, TUnitSet Units,
                                TX10Function Function, TExtendedCode ExtCode, TDimLevel Dims,
                                TDimDuration /*DimDuration*/, bool /*ResendAddress*/, bool TriggerMacro)
{
    using F = TX10Function;
    if (!RFFunctionSet.Contains(Function) || !IsValidHouseCode(House))
        return false;
    CountActionSent();
    SetAddressedUnits(House, {});
    const int step = DimStepSetting();
    const QString letter(QChar::fromLatin1(House));
    for (TUnitCode u = FirstUnitCode; u <= LastUnitCode; ++u) {
        if (!Units.Contains(u))
            continue;
        const QString code = QStringLiteral("Code: ") + letter + QString::number(u) +
                             QStringLiteral(", Function: ") + FunctionName(Function);
        if (Function == F::On || Function == F::Off) {
            LogLine(code);
            SendFrame(*CommandWord(House, u, Function));
        } else {
            // A Dim or Bright word names no unit: an On word selects it first.
            SendFrame(*CommandWord(House, u, F::On));
            const int words = DimWordCount(Dims, step);
            const std::uint16_t dimWord = *CommandWord(House, u, Function);
            for (int i = 0; i < words; ++i) {
                LogLine(code + QStringLiteral(", Dims: ") + QString::number(step));
                SendFrame(dimWord);
            }
        }
        ApplyDeviceFunction(Source, House, TUnitSet{u}, Function, ExtCode, Dims, Now(),
                            {.TriggerMacro = TriggerMacro});
    }
    return true;
}

// ---- Connection ---------------------------------------------------------------------------------

void TX10_CM17A::Connect()
{
    TX10_CM11A::Connect();
    bool connected = false;
    {
        std::lock_guard guard(PortLock);
        connected = PortConnected();
        if (connected) {
            Reset();
            Standby();
        }
    }
    if (connected)
        SetActive(true);
}

void TX10_CM17A::Disconnect()
{
    TX10_CM11A::Disconnect();
    SetActive(false);
}

} // namespace lumidor
