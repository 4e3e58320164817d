#pragma once

#include "app/crash/crash_handler.h"

namespace lumidor {

class TMainForm;

// What the crash handler needs of `form`: its log window's lines, whether that window is shown,
// the document, and the close path that ends the program.
TCrashHost WindowCrashHost(TMainForm &form);

// Installs `handler` as the process's crash handler, with `form` as its host: an exception that
// escapes an event handler and the text of every crashed worker of the program `form` shows reach
// it. nullptr: none (a crashed worker then ends the program, program_core.h).
void InstallWindowCrashHandler(TCrashHandler *handler, TMainForm &form);

} // namespace lumidor
