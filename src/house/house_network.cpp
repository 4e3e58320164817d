#include "house/house_network.h"

#include "house/device.h"
#include "house/house.h"
#include "house/room.h"

#include <QBuffer>
#include <QImage>

namespace lumidor {

namespace {

// The JPEG quality the link sends pictures with.
constexpr int NetworkJpegQuality = 70;

QByteArray Jpeg(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPG", NetworkJpegQuality))
        return {};
    return bytes;
}

} // namespace

THouseNetworkDocument::THouseNetworkDocument(THouse &house, TDefaultPictureSource defaultPicture,
                                             std::function<QString()> documentFileName)
    : m_house(house), m_defaultPicture(std::move(defaultPicture)), m_documentFileName(std::move(documentFileName))
{
}

QString THouseNetworkDocument::DocumentFileName() const
{
    return m_documentFileName ? m_documentFileName() : QString();
}

QByteArray THouseNetworkDocument::HouseSnapshot(int pictureSize)
{
    QByteArray out;
    if (!WriteHouseSnapshot(m_house, pictureSize, m_defaultPicture, out))
        return {};
    return out;
}

std::vector<TNetworkPicture> THouseNetworkDocument::DevicePictures()
{
    std::vector<TNetworkPicture> pictures;
    for (TDevice *device : m_house.Devices()) {
        for (const auto *image : {&device->OnImage, &device->OffImage}) {
            if (image->FileName.isEmpty() || image->Image.isNull())
                continue;
            QByteArray jpeg = Jpeg(image->Image);
            if (!jpeg.isEmpty())
                pictures.push_back({device->GetHouse(), device->GetUnit(), image == &device->OnImage, std::move(jpeg)});
        }
    }
    return pictures;
}

void THouseNetworkDocument::RoomCommand(int roomIndex, TX10Function function, const QString &source)
{
    m_house.ExecuteRoomCommand(roomIndex, source, function);
}

bool AssignReceivedImage(THouse &house, THouseCode houseCode, TUnitCode unit, bool isOn, const QByteArray &jpeg)
{
    TDevice *device = house.FindDevice(houseCode, unit);
    if (!device)
        return false;
    QImage picture;
    if (!picture.loadFromData(jpeg, "JPG"))
        return false;
    (isOn ? device->OnImage : device->OffImage).AssignPicture(picture);
    return true;
}

} // namespace lumidor
