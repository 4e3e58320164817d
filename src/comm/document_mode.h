#pragma once

// Document mode: the controller keeps the house document on this computer, where it is opened,
// edited, saved and closed. A network client shows its server's document, read-only; with no
// controller there is no document to keep. This is the one test of it: the house asks it of its
// controller (THouse::DocumentMode), the program's document of its house, the window's actions
// of the capabilities they are enabled by.

#include "comm/interface_caps.h"

namespace lumidor {

constexpr bool KeepsDocument(TInterfaceCapabilities capabilities)
{
    return capabilities.Contains(TInterfaceCapability::capDocumentMode);
}

} // namespace lumidor
