#include "sim/controller_simulator.h"

#include "sim/upload.h"
#include "sim/x10_codes.h"

#include "platform/clock.h"

#include <algorithm>
#include <cerrno>
#include <numeric>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace lumidor::sim {

namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

constexpr uint8_t kPoll = 0x5A;
constexpr uint8_t kMacroReport = 0x5B;
constexpr uint8_t kPowerFail = 0xA5;
constexpr uint8_t kPowerFailCp10 = 0xA6;
constexpr uint8_t kInputFilter = 0xF3;
constexpr uint8_t kPollAnswer = 0xC3;
constexpr uint8_t kReady = 0x55;
constexpr uint8_t kAck = 0x00;
constexpr uint8_t kStatusCm11a = 0x8B;
constexpr uint8_t kStatusCp10 = 0x6B;
constexpr uint8_t kClockCm11a = 0x9B;
constexpr uint8_t kClockCp10 = 0x7B;
constexpr uint8_t kRingOn = 0xEB;
constexpr uint8_t kRingOff = 0xDB;
constexpr uint8_t kRelayOpen = 0xBB;
constexpr uint8_t kRelayClose = 0xAB;
constexpr uint8_t kPowerUpTimer = 0xCB;
constexpr uint8_t kMemoryBlock = 0xFB;
constexpr std::size_t kCm10aClearBytes = 42;
constexpr std::size_t kBlockBytes = 18;
constexpr std::size_t kTraceCap = 1 << 20;
// A transmission left half-sent for this long is forgotten, as the controller does.
constexpr milliseconds kAbandonAfter{500};

uint8_t Sum(const std::vector<uint8_t> &bytes)
{
    return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u) & 0xFF);
}

uint16_t UnitBit(uint8_t unitNibble)
{
    return static_cast<uint16_t>(1u << (unitNibble & 15));
}

qint64 ClockMs()
{
    return Clock().NowUtc().toMSecsSinceEpoch();
}

} // namespace

class ControllerSimulator::Lines final : public IControlLines
{
public:
    explicit Lines(ControllerSimulator &sim) : m_sim(sim) {}
    bool SetDTR() override { return true; }
    bool ClearDTR() override { return true; }
    bool SetRTS() override
    {
        m_sim.OnRts(true);
        return true;
    }
    bool ClearRTS() override
    {
        m_sim.OnRts(false);
        return true;
    }

private:
    ControllerSimulator &m_sim;
};

ControllerSimulator::ControllerSimulator(Model model, Timing timing)
    : m_model(model), m_timing(timing), m_lines(std::make_unique<Lines>(*this))
{
    m_memory.fill(0);
    m_clockSetAtMs = ClockMs(); // the controller's clock runs from its power-up
}

ControllerSimulator::~ControllerSimulator()
{
    Stop();
}

bool ControllerSimulator::Start(QString *error)
{
    Stop();
    if (!m_pty.Open(error))
        return false;
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) {
        if (error)
            *error = QStringLiteral("eventfd failed");
        m_pty.Close();
        return false;
    }
    {
        std::lock_guard guard(m_lock);
        m_running = true;
        m_hangUp = false;
    }
    m_thread = std::thread([this] { Run(); });
    return true;
}

void ControllerSimulator::Stop()
{
    {
        std::lock_guard guard(m_lock);
        m_running = false;
    }
    Wake();
    if (m_thread.joinable())
        m_thread.join();
    m_pty.Close();
    if (m_wake >= 0)
        ::close(m_wake);
    m_wake = -1;
}

QString ControllerSimulator::SlavePath() const
{
    return m_pty.SlavePath();
}

void ControllerSimulator::Wake()
{
    if (m_wake >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const auto r = ::write(m_wake, &one, sizeof one);
    }
}

