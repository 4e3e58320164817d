/*
 * Runs the background reader of the power-line controller and interprets what the controller sends
 * unasked. Execute repeats ReaderPass, which under PortLock takes one waiting byte to
 * HandleUnsolicited, or brings the controller up when none waits. A poll is answered and its
 * upload decoded into unit states, a macro report is looked up in the stored memory image, and a
 * clock request sets the clock. The handlers also run inside other transactions, so they take the
 * re-entrant PortLock themselves and leave screen updates to two pending flags, which Execute
 * turns into main-thread notifications after the lock is released.
 */
#include "comm/cm11a.h"

#include "comm/connection.h"
#include "comm/incoming_thread.h"
#include "comm/main_thread.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"

namespace lumidor {

namespace {

constexpr std::uint8_t kPoll = 0x5A;
constexpr std::uint8_t kMacroReport = 0x5B;
constexpr std::uint8_t kClockRequest = 0xA5;
constexpr std::uint8_t kPollAnswer = 0xC3;
constexpr std::uint8_t kReady = 0x55;
// One mask byte plus at most eight data bytes, since the mask has one bit for each of them.
constexpr int kMaxUpload = 9;
const QString kSourcePLC = QStringLiteral("PLC");
const QString kIncompleteAddress = QStringLiteral("Unit update received with an incomplete address");

// A dim amount of 0 to 210 as a percentage, to the nearest whole percent; more is 100 %.
TDimLevel DimPercent(std::uint8_t amount)
{
    // Adding 105, half of 210, before the division rounds to nearest: 105 gives 10605 / 210 = 50,
    // and 2 gives 305 / 210 = 1. An amount of 255 would give 121, so the result is capped at 100.
    return static_cast<TDimLevel>(std::min(100, (amount * 100 + 105) / 210));
}

} // namespace

// ---- The thread -----------------------------------------------------------------------------

TIncomingCommThread::TIncomingCommThread(TX10_CM11A &driver)
    : TThread(QStringLiteral("Incoming comm"), QStringLiteral("Incoming comm worker has crashed: ")),
      m_driver(driver)
{
}

// Stopping has to happen here, while this class is still whole: the running thread uses Execute
// and m_driver, which are gone once this destructor has finished.
TIncomingCommThread::~TIncomingCommThread()
{
    Stop();
}

void TIncomingCommThread::Execute()
{
    TX10_CM11A &d = m_driver;
    try {
        while (!Terminated() && d.PortConnected()) {
            const TX10_CM11A::TReaderPass pass = d.ReaderPass();
            // Taking a flag clears it before the notification runs, so a change that arrives
            // meanwhile sets it again and is reported on the next pass. Both flags start out true,
            // so the first pass always notifies.
            if (d.TakeDeviceRefreshPending())
                MainThread::Sync([&d] { d.NotifyDeviceStateChanged(); });
            if (d.TakeInterfaceRefreshPending())
                MainThread::Sync([&d] { d.NotifyInterfaceStateChanged(); });
            // A failed bring-up lengthens the wait, by default to 1000 + 1000 = 2000 ms. A byte
            // received while inactive shortens it to 10 ms, so that waiting bytes are worked off
            // quickly and the bring-up, which needs a pass without a byte, comes sooner.
            const TCM11ATimings timings = d.DriverTimings();
            auto wait = timings.PollInterval;
            if (pass.BringUpFailed)
                wait += timings.FailedStatusPause;
            else if (pass.GotByte && !d.Active())
                wait = timings.ByteFollowPause;
            WaitTerminated(wait);
        }
    } catch (...) {
        // Whatever the controller sent meanwhile would be misread by the next reader.
        d.DropWaitingBytes();
        throw;
    }
    // Reached when the loop ends by itself, because a stop was requested or the port is no longer
    // connected. An exception leaves through the rethrow above.
    d.SetActive(false);
    MainThread::Sync([&d] { d.NotifyInterfaceStateChanged(); });
}

// ---- One pass -------------------------------------------------------------------------------

TX10_CM11A::TReaderPass TX10_CM11A::ReaderPass()
{
    TReaderPass pass;
    bool activate = false;
    {
        std::lock_guard guard(PortLock);
        // Without a port the pass reports neither a byte nor a failed bring-up, so the caller
        // waits the normal interval.
        if (!m_port)
            return pass;
        std::uint8_t b = 0;
        if (m_port->PollByte(b)) {
            pass.GotByte = true;
            // HandleUnsolicited must come first in this condition, as it does the actual work. Of
            // the bytes it does not claim, $00 and $55 are dropped silently and the rest are
            // logged.
            if (HandleUnsolicited(b) && b != 0 && b != kReady)
                LogLine(QStringLiteral("Unexpected message from interface: ") +
                        QString::number(b, 16).toUpper());
        } else if (m_port->CheckErrors() && Active()) {
            // Nothing to do.
        } else if (m_port->Connected()) {
            // Runs when no byte waits and the driver is inactive, and also while active if
            // CheckErrors returned false.
            activate = BringUp();
            pass.BringUpFailed = !activate;
        }
    }
    // Activation starts the outgoing thread, which waits for the port lock: outside it.
    if (activate)
        SetActive(true);
    return pass;
}

// The refresh flags are set only after the controller has answered; on failure nothing changes and
// the reader tries again on a later pass.
bool TX10_CM11A::BringUp()
{
    if (!StatusRequest())
        return false;
    m_deviceRefreshPending = true;
    m_interfaceRefreshPending = true;
    return true;
}

// ---- Bytes the controller sends by itself ----------------------------------------------------

bool TX10_CM11A::HandleUnsolicited(std::uint8_t B)
{
    switch (B) {
    case kPoll:
        HandlePoll();
        return false;
    case kMacroReport:
        HandleMacroReport();
        return false;
    // Compares with $A5 directly and not with ClockRequestByte(), so a model with another clock
    // request byte must override this method to have it handled.
    case kClockRequest:
        ClearAllAddressedUnits();
        AnswerClockRequest();
        return false;
    default:
        return true;
    }
}

void TX10_CM11A::AnswerClockRequest()
{
    // Held through the settling pause as well, so that no other transaction gets between the clock
    // setting and the status request that checks it.
    std::lock_guard guard(PortLock);
    if (!SetInterfaceClock(false, false, true))
        return;
    Pause(m_timings.ClockSettle);
    if (StatusRequest())
        m_interfaceRefreshPending = true;
}

void TX10_CM11A::HandlePoll()
{
    std::lock_guard guard(PortLock);
    LogLine(QStringLiteral("Poll request"));
    if (!m_port || !m_port->WriteByte(kPollAnswer))
        return;
    std::uint8_t n = 0;
    // With 0 as the expected value, any byte that is not one of the controller's own is accepted
    // as the count. If the controller polls again instead, ReadReply handles that poll and this
    // call ends.
    if (!ReadReply(n, 0))
        return;
    if (n > kMaxUpload) {
        LogLine(QStringLiteral("Unexpected amount of bytes received: ") + QString::number(n));
        // Read past the upload so that its bytes are not taken for anything else.
        std::vector<std::uint8_t> rest(n);
        if (!m_port->ReadBlock(rest))
            DropWaitingBytes();
        return;
    }
    m_pollHouse = LastAddressedHouse();
    m_pollUnits = AddressedUnits(m_pollHouse);
    // DecodeUpload reads the mask from bytes[0] without checking, so it must not be called with an
    // empty upload.
    if (n == 0)
        return;
    std::vector<std::uint8_t> bytes(n);
    if (!m_port->ReadBlock(bytes))
        return;
    DecodeUpload(bytes);
}

// Walks the upload with the flags telling what the next byte means. They are local, so a dim
// amount or extended code must arrive in the same upload as its function, whereas addressed units
// and m_addressRun carry over: an address in one upload serves a function in the next.
void TX10_CM11A::DecodeUpload(std::span<const std::uint8_t> bytes)
{
    const std::uint8_t mask = bytes[0];
    bool dimNext = false, brightNext = false, extendedNext = false, skipNext = false;
    bool refresh = false;
    // Collects whether anything changed, so that a whole upload sets the refresh flag at most
    // once.
    auto record = [&](bool changed) { refresh = refresh || changed; };
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        const std::uint8_t b = bytes[i];
        // The byte after Dim or Bright is an amount whatever its mask bit says, so this test must
        // precede the mask test. The update is counted here and not at the function byte, which
        // keeps it to one count per function.
        if (dimNext || brightNext) {
            const bool dim = dimNext;
            if (m_pollUnits.Empty()) {
                LogLine(kIncompleteAddress);
            } else {
                const TDimLevel level = DimPercent(b);
                LogLine(QStringLiteral("Dim level: ") + (dim ? QLatin1Char('-') : QLatin1Char('+')) +
                        QString::number(level) + QLatin1Char('%'));
                record(ProcessDeviceFunction(kSourcePLC, m_pollHouse, m_pollUnits,
                                             dim ? TX10Function::Dim : TX10Function::Bright,
                                             TExtendedCode::PresetDimLevel, level, Now()));
            }
            CountUpdateReceived();
            dimNext = brightNext = false;
            continue;
        }
        if (extendedNext) {
            // An extended code takes two bytes after its function, data and then command, so the
            // command must be checked for before bytes[i + 1] is read.
            if (i + 1 >= bytes.size()) {
                LogLine(QStringLiteral("Incomplete extended code received. This update is ignored"));
                extendedNext = false;
                continue;
            }
            const std::uint8_t data = b, command = bytes[i + 1];
            // The high four bits are the type and the low four the code: a command of $31 is type
            // 3, code 1, which becomes PresetDimLevel.
            const int type = command >> 4, code = command & 15;
            LogLine(QStringLiteral("Extended code type: ") + QString::number(type) +
                    QStringLiteral(" Extended code type: ") + QString::number(code) +
                    QStringLiteral(" Data: ") + QString::number(data));
            std::optional<TExtendedCode> ext;
            if (type == 0) {
                switch (code) {
                case 1:
                    ext = TExtendedCode::OpenShutter;
                    break;
                case 4:
                    ext = TExtendedCode::OpenAllShutters;
                    break;
                case 5:
                    ext = TExtendedCode::OpenAllShuttersAllHouseCodes;
                    break;
                case 11:
                    ext = TExtendedCode::CloseAllShutters;
                    break;
                case 12:
                    ext = TExtendedCode::CloseAllShuttersAllHouseCodes;
                    break;
                default:
                    break;
                }
            } else if (type == 3) {
                switch (code) {
                case 1:
                    ext = TExtendedCode::PresetDimLevel;
                    break;
                case 3:
                    ext = TExtendedCode::AllUnitsOnExtended;
                    break;
                case 4:
                    ext = TExtendedCode::AllUnitsOffExtended;
                    break;
                default:
                    break;
                }
            }
            if (ext)
                record(ProcessDeviceFunction(kSourcePLC, m_pollHouse, m_pollUnits, TX10Function::ExtendedCode,
                                             *ext, data, Now()));
            else if (type == 0 || type == 3)
                LogLine(QStringLiteral("This extended code is not handled by this application"));
            CountUpdateReceived();
            extendedNext = false;
            // The command byte was already read ahead; without this the next round would decode it
            // as an address or function.
            skipNext = true;
            continue;
        }
        if (skipNext) {
            skipNext = false;
            continue;
        }
        const THouseCode h = HouseCodeFromX10(b >> 4);
        // Mask bit 0 belongs to bytes[1], hence i - 1. With a mask of $02, bytes[1] is an address
        // and bytes[2] a function.
        if ((mask >> (i - 1)) & 1) {
            const auto f = static_cast<TX10Function>(b & 15);
            m_pollHouse = h;
            // A function byte carries a house code but no units, so it applies to whatever is
            // addressed in that house by now.
            m_pollUnits = AddressedUnits(h);
            m_addressRun.reset(); // an address after a function starts a new set
            LogLine(QStringLiteral("House code: ") + QLatin1Char(h) + QStringLiteral(" Function: ") +
                    FunctionName(f));
            dimNext = f == TX10Function::Dim;
            brightNext = f == TX10Function::Bright;
            switch (f) {
            case TX10Function::Dim:
            case TX10Function::Bright:
                break;
            case TX10Function::ExtendedCode:
                extendedNext = true;
                break;
            case TX10Function::HailRequest:
                CountUpdateReceived();
                if (ReadSetting(keys::Controller::HailAcknowledge))
                    SendHailAcknowledge();
                break;
            case TX10Function::HailAcknowledge:
                CountUpdateReceived();
                if (h == ActiveHouse())
                    PostToMain(TPrivateMessage::HouseCodeInUse);
                break;
            case TX10Function::StatusOn:
            case TX10Function::StatusOff: {
                THouseCode house = h;
                // The status reply names only a house, so the unit is the one the last status
                // request was recorded for, 1 by default.
                TUnitCode unit = StatusRequestUnit();
                // The reply is credited to P1 only when all of these hold: the setting is on, the
                // monitored house replied, unit 1 was asked for, and P1 alone is addressed in
                // house P and has type 15.
                if (h == MonitoredHouse() && ReadSetting(keys::Tweaks::TM13StatusTweak) &&
                    AddressedUnits('P') == TUnitSet{1} && UnitState('P', 1).Type == 15 && unit == 1) {
                    LogLine(QStringLiteral("TM13 status tweak in action"));
                    house = 'P';
                }
                record(UpdateUnitFunction(kSourcePLC, house, unit, TUnitSet{unit}, f,
                                          TExtendedCode::PresetDimLevel, 0, Now()));
                CountUpdateReceived();
                break;
            }
            default:
                // These three functions address a whole house and so go ahead without addressed
                // units; any other function here is only logged and counted then.
                if (m_pollUnits.Empty() && f != TX10Function::AllUnitsOff && f != TX10Function::AllLightsOn &&
                    f != TX10Function::AllLightsOff)
                    LogLine(kIncompleteAddress);
                else
                    record(ProcessDeviceFunction(kSourcePLC, h, m_pollUnits, f, TExtendedCode::PresetDimLevel,
                                                 0, Now()));
                CountUpdateReceived();
                break;
            }
        } else {
            const TUnitCode u = UnitCodeFromX10(b & 15);
            // Consecutive addresses of one house code add up until a function comes.
            TUnitSet units = m_addressRun == h ? AddressedUnits(h) : TUnitSet{};
            units.Insert(u);
            SetAddressedUnits(h, units);
            // An address of another house breaks the run: after A1, B1, A2 only unit 2 is
            // addressed in house A, while A1, A2 gives both.
            m_addressRun = h;
            LogLine(QStringLiteral("House code: ") + QLatin1Char(h) + QStringLiteral(" Unit code: ") +
                    QString::number(u));
            m_pollHouse = h;
            m_pollUnits = units;
            dimNext = brightNext = false;
        }
    }
    if (refresh)
        m_deviceRefreshPending = true;
}

