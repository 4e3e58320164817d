#pragma once

#include <QString>

namespace lumidor {

// Appends a time-stamped line to the shared log from any thread: the pending list (capped),
// a note to a shown log window, and the log file when file logging is on.
void AddToLog(const QString &message);

// Puts a crash text on the error list and tells the main window, which raises it in the main
// thread.
void AddToErrorLog(const QString &message);

} // namespace lumidor