void ControllerSimulator::Run()
{
    std::vector<uint8_t> input(256);
    for (;;) {
        int timeoutMs = -1;
        std::vector<TraceEntry> traced;
        std::vector<PowerLineFrame> frames;
        {
            std::unique_lock guard(m_lock);
            if (!m_running)
                break;
            if (m_hangUp) {
                m_pty.Close();
                m_changed.notify_all();
                break;
            }
            const TimePoint now = SteadyClock::now();
            Repeat(now);
            while (!m_outgoing.empty() && m_outgoing.front().first <= SteadyClock::now()) {
                auto &bytes = m_outgoing.front().second;
                const ssize_t put = ::write(m_pty.Master(), bytes.data(), bytes.size());
                if (put <= 0)
                    break; // the program's input is full: try again shortly
                const TimePoint at = SteadyClock::now();
                for (ssize_t i = 0; i < put; ++i) {
                    m_trace.push_back({at, Direction::ToHost, bytes[static_cast<std::size_t>(i)]});
                    if (m_onTrace)
                        m_newTrace.push_back(m_trace.back());
                }
                bytes.erase(bytes.begin(), bytes.begin() + put);
                if (bytes.empty())
                    m_outgoing.pop_front();
            }
            if (m_trace.size() > kTraceCap)
                m_trace.erase(m_trace.begin(), m_trace.begin() + kTraceCap / 2);
            m_changed.notify_all();
            std::optional<TimePoint> next;
            auto consider = [&](TimePoint t) {
                if (!next || t < *next)
                    next = t;
            };
            if (!m_outgoing.empty()) {
                const TimePoint due = m_outgoing.front().first;
                consider(due <= now ? now + milliseconds(10) : due); // a full input retries shortly
            }
            if (m_timing.repeatInterval.count() > 0) {
                if (m_pollOutstanding && !m_uploads.empty())
                    consider(m_nextPoll);
                if (m_powerFailOutstanding)
                    consider(m_nextPowerFail);
            }
            if (next) {
                const auto left = std::chrono::ceil<milliseconds>(*next - now).count();
                timeoutMs = static_cast<int>(std::clamp<long long>(left, 0, 60000));
            }
            traced.swap(m_newTrace);
            frames.swap(m_newFrames);
        }
        Notify(std::move(traced), std::move(frames));

        pollfd fds[2] = {{m_pty.Master(), POLLIN, 0}, {m_wake, POLLIN, 0}};
        const int r = ::poll(fds, 2, timeoutMs);
        if (r < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const auto n = ::read(m_wake, &count, sizeof count);
        }
        if (fds[0].revents & POLLIN) {
            const ssize_t got = ::read(m_pty.Master(), input.data(), input.size());
            if (got > 0) {
                std::lock_guard guard(m_lock);
                const TimePoint now = SteadyClock::now();
                for (ssize_t i = 0; i < got; ++i) {
                    const uint8_t b = input[static_cast<std::size_t>(i)];
                    m_trace.push_back({now, Direction::FromHost, b});
                    if (m_onTrace)
                        m_newTrace.push_back(m_trace.back());
                    if (!m_silent)
                        Feed(b, now);
                }
                m_changed.notify_all();
            }
        }
    }
}

void ControllerSimulator::Notify(std::vector<TraceEntry> traced, std::vector<PowerLineFrame> frames)
{
    std::function<void(const TraceEntry &)> onTrace;
    std::function<void(const PowerLineFrame &)> onPowerLine;
    {
        std::lock_guard guard(m_lock);
        onTrace = m_onTrace;
        onPowerLine = m_onPowerLine;
    }
    if (onTrace) {
        for (const auto &entry : traced)
            onTrace(entry);
    }
    if (onPowerLine) {
        for (const auto &frame : frames)
            onPowerLine(frame);
    }
}

void ControllerSimulator::Send(std::vector<uint8_t> bytes, milliseconds delay)
{
    TimePoint due = SteadyClock::now() + m_timing.replyDelay + delay;
    if (!m_outgoing.empty())
        due = std::max(due, m_outgoing.back().first);
    m_outgoing.emplace_back(due, std::move(bytes));
}

void ControllerSimulator::SendChecksum(uint8_t sum)
{
    if (m_wrongChecksums != 0) {
        sum = static_cast<uint8_t>(sum + 1);
        if (m_wrongChecksums > 0)
            --m_wrongChecksums;
    }
    Send({sum}, milliseconds(0));
}

void ControllerSimulator::StartPoll(TimePoint now)
{
    if (m_silent || m_uploads.empty())
        return;
    Send({kPoll}, milliseconds(0));
    m_pollOutstanding = true;
    m_nextPoll = now + m_timing.repeatInterval;
}

