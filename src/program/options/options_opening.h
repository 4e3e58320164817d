#pragma once

// What the options dialog shows when it opens: the stored settings, the session start, the file
// association as it stands, and what the running controller keeps. Reading changes nothing: the
// association is brought in line with its setting before (MatchFileTypeToSetting, file_type.h).

#include "program/options/options_edit.h"

#include <QString>

namespace lumidor {

class IDesktopIntegration;
class IOptionsController;
class TThreadRegistryIniFile;

struct TOptionsOpening
{
    // The "Com port" default.
    QString FirstComPort;
    // None: the session start reads as off and the association box as its setting.
    const IDesktopIntegration *Desktop = nullptr;
    QString ProgramPath;
    // The running controller (none: its defaults).
    const IOptionsController *Controller = nullptr;
    // Whether speech recognition runs now.
    bool SpeechRecognition = false;
};

// The association box is ticked when "File type registered" is on and the association names this
// program.
TOptionsEdit ReadOptionsEdit(TThreadRegistryIniFile &settings, const TOptionsOpening &opening);

} // namespace lumidor
