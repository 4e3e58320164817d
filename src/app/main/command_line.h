#pragma once

// The program's arguments as the running program carries them out (read by
// program/program_arguments.h): the word "restart" of the self-update hand-shake, a house
// document opened in the window, and one X10 command, which the program core queues. Problems
// are logged.

#include <QString>
#include <QStringList>

namespace lumidor {

class TDocumentController;
class TProgramCore;

// The whole list (own arguments at start, or a list a second start handed over, whose relative
// document name is taken from that start's working folder). "restart" sets the restart request
// and nothing else is done.
void ProcessCommandLine(TProgramCore &core, TDocumentController &documents, const QStringList &arguments,
                        const QString &workingFolder);
// A list a second start handed over: logged as "Param(s) received: ", then interpreted.
void ProcessHandedOverParams(TProgramCore &core, TDocumentController &documents, const QStringList &arguments,
                             const QString &workingFolder);

} // namespace lumidor
