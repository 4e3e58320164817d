#include "comm/log.h"

// Placeholder until the log lands: lines go to standard error.
#include <QTextStream>

namespace lumidor {
void AddToLog(const QString &message) { QTextStream(stderr) << message << '\n'; }
void AddToErrorLog(const QString &message) { QTextStream(stderr) << message << '\n'; }
} // namespace lumidor
