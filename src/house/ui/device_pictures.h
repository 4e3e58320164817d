#pragma once

// The pictures the house widgets draw themselves: one default picture per kind of module (a bulb
// for lamp modules, a plug for appliance modules, a wall switch, a shutter, a relay, a computer, a
// media player, a macro), the two timer-button glyphs and the device image lists (index = unit
// type). Drawn with QPainter on first use and cached; main thread only.

#include "comm/unit_types.h"

#include <QIcon>
#include <QPixmap>

namespace lumidor {

// What a default picture shows.
enum class TDevicePictureKind
{
    Lamp,
    Appliance,
    WallSwitch,
    Shutter,
    Relay,
    Computer,
    MediaPlayer,
    Macro,
};

// The kind of picture that stands for a unit type.
TDevicePictureKind DevicePictureKind(TUnitType type);

// The type's default picture, `side` by `side` pixels (200 for panels, 64 for menus and lists).
QPixmap DefaultDevicePicture(TUnitType type, int side = 200);

// The timer button's glyph: with an active timer (a clock with a filled face) or without.
QIcon TimerGlyph(bool activeTimer);

} // namespace lumidor