void ControllerSimulator::Repeat(TimePoint now)
{
    if (m_silent || m_rx != Rx::Idle || m_timing.repeatInterval.count() <= 0)
        return;
    if (m_pollOutstanding && !m_uploads.empty() && now >= m_nextPoll)
        StartPoll(now);
    if (m_powerFailOutstanding && now >= m_nextPowerFail) {
        Send({m_model == Model::CP10 ? kPowerFailCp10 : kPowerFail}, milliseconds(0));
        m_nextPowerFail = now + m_timing.repeatInterval;
    }
}

uint8_t ControllerSimulator::StatusByte() const
{
    return m_model == Model::CP10 ? kStatusCp10 : kStatusCm11a;
}
uint8_t ControllerSimulator::ClockByte() const
{
    return m_model == Model::CP10 ? kClockCp10 : kClockCm11a;
}

void ControllerSimulator::Feed(uint8_t b, TimePoint now)
{
    if (m_rx != Rx::Idle && now - m_lastByte > kAbandonAfter)
        m_rx = Rx::Idle;
    m_lastByte = now;
    switch (m_rx) {
    case Rx::Idle:
        FeedIdle(b, now);
        break;
    case Rx::Collect:
        m_collected.push_back(b);
        if (m_collected.size() >= m_need)
            Collected(now);
        break;
    case Rx::AwaitAck:
        if (b == kAck) {
            Acknowledged(now);
        } else {
            // The computer gave up on this transmission and starts another.
            m_rx = Rx::Idle;
            FeedIdle(b, now);
        }
        break;
    }
}

void ControllerSimulator::FeedIdle(uint8_t b, TimePoint now)
{
    auto collect = [&](Job job, std::size_t need) {
        m_job = job;
        m_need = need;
        m_collected.clear();
        m_rx = Rx::Collect;
    };
    auto echo = [&](Job job) {
        if (OwnByteInsteadOfAnswer(now, false))
            return;
        m_job = job;
        m_collected.assign(1, b);
        Send({b}, milliseconds(0));
        m_rx = Rx::AwaitAck;
    };
    const bool hasClock = m_model != Model::CM10A;
    const bool cp10 = m_model == Model::CP10;
    if (b == kPollAnswer) {
        if (m_pollOutstanding && !m_uploads.empty()) {
            std::vector<uint8_t> upload = std::move(m_uploads.front());
            m_uploads.pop_front();
            upload.insert(upload.begin(), static_cast<uint8_t>(upload.size()));
            Send(std::move(upload), milliseconds(0));
            m_pollOutstanding = false;
            StartPoll(now); // the next upload, if any
        }
    } else if (hasClock && b == StatusByte()) {
        if (!OwnByteInsteadOfAnswer(now, false))
            Send(m_rawStatus.empty() ? EncodeStatus(StatusNow(), m_model) : m_rawStatus, milliseconds(0));
    } else if (hasClock && b == ClockByte()) {
        collect(Job::Clock, cp10 ? 7 : 6);
    } else if (b == kRingOn || b == kRingOff) {
        echo(Job::Ring);
    } else if (cp10 && (b == kRelayOpen || b == kRelayClose)) {
        echo(Job::Relay);
    } else if (cp10 && b == kPowerUpTimer) {
        collect(Job::PowerUpTimer, 6);
    } else if (b == kMemoryBlock) {
        collect(Job::MemoryBlock, m_model == Model::CM10A ? kCm10aClearBytes : kBlockBytes);
    } else if (cp10 && b == kInputFilter) {
        ++m_filterEchoes;
    } else if (b & 0x04) {
        // A header byte: bit 2 is always set, bit 0 marks the five-byte extended transmission.
        collect(Job::Transmission, (b & 0x01) ? 5 : 2);
        m_collected.push_back(b);
    }
    // Anything else (a stray $00 among them) is ignored, as the controller does.
}

