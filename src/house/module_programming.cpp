/*
 * Teaches an X10 module its address and optional house-wide commands by sending timed command
 * sequences between questions to the user. ProgramModule builds one TProgrammingRun, whose Run
 * picks a procedure from the device type's programming method. Commands leave through the
 * controller interface, which TGatewayProgrammingController forwards to the gateway, while
 * questions, waits and progress lines go through the prompts interface. The device object takes
 * over its new address and functions only after the module's sequence has ended and any closing
 * question has been answered with Yes. Since prompts can run the event loop, the run checks after
 * each question or wait that the device still exists.
 */
#include "house/module_programming.h"

#include "comm/gateway.h"
#include "comm/log.h"
#include "comm/unit_types.h"
#include "house/device.h"

#include <QPointer>
#include <QStringList>

#include <functional>

namespace lumidor {

// Leaves the gateway free to skip the address when the same units were addressed last, so use it
// where the module needs only the function. Steps that teach an address go through
// DeviceFunctionResendAddressNow instead.
void TGatewayProgrammingController::UnitFunctionNow(const QString &source, THouseCode house, TUnitSet units,
                                                    TX10Function function)
{
    m_gateway.UnitFunctionNow(source, house, units, function);
}

void TGatewayProgrammingController::DeviceFunctionResendAddressNow(const QString &source, THouseCode house,
                                                                   TUnitSet units, TX10Function function)
{
    m_gateway.DeviceFunctionResendAddressNow(source, house, units, function);
}

// The gateway call takes an extended code that this interface does not carry, so a fixed one is
// filled in. The procedures below send only All lights on, All lights off and All units off
// through it.
void TGatewayProgrammingController::GlobalFunctionNow(const QString &source, THouseCode house,
                                                      TX10Function function)
{
    m_gateway.GlobalFunctionNow(source, house, function, TExtendedCode::PresetDimLevel);
}

void TGatewayProgrammingController::ClearAddressedUnits(THouseCode house)
{
    m_gateway.ClearAddressedUnits(house);
}

// The gateway takes both a unit and a unit set, so the set is built with just that unit. The dim
// argument is 0 because Off carries no level.
void TGatewayProgrammingController::RecordOff(const QString &source, THouseCode house, TUnitCode unit,
                                              TDateTime time)
{
    m_gateway.UpdateUnitFunction(source, house, unit, TUnitSet{unit}, TX10Function::Off,
                                 TExtendedCode::PresetDimLevel, 0, time);
}

void TGatewayProgrammingController::RefreshDevices()
{
    m_gateway.NotifyDeviceStateChanged();
}

namespace {

// One run of a procedure: the device, what the user chose, and where the commands and prompts go.
class TProgrammingRun
{
public:
    // The name, house and unit are copied from the device here because TakeNewAddress changes the
    // address during the run, and because the failure message still needs the name when the device
    // is gone. Choices, source and timings are copied too, but the controller and the prompts are
    // held by reference and must outlive the run.
    TProgrammingRun(TDevice &device, const TProgrammingChoices &choices, IProgrammingController &controller,
                    IProgrammingPrompts &prompts, const QString &source, const TProgrammingTimings &timings)
        : m_device(&device), m_choices(choices), m_controller(controller), m_prompts(prompts),
          m_source(source), m_timings(timings), m_name(UnitTypeName(device.DeviceType)),
          m_house(device.House), m_unit(device.Unit)
    {
    }

