#pragma once

// What the options dialog shows when it opens: the stored settings, the session start, the file
// association (checked, repaired or removed on the way), and what the running controller keeps.

#include "program/options/options_edit.h"

#include <QString>

#include <functional>

namespace lumidor {

class IDesktopIntegration;
class IOptionsController;
class TThreadRegistryIniFile;

struct TOptionsOpening
{
    // The "Com port" default.
    QString FirstComPort;
    IDesktopIntegration *Desktop = nullptr;
    QString ProgramPath;
    // Asks whether the lost association is to be repaired; writes "File type registered" and
    // gives the answer.
    std::function<bool()> RepairFileType;
    // The running controller (none: its defaults).
    const IOptionsController *Controller = nullptr;
    // Whether speech recognition runs now.
    bool SpeechRecognition = false;
};

// When "File type registered" is on and the association is gone, the repair question decides;
// when it is off, an association of this program is removed without a question.
TOptionsEdit ReadOptionsEdit(TThreadRegistryIniFile &settings, const TOptionsOpening &opening);

} // namespace lumidor