void TX10_CM11A::HandleMacroReport()
{
    std::lock_guard guard(PortLock);
    LogLine(QStringLiteral("Fast macro initiator received"));
    std::uint8_t b[2] = {};
    // Both bytes are read before the memory is consulted, so that an ignored report leaves nothing
    // behind to be mistaken for a new message.
    if (!m_port || !m_port->ReadBlock(b))
        return;
    const auto memory = InterfaceMemory();
    if (!memory->InSync()) {
        LogLine(QStringLiteral("Ignored macro initiator as file is not synced with Eeprom"));
        return;
    }
    // The address has ten bits, 0 to 1023, matching the 64 blocks of 16 bytes. Bytes $12 $34 give
    // 2 * 256 + 52 = 564, and bits 4 to 6 of the first give initiator 1.
    const int address = (b[0] & 3) * 256 + b[1];
    std::optional<TStoredMacro> macro = memory->FindMacroByAddress(address);
    if (!macro)
        return;
    const auto starts = macro->StartInitiators.size(), stops = macro->StopInitiators.size();
    std::size_t k = (b[0] >> 4) & 7;
    // An initiator number beyond the macro's initiators names none of them.
    if (k >= 1 && k <= 6 && k > starts + stops)
        k = 7;
    const QString addressText = QString::number(address);
    if (k == 0) {
        LogLine(macro->HasTimer ? QStringLiteral("Macro address (Timer initiator): ") + addressText
                                : QStringLiteral("Macro address received without a timer initiator"));
    } else if (k <= 6) {
        // Initiators are numbered from 1, the start ones first. With two start and one stop
        // initiator, 3 means StopInitiators[0], and 4 was turned into 7 above, so neither index
        // can run past its list.
        const bool start = k <= starts;
        const TX10Address initiator =
            start ? macro->StartInitiators[k - 1] : macro->StopInitiators[k - 1 - starts];
        SetAddressedUnits(initiator.House, TUnitSet{initiator.Unit});
        // Changes only this local copy of the macro; the name of the initiating unit is what the
        // log and the tray notice show.
        macro->Name = UnitState(initiator.House, initiator.Unit).Name;
        LogLine((start ? QStringLiteral("On macro address (Macro initiator): ")
                       : QStringLiteral("Off macro address (Macro initiator): ")) +
                addressText + QStringLiteral(" (") + AddressText(initiator) + QLatin1Char(')'));
    } else {
        ClearAllAddressedUnits();
        macro->Name.clear();
        if (starts && stops)
            LogLine(QStringLiteral("Both on and off macro address (Macro initiator): ") + addressText);
        else if (starts)
            LogLine(QStringLiteral("On macro address (Macro initiator): ") + addressText);
        else if (stops)
            LogLine(QStringLiteral("Off macro address (Macro initiator): ") + addressText);
        else
            LogLine(QStringLiteral("Macro address received without a macro initiator"));
    }
    if (k >= 1) {
        if (!macro->Name.isEmpty()) {
            LogLine(QStringLiteral("Macro name: ") + macro->Name);
            if (macro->ShowTrayNotice)
                macro->ShowTrayNotice(macro->Name);
        } else {
            LogLine(QStringLiteral("Macro name unknown"));
        }
    }
    // Runs for every kind of initiator, timers included: the controller has already run the macro,
    // and the local state has to follow.
    if (macro->ApplyGroupLocally)
        macro->ApplyGroupLocally(kSourcePLC);
    m_deviceRefreshPending = true;
    CountUpdateReceived();
}

} // namespace lumidor