    bool Run()
    {
        // A method outside 1 to 5 returns false before anything is sent or asked.
        switch (m_device->TypeInfo().ProgrammingMethod) {
        case 1:
            return OnOffSequence();
        case 2:
            return SetupButton3Seconds();
        case 3:
            return SetupButton5Seconds();
        case 4:
            return PowerOffAndOn();
        case 5:
            return SetupButtonUntilFlicker();
        default:
            return false;
        }
    }

private:
    // QPointer becomes null by itself when the device is destroyed, so this must be asked again
    // after every call that may run the event loop.
    bool Alive() const { return !m_device.isNull(); }
    bool AskYesNo(const QString &instruction, const QString &question)
    {
        // The prompt has to come first: the device can disappear while the question is open, so
        // testing it beforehand would prove nothing. A false result therefore means either No or a
        // lost device, and callers stop in both cases.
        return m_prompts.AskYesNo(instruction, question) && Alive();
    }
    bool Confirm(const QString &instruction, const QString &question)
    {
        return m_prompts.Confirm(instruction, question) && Alive();
    }
    // False when the device went while the window handled its messages.
    bool Wait(std::chrono::milliseconds time)
    {
        m_prompts.Wait(time);
        return Alive();
    }
    bool Pause(std::chrono::milliseconds time)
    {
        m_prompts.Pause(time);
        return Alive();
    }
    void Memo(const QString &line) { m_prompts.Progress(line); }
    void MemoAndLog(const QString &line)
    {
        m_prompts.Progress(line);
        AddToLog(line);
    }
    // Returns false so that a procedure can report and leave in one statement. It can run after
    // the device is gone, which is why it uses the copied m_name and not m_device.
    bool Failed()
    {
        MemoAndLog(QStringLiteral("Programming ") + m_name + QStringLiteral(" failed"));
        return false;
    }

    void UnitNow(THouseCode house, TUnitCode unit, TX10Function function)
    {
        m_controller.UnitFunctionNow(m_source, house, TUnitSet{unit}, function);
    }
    // Used where the module must hear an address, such as when it learns one. With UnitNow the
    // second of two equal commands could go out without its address.
    void Resend(THouseCode house, TUnitCode unit, TX10Function function)
    {
        m_controller.DeviceFunctionResendAddressNow(m_source, house, TUnitSet{unit}, function);
    }
    void Global(THouseCode house, TX10Function function)
    {
        m_controller.GlobalFunctionNow(m_source, house, function);
    }
    // Three times On then Off: how the wall modules enter and leave their program mode.
    void OnOffThreeTimes(THouseCode house, TUnitCode unit)
    {
        // The loop sends six commands: On, Off, On, Off, On, Off.
        for (int i = 0; i < 3; ++i) {
            UnitNow(house, unit, TX10Function::On);
            UnitNow(house, unit, TX10Function::Off);
        }
    }
    void Twice(const std::function<void()> &send)
    {
        send();
        send();
    }

    THouseCode NewHouse() const { return m_choices.NewHouse; }
    TUnitCode NewUnit() const { return m_choices.NewUnit; }

    // The set-up button procedures: the module is in program mode when the user says its LED
    // answered.
    bool EnterProgramMode(const QString &instruction, const QString &question)
    {
        MemoAndLog(QStringLiteral("Programming ") + m_name);
        Memo(QStringLiteral("Entering program mode of device"));
        // Nothing has been sent to the module at this point, so a No ends the run with the device
        // object unchanged.
        if (!AskYesNo(instruction, question))
            return Failed();
        Memo(QStringLiteral("Device in program mode"));
        return true;
    }

    // The module is back in normal operation: the device takes what it learnt.
    void Learnt(TFunctionSet optional)
    {
        // Uses m_device without a check, so call it only directly after a prompt or wait that
        // returned true, or in a procedure that has neither. The set passed in is the whole
        // choice: a function the user left out is not in it, and an empty set is valid.
        Memo(QStringLiteral("Device in normal operating mode"));
        m_device->SetOptionalFunctions(optional);
        if (m_choices.ProgramAddress)
            TakeNewAddress(*m_device, NewHouse(), NewUnit(), m_controller);
    }

