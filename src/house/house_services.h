#pragma once

// What the house model needs from the controller object and from the main window. The model
// never shows a window: questions and messages go through IHouseShell, which the main window
// implements (tests plug in recorders). Both are used from the main thread only.

#include "comm/interface_caps.h"
#include "comm/unit_types.h"
#include "comm/x10.h"
#include "house/macro_services.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace lumidor {

class TMacroActionList;

// The controller object as the house sees it (an adapter over TX10_Gateway in the program).
class IHouseController
{
public:
    virtual ~IHouseController() = default;

    // The same controller as macros see it (sending, the per-unit types and functions).
    virtual IMacroController &Macros() = 0;
    const IMacroController &Macros() const { return const_cast<IHouseController *>(this)->Macros(); }
    TFunctionSet UnitFunctions(THouseCode house, TUnitCode unit) const
    {
        return Macros().UnitFunctions(house, unit);
    }

    // A unit function without extended code, dims 0 and dim duration 0.
    virtual void QueueUnitFunction(const QString &source, THouseCode house, TUnitSet units,
                                   TX10Function function) = 0;

    virtual TInterfaceCapabilities Capabilities() const = 0;
    bool HasCapability(TInterfaceCapability cap) const { return Capabilities().Contains(cap); }
    // The controller is usable now.
    virtual bool Active() const = 0;
    // A controller attached to this computer (false: the network client).
    virtual bool IsDirect() const = 0;

    // The state tables of one address.
    virtual bool UnitOn(THouseCode house, TUnitCode unit) const = 0;
    virtual bool UnitCommandedOn(THouseCode house, TUnitCode unit) const = 0;
    virtual TDimLevel UnitDimLevel(THouseCode house, TUnitCode unit) const = 0;

    // Registration of the device at an address (type 0, no functions and no name: no device).
    virtual void SetUnitDevice(THouseCode house, TUnitCode unit, TUnitType type, TFunctionSet functions,
                               const QString &name) = 0;
    virtual void ClearUnitDevice(THouseCode house, TUnitCode unit) = 0;
};

// The kind of a message box.
enum class TMessageKind
{
    Information,
    Error,
};

// The main window's services that the house uses.
class IHouseShell : public IMacroShell
{
public:
    // The computer's address as the source of the commands the house sends.
    virtual QString LocalIPAddress() const = 0;
    // A Yes/No question, centred over the main window; true for Yes.
    virtual bool Ask(const QString &question) = 0;
    // A message box with an OK button, centred over the main window when `centered`, else the
    // platform's plain box centred on the screen. `text` may hold several lines.
    virtual void ShowMessage(TMessageKind kind, const QString &text, bool centered = true) = 0;
    // Marks the document changed even while a document is being read.
    virtual void ForceModified() = 0;
    // A picture file was renamed after an address change (the save question warns about it).
    virtual void SetPicturesRenamed() = 0;
    // The interface-memory image is compared with the house again.
    virtual void CheckSync() = 0;
    // Stops the hidden computer-side macro threads and plans the computer-run timers again from
    // now (the device's timers changed).
    virtual void TimersChanged() = 0;
    // Runs a macro on the computer in its own thread (with `head` Now its undelayed head at once
    // in the caller's thread); the shell owns it from here.
    virtual void ExecuteMacro(std::unique_ptr<TMacroActionList> macro, const QString &source,
                              TMacroHead head) = 0;
    // The setting "AllowMacroAddressesInMacro" and "EmulationDimMemoryTweak" of section "Tweaks".
    virtual bool AllowMacroAddressesInMacro() const = 0;
    virtual bool EmulationDimMemoryTweak() const = 0;
};

// Sends nothing and knows no unit: what macros reach while no controller object exists.
IMacroController &NoMacroController();

} // namespace lumidor
