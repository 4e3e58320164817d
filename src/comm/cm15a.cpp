/*
 * Turns device, house and status operations into short texts for the SDK control, and turns the
 * control's received events back into device updates. A send goes from a driver operation through
 * SendX10Function, which picks the action and parameter text, to SendSdkAction and then
 * DoSendAction on the main thread, with -1 meaning failure all the way back. Received values enter
 * at HandleRecvAction and leave through ProcessDeviceFunction. Both directions share m_sdk, which
 * belongs to the main thread, while the atomic m_hasControl tells other threads whether it exists.
 * Connect must create the control before the status request, whose result decides whether the
 * driver is active.
 */
#include "comm/cm15a.h"

#include "comm/log.h"
#include "comm/main_thread.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"

#include <thread>

namespace lumidor {

namespace {

// The source given for functions heard from the power line; functions sent by this driver keep the
// Source their caller passed.
const QString kSourcePLC = QStringLiteral("PLC");
const QString kSendPLC = QStringLiteral("sendplc");
const QString kSendRF = QStringLiteral("sendRF");
const QString kQueryPLC = QStringLiteral("queryplc");
const QString kRecvPLC = QStringLiteral("recvplc");

bool DetailedLogging()
{
    return ReadSetting(keys::Logging::DetailedLogging);
}

void LogSdkFailure(const QString &message)
{
    AddToLog(QStringLiteral("Failure communicating with the ActiveHome Pro SDK (") + message +
             QLatin1Char(')'));
}

// Only the low byte is kept and it is padded to two digits: 15 gives "0F", 256 gives "00".
QString Hex2(int value)
{
    return QStringLiteral("%1").arg(value & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

// The lower-case address of a query or a parameter text: "a3".
QString SdkAddress(THouseCode house, TUnitCode unit)
{
    return QString(QChar(house).toLower()) + QString::number(unit);
}

// A received value as text for the log.
QString VariantText(const QVariant &value)
{
    // A missing value becomes empty text, so it still takes its place between the commas of the
    // log line.
    if (!value.isValid())
        return QString();
    // toString would silently give empty text for such a type; naming the type keeps the value
    // visible in the log.
    if (!value.canConvert<QString>())
        return QStringLiteral("Variant exception (cannot convert ") + QString::fromLatin1(value.typeName()) +
               QStringLiteral(" to text)");
    return value.toString();
}

// A received number: the value when it is an integer in [low, high].
std::optional<int> NumberIn(const QVariant &value, int low, int high)
{
    bool ok = false;
    // Going through text accepts a number that arrives as a string as well as one that arrives as
    // an integer. Empty text fails the conversion, so a missing value gives none rather than 0.
    const int n = value.toString().trimmed().toInt(&ok);
    if (!ok || n < low || n > high)
        return std::nullopt;
    return n;
}

// Called inside the base-class initializer, so the line is logged before the base constructor
// runs. The house code passes through unchanged.
THouseCode LogConnecting(THouseCode activeHouse)
{
    AddToLog(QStringLiteral("Connecting to ") +
             QString::fromLatin1(ControllerKind(TInterfaceKind::CM15A).Name));
    return activeHouse;
}

} // namespace

// ---- The hand-over thread ---------------------------------------------------------------------

TSDKThread::TSDKThread(TX10_CM15A &driver, QString actionText, QString parameterText)
    : TThread(QStringLiteral("SDK call"), QStringLiteral("SDK thread terminated: ")),
      ActionText(std::move(actionText)), ParameterText(std::move(parameterText)), m_driver(driver)
{
}

TSDKThread::~TSDKThread()
{
    // Stopping here, and not in a base destructor, matters because ActionText, ParameterText and
    // ResultCode are destroyed before any base destructor runs, and Execute uses them.
    Stop();
}

void TSDKThread::Execute()
{
    // The result is stored by the main thread and read by the waiting worker, hence the atomic
    // ResultCode.
    MainThread::Sync([this] { ResultCode = m_driver.DoSendAction(ActionText, ParameterText); });
}

// ---- Construction -----------------------------------------------------------------------------

TX10_CM15A::TX10_CM15A(const QString & /*comPort*/, THouseCode activeHouse, TGatewayCallbacks callbacks,
                       TActiveHomeSdkFactory factory)
    : TX10_Direct(LogConnecting(activeHouse), std::move(callbacks)), m_factory(std::move(factory))
{
    SetDriverIdentity(TInterfaceKind::CM15A);
}

TX10_CM15A::~TX10_CM15A()
{
    // Threads are stopped before the control is freed, because a worker's send ends in m_sdk. The
    // steps resemble Disconnect, but without its RefreshStatus notification.
    StopThreads();
    TX10_Direct::Disconnect();
    SetActive(false);
    FreeControl();
}

void TX10_CM15A::SetWaits(TCM15AWaits waits)
{
    m_waits = std::move(waits);
}

void TX10_CM15A::Wait(std::chrono::milliseconds duration) const
{
    // Either way the calling thread is held; during Connect that is the main thread.
    if (m_waits.Wait)
        m_waits.Wait(duration);
    else
        std::this_thread::sleep_for(duration);
}

// ---- The control (main thread) ----------------------------------------------------------------

void TX10_CM15A::CreateControl()
{
    AddToLog(QStringLiteral("Creating X10 SDK object"));
    try {
        // An empty factory, a factory that returns null and one that throws all end the same way:
        // m_sdk is null and sends return -1.
        m_sdk = m_factory ? m_factory() : nullptr;
    } catch (const std::exception &e) {
        LogSdkFailure(QString::fromLocal8Bit(e.what()));
        m_sdk.reset();
    }
    // Mirrors m_sdk for other threads, which may not touch the pointer itself. Keep the two in
    // step wherever m_sdk changes.
    m_hasControl = m_sdk != nullptr;
    if (!m_sdk) {
        AddToLog(QStringLiteral("SDK location: not found"));
        return;
    }
    // The handler captures this driver, so it must not outlive it; FreeControl removes it before
    // releasing the control.
    m_sdk->SetRecvAction([this](const IActiveHomeSdk::TRecvValues &values) { HandleRecvAction(values); });
    const std::optional<QString> location = m_sdk->ServerLocation();
    // The location and version serve only the log. Returning here leaves the control in place and
    // usable.
    if (!location) {
        AddToLog(QStringLiteral("SDK location: not found"));
        return;
    }
    AddToLog(QStringLiteral("SDK location: ") + *location);
    const std::optional<QString> version = m_sdk->ServerVersion();
    AddToLog(version ? QStringLiteral("SDK version: ") + *version
                     : QStringLiteral("SDK version: file not found"));
}

void TX10_CM15A::FreeControl()
{
    if (!m_sdk)
        return;
    AddToLog(QStringLiteral("Freeing X10 SDK object"));
    // Cleared first so that new sends from other threads give up early. A send already past that
    // check finds m_sdk null in DoSendAction and gets -1.
    m_hasControl = false;
    // Moving the pointer out makes m_sdk null even if removing the handler throws; the local then
    // still releases the control when the function ends.
    std::unique_ptr<IActiveHomeSdk> sdk = std::move(m_sdk);
    try {
        sdk->SetRecvAction({});
        sdk.reset();
    } catch (const std::exception &e) {
        LogSdkFailure(QString::fromLocal8Bit(e.what()));
    }
}

int TX10_CM15A::DoSendAction(const QString &Action, const QString &Parameters)
{
    // Gives -1 both without a control and when the answer is not a number. Neither case throws, so
    // neither leads to the retry below.
    const auto send = [&]() -> int {
        if (!m_sdk)
            return -1;
        bool ok = false;
        const int result = m_sdk->SendAction(QVariant(Action), QVariant(Parameters)).toInt(&ok);
        return ok ? result : -1;
    };
    try {
        return send();
    } catch (const std::exception &e) {
        LogSdkFailure(QString::fromLocal8Bit(e.what()));
    }
    // Only an exception gets here. The control is replaced and the same call made once more; if no
    // new control can be created, send returns -1. After a second exception the new control stays
    // for later calls.
    AddToLog(QStringLiteral("Retrying..."));
    FreeControl();
    CreateControl();
    try {
        return send();
    } catch (const std::exception &e) {
        LogSdkFailure(QString::fromLocal8Bit(e.what()));
    }
    return -1;
}

void TX10_CM15A::RefreshStatus()
{
    NotifyInterfaceStateChanged();
}

// ---- SDK calls --------------------------------------------------------------------------------

int TX10_CM15A::SendSdkAction(const QString &Action, const QString &Parameters)
{
    if (!m_hasControl)
        return -1;
    if (DetailedLogging())
        AddToLog(QStringLiteral("SendAction: ") + Action + QLatin1Char(' ') + Parameters);
    // The main thread makes the call itself: a hand-over thread would only have it served back.
    if (MainThread::IsMain())
        return DoSendAction(Action, Parameters);
    // The thread object lives on this stack frame, so WaitFor must return before the frame is
    // left, and before ResultCode is read, which holds -1 until the call has run.
    TSDKThread thread(*this, Action, Parameters);
    thread.Start();
    thread.WaitFor();
    return thread.ResultCode.load();
}

std::optional<QString> TX10_CM15A::ParameterText(THouseCode House, TUnitCode Unit, TX10Function Function,
                                                 TExtendedCode ExtCode, TDimLevel Dims,
                                                 TDimDuration DimDuration)
{
    using F = TX10Function;
    // Functions for a whole house ignore Unit and use unit 1. For house C and unit 7, On gives "c7
    // on" while AllUnitsOff gives "c1 allunitsoff".
    const QString unit = SdkAddress(House, Unit) + QLatin1Char(' ');
    const QString first = SdkAddress(House, 1) + QLatin1Char(' ');
    switch (Function) {
    case F::AllUnitsOff:
        return first + QStringLiteral("allunitsoff");
    case F::AllLightsOn:
        return first + QStringLiteral("alllightson");
    case F::On:
        return unit + QStringLiteral("on");
    case F::Off:
        return unit + QStringLiteral("off");
    case F::Dim:
        return unit + QStringLiteral("dim ") + QString::number(Dims);
    case F::Bright:
        return unit + QStringLiteral("bright ") + QString::number(Dims);
    case F::AllLightsOff:
        return first + QStringLiteral("alllightsoff");
    case F::HailRequest:
        return first + QStringLiteral("hailrequest");
    case F::StatusRequest:
        return unit + QStringLiteral("statusrequest");
    case F::ExtendedCode:
        break;
    default:
        return std::nullopt;
    }
    // Only extended codes get this far. A code without bytes has no text, and SendX10Function then
    // fails without calling the control.
    const auto bytes = ExtendedCodeBytes(ExtCode, Dims, DimDuration);
    if (!bytes)
        return std::nullopt;
    const int command = bytes->Command;
    const int data = bytes->Data;
    return unit + QStringLiteral("ExtCode ") + Hex2(command) + QLatin1Char(' ') + Hex2(data);
}

QString TX10_CM15A::ActionText(THouseCode House, TUnitCode Unit, TX10Function Function) const
{
    // The codes are checked before UnitState looks the unit up, and the type before it indexes
    // UnitTypeTable. Anything that fails a check falls back to the power line.
    if (!RFFunctionSet.Contains(Function) || !IsValidHouseCode(House) || !IsValidUnitCode(Unit))
        return kSendPLC;
    const TUnitType type = UnitState(House, Unit).Type;
    return IsValidUnitType(type) && UnitTypeTable[type].RFOnly ? kSendRF : kSendPLC;
}

bool TX10_CM15A::SendX10Function(THouseCode House, TUnitCode Unit, TX10Function Function,
                                 TExtendedCode ExtCode, TDimLevel Dims, TDimDuration DimDuration)
{
    AddToLog(QStringLiteral("X10 Function"));
    AddToLog(QStringLiteral("House code: ") + QChar(House) + QStringLiteral(" Unit code: ") +
             QString::number(Unit) + QStringLiteral(", Function: ") + FunctionName(Function) +
             QStringLiteral(", Extended code: ") + ExtendedCodeName(ExtCode) + QStringLiteral(", Dims: ") +
             QString::number(Dims) + QStringLiteral("%, Dim duration: ") + DimDurationName(DimDuration));
    const QString action = ActionText(House, Unit, Function);
    const std::optional<QString> parameters =
        ParameterText(House, Unit, Function, ExtCode, Dims, DimDuration);
    if (!parameters)
        return false;
    // An answer of 0 counts as success; only negative results are failures.
    return SendSdkAction(action, *parameters) >= 0;
}

// ---- Driver operations ------------------------------------------------------------------------

bool TX10_CM15A::SetInterfaceClock(TSetClockOptions)
{
    // The clock, serial ring, relay, EEPROM and power-up timer operations make no SDK call here:
    // each returns false at once, and no action is counted.
    return false;
}

bool TX10_CM15A::SerialRing(bool)
{
    return false;
}

bool TX10_CM15A::Relay(bool)
{
    return false;
}

bool TX10_CM15A::WriteEepromImage(const QByteArray &, bool)
{
    return false;
}

bool TX10_CM15A::PowerUpTimer(std::uint8_t, std::uint8_t)
{
    return false;
}

void TX10_CM15A::ClearInterface() {}

void TX10_CM15A::DownloadInterface() {}

bool TX10_CM15A::HailRequest()
{
    // Counted before the send, so a failed hail counts too. The extended code, dims and duration
    // passed below reach only the log, since ParameterText ignores them for this function.
    CountActionSent();
    return SendX10Function(ActiveHouse(), 1, TX10Function::HailRequest, TExtendedCode::PresetDimLevel, 0,
                           TDimDuration::Seconds3_7);
}

bool TX10_CM15A::GlobalFunction(const QString &Source, THouseCode House, TX10Function Function,
                                TExtendedCode ExtCode)
{
    // Refused before the action is counted or anything is logged.
    if (!IsGlobalFunction(Function, ExtCode))
        return false;
    CountActionSent();
    // For an ordinary function the code is only logged, so a fixed one is passed. The local update
    // below still receives the caller's ExtCode.
    const TExtendedCode sentCode =
        Function == TX10Function::ExtendedCode ? ExtCode : TExtendedCode::PresetDimLevel;
    const bool ok = SendX10Function(House, 1, Function, sentCode, 0, TDimDuration::Seconds3_7);
    if (ok && ReadSetting(keys::Tweaks::LocalUpdateTweak)) {
        AddToLog(QStringLiteral("Local update tweak in action"));
        UpdateGlobalFunction(Source, House, Function, ExtCode, Now());
    }
    return ok;
}

bool TX10_CM15A::DeviceFunction(const QString &Source, THouseCode House, TUnitSet Units,
                                TX10Function Function, TExtendedCode ExtCode, TDimLevel Dims,
                                TDimDuration DimDuration, bool /*ResendAddress*/, bool TriggerMacro)
{
    // One action is counted for the whole set, however many units are sent to.
    CountActionSent();
    bool ok = true;
    bool shutterOpened = false;
    TDimLevel shutterLevel = 0;
    if (Function == TX10Function::ExtendedCode) {
        // Each unit needs its own call, and the first failure ends the loop. With units 1, 2 and
        // 5, a failure at 2 means 5 is not tried and the local update is skipped, although 1 was
        // sent. An empty set sends nothing and returns true.
        for (TUnitCode u = FirstUnitCode; u <= LastUnitCode && ok; ++u)
            if (Units.Contains(u))
                ok = SendX10Function(House, u, Function, ExtCode, Dims, DimDuration);
    } else {
        // Ordinary functions empty the house's set of addressed units before sending; the extended
        // branch leaves it alone. HandleRecvAction does the same for functions in RFFunctionSet.
        SetAddressedUnits(House, {});
        const bool shutterTweak = ReadSetting(keys::Tweaks::ShutterOnTweak);
        for (TUnitCode u = FirstUnitCode; u <= LastUnitCode && ok; ++u) {
            if (!Units.Contains(u))
                continue;
            const TUnitState state = UnitState(House, u);
            // With the tweak on, On to a type that supports OpenShutter is sent as that extended
            // code with the unit's stored level, not the caller's Dims. The type is validated
            // before it indexes the table.
            const bool shutter = Function == TX10Function::On && shutterTweak &&
                                 IsValidUnitType(state.Type) &&
                                 UnitTypeTable[state.Type].ExtendedCodes.Contains(TExtendedCode::OpenShutter);
            if (shutter) {
                AddToLog(QStringLiteral("Shutter On tweak in action"));
                ok = SendX10Function(House, u, TX10Function::ExtendedCode, TExtendedCode::OpenShutter,
                                     state.DimLevel, TDimDuration::Seconds3_7);
                shutterOpened = true;
                shutterLevel = state.DimLevel;
            } else {
                ok = SendX10Function(House, u, Function, TExtendedCode::PresetDimLevel, Dims,
                                     TDimDuration::Seconds3_7);
            }
        }
    }
    // Local state changes only after every send succeeded.
    if (ok && ReadSetting(keys::Tweaks::LocalUpdateTweak)) {
        AddToLog(QStringLiteral("Local update tweak in action"));
        if (shutterOpened)
            ApplyDeviceFunction(Source, House, Units, TX10Function::ExtendedCode, TExtendedCode::OpenShutter,
                                shutterLevel, Now(), {.TriggerMacro = TriggerMacro});
        else
            ApplyDeviceFunction(Source, House, Units, Function, ExtCode, Dims, Now(),
                                {.TriggerMacro = TriggerMacro});
    }
    return ok;
}

int TX10_CM15A::Query(THouseCode house, TUnitCode unit, const QString &what)
{
    const QString address = SdkAddress(house, unit);
    // The answer is passed on unchecked: -1 for a failed call and values out of range are for
    // StatusRequest to sort out.
    const int answer = SendSdkAction(kQueryPLC, address + QLatin1Char(' ') + what);
    if (DetailedLogging())
        AddToLog(QStringLiteral("queryplc ") + address + QLatin1Char(' ') + what + QStringLiteral(": ") +
                 QString::number(answer));
    return answer;
}

bool TX10_CM15A::StatusRequest()
{
    AddToLog(QStringLiteral("Status request"));
    CountActionSent();
    // Without a control every query would return -1, so this avoids sitting through the retry
    // pauses.
    if (!m_hasControl)
        return false;
    const THouseCode house = MonitoredHouse();
    // Counts failures over the whole sweep and is not reset per unit. If unit 1 fails twice and
    // then answers, the first failure of unit 2 is the third and ends the request. The pause comes
    // before the check, so giving up takes three pauses, 3 seconds by default. Units already read
    // keep their new state.
    int failures = 0;
    for (TUnitCode u = FirstUnitCode; u <= LastUnitCode; ++u) {
        int on = Query(house, u, QStringLiteral("On"));
        while (on != 0 && on != 1) {
            Wait(m_waits.QueryRetryPause);
            if (++failures >= MaxFailedQueries)
                return false;
            on = Query(house, u, QStringLiteral("On"));
        }
        // Asked once, with no retry: an answer outside 0 to 100, such as -1, keeps the level
        // already stored.
        const int dim = Query(house, u, QStringLiteral("Dim"));
        const TDimLevel level =
            dim >= 0 && dim <= 100 ? static_cast<TDimLevel>(dim) : UnitState(house, u).DimLevel;
        SetUnitChanged(house, u, on == 1, level, Now());
    }
    // With this setting on, the result of the hail becomes the result of the whole request, and so
    // decides in Connect whether the driver is active. The hail counts as a second action.
    if (ReadSetting(keys::Controller::HailRequest))
        return HailRequest();
    return true;
}

// ---- Received actions (main thread) -----------------------------------------------------------

void TX10_CM15A::HandleRecvAction(const IActiveHomeSdk::TRecvValues &values)
{
    // Every event is logged and counted before any filtering, including those dropped below.
    QStringList texts;
    for (const QVariant &value : values)
        texts.append(VariantText(value));
    AddToLog(QStringLiteral("RecvAction: ") + texts.join(QStringLiteral(", ")));
    CountUpdateReceived();

    if (values[0].toString().compare(kRecvPLC, Qt::CaseInsensitive) != 0)
        return;
    THouseCode house = 'A';
    TUnitCode unit = 1;
    if (!ParseAddress(values[1].toString().trimmed(), house, unit))
        return;

    using F = TX10Function;
    using X = TExtendedCode;
    // Lower-cased once so that the comparisons below match any spelling of the word.
    const QString word = values[2].toString().trimmed().toLower();
    F function = F::On;
    X ext = X::PresetDimLevel;
    TDimLevel dims = 0;
    if (word == QLatin1String("allunitsoff")) {
        function = F::AllUnitsOff;
    } else if (word == QLatin1String("alllightson")) {
        function = F::AllLightsOn;
    } else if (word == QLatin1String("on")) {
        function = F::On;
    } else if (word == QLatin1String("off")) {
        function = F::Off;
    } else if (word == QLatin1String("dim") || word == QLatin1String("bright")) {
        function = word == QLatin1String("dim") ? F::Dim : F::Bright;
        // A missing or out-of-range amount drops the event, unlike the extended codes below, where
        // an unreadable level becomes 0.
        const std::optional<int> n = NumberIn(values[3], 0, 100);
        if (!n)
            return;
        dims = static_cast<TDimLevel>(*n);
    } else if (word == QLatin1String("alllightsoff")) {
        function = F::AllLightsOff;
    } else if (word == QLatin1String("statuson")) {
        function = F::StatusOn;
    } else if (word == QLatin1String("statusoff")) {
        function = F::StatusOff;
    } else if (word == QLatin1String("extcode")) {
        function = F::ExtendedCode;
        const QString command = values[3].toString().trimmed();
        // Commands are compared as text, so only the listed spellings match: "1" and "01" do,
        // "001" does not.
        const auto is = [&command](const char *a, const char *b = nullptr) {
            return command == QLatin1String(a) || (b && command == QLatin1String(b));
        };
        if (is("1", "01")) {
            ext = X::OpenShutter;
            const std::optional<int> level = NumberIn(values[4], 0, 25);
            // Scales 0 to 25 to a percentage: 15 gives 1500 / 25 = 60. Multiplying first matters,
            // as 15 / 25 would be 0 in integers.
            dims = static_cast<TDimLevel>(level ? *level * 100 / 25 : 0);
        } else if (is("4", "04")) {
            ext = X::OpenAllShutters;
        } else if (is("5", "05")) {
            ext = X::OpenAllShuttersAllHouseCodes;
        } else if (is("11")) {
            ext = X::CloseAllShutters;
        } else if (is("12")) {
            ext = X::CloseAllShuttersAllHouseCodes;
        } else if (is("49")) {
            ext = X::PresetDimLevel;
            const std::optional<int> level = NumberIn(values[4], 0, 63);
            // Scales 0 to 63 to a percentage, rounding down: 31 gives 3100 / 63 = 49, and 63 gives
            // 100.
            dims = static_cast<TDimLevel>(level ? *level * 100 / 63 : 0);
        } else if (is("51")) {
            ext = X::AllUnitsOnExtended;
        } else if (is("52")) {
            ext = X::AllUnitsOffExtended;
        } else {
            return;
        }
    } else if (word == QLatin1String("hailrequest")) {
        if (ReadSetting(keys::Controller::HailAcknowledge)) {
            CountActionSent();
            SendX10Function(ActiveHouse(), 1, F::HailAcknowledge, X::PresetDimLevel, 0,
                            TDimDuration::Seconds3_7);
        }
        // A hail concerns controllers rather than units, so both hail words return before the
        // device update below.
        return;
    } else if (word == QLatin1String("hailacknowledge")) {
        // Another controller answered a hail on our house code: the window's box, as the CM11A's
        // reader posts it.
        if (house == ActiveHouse()) {
            AddToLog(QStringLiteral("Active house code in use by other X10 controller!"));
            PostToMain(TPrivateMessage::HouseCodeInUse);
        }
        return;
    } else {
        return;
    }

    if (RFFunctionSet.Contains(function))
        SetAddressedUnits(house, {});
    // The set holds just the unit parsed from the event, also for functions that affect the whole
    // house.
    ProcessDeviceFunction(kSourcePLC, house, TUnitSet{unit}, function, ext, dims, Now());
    NotifyDeviceStateChanged();
}

// ---- Connection (main thread) -----------------------------------------------------------------

void TX10_CM15A::Connect()
{
    // Frees any control left from an earlier Connect; without one this does nothing.
    FreeControl();
    CreateControl();
    TX10_Direct::Connect();
    // Needs the control created above. The queries run directly on this main thread, so Connect
    // returns only after the sweep, retry pauses included.
    SetActive(StatusRequest());
    // Comes after SetActive so that the notification follows the new activity state.
    RefreshStatus();
}

void TX10_CM15A::Disconnect()
{
    TX10_Direct::Disconnect();
    SetActive(false);
    RefreshStatus();
    // The control goes last, after the driver is inactive and the change has been announced.
    // Connect creates a new one.
    FreeControl();
}

} // namespace lumidor