    bool OnOffSequence()
    {
        MemoAndLog(QStringLiteral("Programming ") + m_name);
        Memo(QStringLiteral("Entering program mode of device"));
        // The module still answers to its old address here, so entering uses m_house and m_unit.
        // Leaving, further down, uses the new address because the module may have learnt it in
        // between.
        OnOffThreeTimes(m_house, m_unit);
        Memo(QStringLiteral("Device in program mode"));
        const bool allFeatures = m_choices.AllLightsOn && m_choices.AllLightsOff && m_choices.AllUnitsOff;
        // The sequence has commands to enable a feature but none to disable one, so leaving a
        // feature out calls for a reset first. For example, with no new address and only All
        // lights on and All units off checked, reset is true: A1 is sent twice, then the shown
        // address twice, then the two features. With all three checked and no new address, both
        // address steps are skipped.
        const bool reset = !m_choices.ProgramAddress && !allFeatures;
        if (reset) {
            Memo(QStringLiteral("Reset the device by sending the default address (A1)"));
            Twice([&] { Resend('A', 1, TX10Function::On); });
        }
        // A reset leaves the module on A1, so the address must follow even when the user did not
        // ask to program one.
        if (m_choices.ProgramAddress || reset) {
            Memo(QStringLiteral("Set the address"));
            Twice([&] { Resend(NewHouse(), NewUnit(), TX10Function::On); });
        }
        const struct
        {
            bool Checked;
            TX10Function Function;
            const char *Name;
        } features[] = {
            {m_choices.AllLightsOn, TX10Function::AllLightsOn, "All lights on"},
            {m_choices.AllLightsOff, TX10Function::AllLightsOff, "All lights off"},
            {m_choices.AllUnitsOff, TX10Function::AllUnitsOff, "All units off"},
        };
        // Filled in the same loop that sends the commands, so the device is given exactly the
        // functions the module was taught.
        TFunctionSet optional;
        for (const auto &feature : features) {
            if (!feature.Checked)
                continue;
            Memo(QStringLiteral("Enable the ") + QLatin1String(feature.Name) + QStringLiteral(" command"));
            Twice([&] { Global(NewHouse(), feature.Function); });
            optional.Insert(feature.Function);
        }
        Memo(QStringLiteral("Exiting program mode of device"));
        OnOffThreeTimes(NewHouse(), NewUnit());
        Learnt(optional);
        m_controller.RefreshDevices();
        return true;
    }

    bool SetupButton3Seconds()
    {
        if (!EnterProgramMode(QStringLiteral("Press the setup button on the device for at least 3 seconds."),
                              QStringLiteral("Did the LED stay on after releasing the setup button?")))
            return false;
        // Same rule as in OnOffSequence, but this procedure teaches two features, so All lights
        // off plays no part. With default timings, no new address and only All lights on checked,
        // the waits are 2 s after the reset, 2 s after the address and 6 s after the feature, 10 s
        // in all.
        const bool reset = !m_choices.ProgramAddress && !(m_choices.AllLightsOn && m_choices.AllUnitsOff);
        if (reset) {
            Memo(QStringLiteral("Reset the device by sending the default address (A1)"));
            Twice([&] { Resend('A', 1, TX10Function::On); });
            // The module needs this time to store the address before the next command. A false
            // result means the device went meanwhile, and the run then ends without the failure
            // message.
            if (!Wait(m_timings.AddressStore))
                return false;
        }
        if (m_choices.ProgramAddress || reset) {
            Memo(QStringLiteral("Set the address"));
            Twice([&] { Resend(NewHouse(), NewUnit(), TX10Function::On); });
            if (!Wait(m_timings.AddressStore))
                return false;
        }
        if (m_choices.AllLightsOn) {
            Memo(QStringLiteral("Enable the All lights on command"));
            Twice([&] { Global(NewHouse(), TX10Function::AllLightsOn); });
            if (!Wait(m_timings.AllLightsOnStore))
                return false;
        }
        if (m_choices.AllUnitsOff) {
            Memo(QStringLiteral("Enable the All units off command"));
            Twice([&] { Global(NewHouse(), TX10Function::AllUnitsOff); });
            if (!Wait(m_timings.AllUnitsOffStore))
                return false;
        }
        // Sent after the address step, so it goes to the new address. It changes nothing in the
        // device object, and no wait follows because the next step waits for the user anyway.
        if (m_choices.OneWaySwitch) {
            Memo(QStringLiteral("Enable 1-way momentary switch"));
            Twice([&] { UnitNow(NewHouse(), NewUnit(), TX10Function::Bright); });
        }
        Memo(QStringLiteral("Exiting program mode of device"));
        if (!AskYesNo(QStringLiteral("Press the setup button to leave program mode."),
                      QStringLiteral("Did the LED turn off after releasing the setup button?")))
            return Failed();
        // Built only after the user has confirmed that the module left program mode, so a failed
        // run leaves the device's optional functions as they were.
        TFunctionSet optional;
        if (m_choices.AllLightsOn)
            optional.Insert(TX10Function::AllLightsOn);
        if (m_choices.AllUnitsOff)
            optional.Insert(TX10Function::AllUnitsOff);
        Learnt(optional);
        m_controller.RefreshDevices();
        return true;
    }

