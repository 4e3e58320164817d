#pragma once

// The house as the network link sees it: on a server, the document, snapshot, pictures and room
// commands its clients ask for; on a client, the pictures its server sends.

#include "comm/network_link.h"
#include "house/house_snapshot.h"

#include <functional>

namespace lumidor {

class THouse;

class THouseNetworkDocument final : public INetworkDocument
{
public:
    // `documentFileName` gives the document clients are sent (the setting "Last opened file");
    // it is called from the clients' threads.
    THouseNetworkDocument(THouse &house, TDefaultPictureSource defaultPicture,
                          std::function<QString()> documentFileName);

    QString DocumentFileName() const override;
    // Empty when a picture could not be written (nothing is then sent).
    QByteArray HouseSnapshot(int pictureSize) override;
    std::vector<TNetworkPicture> DevicePictures() override;
    void RoomCommand(int roomIndex, TX10Function function, const QString &source) override;

private:
    THouse &m_house;
    TDefaultPictureSource m_defaultPicture;
    std::function<QString()> m_documentFileName;
};

// A picture received from the server: the device at House and Unit, when there is one, takes it
// as its On (isOn) or Off picture and shows it. Bytes that are no picture change nothing.
// Returns whether a device took it.
bool AssignReceivedImage(THouse &house, THouseCode houseCode, TUnitCode unit, bool isOn, const QByteArray &jpeg);

} // namespace lumidor
