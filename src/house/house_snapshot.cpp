#include "house/house_snapshot.h"

#include "comm/interface_caps.h"
#include "comm/x10.h"
#include "house/device.h"
#include "house/house.h"
#include "house/house_file.h"
#include "house/room.h"

#include <QBuffer>
#include <QImageWriter>
#include <QtEndian>

#include <algorithm>

namespace lumidor {

namespace {

void AppendInt32(QByteArray &out, qint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void AppendByte(QByteArray &out, int value)
{
    out += char(quint8(value));
}

void AppendText(QByteArray &out, const QString &text)
{
    out += EncodeWindows1252(StripControlCharacters(text));
    out += "\r\n";
}

int RoomFlags(const TRoom &room)
{
    int flags = 0;
    if (room.SupportsFunction(TX10Function::AllUnitsOn))
        flags |= SnapshotRoomAllUnitsOn;
    if (room.SupportsFunction(TX10Function::AllUnitsOff))
        flags |= SnapshotRoomAllUnitsOff;
    if (room.SupportsFunction(TX10Function::AllLightsOn))
        flags |= SnapshotRoomAllLightsOn;
    if (room.SupportsFunction(TX10Function::AllLightsOff))
        flags |= SnapshotRoomAllLightsOff;
    return flags;
}

int DeviceFlags(const TDevice &device, TInterfaceCapabilities caps)
{
    const TUnitTypeInfo &info = device.TypeInfo();
    const TFunctionSet functions = device.Functions();
    const bool extended = caps.Contains(TInterfaceCapability::capExtendedCode);
    int flags = 0;
    if (device.Controls().StatusRequest && device.Controls().StatusRequestEnabled)
        flags |= SnapshotStatusRequest;
    if (functions.Contains(TX10Function::Dim))
        flags |= SnapshotDimSlider;
    if (extended && info.ExtendedCodes.Contains(TExtendedCode::OpenShutter))
        flags |= SnapshotShutterLevel;
    if (extended && info.ExtendedCodes.Contains(TExtendedCode::PresetDimLevel))
        flags |= SnapshotPresetDim;
    if (info.DimMemory)
        flags |= SnapshotDimMemory;
    if (functions.Contains(TX10Function::AllUnitsOff))
        flags |= SnapshotAllUnitsOff;
    if (functions.Contains(TX10Function::AllLightsOn))
        flags |= SnapshotAllLightsOn;
    if (functions.Contains(TX10Function::AllLightsOff))
        flags |= SnapshotAllLightsOff;
    if (info.StandardFunctions == TFunctionSet{TX10Function::On})
        flags |= SnapshotPulse;
    if (info.RFOnly)
        flags |= SnapshotRFOnly;
    return flags;
}

bool AppendDevice(QByteArray &out, const TDevice &device, int size, TInterfaceCapabilities caps,
                  const TDefaultPictureSource &defaultPicture)
{
    AppendText(out, device.Caption());
    out += device.House;
    out += "\r\n";
    AppendByte(out, device.Unit);
    AppendByte(out, int(device.DimDuration));
    AppendByte(out, device.DeviceType);
    AppendInt32(out, DeviceFlags(device, caps));
    if (!AppendSnapshotPicture(out, device.OnImage.Image, size))
        return false;
    QImage off;
    if (!device.OffImage.FileName.isEmpty())
        off = device.OffImage.Image;
    else if (device.ShownPicture() != TShownPicture::Default)
        off = device.ShownImage();
    else if (defaultPicture)
        off = defaultPicture(device.DeviceType);
    return AppendSnapshotPicture(out, off, size);
}

} // namespace

int SnapshotPictureSize(int requested)
{
    return std::clamp(requested, SnapshotMinPictureSize, SnapshotMaxPictureSize);
}

QImage FitSnapshotPicture(const QImage &picture, int size)
{
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0 || size <= 0)
        return {};
    // The larger side becomes `size`; in whole numbers, so that 100 by 50 at 48 is 48 by 24 and
    // not 47 by 23 through a rounding of the scale factor.
    const qint64 larger = std::max(picture.width(), picture.height());
    const int width = std::max<int>(1, int(qint64(picture.width()) * size / larger));
    const int height = std::max<int>(1, int(qint64(picture.height()) * size / larger));
    return picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool AppendSnapshotPicture(QByteArray &out, const QImage &picture, int size)
{
    const QImage fitted = FitSnapshotPicture(picture, size);
    if (fitted.isNull()) {
        // No picture: an empty record, which the client shows as its own default.
        AppendInt32(out, 0);
        return true;
    }
    QByteArray bitmap;
    QBuffer buffer(&bitmap);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "BMP");
    if (!writer.write(fitted.convertToFormat(QImage::Format_RGB32)))
        return false;
    AppendInt32(out, qint32(bitmap.size()));
    out += bitmap;
    return true;
}

bool WriteHouseSnapshot(const THouse &house, int pictureSize, const TDefaultPictureSource &defaultPicture,
                        QByteArray &out)
{
    const int size = SnapshotPictureSize(pictureSize);
    const TInterfaceCapabilities caps = house.Controller().Capabilities();
    AppendInt32(out, house.RoomCount());
    for (int r = 0; r < house.RoomCount(); ++r) {
        const TRoom &room = *house.Room(r);
        AppendText(out, room.Name());
        AppendInt32(out, RoomFlags(room));
        AppendInt32(out, r);
        AppendInt32(out, room.Count());
        for (int d = 0; d < room.Count(); ++d) {
            if (!AppendDevice(out, *room.GetDevice(d), size, caps, defaultPicture))
                return false;
        }
    }
    return true;
}

} // namespace lumidor