    bool SetupButton5Seconds()
    {
        if (!EnterProgramMode(QStringLiteral("Press the setup button on the device for at least 5 seconds."),
                              QStringLiteral("Did the LED turn on?")))
            return false;
        // These commands go to the old house code because the new address is sent only in the next
        // step. A type that cannot learn All lights on skips the step and its pause.
        if (m_choices.AllLightsOnSelectable) {
            // The module learns "All lights on" from that command and forgets it from "All units off".
            if (m_choices.AllLightsOn) {
                Memo(QStringLiteral("Enable the All lights on command"));
                Global(m_house, TX10Function::AllLightsOn);
            } else {
                Memo(QStringLiteral("Disable the All lights on command"));
                Global(m_house, TX10Function::AllUnitsOff);
            }
            if (!Pause(m_timings.Step))
                return false;
        }
        Memo(QStringLiteral("Set the address"));
        Resend(NewHouse(), NewUnit(), TX10Function::On);
        if (!Pause(m_timings.Step))
            return false;
        Memo(QStringLiteral("Exiting program mode of device"));
        if (!AskYesNo(QString(), QStringLiteral("Did the LED turn off?")))
            return Failed();
        Learnt(m_choices.AllLightsOn ? TFunctionSet{TX10Function::AllLightsOn} : TFunctionSet{});
        // Writes the state directly, with no Off command sent. It comes after Learnt and before
        // RefreshDevices, so that the redraw from the state tables already finds the record under
        // the new address.
        m_controller.RecordOff(m_source, NewHouse(), NewUnit(), Now());
        m_controller.RefreshDevices();
        return true;
    }

    bool PowerOffAndOn()
    {
        // The steps sit in a lambda so that every early return still reaches RefreshDevices below.
        // That matters because the Off has gone out before the first question, even when the user
        // then cancels.
        const bool ok = [&] {
            UnitNow(m_house, m_unit, TX10Function::Off);
            if (!Confirm(QStringLiteral("Turn power off from ") + m_name +
                             QStringLiteral(" and wait some seconds."),
                         QStringLiteral("Turn power back on and press OK within 30 seconds.")))
                return false;
            MemoAndLog(QStringLiteral("Programming ") + m_name);
            // The module accepts an address only for a short time after power returns, as the
            // prompt says, so these follow the OK at once with no pause between them.
            for (int i = 0; i < 3; ++i)
                Resend(NewHouse(), NewUnit(), TX10Function::On);
            if (!AskYesNo(QString(), QStringLiteral("Did the device turn on?")))
                return Failed();
            MemoAndLog(QStringLiteral("Programming ") + m_name +
                       QStringLiteral(" complete, updating device"));
            // Optional functions are left alone, since this procedure teaches only an address. It
            // is taken whether or not ProgramAddress is set.
            TakeNewAddress(*m_device, NewHouse(), NewUnit(), m_controller);
            return true;
        }();
        m_controller.RefreshDevices();
        return ok;
    }