bool ControllerSimulator::OwnByteInsteadOfAnswer(TimePoint now, bool clockSetting)
{
    // With heard traffic waiting, a request is ignored: the controller polls (once, if it has
    // not yet) and keeps polling until the computer answers.
    if (!m_uploads.empty()) {
        m_rx = Rx::Idle;
        if (!m_pollOutstanding)
            StartPoll(now);
        return true;
    }
    // After a power failure it waits for its clock and ignores every other request.
    const bool powerFail = m_powerFailHeld || m_powerFailOutstanding;
    if (m_model == Model::CM10A || clockSetting || !powerFail)
        return false;
    m_rx = Rx::Idle;
    m_powerFailHeld = false;
    if (!m_powerFailOutstanding) {
        Send({m_model == Model::CP10 ? kPowerFailCp10 : kPowerFail}, milliseconds(0));
        m_powerFailOutstanding = true;
        m_nextPowerFail = now + m_timing.repeatInterval;
    }
    return true;
}

void ControllerSimulator::Collected(TimePoint now)
{
    if (OwnByteInsteadOfAnswer(now, m_job == Job::Clock))
        return;
    switch (m_job) {
    case Job::Clock:
        SendChecksum(Sum(m_collected));
        ApplyClock(m_collected);
        m_rx = Rx::Idle;
        break;
    default:
        SendChecksum(Sum(m_collected));
        m_rx = Rx::AwaitAck;
        break;
    }
}

void ControllerSimulator::Acknowledged(TimePoint now)
{
    m_rx = Rx::Idle;
    milliseconds readyDelay(0);
    const auto &c = m_collected;
    switch (m_job) {
    case Job::Transmission:
        ApplyTransmission(c);
        readyDelay = m_timing.transmitTime;
        break;
    case Job::MemoryBlock:
        ++m_blocksWritten;
        if (m_model == Model::CM10A) {
            m_powerFailOutstanding = false; // its initialisation request is answered
        } else {
            const std::size_t address = ((std::size_t(c[0]) << 8) | c[1]) & 0x3FF;
            for (std::size_t i = 0; i < 16 && address + i < m_memory.size(); ++i)
                m_memory[address + i] = c[2 + i];
        }
        break;
    case Job::PowerUpTimer:
        m_powerUpTimer = {(c[4] >> 4) * 2, (c[5] >> 4) * 2};
        break;
    case Job::Ring:
        m_ring = c[0] == kRingOn;
        break;
    case Job::Relay:
        m_relayOpen = c[0] == kRelayOpen;
        break;
    case Job::Clock:
        break;
    }
    bool ready = true;
    if (m_dropReady != 0) {
        ready = false;
        if (m_dropReady > 0)
            --m_dropReady;
    }
    if (ready)
        Send({kReady}, readyDelay);
    if (!m_pollOutstanding)
        StartPoll(now);
}

void ControllerSimulator::ApplyClock(const std::vector<uint8_t> &b)
{
    ++m_clockSets;
    m_powerFailOutstanding = m_powerFailHeld = false;
    m_clockSetAtMs = ClockMs();
    m_status.second = b[0];
    m_status.minute = b[1] % 60;
    m_status.hour = b[2] * 2 + b[1] / 60;
    m_status.dayOfYear = (b[3] | ((b[4] & 0x80) << 1)) + 1;
    m_status.weekdayBits = b[4] & 0x7F;
    m_status.monitoredHouse = HouseLetter(b[5] >> 4);
    if (b[5] & 0x02)
        m_status.batteryMinutes = 0;
    if (b[5] & 0x01)
        m_status.addressed = m_status.onOff = m_status.dim = 0;
    if (b[5] & 0x04)
        ++m_timerPurges;
    if (m_model == Model::CP10) {
        m_status.powerStripHouse = HouseLetter(b[6] >> 4);
        m_status.powerStripUnit = UnitNumber(b[6] & 15);
    }
}

