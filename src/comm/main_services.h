#pragma once

// What the controller object needs from the main window, which implements it. The controller
// never touches a window itself: these calls are the whole of its reach upward.

#include <QString>

namespace lumidor {

class IMainServices
{
public:
    virtual ~IMainServices() = default;

    // Any thread. Queues a text for the tray balloon (the window shows it when it may).
    virtual void ShowBalloon(const QString &text) = 0;
    // Any thread. Queues a text to speak.
    virtual void Say(const QString &text) = 0;
    // Any thread. The computer's own address as the source of the commands it issues (commands
    // from this source are "commands", all others "updates", for the speech settings).
    virtual QString GetLocalIPAddress() const = 0;
    // Main thread only. Refreshes the window's controller actions after the controller became
    // usable or unusable.
    virtual void UpdateInterfaceActions() = 0;
    // Main thread only. Stops the computer-side macros the window shows (controller freed).
    virtual void StopRunningShownPCMacros() = 0;
};

} // namespace lumidor
