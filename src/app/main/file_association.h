#pragma once

// The program's side of the desktop integration: the association of ".x10" house documents with
// this program and its repair, on top of the platform's IDesktopIntegration.

#include "platform/desktop_integration.h"
#include "program/options/file_type.h"

#include <QString>

namespace lumidor {

// Writes the association; throws lumidor::Exception with the reason when it cannot be written.
void RegisterFileType(IDesktopIntegration &desktop, const QString &ext, const QString &programPath);

// Asks whether the lost association is to be repaired. Yes: registers it again for
// `programPath`, writes "File type registered" true and gives true (a failed write throws
// lumidor::Exception). Any other answer writes "File type registered" false and gives false.
bool RepairFileTypeDialog(IDesktopIntegration &desktop, const QString &programPath);

// The main window's file-type check while it is created: when "File type registered" is true
// and the association no longer names `programPath`, the repair question runs. A repair that
// cannot be written is shown as an error; start-up goes on.
void CheckFileType(IDesktopIntegration &desktop, const QString &programPath);

} // namespace lumidor