void ControllerSimulator::ApplyTransmission(const std::vector<uint8_t> &b)
{
    const uint8_t header = b[0];
    const char house = HouseLetter(b[1] >> 4);
    PowerLineFrame frame{b, {}};
    const QString letter{QLatin1Char(house)};
    if (header & 0x01) {
        frame.text = letter + QString::number(UnitNumber(b[2])) + QStringLiteral(" Extended ") +
                     QString::number(b[3]) + QLatin1Char(' ') + QString::number(b[4]);
    } else if (header & 0x02) {
        const int function = b[1] & 15;
        frame.text = letter + QLatin1Char(' ') + FunctionName(function);
        if (function == 4 || function == 5)
            frame.text += QLatin1Char(' ') + QString::number(header >> 3) + QStringLiteral("/22");
        TrackMonitored(b[1], true);
    } else {
        frame.text = letter + QString::number(UnitNumber(b[1] & 15));
        TrackMonitored(b[1], false);
    }
    m_powerLine.push_back(frame);
    if (m_onPowerLine)
        m_newFrames.push_back(std::move(frame));
}

void ControllerSimulator::TrackMonitored(uint8_t code, bool function)
{
    // The controller keeps the status of its monitored house code up to date, from what it
    // sends and from what it hears.
    if (HouseLetter(code >> 4) != m_status.monitoredHouse)
        return;
    StatusFields &s = m_status;
    if (!function) {
        if (m_lastWasFunction)
            s.addressed = 0;
        s.addressed |= UnitBit(code & 15);
        m_lastWasFunction = false;
        return;
    }
    switch (code & 15) {
    case 0:
        s.onOff = s.dim = 0;
        break;
    case 1:
        s.onOff = 0xFFFF;
        break;
    case 2:
    case 13:
        s.onOff |= s.addressed;
        break;
    case 3:
    case 14:
        s.onOff &= ~s.addressed;
        s.dim &= ~s.addressed;
        break;
    case 4:
    case 5:
        s.onOff |= s.addressed;
        s.dim |= s.addressed;
        break;
    default:
        break;
    }
    m_lastWasFunction = true;
}

void ControllerSimulator::TrackHeard(const std::vector<uint8_t> &maskAndData)
{
    if (maskAndData.empty())
        return;
    const uint8_t mask = maskAndData[0];
    for (std::size_t i = 1; i < maskAndData.size(); ++i) {
        const uint8_t b = maskAndData[i];
        const bool function = i <= 8 && ((mask >> (i - 1)) & 1);
        TrackMonitored(b, function);
        if (function && ((b & 15) == 4 || (b & 15) == 5))
            ++i; // the dim amount
        else if (function && (b & 15) == 7)
            i += 2; // the data and command bytes
    }
}

std::vector<uint8_t> ControllerSimulator::EncodeStatus(const StatusFields &s, Model model)
{
    const int day0 = std::clamp(s.dayOfYear - 1, 0, 511);
    std::vector<uint8_t> r(model == Model::CP10 ? 15 : 14, 0);
    r[0] = static_cast<uint8_t>(s.batteryMinutes & 0xFF);
    r[1] = static_cast<uint8_t>(s.batteryMinutes >> 8);
    r[2] = static_cast<uint8_t>(s.second);
    r[3] = static_cast<uint8_t>(s.minute + (s.hour % 2 ? 60 : 0));
    r[4] = static_cast<uint8_t>(s.hour / 2);
    r[5] = static_cast<uint8_t>(day0 & 0xFF);
    r[6] = static_cast<uint8_t>(((day0 >> 8) & 1) << 7 | (s.weekdayBits & 0x7F));
    r[7] = static_cast<uint8_t>(HouseNibble(s.monitoredHouse) << 4 | (s.firmwareRevision & 15));
    r[8] = static_cast<uint8_t>(s.addressed & 0xFF);
    r[9] = static_cast<uint8_t>(s.addressed >> 8);
    r[10] = static_cast<uint8_t>(s.onOff & 0xFF);
    r[11] = static_cast<uint8_t>(s.onOff >> 8);
    r[12] = static_cast<uint8_t>(s.dim & 0xFF);
    r[13] = static_cast<uint8_t>(s.dim >> 8);
    if (model == Model::CP10) // the CP10 sends its power strip address in byte 8
        r[8] = static_cast<uint8_t>(HouseNibble(s.powerStripHouse) << 4 | UnitNibble(s.powerStripUnit));
    return r;
}

