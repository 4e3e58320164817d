#pragma once

// The running program and its main window, as the program block creates them: the program core
// first (the settings, the log, the controller, the house), then the window that shows it, then
// the start up to the controller's connection (program/program_start.h). Show runs the rest of
// the start once the program block has set up what listens around the program. They go in the
// reverse order: End frees the window, then the program (its workers joined, its ports and the
// sleep lock closed, its settings written, "Exiting Lumidor" logged); the log file is closed
// last, when this object goes, so that what runs after End (an update's installation) still
// reaches it. The tests of the window create it the same way. Main thread only.

#include "app/window/main_form.h"
#include "app/window/message_box_prompt.h"
#include "program/program_options.h"
#include "program/program_start.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace lumidor {

struct TRunningProgramOptions : TMainFormOptions
{
    // The command line's arguments 1 to n (relative document names are taken from the current
    // folder).
    QStringList Arguments;
    // The program's services (tests: short waits, loopback sockets, fakes).
    TProgramOptions Program;
    // The controller connects at the end of the creation (tests may connect it themselves).
    bool Connect = true;
};

class TRunningProgram
{
public:
    explicit TRunningProgram(TRunningProgramOptions options = {});
    // End, then the log file closed.
    ~TRunningProgram();
    TRunningProgram(const TRunningProgram &) = delete;
    TRunningProgram &operator=(const TRunningProgram &) = delete;

    TProgramCore &Core() const { return *m_core; }
    TMainForm &Window() const { return *m_window; }

    // The rest of the start: the window shown, `shown`, then the box of an update that was taken
    // back or the check for updates at start.
    void Show(const std::function<void()> &shown = {});
    // The window, then the program; nothing once they have gone.
    void End();

private:
    TMessageBoxPrompt m_prompt;
    std::unique_ptr<TProgramCore> m_core;
    std::unique_ptr<TMainForm> m_window;
    std::unique_ptr<TProgramStart> m_start;
};

} // namespace lumidor
