#pragma once

// The procedures that teach an X10 module its address and its reaction to the house-wide
// commands: each sends its command sequence at once (not through the outgoing queue) while the
// user presses the module's set-up button or switches its power, as the prompts ask. The
// procedure to use is the unit type's programming method. No widgets here: the programming
// dialog supplies the prompts, tests supply recorders.
//
// Main thread only.

#include "comm/datetime.h"
#include "comm/x10.h"

#include <QString>

#include <chrono>

namespace lumidor {

class TDevice;
class TX10_Gateway;

// The controller object's operations the procedures use.
class IProgrammingController
{
public:
    virtual ~IProgrammingController() = default;
    // A unit function, the address sent only when it differs from the last one addressed.
    virtual void UnitFunctionNow(const QString &source, THouseCode house, TUnitSet units,
                                 TX10Function function) = 0;
    // A unit function with the address sent again in any case.
    virtual void DeviceFunctionResendAddressNow(const QString &source, THouseCode house, TUnitSet units,
                                                TX10Function function) = 0;
    // A house-wide function.
    virtual void GlobalFunctionNow(const QString &source, THouseCode house, TX10Function function) = 0;
    // Forget which units of the house code were addressed last.
    virtual void ClearAddressedUnits(THouseCode house) = 0;
    // Records Off for the address in the state tables at `time`.
    virtual void RecordOff(const QString &source, THouseCode house, TUnitCode unit, TDateTime time) = 0;
    // The main window redraws every device from the state tables.
    virtual void RefreshDevices() = 0;
};

// The controller object itself.
class TGatewayProgrammingController final : public IProgrammingController
{
public:
    explicit TGatewayProgrammingController(TX10_Gateway &gateway) : m_gateway(gateway) {}

    void UnitFunctionNow(const QString &source, THouseCode house, TUnitSet units,
                         TX10Function function) override;
    void DeviceFunctionResendAddressNow(const QString &source, THouseCode house, TUnitSet units,
                                        TX10Function function) override;
    void GlobalFunctionNow(const QString &source, THouseCode house, TX10Function function) override;
    void ClearAddressedUnits(THouseCode house) override;
    void RecordOff(const QString &source, THouseCode house, TUnitCode unit, TDateTime time) override;
    void RefreshDevices() override;

private:
    TX10_Gateway &m_gateway;
};

// What the procedures ask of the dialog.
class IProgrammingPrompts
{
public:
    virtual ~IProgrammingPrompts() = default;
    // A line of the progress memo.
    virtual void Progress(const QString &line) = 0;
    // A question with Yes and No; `instruction` may be empty. True for Yes.
    virtual bool AskYesNo(const QString &instruction, const QString &question) = 0;
    // A confirmation with OK and Cancel. True for OK.
    virtual bool Confirm(const QString &instruction, const QString &question) = 0;
    // Waits while the window keeps handling its messages (the module stores what it was sent).
    virtual void Wait(std::chrono::milliseconds time) = 0;
    // Pauses, then handles the pending window messages once.
    virtual void Pause(std::chrono::milliseconds time) = 0;
};

// What the user chose in the dialog.
struct TProgrammingChoices
{
    bool ProgramAddress = false;
    // The module type can learn "All lights on" (its box is enabled).
    bool AllLightsOnSelectable = false;
    bool AllLightsOn = false;
    bool AllLightsOff = false;
    bool AllUnitsOff = false;
    bool OneWaySwitch = true;
    // The address shown in the dialog's combos.
    THouseCode NewHouse = FirstHouseCode;
    TUnitCode NewUnit = FirstUnitCode;
};

// The pauses of the procedures (the module needs them to store what it was sent).
struct TProgrammingTimings
{
    std::chrono::milliseconds AddressStore{2000};
    std::chrono::milliseconds AllLightsOnStore{6000};
    std::chrono::milliseconds AllUnitsOffStore{8000};
    std::chrono::milliseconds Step{1000};
};

// True for the methods the dialog runs (1 to 5).
constexpr bool IsDialogProgrammingMethod(int method)
{
    return method >= 1 && method <= 5;
}

// Runs the procedure of the device's programming method; on success the device has its new
// address and optional functions. Every command carries `source`. False when the user answered
// that the module did not react, cancelled, or the method has no procedure.
bool ProgramModule(TDevice &device, const TProgrammingChoices &choices, IProgrammingController &controller,
                   IProgrammingPrompts &prompts, const QString &source,
                   const TProgrammingTimings &timings = {});

// The device takes a new address as the panel's combos would give it, and the controller forgets
// the addressed units of the new house code.
void TakeNewAddress(TDevice &device, THouseCode house, TUnitCode unit, IProgrammingController &controller);

// The fixed set-up instructions of the modules programmed by their dials (method 6), one line each.
QString ModuleInstructionText();

} // namespace lumidor