void ControllerSimulator::OnRts(bool high)
{
    {
        std::lock_guard guard(m_lock);
        if (!high) {
            m_rtsLowered = true;
            return;
        }
        if (!m_rtsLowered)
            return;
        m_rtsLowered = false;
        if (m_model != Model::CM10A)
            return;
        ++m_resets;
        m_rx = Rx::Idle;
        if (!m_resetNoise.empty())
            Send(m_resetNoise, milliseconds(0));
        m_changed.notify_all();
    }
    Wake();
}

// --- API

bool ControllerSimulator::InjectUpload(const QString &text, QString *error)
{
    auto bytes = ParseUpload(text, error);
    if (!bytes)
        return false;
    InjectUploadBytes(std::move(*bytes));
    return true;
}

void ControllerSimulator::InjectUploadBytes(std::vector<uint8_t> maskAndData)
{
    {
        std::lock_guard guard(m_lock);
        TrackHeard(maskAndData);
        m_uploads.push_back(std::move(maskAndData));
        if (m_rx == Rx::Idle && !m_pollOutstanding)
            StartPoll(SteadyClock::now());
    }
    Wake();
}

bool ControllerSimulator::HoldUpload(const QString &text, QString *error)
{
    auto bytes = ParseUpload(text, error);
    if (!bytes)
        return false;
    std::lock_guard guard(m_lock);
    TrackHeard(*bytes);
    m_uploads.push_back(std::move(*bytes));
    return true;
}

void ControllerSimulator::SendPowerFail()
{
    {
        std::lock_guard guard(m_lock);
        Send({m_model == Model::CP10 ? kPowerFailCp10 : kPowerFail}, milliseconds(0));
        m_powerFailOutstanding = true;
        m_nextPowerFail = SteadyClock::now() + m_timing.repeatInterval;
    }
    Wake();
}

void ControllerSimulator::HoldPowerFail()
{
    std::lock_guard guard(m_lock);
    m_powerFailHeld = true;
}

void ControllerSimulator::SendMacroReport(int address, int initiator)
{
    SendRaw({kMacroReport, static_cast<uint8_t>((initiator & 7) << 4 | ((address >> 8) & 3)),
             static_cast<uint8_t>(address & 0xFF)});
}

void ControllerSimulator::SendInputFilterCompromised()
{
    SendRaw({kInputFilter});
}

void ControllerSimulator::SendRaw(std::vector<uint8_t> bytes)
{
    {
        std::lock_guard guard(m_lock);
        Send(std::move(bytes), milliseconds(0));
    }
    Wake();
}

std::size_t ControllerSimulator::PendingUploads() const
{
    std::lock_guard guard(m_lock);
    return m_uploads.size();
}

void ControllerSimulator::SetStatus(const StatusFields &fields)
{
    std::lock_guard guard(m_lock);
    m_status = fields;
    m_clockSetAtMs = ClockMs();
}

StatusFields ControllerSimulator::Status() const
{
    std::lock_guard guard(m_lock);
    return StatusNow();
}

StatusFields ControllerSimulator::StatusNow() const
{
    // A clock put back since leaves the controller's where it was.
    return ClockMovedOn(m_status, std::max<qint64>(0, (ClockMs() - m_clockSetAtMs) / 1000));
}

StatusFields ControllerSimulator::ClockMovedOn(StatusFields s, long long seconds)
{
    constexpr long long day = 24 * 60 * 60;
    if (seconds <= 0)
        return s;
    const long long total = s.hour * 3600LL + s.minute * 60LL + s.second + seconds;
    const long long ofDay = total % day;
    s.hour = int(ofDay / 3600);
    s.minute = int(ofDay / 60 % 60);
    s.second = int(ofDay % 60);
    if (const long long days = total / day) {
        // The controller knows no year.
        s.dayOfYear = int((std::clamp(s.dayOfYear, 1, 366) - 1 + days) % 366) + 1;
        const unsigned shift = unsigned(days % 7);
        const unsigned bits = s.weekdayBits & 0x7Fu;
        s.weekdayBits = uint8_t(((bits << shift) | (bits >> (7 - shift))) & 0x7Fu);
    }
    return s;
}

void ControllerSimulator::SetRawStatusReply(std::vector<uint8_t> bytes)
{
    std::lock_guard guard(m_lock);
    m_rawStatus = std::move(bytes);
}

