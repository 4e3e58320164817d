#pragma once

#include "app/crash/crash_handler.h"

namespace lumidor {

class TMainForm;

// What the crash handler needs of `form`: its log window's lines, whether that window is shown,
// the document, and the close path that ends the program.
TCrashHost WindowCrashHost(TMainForm &form);

} // namespace lumidor
