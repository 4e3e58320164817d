#pragma once

// The program's arguments as the running program carries them out (read by
// program/program_arguments.h): the word "restart" of the self-update hand-shake, a house
// document, which the program's document opens (program/house_document.h), and one X10 command,
// which the program core queues. Problems are logged.

#include <QString>
#include <QStringList>

namespace lumidor {

class TProgramCore;

// The program's own arguments at start, logged as "Param(s): ": the document they name, else the
// last one opened, then the mode word or the command.
void ProcessStartArguments(TProgramCore &core, const QStringList &arguments, const QString &workingFolder);
// A list a second start handed over, whose relative document name is taken from that start's
// working folder. "restart" sets the restart request and nothing else is done.
void ProcessCommandLine(TProgramCore &core, const QStringList &arguments, const QString &workingFolder);
// A list a second start handed over: logged as "Param(s) received: ", then interpreted.
void ProcessHandedOverParams(TProgramCore &core, const QStringList &arguments, const QString &workingFolder);

} // namespace lumidor