void ControllerSimulator::SetWrongChecksums(int count)
{
    std::lock_guard guard(m_lock);
    m_wrongChecksums = count;
}

void ControllerSimulator::SetDropReady(int count)
{
    std::lock_guard guard(m_lock);
    m_dropReady = count;
}

void ControllerSimulator::SetSilent(bool silent)
{
    std::lock_guard guard(m_lock);
    m_silent = silent;
}

void ControllerSimulator::SetTiming(const Timing &timing)
{
    {
        std::lock_guard guard(m_lock);
        m_timing = timing;
    }
    Wake();
}

void ControllerSimulator::SetResetNoise(std::vector<uint8_t> bytes)
{
    std::lock_guard guard(m_lock);
    m_resetNoise = std::move(bytes);
}

void ControllerSimulator::HangUp()
{
    {
        std::lock_guard guard(m_lock);
        m_hangUp = true;
    }
    Wake();
    std::unique_lock guard(m_lock);
    m_changed.wait_for(guard, std::chrono::seconds(5), [this] { return !m_pty.IsOpen() || !m_running; });
}

std::vector<TraceEntry> ControllerSimulator::Trace() const
{
    std::lock_guard guard(m_lock);
    return m_trace;
}

void ControllerSimulator::ClearTrace()
{
    std::lock_guard guard(m_lock);
    m_trace.clear();
    m_powerLine.clear();
}

std::vector<uint8_t> ControllerSimulator::BytesFrom(Direction direction) const
{
    std::lock_guard guard(m_lock);
    std::vector<uint8_t> bytes;
    for (const auto &entry : m_trace) {
        if (entry.direction == direction)
            bytes.push_back(entry.byte);
    }
    return bytes;
}

bool ControllerSimulator::WaitForBytes(Direction direction, std::size_t n, milliseconds timeout) const
{
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(guard, timeout, [&] {
        return static_cast<std::size_t>(
                   std::count_if(m_trace.begin(), m_trace.end(),
                                 [&](const TraceEntry &e) { return e.direction == direction; })) >= n;
    });
}

std::vector<PowerLineFrame> ControllerSimulator::PowerLine() const
{
    std::lock_guard guard(m_lock);
    return m_powerLine;
}

bool ControllerSimulator::WaitForPowerLine(std::size_t n, milliseconds timeout) const
{
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(guard, timeout, [&] { return m_powerLine.size() >= n; });
}

bool ControllerSimulator::RingEnabled() const
{
    std::lock_guard guard(m_lock);
    return m_ring;
}

std::optional<bool> ControllerSimulator::RelayOpen() const
{
    std::lock_guard guard(m_lock);
    return m_relayOpen;
}

std::pair<int, int> ControllerSimulator::PowerUpTimer() const
{
    std::lock_guard guard(m_lock);
    return m_powerUpTimer;
}

std::array<uint8_t, 1024> ControllerSimulator::Memory() const
{
    std::lock_guard guard(m_lock);
    return m_memory;
}

int ControllerSimulator::MemoryBlocksWritten() const
{
    std::lock_guard guard(m_lock);
    return m_blocksWritten;
}

int ControllerSimulator::ClockSets() const
{
    std::lock_guard guard(m_lock);
    return m_clockSets;
}

int ControllerSimulator::TimerPurges() const
{
    std::lock_guard guard(m_lock);
    return m_timerPurges;
}

int ControllerSimulator::InputFilterEchoes() const
{
    std::lock_guard guard(m_lock);
    return m_filterEchoes;
}

int ControllerSimulator::Resets() const
{
    std::lock_guard guard(m_lock);
    return m_resets;
}

IControlLines &ControllerSimulator::ControlLines()
{
    return *m_lines;
}

void ControllerSimulator::SetOnPowerLine(std::function<void(const PowerLineFrame &)> callback)
{
    std::lock_guard guard(m_lock);
    m_onPowerLine = std::move(callback);
}

void ControllerSimulator::SetOnTrace(std::function<void(const TraceEntry &)> callback)
{
    std::lock_guard guard(m_lock);
    m_onTrace = std::move(callback);
}

} // namespace lumidor::sim
