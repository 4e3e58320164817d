#pragma once

#include "comm/datetime.h"
#include "comm/function_options.h"
#include "comm/unit_types.h"
#include "comm/x10.h"

#include <QString>

namespace lumidor {

// Where a run on the computer sends the undelayed actions at the head of its macro: from the
// run's own thread like the rest (every caller but one), or at once in the caller's thread with
// the empty source (the web control, whose answer shows their effect).
enum class TMacroHead
{
    InThread,
    Now,
};

// Who started a run on the computer: a computer-run timer's runs are hidden from the status bar.
enum class TMacroOrigin
{
    Shown,
    FromPCTimer,
};

// The controller object's operations that macros use. The controller object implements it (or an
// adapter over it does); tests plug in a recorder. Names and arguments follow the controller's own
// operations so the adapter is one line each.
class IMacroController
{
public:
    virtual ~IMacroController() = default;

    // Queued through the outgoing command queue (computer-side units act at once).
    virtual void QueueGlobalFunction(const QString &source, THouseCode house, TX10Function function,
                                     TExtendedCode extCode) = 0;
    virtual void QueueDeviceFunction(const QString &source, THouseCode house, TUnitSet units,
                                     TX10Function function, TExtendedCode extCode, TDimLevel dims,
                                     TDimDuration dimDuration, bool triggerMacro) = 0;
    // The same, run at once in the caller's thread.
    virtual void GlobalFunctionNow(const QString &source, THouseCode house, TX10Function function,
                                   TExtendedCode extCode) = 0;
    virtual void DeviceFunctionNow(const QString &source, THouseCode house, TUnitSet units,
                                   TX10Function function, TExtendedCode extCode, TDimLevel dims,
                                   TDimDuration dimDuration, bool triggerMacro) = 0;
    // Changes the unit state tables as if the function had been sent; with replay set nothing is
    // reported.
    virtual bool ApplyDeviceFunction(const QString &source, THouseCode house, TUnitSet units,
                                     TX10Function function, TExtendedCode extCode, TDimLevel dims,
                                     TDateTime time, TApplyOptions options) = 0;

    // The per-unit tables: the type registered at an address (0 where none is) and the functions
    // the device there accepts.
    virtual TUnitType UnitType(THouseCode house, TUnitCode unit) const = 0;
    virtual TFunctionSet UnitFunctions(THouseCode house, TUnitCode unit) const = 0;
};

// The main window's services that macros use.
class IMacroShell
{
public:
    virtual ~IMacroShell() = default;
    // The document changed (main thread).
    virtual void SetModified() = 0;
    // The setting "Show tray updates" (any thread).
    virtual bool ShowTrayUpdates() const = 0;
    // Queues a tray balloon (any thread).
    virtual void ShowBalloon(const QString &text) = 0;
};

} // namespace lumidor
