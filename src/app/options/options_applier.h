#pragma once

// Writes what the options dialog changed and applies each change to the running program: the
// controller object replaced when its kind or connection changes, the servers started, stopped
// or restarted, the sun times and the computer-run timers planned again, speech, file logging,
// the file association and the session start switched. It compares the values the dialog
// opened with (as stored and running) with the edited ones and touches only what differs, so a
// second run without changes writes nothing. No widgets: tests drive it with recording fakes.
// Main thread only.

#include "app/options/options_edit.h"
#include "app/options/options_target.h"

#include <QString>

namespace lumidor {

class IDesktopIntegration;
class TThreadRegistryIniFile;

struct TOptionsTargets
{
    TThreadRegistryIniFile *Settings = nullptr;
    IOptionsController *Controller = nullptr;
    IOptionsServers *Servers = nullptr;
    IOptionsMemory *Memory = nullptr;
    IOptionsProgram *Program = nullptr;
    IDesktopIntegration *Desktop = nullptr;
    QString ProgramPath;
};

enum class TApplyOutcome
{
    Applied,
    // The user cancelled closing the document before the switch to a network controller:
    // nothing was written or changed.
    Cancelled,
};

inline const QString ServerStartFailedText =
    QStringLiteral("Server could not be started, server has been disabled.");
inline const QString WebServerStartFailedText =
    QStringLiteral("Web server could not be started, web server has been disabled.");

class TOptionsApplier
{
public:
    explicit TOptionsApplier(TOptionsTargets targets);

    // `stored` holds what the settings and the program hold now and becomes what they hold
    // afterwards; `edited` holds the dialog's values, and a server box whose server could not
    // start comes back unticked. A step that throws ends the run there; what ran before stays
    // written and `stored` says so.
    TApplyOutcome Apply(TOptionsEdit &stored, TOptionsEdit &edited);

private:
    void ApplyGeneral(TOptionsEdit &stored, TOptionsEdit &edited);
    void ApplyHouseCodes(TOptionsEdit &stored, const TOptionsEdit &edited);
    enum class TConnect
    {
        Now,
        Later,
    };
    void ReplaceController(const TOptionsValues &values, TConnect connect);
    void ApplyCommunication(TOptionsEdit &stored, const TOptionsEdit &edited);
    void ApplyLocation(TOptionsValues &stored, const TOptionsValues &edited);
    void ApplyRelay(TOptionsEdit &stored, TOptionsEdit &edited);
    void ApplySpeech(TOptionsValues &stored, const TOptionsValues &edited);
    void ApplyTweaks(TOptionsValues &stored, const TOptionsValues &edited);
    void ApplyLogging(TOptionsValues &stored, const TOptionsValues &edited);
    void ApplyServer(TOptionsValues &stored, TOptionsValues &edited);
    void ApplyWebServer(TOptionsValues &stored, TOptionsValues &edited);

    TOptionsTargets m_t;
    bool m_reconnect = false;
    bool m_recheckImage = false;
    // The web server was stopped so that it never holds a controller that is freed.
    bool m_webServerHeld = false;
};

} // namespace lumidor