    bool SetupButtonUntilFlicker()
    {
        // As in PowerOffAndOn, the lambda lets a cancel, a No and a success all end in the same
        // redraw.
        const bool ok = [&] {
            if (!Confirm(QStringLiteral("Press the setup button on the device for 5 seconds."),
                         QStringLiteral("When the LED flickers, release the setup button.")))
                return false;
            MemoAndLog(QStringLiteral("Programming ") + m_name);
            Resend(NewHouse(), NewUnit(), TX10Function::On);
            if (!AskYesNo(QString(), QStringLiteral("Did the device turn off?")))
                return Failed();
            MemoAndLog(QStringLiteral("Programming ") + m_name +
                       QStringLiteral(" complete, updating device"));
            TakeNewAddress(*m_device, NewHouse(), NewUnit(), m_controller);
            // Must follow TakeNewAddress and precede the redraw: the user has just confirmed that
            // the device is off, and the record is kept under the new address.
            m_controller.RecordOff(m_source, NewHouse(), NewUnit(), Now());
            return true;
        }();
        m_controller.RefreshDevices();
        return ok;
    }

    // The prompts run the event loop, where the device may be freed (a document replaced from a
    // server): the run then stops without touching it.
    QPointer<TDevice> m_device;
    const TProgrammingChoices m_choices;
    IProgrammingController &m_controller;
    IProgrammingPrompts &m_prompts;
    const QString m_source;
    const TProgrammingTimings m_timings;
    const QString m_name;
    // The address before programming.
    const THouseCode m_house;
    const TUnitCode m_unit;
};

} // namespace

bool ProgramModule(TDevice &device, const TProgrammingChoices &choices, IProgrammingController &controller,
                   IProgrammingPrompts &prompts, const QString &source, const TProgrammingTimings &timings)
{
    // The run is a temporary that lives until Run returns, so its references to the controller,
    // prompts and device are used only during this call.
    return TProgrammingRun(device, choices, controller, prompts, source, timings).Run();
}

void TakeNewAddress(TDevice &device, THouseCode house, TUnitCode unit, IProgrammingController &controller)
{
    // The house code first, as the panel's combos do it; choosing the own letter again would move
    // the device to the lowest free unit on the way, so it is left alone then.
    if (house != device.House)
        device.ChangeHouseCode(house);
    // Runs even when the house code is unchanged, and after ChangeHouseCode, which may itself pick
    // another unit. Going from A3 to B5 thus sets B first and then 5, whatever unit the first step
    // gave.
    device.ChangeUnitCode(unit);
    // The gateway may omit an address it believes was sent last. Forgetting it makes the next unit
    // command on this house code carry its address again.
    controller.ClearAddressedUnits(house);
}

QString ModuleInstructionText()
{
    // Nine entries joined by eight line breaks, with none at the end. Step 5 takes two entries,
    // the second indented to line up under the first.
    return QStringList{
        QStringLiteral("Instructions:"),
        QStringLiteral("1. Switch on mains fuse"),
        QStringLiteral("2. Use the switch to drive the shutter all the way up"),
        QStringLiteral("3. With the aid of a screwdriver, adjust the House Code dial to the * position"),
        QStringLiteral("4. Now press the lower push button until the shutter is closed completely"),
        QStringLiteral("5. Release the button as soon as the shutter is closed. The electronics measures the "
                       "elapsed"),
        QStringLiteral("   time and stores it internally so that the switch always knows the position of the "
                       "shutter"),
        QStringLiteral("6. Set the rotary code switches on the front side to the desired address"),
        QStringLiteral("7. Put the switch cover back on"),
    }
        .join(QLatin1Char('\n'));
}

} // namespace lumidor
