#include "comm/cm11a.h"

#include "comm/exception.h"
#include "comm/incoming_thread.h"
#include "comm/log.h"
#include "comm/serial_connection.h"
#include "comm/settings.h"
#include "comm/time_zone.h"

#include <QDate>

#include <algorithm>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

namespace lumidor {

namespace {

constexpr std::uint8_t kAddressHeader = 0x04;
constexpr std::uint8_t kExtendedHeader = 0x07;
constexpr std::uint8_t kReady = 0x55;
constexpr std::uint8_t kAck = 0x00;
constexpr std::uint8_t kStatusCommand = 0x8B;
constexpr std::uint8_t kClockCommand = 0x9B;
constexpr std::uint8_t kRingEnable = 0xEB;
constexpr std::uint8_t kRingDisable = 0xDB;
constexpr std::uint8_t kMemoryBlock = 0xFB;
constexpr std::uint8_t kPoll = 0x5A;
constexpr std::uint8_t kMacroReport = 0x5B;
// An answer whose place holds repeats of what the request answers is read past this many of them.
constexpr int kMaxRepeats = 8;

std::uint8_t Checksum(std::span<const std::uint8_t> data)
{
    return static_cast<std::uint8_t>(std::accumulate(data.begin(), data.end(), 0u) & 0xFF);
}

QString Hex(std::uint8_t b)
{
    return QString::number(b, 16).toUpper();
}

std::uint8_t AddressByte(THouseCode house, TUnitCode unit)
{
    return static_cast<std::uint8_t>(HouseCodeToX10(house) << 4 | UnitCodeToX10(unit));
}

TUnitCode LowestUnit(TUnitSet units)
{
    for (const TUnitCode u : units)
        if (IsValidUnitCode(u))
            return u;
    return 1;
}

} // namespace

QByteArray EmptyInterfaceImage()
{
    // No timer records (the initiator table right after the end mark at offset 2), an empty
    // initiator table, no macros.
    QByteArray image(InterfaceMemorySize, '\0');
    image[1] = 3;
    image[2] = static_cast<char>(0xFF);
    image[3] = static_cast<char>(0xFF);
    image[4] = static_cast<char>(0xFF);
    return image;
}

TCM11ATimings TCM11ATimings::Fast(ms readTimeout)
{
    TCM11ATimings t;
    t.SendPause = t.RetryPause = t.NoReplyMin = t.NoReplyMax = t.BlockRetryPause = t.ClockSettle = ms(0);
    t.PollInterval = ms(20);
    t.FailedStatusPause = ms(20);
    t.ByteFollowPause = ms(0);
    t.RtsLow = t.RtsHigh = ms(0);
    t.ReadTimeout = readTimeout;
    return t;
}

TX10_CM11A::TX10_CM11A(const QString &comPort, THouseCode activeHouse, TGatewayCallbacks callbacks)
    : TX10_CM11A(comPort, activeHouse, std::move(callbacks), TInterfaceKind::CM11A)
{
}

namespace {
// The connecting line comes first, before the controller object exists.
THouseCode LogConnecting(TInterfaceKind kind, THouseCode activeHouse)
{
    AddToLog(QStringLiteral("Connecting to ") + QString::fromLatin1(ControllerKind(kind).Name));
    return activeHouse;
}
} // namespace

TX10_CM11A::TX10_CM11A(const QString &comPort, THouseCode activeHouse, TGatewayCallbacks callbacks,
                       TInterfaceKind kind)
    : TX10_Direct(LogConnecting(kind, activeHouse), std::move(callbacks)), m_comPort(comPort),
      m_memory(std::make_shared<TNoInterfaceMemory>())
{
    SetDriverIdentity(kind);
}

TX10_CM11A::~TX10_CM11A()
{
    StopThreads();
    TX10_CM11A::Disconnect();
}

// ---- Wiring -----------------------------------------------------------------------------------

void TX10_CM11A::SetDriverTimings(const TCM11ATimings &timings)
{
    std::lock_guard guard(PortLock);
    m_timings = timings;
}

void TX10_CM11A::SetHooks(TDriverHooks hooks)
{
    std::lock_guard guard(m_wiringLock);
    m_hooks = std::move(hooks);
}

void TX10_CM11A::SetInterfaceMemory(std::shared_ptr<IInterfaceMemory> memory)
{
    std::lock_guard guard(m_wiringLock);
    m_memory = memory ? std::move(memory) : std::make_shared<TNoInterfaceMemory>();
}

void TX10_CM11A::SetControlLines(std::shared_ptr<IControlLines> lines)
{
    std::lock_guard guard(PortLock);
    m_controlLines = std::move(lines);
}

std::shared_ptr<IInterfaceMemory> TX10_CM11A::InterfaceMemory() const
{
    std::lock_guard guard(m_wiringLock);
    return m_memory;
}

IControlLines *TX10_CM11A::ControlLines()
{
    if (m_controlLines)
        return m_controlLines.get();
    return dynamic_cast<TSerialConnection *>(m_port.get());
}

QString TX10_CM11A::TrueFalse(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

TDriverHooks TX10_CM11A::Hooks() const
{
    std::lock_guard guard(m_wiringLock);
    return m_hooks;
}

void TX10_CM11A::LogLine(const QString &line) const
{
    if (const auto sink = Hooks().Log)
        sink(line);
    else
        AddToLog(line);
}

void TX10_CM11A::Progress(const QString &line) const
{
    if (const auto progress = Hooks().ProgressLine)
        progress(line);
}

bool TX10_CM11A::SerialRingOn() const
{
    const auto on = Hooks().SerialRing;
    return on && on();
}

void TX10_CM11A::Pause(std::chrono::milliseconds duration) const
{
    if (duration.count() > 0)
        std::this_thread::sleep_for(duration);
}

void TX10_CM11A::RandomPause() const
{
    thread_local std::minstd_rand generator{std::random_device{}()};
    const auto low = m_timings.NoReplyMin.count();
    const auto high = std::max(low, m_timings.NoReplyMax.count());
    std::uniform_int_distribution<long long> pick(low, high);
    Pause(std::chrono::milliseconds(pick(generator)));
}

void TX10_CM11A::SetPort(std::unique_ptr<TConnection> port)
{
    std::lock_guard guard(PortLock);
    m_port = std::move(port);
}

bool TX10_CM11A::PortConnected()
{
    std::lock_guard guard(PortLock);
    return m_port && m_port->Connected();
}

void TX10_CM11A::DropWaitingBytes()
{
    std::lock_guard guard(PortLock);
    std::uint8_t b = 0;
    while (m_port && m_port->PollByte(b)) {
    }
}

bool TX10_CM11A::ByteFollows(std::uint8_t &b)
{
    const auto deadline = std::chrono::steady_clock::now() + m_timings.ReplyFollow;
    for (;;) {
        if (m_port->PollByte(b))
            return true;
        if (!m_port->Connected() || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// ---- Transactions -----------------------------------------------------------------------------

bool TX10_CM11A::ReadReply(std::uint8_t &b, std::uint8_t expected)
{
    std::lock_guard guard(PortLock);
    if (!m_port || !m_port->ReadByte(b))
        return false;
    if (expected != 0 && b == expected)
        return true;
    return HandleUnsolicited(b);
}

bool TX10_CM11A::SendCommandByte(std::uint8_t command)
{
    std::lock_guard guard(PortLock);
    if (m_port && m_port->WriteByte(command))
        return true;
    LogLine(QStringLiteral("Failed sending $") + Hex(command));
    return false;
}

TX10_CM11A::TAnswerStart TX10_CM11A::AwaitAnswer(const std::function<bool()> &send, std::uint8_t &b,
                                                 const std::function<TAnswerByte(std::uint8_t)> &judge)
{
    std::lock_guard guard(PortLock);
    int repeats = 0;
    for (int sends = 1;; ++sends) {
        if (send && !send())
            return TAnswerStart::SendFailed;
        for (;;) {
            if (!m_port || !m_port->ReadByte(b))
                return TAnswerStart::None;
            const TAnswerByte kind = judge(b);
            if (kind == TAnswerByte::Repeat && repeats < kMaxRepeats) {
                ++repeats;
                continue;
            }
            if (kind != TAnswerByte::MaybeOwn || HandleUnsolicited(b))
                return TAnswerStart::Came;
            break; // the controller's own byte, handled: now it listens again
        }
        if (sends >= RequestSends)
            return TAnswerStart::None;
    }
}

TX10_CM11A::TAnswerStart TX10_CM11A::AwaitAnswer(const std::function<bool()> &send, std::uint8_t &b,
                                                 std::uint8_t expected)
{
    return AwaitAnswer(send, b, [expected](std::uint8_t got) {
        return got == expected ? TAnswerByte::Answer : TAnswerByte::MaybeOwn;
    });
}

bool TX10_CM11A::SendWithChecksum(std::span<const std::uint8_t> data, bool ExpectReady, int Tries,
                                  std::optional<std::uint8_t> command)
{
    std::lock_guard guard(PortLock);
    const std::uint8_t checksum = Checksum(data);
    const auto send = [&] {
        if (command && !SendCommandByte(*command))
            return false;
        if (m_port && m_port->Write(data))
            return true;
        LogLine(QStringLiteral("Sending data failed"));
        return false;
    };
    bool ok = false;
    for (int attempt = 1; attempt <= Tries && !ok; ++attempt) {
        Pause(m_timings.SendPause);
        std::uint8_t b = 0;
        const TAnswerStart answer = AwaitAnswer(send, b, checksum);
        if (answer == TAnswerStart::SendFailed) {
            // Logged by the sending.
        } else if (answer == TAnswerStart::None) {
            LogLine(QStringLiteral("No checksum received"));
            RandomPause();
        } else if (b != checksum) {
            // $00 would tell the controller to put the corrupted transmission on the power
            // line: the next attempt sends it again instead.
            LogLine(QStringLiteral("Checksum error, expected: ") + QString::number(checksum) +
                    QStringLiteral(", received: ") + QString::number(b));
        } else {
            Pause(m_timings.SendPause);
            if (!m_port->WriteByte(kAck)) {
                LogLine(QStringLiteral("Sending 0 failed"));
            } else if (!ExpectReady) {
                ok = true;
            } else if (AwaitAnswer(nullptr, b, kReady) != TAnswerStart::Came) {
                // The transmission is on its way: a byte of the controller's own before its $55
                // is handled and the $55 still awaited, never the transmission sent twice.
                LogLine(QStringLiteral("No $55 received"));
                RandomPause();
            } else if (b != kReady) {
                LogLine(QStringLiteral("Expected $55 but ") + Hex(b) + QStringLiteral(" received"));
            } else {
                ok = true;
            }
        }
        if (attempt >= 2)
            Pause(m_timings.RetryPause);
    }
    return ok;
}

std::uint8_t TX10_CM11A::FunctionHeader(TX10Function Function, TDimLevel Dims)
{
    if (Function != TX10Function::Dim && Function != TX10Function::Bright)
        return 6;
    const int dims = std::min<int>(Dims, 100);
    return static_cast<std::uint8_t>((dims * 22 / 100) * 8 + 6);
}

std::pair<std::uint8_t, std::uint8_t> TX10_CM11A::ExtendedBytes(TExtendedCode ExtCode, TDimLevel Dims,
                                                                TDimDuration DimDuration)
{
    const auto bytes = ExtendedCodeBytes(ExtCode, Dims, DimDuration).value_or(TExtendedBytes{});
    return {bytes.Data, bytes.Command};
}

bool TX10_CM11A::SendFunction(THouseCode House, TX10Function Function, TDimLevel Dims)
{
    LogLine(QStringLiteral("X10 Function"));
    LogLine(QStringLiteral("House code: ") + QLatin1Char(House) + QStringLiteral(", Function: ") +
            FunctionName(Function) + QStringLiteral(", Dims: ") + QString::number(Dims) + QLatin1Char('%'));
    std::lock_guard guard(PortLock);
    const std::uint8_t bytes[2] = {
        FunctionHeader(Function, Dims),
        static_cast<std::uint8_t>(HouseCodeToX10(House) << 4 | (static_cast<int>(Function) & 15))};
    return SendWithChecksum(bytes, true, 3);
}

bool TX10_CM11A::SendExtended(THouseCode House, TUnitSet Units, TX10Function Function, TExtendedCode ExtCode,
                              TDimLevel Dims, TDimDuration DimDuration)
{
    LogLine(QStringLiteral("Extended transmission"));
    const auto [data, command] = ExtendedBytes(ExtCode, Dims, DimDuration);
    for (const TUnitCode u : Units) {
        if (!IsValidUnitCode(u))
            continue;
        LogLine(QStringLiteral("Code: ") + AddressText(House, u) + QStringLiteral(", Function: ") +
                FunctionName(Function) + QStringLiteral(", Extended code: ") + ExtendedCodeName(ExtCode) +
                QStringLiteral(", Dims: ") + QString::number(Dims) + QStringLiteral("%, Dim duration: ") +
                DimDurationName(DimDuration));
        std::lock_guard guard(PortLock);
        const std::uint8_t bytes[5] = {kExtendedHeader,
                                       static_cast<std::uint8_t>(HouseCodeToX10(House) << 4 | 7),
                                       UnitCodeToX10(u), data, command};
        if (!SendWithChecksum(bytes, true, 3))
            return false;
    }
    return true;
}

bool TX10_CM11A::DeviceFunction(const QString &Source, THouseCode House, TUnitSet Units,
                                TX10Function Function, TExtendedCode ExtCode, TDimLevel Dims,
                                TDimDuration DimDuration, bool ResendAddress, bool TriggerMacro)
{
    CountActionSent();
    Units &= AllUnits;
    if (Function == TX10Function::StatusRequest)
        m_statusRequestUnit = LowestUnit(Units);
    std::lock_guard guard(PortLock);
    bool result = false;
    if (Function == TX10Function::ExtendedCode) {
        result = SendExtended(House, Units, Function, ExtCode, Dims, DimDuration);
    } else if (Units == AddressedUnits(House) && !ResendAddress) {
        result = SendFunction(House, Function, Dims);
    } else {
        SetAddressedUnits(House, {});
        result = true;
        for (const TUnitCode u : Units) {
            LogLine(QStringLiteral("X10 Address"));
            LogLine(AddressText(House, u));
            const std::uint8_t bytes[2] = {kAddressHeader, AddressByte(House, u)};
            if (!SendWithChecksum(bytes, true, 3)) {
                result = false;
                break;
            }
        }
        if (result)
            result = SendFunction(House, Function, Dims);
    }
    // What the controller hears next starts a new address set.
    m_addressRun.reset();
    if (result)
        ApplyDeviceFunction(Source, House, Units, Function, ExtCode, Dims, Now(),
                            {.TriggerMacro = TriggerMacro});
    return result;
}

bool TX10_CM11A::GlobalFunction(const QString &Source, THouseCode House, TX10Function Function,
                                TExtendedCode ExtCode)
{
    if (!IsGlobalFunction(Function, ExtCode))
        return false;
    CountActionSent();
    bool result = false;
    {
        std::lock_guard guard(PortLock);
        if (Function == TX10Function::ExtendedCode)
            result = SendExtended(House, TUnitSet{1}, Function, ExtCode, 0, TDimDuration::Seconds3_7);
        else
            result = SendFunction(House, Function, 0);
        m_addressRun.reset();
    }
    if (result)
        UpdateGlobalFunction(Source, House, Function, ExtCode, Now());
    return result;
}

bool TX10_CM11A::StatusRequest()
{
    return StatusRequestAs({kStatusCommand, 0xA5, 14, false, true}, m_clockRepairCount);
}

bool TX10_CM11A::StatusRequestAs(const TStatusDialect &dialect, int &repairCount)
{
    LogLine(QStringLiteral("Status request"));
    CountActionSent();
    std::unique_lock lock(PortLock);
    bool result = false;
    std::vector<std::uint8_t> r(static_cast<std::size_t>(dialect.Length), 0);
    std::size_t have = 1;
    std::uint8_t b = 0;
    // The first byte: the model's clock request, a poll or a macro report byte is data when the
    // rest of the reply follows at once (a battery count can hold them); otherwise the
    // controller sent it by itself (after a power failure it ignores all but the clock setting).
    const TAnswerStart answer =
        AwaitAnswer([&] { return SendCommandByte(dialect.Command); }, b,
                    [&](std::uint8_t got) {
                        std::uint8_t next = 0;
                        const bool own = got == dialect.SelfByte || got == kPoll || got == kMacroReport;
                        if (own && ByteFollows(next)) {
                            r[1] = next;
                            have = 2;
                            return TAnswerByte::Answer;
                        }
                        return TAnswerByte::MaybeOwn;
                    });
    if (answer == TAnswerStart::SendFailed)
        return false;
    if (answer == TAnswerStart::None) {
        LogLine(QStringLiteral("Failed receiving first byte of status request"));
        RandomPause();
        return false;
    }
    r[0] = b;
    if (!m_port->ReadBlock(std::span<std::uint8_t>(r).subspan(have))) {
        LogLine(QStringLiteral("Failed receiving remaining bytes of status request"));
    } else {
        TInterfaceStatus status = InterfaceStatus();
        status.BatteryMinutes = static_cast<std::uint16_t>(r[0] | r[1] << 8);
        SetInterfaceStatus(status);
        if (status.BatteryMinutes == 0xFFFF)
            LogLine(QStringLiteral("Cold restart occured"));
        else
            LogLine(QStringLiteral("Battery used for: ") + QString::number(status.BatteryMinutes) +
                    QStringLiteral(" minutes"));
        const int dayOfYear = (r[5] | (r[6] & 0x80) << 1) + 1;
        const QDate jan1(ToQDate(Today()).year(), 1, 1);
        const QDate date = jan1.addDays(dayOfYear - 1);
        const int hour = r[4] * 2 + r[3] / 60;
        const int minute = r[3] % 60;
        TDateTime time = 0;
        bool valid = false;
        if (!date.isValid() || date.year() != jan1.year()) {
            LogLine(QStringLiteral("Current date is not valid"));
        } else {
            status.InterfaceDayOfYear = static_cast<std::uint16_t>(dayOfYear);
            SetInterfaceStatus(status);
            LogLine(QStringLiteral("Date on interface: ") + DateToStr(FromQDate(date)));
            if (!TryEncodeTime(hour, minute, r[2], 0, time))
                LogLine(QStringLiteral("Current time is not valid"));
            else
                valid = true;
        }
        if (valid) {
            status.InterfaceSecond = r[2];
            status.InterfaceMinute = static_cast<std::uint8_t>(minute);
            status.InterfaceHour = static_cast<std::uint8_t>(hour);
            LogLine(QStringLiteral("Standard time on interface: ") + TimeToStr(time));
            const THouseCode monitored = HouseCodeFromX10(r[7] >> 4);
            const bool houseChanged = monitored != MonitoredHouse();
            status.MonitoredHouse = monitored;
            status.FirmwareRevision = r[7] & 15;
            SetInterfaceStatus(status);
            if (houseChanged)
                BroadcastMonitoredHouseCode();
            ApplyMonitoredStatus(static_cast<std::uint16_t>(r[8] | r[9] << 8),
                                 static_cast<std::uint16_t>(r[10] | r[11] << 8),
                                 static_cast<std::uint16_t>(r[12] | r[13] << 8));
            LogLine(QStringLiteral("Firmware revision of interface: ") +
                    QString::number(status.FirmwareRevision));
            if (dialect.PowerStrip) {
                const THouseCode stripHouse = HouseCodeFromX10(r[8] >> 4);
                const TUnitCode stripUnit = UnitCodeFromX10(r[8] & 15);
                SetPowerStrip(stripHouse, stripUnit);
                LogLine(QStringLiteral("PowerStrip House code: ") + QLatin1Char(stripHouse));
                LogLine(QStringLiteral("PowerStrip Unit code: ") + QString::number(stripUnit));
            }
            repairCount = 0;
            result = true;
        } else if (repairCount < 3 && SetInterfaceClock({})) {
            // The repaired clock is read back; its request decides the result (and activates
            // the controller when it was not active yet).
            Pause(m_timings.ClockSettle);
            ++repairCount;
            const bool repaired = StatusRequest();
            if (repaired)
                m_interfaceRefreshPending = true;
            return repaired;
        }
    }
    lock.unlock();
    if (!Active() && result) {
        result = SerialRing(SerialRingOn());
        if (result && ReadSetting(keys::Controller::HailRequest)) {
            if (dialect.HailPause)
                Pause(m_timings.SendPause);
            result = HailRequest();
        }
    }
    return result;
}

void TX10_CM11A::ApplyMonitoredStatus(std::uint16_t Addressed, std::uint16_t OnOff, std::uint16_t Dim)
{
    const THouseCode m = MonitoredHouse();
    TUnitSet addressed;
    const TDateTime now = Now();
    for (int i = 0; i < 16; ++i) {
        const TUnitCode u = UnitCodeFromX10(static_cast<std::uint8_t>(i));
        const bool bitOn = (OnOff >> i) & 1;
        const bool bitDim = (Dim >> i) & 1;
        if ((Addressed >> i) & 1)
            addressed.Insert(u);
        const TUnitState state = UnitState(m, u);
        const TUnitTypeInfo *info = FindUnitTypeInfo(state.Type);
        const bool levelled = info && (info->ExtendedCodes.Contains(TExtendedCode::PresetDimLevel) ||
                                       info->ExtendedCodes.Contains(TExtendedCode::OpenShutter));
        if (levelled && state.On == bitOn)
            continue;
        bool on = bitOn;
        TDimLevel level = state.DimLevel;
        if (bitDim) {
            if (level == 0)
                level = 50;
            on = true;
        } else if (!levelled) {
            level = 0;
        }
        SetUnitChanged(m, u, on, level, now);
    }
    SetAddressedUnits(m, addressed);
}

std::array<std::uint8_t, 6> TX10_CM11A::ClockBytes(TDateTime time, THouseCode monitored,
                                                   TSetClockOptions options)
{
    const QDateTime t = ToQDateTime(time);
    const int hour = t.time().hour();
    const int day0 = t.date().dayOfYear() - 1;
    const int weekday = t.date().dayOfWeek() % 7; // 0 = Sunday
    return {static_cast<std::uint8_t>(t.time().second()),
            static_cast<std::uint8_t>(t.time().minute() + (hour % 2 ? 60 : 0)),
            static_cast<std::uint8_t>(hour / 2),
            static_cast<std::uint8_t>(day0 & 0xFF),
            static_cast<std::uint8_t>((1 << weekday) | ((day0 >> 8) & 1) << 7),
            static_cast<std::uint8_t>(HouseCodeToX10(monitored) << 4 | (options.BatteryClear ? 2 : 0) |
                                      (options.MonitoredStatusClear ? 1 : 0) | (options.TimerPurge ? 4 : 0))};
}

bool TX10_CM11A::SetInterfaceClock(TSetClockOptions Options)
{
    const THouseCode monitored = MonitoredHouse();
    LogLine(QStringLiteral("Set Interface Clock"));
    LogLine(QStringLiteral("* Time: ") + DateTimeToStr(LocalToInterfaceTime(Now())));
    LogLine(QStringLiteral("* Battery timer clear: ") + TrueFalse(Options.BatteryClear));
    LogLine(QStringLiteral("* Monitored status clear: ") + TrueFalse(Options.MonitoredStatusClear));
    LogLine(QStringLiteral("* Timer clear: ") + TrueFalse(Options.TimerPurge));
    LogLine(QStringLiteral("* Monitored house code: ") + QLatin1Char(monitored));
    CountActionSent();
    std::lock_guard guard(PortLock);
    const auto bytes = ClockBytes(LocalToInterfaceTime(Now()), monitored, Options);
    return SendClock(kClockCommand, bytes);
}

bool TX10_CM11A::SendClock(std::uint8_t command, std::span<const std::uint8_t> bytes)
{
    std::lock_guard guard(PortLock);
    if (!m_port)
        return false;
    // Clock requests already waiting are answered by this setting; anything else waiting is
    // handled as usual.
    std::uint8_t b = 0;
    while (m_port->PollByte(b)) {
        if (b != ClockRequestByte() && HandleUnsolicited(b) && b != kAck && b != kReady)
            LogLine(QStringLiteral("Unexpected message from interface: ") + Hex(b));
    }
    const std::uint8_t sum = Checksum(bytes);
    const auto send = [&] {
        if (!SendCommandByte(command))
            return false;
        if (m_port->Write(bytes))
            return true;
        LogLine(QStringLiteral("Failed sending data"));
        return false;
    };
    // A clock request the controller repeated before it took the clock may come where the
    // checksum is due: it is not the checksum unless the checksum has that very value.
    const TAnswerStart answer = AwaitAnswer(send, b, [&](std::uint8_t got) {
        if (got == sum)
            return TAnswerByte::Answer;
        return got == ClockRequestByte() ? TAnswerByte::Repeat : TAnswerByte::MaybeOwn;
    });
    if (answer == TAnswerStart::SendFailed)
        return false;
    if (answer == TAnswerStart::None) {
        LogLine(QStringLiteral("No checksum received"));
        return false;
    }
    if (b == sum)
        return true;
    LogLine(QStringLiteral("Checksum error, expected: ") + QString::number(sum) +
            QStringLiteral(", received: ") + QString::number(b));
    RandomPause();
    return false;
}

bool TX10_CM11A::EchoExchange(std::uint8_t command)
{
    std::lock_guard guard(PortLock);
    std::uint8_t b = 0;
    const TAnswerStart echo = AwaitAnswer([&] { return SendCommandByte(command); }, b, command);
    if (echo == TAnswerStart::SendFailed)
        return false;
    if (echo == TAnswerStart::None) {
        RandomPause();
        return false;
    }
    if (b != command || !m_port->WriteByte(kAck))
        return false;
    if (AwaitAnswer(nullptr, b, kReady) != TAnswerStart::Came) {
        RandomPause();
        return false;
    }
    return b == kReady;
}

bool TX10_CM11A::SerialRing(bool Enable)
{
    LogLine(QStringLiteral("Serial ring (") + TrueFalse(Enable) + QLatin1Char(')'));
    CountActionSent();
    return EchoExchange(Enable ? kRingEnable : kRingDisable);
}

bool TX10_CM11A::HailRequest()
{
    CountActionSent();
    return SendFunction(ActiveHouse(), TX10Function::HailRequest, 0);
}

bool TX10_CM11A::SendHailAcknowledge()
{
    CountActionSent();
    return SendFunction(ActiveHouse(), TX10Function::HailAcknowledge, 0);
}

bool TX10_CM11A::Relay(bool)
{
    return false;
}

bool TX10_CM11A::PowerUpTimer(std::uint8_t, std::uint8_t)
{
    return false;
}

// ---- Interface memory -------------------------------------------------------------------------

bool TX10_CM11A::WriteBlockWithRetries(std::span<const std::uint8_t> data, const QString &retryText)
{
    std::lock_guard guard(PortLock);
    for (int attempt = 1; attempt <= 4; ++attempt) {
        if (attempt > 1) {
            Progress(retryText);
            Pause(m_timings.BlockRetryPause);
            DropWaitingBytes();
        }
        if (SendWithChecksum(data, true, 1, kMemoryBlock))
            return true;
    }
    return false;
}

bool TX10_CM11A::WriteEepromImage(const QByteArray &Image, bool ClearFirstBlock)
{
    LogLine(QStringLiteral("Download interface"));
    std::lock_guard guard(PortLock);
    const std::function<void(int)> position = Hooks().ProgressPosition;
    QByteArray image = Image.left(InterfaceMemorySize);
    image.append(QByteArray(InterfaceMemorySize - image.size(), '\0'));
    std::array<std::uint8_t, 2 + BlockSize> block{};
    if (ClearFirstBlock) {
        Progress(QStringLiteral("Clearing first block..."));
        // Block 0 points at every table. It becomes the empty image's head first (no timers, no
        // initiators, no macros, the rest $FF), so while the other blocks go in, and for good when
        // the transfer fails half-way, the controller reads an empty memory: never a table
        // pointer outside its 1024 bytes, never the old tables over new blocks.
        block.fill(0xFF);
        block[0] = block[1] = 0;
        const QByteArray empty = EmptyInterfaceImage();
        for (int i = 0; i < EmptyInterfaceImageSize; ++i)
            block[2 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(empty[i]);
        if (!WriteBlockWithRetries(block, QStringLiteral("Retrying clearing of first block...")))
            return false;
    }
    Progress(QStringLiteral("Programming blocks..."));
    for (int n = BlockCount - 1; n >= 0; --n) {
        if (position)
            position(BlockCount - 1 - n);
        const int address = BlockSize * n;
        block[0] = static_cast<std::uint8_t>(address >> 8);
        block[1] = static_cast<std::uint8_t>(address & 0xFF);
        for (int i = 0; i < BlockSize; ++i)
            block[2 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(image[address + i]);
        if (!WriteBlockWithRetries(block, QStringLiteral("Retrying block# ") + QString::number(n) +
                                              QStringLiteral("...")))
            return false;
    }
    return true;
}

namespace {
void WriteLastDownload(const QString &value)
{
    try {
        if (SettingsExist())
            Settings().Write(keys::Controller::LastEepromDownload, value);
    } catch (const std::exception &e) {
        AddToLog(ExceptionText(e));
    }
}
} // namespace

void TX10_CM11A::ClearInterface()
{
    const auto memory = InterfaceMemory();
    memory->DeleteImageFile();
    Progress(QStringLiteral("Clearing interface..."));
    const QByteArray image = memory->ClearImage();
    if (WriteEepromImage(image, false)) {
        Progress(QStringLiteral("Ready!"));
        if (!memory->SaveToFile())
            Progress(
                QStringLiteral("Error saving Eeprom file, check access rights of the program directory"));
        WriteLastDownload(QString());
    } else {
        Progress(QStringLiteral("Something went wrong, try again!"));
    }
}

void TX10_CM11A::DownloadInterface()
{
    const auto memory = InterfaceMemory();
    memory->DeleteImageFile();
    Progress(QStringLiteral("Collecting timers and macros"));
    // The port lock first, then the image lock: the reader takes them in this order when it
    // looks up a reported macro.
    std::lock_guard port(PortLock);
    std::lock_guard image(memory->ImageLock());
    const QByteArray built = memory->BuildImage();
    if (built.size() > InterfaceMemorySize) {
        Progress(QStringLiteral("Eeprom full"));
        return;
    }
    Progress(QStringLiteral("Downloading timers and macros to interface..."));
    if (WriteEepromImage(built, true)) {
        Progress(QStringLiteral("Ready!"));
        if (!memory->SaveToFile())
            Progress(
                QStringLiteral("Error saving Eeprom file, check access rights of the program directory"));
        WriteLastDownload(DateTimeToStoredStr(Now()));
    } else {
        Progress(QStringLiteral("Something went wrong, try again"));
    }
}

// ---- Connection -------------------------------------------------------------------------------

void TX10_CM11A::StopReader()
{
    std::unique_ptr<TIncomingCommThread> reader = std::move(m_reader);
    if (!reader)
        return;
    try {
        reader->Stop();
        reader.reset();
    } catch (const std::exception &) {
        LogLine(QStringLiteral("Freeing incoming worker thread failed"));
        SetActive(false);
    }
}

bool TX10_CM11A::ReaderRunning() const
{
    return m_reader && !m_reader->Finished();
}

void TX10_CM11A::Connect()
{
    StopReader();
    const bool tweak = ReadSetting(keys::Tweaks::TimeoutTweak);
    TSerialOptions options;
    options.IgnoreBreakFrameTweak = ReadSetting(keys::Tweaks::IgnoreBreakFrameTweak);
    options.Log = Hooks().Log;
    // The port opens under PortLock, but a box waits for the user: it is shown once the lock
    // is free, so that no other thread waits for the user meanwhile.
    auto error = std::make_shared<QString>();
    options.ShowError = [error](const QString &text) { *error = text; };
    {
        std::lock_guard guard(PortLock);
        const auto timeout = m_timings.ReadTimeout ? m_timings.ReadTimeout->count()
                                                   : (tweak ? TweakedReadTimeoutMs : ReadTimeoutMs);
        m_port.reset();
        auto port = std::make_unique<TSerialConnection>(m_comPort, static_cast<uint32_t>(timeout), options);
        if (port->Connected())
            port->Flush();
        m_port = std::move(port);
    }
    if (const auto show = Hooks().ShowError; show && !error->isEmpty())
        show(*error);
    TX10_Direct::Connect();
    if (!m_reader) {
        m_reader = std::make_unique<TIncomingCommThread>(*this);
        m_reader->Start();
    }
}

void TX10_CM11A::Disconnect()
{
    StopReader();
    TX10_Direct::Disconnect();
    std::lock_guard guard(PortLock);
    m_port.reset();
}

} // namespace lumidor
