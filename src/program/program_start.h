#pragma once

// The program's start, once the program core exists and the window that shows it (when there is
// one), in this order:
//   1. the arguments logged ("Param(s): "); the document they name, else the last one opened (in
//      document mode; a network client says that it ignores a named one);
//   2. a mode word ("restart" sets the restart request), else the arguments' X10 command, queued:
//      it waits for the controller's connection;
//   3. the core's start (speech, the image's sync check, the web control, the location line, the
//      update check's timer, the sleep and clock handling), which the window then follows;
//   4. the controller's connection (the network server starts with it when "Server" is on);
// and, once the program block has set up what listens around the program (Show):
//   5. the window shown, minimised by "Start minimized" or restored; the caller's word that the
//      program is up;
//   6. the box of an update that was taken back, or else the check for updates at start when
//      "Check for updates" is above 0.
// Also the lists that later starts hand over, carried out as the start carries out its own.
// Main thread only.

#include <QString>
#include <QStringList>

#include <functional>

namespace lumidor {

class TProgramCore;

// What the start asks of the window that shows the program.
class IStartWindow
{
public:
    virtual ~IStartWindow() = default;
    // The core has started (the controller is not connected yet): the window follows the
    // controller's capabilities and "Minimize to tray", shows the status, checks the file type
    // and takes dropped files.
    virtual void ProgramStarted() = 0;
    // The window shows at start: minimised, or restored.
    virtual void ShowAtStart(bool minimized) = 0;
};

struct TStartOptions
{
    // The program's arguments 1 to n, and the folder their relative names are taken from.
    QStringList Arguments;
    QString WorkingFolder;
    // The controller connects at the end of Run (tests may connect it themselves).
    bool Connect = true;
};

class TProgramStart
{
public:
    // `window`: none for a program without a window.
    TProgramStart(TProgramCore &core, IStartWindow *window, TStartOptions options);

    // Steps 1 to 4.
    void Run();
    // Steps 5 and 6; `shown` runs once the window has shown.
    void Show(const std::function<void()> &shown = {});

private:
    TProgramCore &m_core;
    IStartWindow *m_window;
    TStartOptions m_options;
};

// A list a second start handed over, whose relative document name is taken from that start's
// working folder: a mode word, else the document it names (opened as a dropped file is) and its
// X10 command.
void ProcessCommandLine(TProgramCore &core, const QStringList &arguments, const QString &workingFolder);
// The same, logged first as "Param(s) received: ".
void ProcessHandedOverParams(TProgramCore &core, const QStringList &arguments, const QString &workingFolder);

// The X10 command of the arguments from `start` on (past a document): read, checked against the
// controller and the house, and queued with the computer's address as its source. What cannot be
// used is logged.
void RunX10Command(TProgramCore &core, const QStringList &arguments, qsizetype start);

} // namespace lumidor
