#pragma once

#include <QString>

namespace lumidor {

// The folder of the user's own Lumidor files (the log, crash logs, received houses, pictures,
// the interface memory's images, the password key): Lumidor in the XDG data home.
QString ProgramDataFolder();

} // namespace lumidor
