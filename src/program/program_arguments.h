#pragma once

// Reading the program's arguments: a house document and one X10 command (the mode words are
// program_mode.h's). They come from the program's own command line or from a second start that
// handed its arguments over, so they are outside input: every word goes through the X10
// vocabulary's lookups, and a word that cannot be used is reported (logged) instead of being
// guessed at. The start carries the command out (program_start.h, RunX10Command); the reading is
// apart from the doing so that both are checked on their own.
//
// An X10 command is read in a fixed order and never goes back:
//   [house letter A..P] [unit 1..16] function-name [extended-code name] [level 0..100]
// The function and extended-code names are compared without regard to case; a name of several
// words ("All lights on") must be one argument.

#include "comm/x10.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace lumidor {

class TX10_Gateway;

// The program's arguments 1 to n from its argv: an empty argument ends the list, as it does for
// the program's own processes on every platform it ran on.
QStringList ProgramArguments(const QStringList &argv);

// The arguments as one comma-separated text for the log: an argument holding a blank, a comma
// or a double quote is enclosed in double quotes (inner quotes doubled); control characters are
// shown as "?" so that no argument can start a log line of its own.
QString CommaText(const QStringList &arguments);

// True when the first argument names an existing file (relative names taken from
// `workingFolder`) and ends in the lower-case letters "x10" (the dot is not required).
bool HasDocumentParameter(const QStringList &arguments, const QString &workingFolder);
// The first argument as a full path (relative names taken from `workingFolder`).
QString DocumentParameterPath(const QStringList &arguments, const QString &workingFolder);

// The words of an X10 command as read, before the controller is asked.
struct TX10CommandWords
{
    std::optional<THouseCode> House;
    std::optional<TUnitCode> Unit;
    std::optional<TX10Function> Function;
    std::optional<TExtendedCode> ExtCode;
    std::optional<TDimLevel> Level;
    // What could not be used, one message per word.
    QStringList Errors;
};

// Reads the command from `arguments` starting at `start` (past the document, when there is one).
TX10CommandWords ReadX10Command(const QStringList &arguments, qsizetype start);

// How a command is queued on the controller.
enum class TCommandLineOperation
{
    None,
    DeviceFunction,      // QueueDeviceFunction
    UnitFunction,        // QueueUnitFunction
    GlobalFunction,      // QueueGlobalFunction
    ActiveHouseFunction, // QueueActiveHouseFunction
};

struct TCommandLinePlan
{
    TCommandLineOperation Operation = TCommandLineOperation::None;
    THouseCode House = 'A';
    TUnitCode Unit = 1;
    TX10Function Function = TX10Function::AllUnitsOff;
    TExtendedCode ExtCode = TExtendedCode::PresetDimLevel;
    TDimLevel Level = 0;
    TDimDuration DimDuration = TDimDuration::Seconds3_7;
    // Why nothing is queued (empty when something is, or when no function was named at all).
    QString Error;
};

// What the plan needs to know of the controller and the house.
struct TCommandLineLookup
{
    // The functions the device at an address accepts (none where there is no device).
    std::function<TFunctionSet(THouseCode, TUnitCode)> UnitFunctions;
    // The dim duration of the device at an address (none: the shortest).
    std::function<std::optional<TDimDuration>(THouseCode, TUnitCode)> DeviceDimDuration;
};

// Decides what the words queue. A function counts only when the device at the given house
// (default A) and unit (default 1) accepts it, house-wide functions included.
TCommandLinePlan PlanX10Command(const TX10CommandWords &words, const TCommandLineLookup &lookup);

// Queues the plan on the controller with `source` as the commands' source.
void QueueX10Command(TX10_Gateway &gateway, const TCommandLinePlan &plan, const QString &source);

} // namespace lumidor
