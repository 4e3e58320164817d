#pragma once

// The update server the program asks when it is built with one (the CMake setting
// LUMIDOR_UPDATE_BASE_URL, empty by default).

#include <QUrl>

#include <optional>

namespace lumidor {

// The update server's base address (ending in "/"). Empty: no update is ever checked for (the
// Help menu's entry and the "Check for updates" choice are off, and the log says why).
QUrl UpdateServerBaseUrl();

// Tests only: a test program built around the real program names its loopback update server
// here, before the program starts (none: the build's again). The program never calls it.
void SetUpdateServerForTests(std::optional<QUrl> baseUrl);

} // namespace lumidor
