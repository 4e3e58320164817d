#pragma once

// The binary house snapshot a network client asks for: rooms with their room-command flags,
// devices with address, type, capability flags and two small pictures (Windows bitmaps). All
// integers little-endian; texts Windows-1252, each followed by CR LF. Only written here.
//
// Main thread only (reads the house and the devices' panels' state).

#include "comm/unit_types.h"

#include <QByteArray>
#include <QImage>

#include <functional>

namespace lumidor {

class THouse;

inline constexpr int SnapshotMinPictureSize = 48;
inline constexpr int SnapshotMaxPictureSize = 200;

// Room flags.
inline constexpr int SnapshotRoomAllUnitsOff = 0x020;
inline constexpr int SnapshotRoomAllLightsOn = 0x040;
inline constexpr int SnapshotRoomAllLightsOff = 0x080;
inline constexpr int SnapshotRoomAllUnitsOn = 0x100;

// Device flags.
inline constexpr int SnapshotStatusRequest = 0x001;
inline constexpr int SnapshotDimSlider = 0x002;
inline constexpr int SnapshotShutterLevel = 0x004;
inline constexpr int SnapshotPresetDim = 0x008;
inline constexpr int SnapshotDimMemory = 0x010;
inline constexpr int SnapshotAllUnitsOff = 0x020;
inline constexpr int SnapshotAllLightsOn = 0x040;
inline constexpr int SnapshotAllLightsOff = 0x080;
inline constexpr int SnapshotPulse = 0x200;
inline constexpr int SnapshotRFOnly = 0x400;

// The type's default picture (what a panel shows when its device has no picture of its own).
using TDefaultPictureSource = std::function<QImage(TUnitType)>;

// The requested edge length clamped to 48..200.
int SnapshotPictureSize(int requested);
// The picture fitted into a square of `size` (already clamped) with its proportions kept: the larger
// side becomes `size`, the other is truncated (never below 1 pixel). A null picture stays null.
QImage FitSnapshotPicture(const QImage &picture, int size);
// The picture record: int32 length, then the bitmap file (length 0 for no picture).
bool AppendSnapshotPicture(QByteArray &out, const QImage &picture, int size);

// The snapshot of the house with pictures fitted into `pictureSize` (clamped). False (and `out`
// incomplete) when a picture could not be written.
bool WriteHouseSnapshot(const THouse &house, int pictureSize, const TDefaultPictureSource &defaultPicture,
                        QByteArray &out);

} // namespace lumidor
