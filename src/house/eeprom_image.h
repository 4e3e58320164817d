#pragma once

// The byte layout of the controller's 1024-byte timer and macro memory, and its readable dump.
//
// Layout: 2 bytes M (offset of the initiator table, 9 * timers + 3), the 9-byte timer records,
// 0xFF, the 3-byte initiator records, 0xFF 0xFF, the macros (delay groups: delay byte, count
// byte, encoded actions; a 0x00 between two macros when the second starts with a delay), 0x00,
// zeros to the end. Every encoder refuses to write past offset 1023 or a value its field cannot
// hold; the writer then reports the image as full (size 1025).

#include "comm/interface_memory.h"
#include "house/macros.h"
#include "house/timers.h"

#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace lumidor {

using TImageBuffer = std::array<std::uint8_t, InterfaceMemorySize>;

// The size that marks an image whose timers and macros did not fit.
inline constexpr int FullImageSize = InterfaceMemorySize + 1;
// The longest delay a delay byte holds, in minutes.
inline constexpr int MaxStoredDelay = 240;
// Where the macro initiator table starts after that many timer records; beyond the memory's end
// the image is full whatever else it holds.
inline constexpr int InitiatorTableOffset(int timerRecords)
{
    return 9 * timerRecords + 3;
}

// True when the controller can run the action: computer-side functions are stored as the X10
// function a macro sends for them, except "All units on"; extended codes beyond the shutter and
// all-units codes have no encoding.
bool IsStorableAction(const TMacroAction &action);
bool IsStorableMacro(const TMacroActionList &macro);

// Each writes its record at `position` and advances it; false (nothing beyond the image written)
// when the image is full or a value does not fit its field.
bool EncodeTimerRecord(const TX10Timer &timer, int onAddress, int offAddress, TImageBuffer &image,
                       int &position);
bool EncodeInitiatorRecord(const TInitiator &initiator, int macroAddress, bool isStart, int index,
                           TImageBuffer &image, int &position);
// Sets every action's GroupAddress (and an empty unit set to the action's own unit).
bool EncodeMacro(TMacroActionList &macro, TImageBuffer &image, int &position);
bool EncodeAction(TMacroAction &action, TImageBuffer &image, int &position);

// The macro whose TimerParts holds an edge, or nullptr.
using TEdgeMacroLookup = std::function<const TMacroActionList *(const TSingleTimer *edge)>;

// Lays out the timers (each with at least one edge set) and the macros into `image`, which is
// zeroed first; sets every macro's ImageAddress and action's GroupAddress. Returns the image
// size, FullImageSize when it did not fit.
int WriteImage(const std::vector<const TX10Timer *> &timers, const TMacroList &macros,
               const TEdgeMacroLookup &macroOfEdge, TImageBuffer &image);

// The lines of "Eeprom_decoded.txt" for the timers and macros of a written image.
QStringList DecodedImageLines(const std::vector<const TX10Timer *> &timers, const TMacroList &macros,
                              const TEdgeMacroLookup &macroOfEdge);

} // namespace lumidor
