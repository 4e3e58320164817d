#include "support/fake_driver.h"

#include "comm/datetime.h"

// Lists are handed out as fresh copies (not shared with the list that keeps growing), so a
// reader in another thread never shares an array with the writer.
namespace lumidor::test {

TFakeDriver::TFakeDriver(TInterfaceKind kind, THouseCode activeHouse, TGatewayCallbacks callbacks)
    : TX10_Direct(activeHouse, std::move(callbacks))
{
    SetKind(kind);
}

TFakeDriver::~TFakeDriver()
{
    OpenGate();
    StopThreads();
    TX10_Direct::Disconnect();
}

void TFakeDriver::SetDirect(bool direct)
{
    std::lock_guard guard(m_lock);
    m_direct = direct;
}

bool TFakeDriver::IsDirect() const
{
    std::lock_guard guard(m_lock);
    return m_direct;
}

void TFakeDriver::SetKind(TInterfaceKind kind)
{
    SetDriverIdentity(kind);
}

void TFakeDriver::SetHooks(TDriverHooks hooks)
{
    std::lock_guard guard(m_lock);
    m_lentHooks = std::move(hooks);
}

void TFakeDriver::SetInterfaceMemory(std::shared_ptr<IInterfaceMemory> memory)
{
    std::lock_guard guard(m_lock);
    m_lentMemory = std::move(memory);
}

TDriverHooks TFakeDriver::LentHooks() const
{
    std::lock_guard guard(m_lock);
    return m_lentHooks;
}

std::shared_ptr<IInterfaceMemory> TFakeDriver::LentInterfaceMemory() const
{
    std::lock_guard guard(m_lock);
    return m_lentMemory;
}

void TFakeDriver::SetResult(Op op, bool result)
{
    std::lock_guard guard(m_lock);
    m_results[op] = result;
}

void TFakeDriver::SetUpdateOnSuccess(bool update)
{
    std::lock_guard guard(m_lock);
    m_updateOnSuccess = update;
}

void TFakeDriver::SetHook(std::function<void(Op)> hook)
{
    std::lock_guard guard(m_lock);
    m_hook = std::move(hook);
}

void TFakeDriver::CloseGate()
{
    std::lock_guard guard(m_lock);
    m_gateOpen = false;
}

void TFakeDriver::OpenGate()
{
    {
        std::lock_guard guard(m_lock);
        m_gateOpen = true;
    }
    m_changed.notify_all();
}

QStringList TFakeDriver::Calls() const
{
    std::lock_guard guard(m_lock);
    return {m_calls.cbegin(), m_calls.cend()};
}

int TFakeDriver::CallCount(Op op) const
{
    std::lock_guard guard(m_lock);
    auto it = m_counts.find(op);
    return it == m_counts.end() ? 0 : it->second;
}

void TFakeDriver::ClearCalls()
{
    std::lock_guard guard(m_lock);
    m_calls.clear();
    m_counts.clear();
}

bool TFakeDriver::WaitForCalls(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(guard, timeout, [&] { return m_calls.size() >= count; });
}

QString TFakeDriver::UnitsText(TUnitSet units)
{
    QStringList parts;
    for (int u = FirstUnitCode; u <= LastUnitCode; ++u)
        if (units.Contains(TUnitCode(u)))
            parts.append(QString::number(u));
    return parts.join(QLatin1Char(','));
}

bool TFakeDriver::Record(Op op, const QString &line)
{
    std::function<void(Op)> hook;
    bool result;
    {
        std::unique_lock guard(m_lock);
        m_calls.append(line);
        ++m_counts[op];
        auto it = m_results.find(op);
        result = it == m_results.end() ? true : it->second;
        hook = m_hook;
        m_changed.notify_all();
        m_changed.wait(guard, [this] { return m_gateOpen; });
    }
    if (hook)
        hook(op);
    return result;
}

static QString Flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

bool TFakeDriver::StatusRequest()
{
    return Record(Op::StatusRequest, QStringLiteral("StatusRequest"));
}

bool TFakeDriver::SetInterfaceClock(TSetClockOptions Options)
{
    return Record(Op::SetInterfaceClock, QStringLiteral("SetInterfaceClock ") + Flag(Options.BatteryClear) +
                                             Flag(Options.MonitoredStatusClear) + Flag(Options.TimerPurge));
}

bool TFakeDriver::HailRequest()
{
    return Record(Op::HailRequest, QStringLiteral("HailRequest"));
}

bool TFakeDriver::SerialRing(bool Enable)
{
    return Record(Op::SerialRing, QStringLiteral("SerialRing ") + Flag(Enable));
}

bool TFakeDriver::GlobalFunction(const QString &Source, THouseCode House, TX10Function Function,
                                 TExtendedCode ExtCode)
{
    const bool ok = Record(Op::GlobalFunction, QStringLiteral("GlobalFunction ") + Source + QLatin1Char(' ') +
                                                   QChar(House) + QLatin1Char(' ') + FunctionName(Function) +
                                                   QLatin1Char(' ') + ExtendedCodeName(ExtCode));
    bool update;
    {
        std::lock_guard guard(m_lock);
        update = m_updateOnSuccess;
    }
    if (ok && update)
        UpdateGlobalFunction(Source, House, Function, ExtCode, Now());
    return ok;
}

bool TFakeDriver::DeviceFunction(const QString &Source, THouseCode House, TUnitSet Units,
                                 TX10Function Function, TExtendedCode ExtCode, TDimLevel Dims,
                                 TDimDuration DimDuration, bool ResendAddress, bool TriggerMacro)
{
    const bool ok =
        Record(Op::DeviceFunction,
               QStringLiteral("DeviceFunction ") + Source + QLatin1Char(' ') + QChar(House) +
                   QLatin1Char(' ') + UnitsText(Units) + QLatin1Char(' ') + FunctionName(Function) +
                   QLatin1Char(' ') + ExtendedCodeName(ExtCode) + QLatin1Char(' ') + QString::number(Dims) +
                   QLatin1Char(' ') + DimDurationName(DimDuration) + QStringLiteral(" resend=") +
                   Flag(ResendAddress) + QStringLiteral(" trigger=") + Flag(TriggerMacro));
    bool update;
    {
        std::lock_guard guard(m_lock);
        update = m_updateOnSuccess;
    }
    if (ok && update)
        ApplyDeviceFunction(Source, House, Units, Function, ExtCode, Dims, Now(),
                            {.TriggerMacro = TriggerMacro});
    return ok;
}

bool TFakeDriver::Relay(bool Open)
{
    return Record(Op::Relay, QStringLiteral("Relay ") + Flag(Open));
}

bool TFakeDriver::WriteEepromImage(const QByteArray &Image, bool ClearFirstBlock)
{
    return Record(Op::WriteEepromImage, QStringLiteral("WriteEepromImage ") + QString::number(Image.size()) +
                                            QLatin1Char(' ') + Flag(ClearFirstBlock));
}

bool TFakeDriver::PowerUpTimer(std::uint8_t PowerUp, std::uint8_t PowerDown)
{
    return Record(Op::PowerUpTimer, QStringLiteral("PowerUpTimer ") + QString::number(PowerUp) +
                                        QLatin1Char(' ') + QString::number(PowerDown));
}

void TFakeDriver::ClearInterface()
{
    Record(Op::ClearInterface, QStringLiteral("ClearInterface"));
}

void TFakeDriver::DownloadInterface()
{
    Record(Op::DownloadInterface, QStringLiteral("DownloadInterface"));
}

void TFakeDriver::Disconnect()
{
    Record(Op::Disconnect, QStringLiteral("Disconnect"));
    TX10_Direct::Disconnect();
}

void TFakeDriver::Connect()
{
    Record(Op::Connect, QStringLiteral("Connect"));
    TX10_Direct::Connect();
}

} // namespace lumidor::test
