#pragma once

#include "comm/settings_keys.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

namespace lumidor {

inline constexpr auto LimitedBroadcastAddress = "255.255.255.255";

using TMacAddress = std::array<std::uint8_t, 6>;

// What the "WOL" section and "IPAddress" say.
struct TWakeOnLanOptions
{
    QString Mac = keys::WakeOnLan::Mac.DefaultValue();
    int Port = keys::WakeOnLan::Port.Default;
    bool Broadcast = keys::WakeOnLan::Broadcast.Default;
    QString ServerAddress = keys::Network::IPAddress.DefaultValue();
};

// The options from the installed settings (defaults for what is missing).
TWakeOnLanOptions WakeOnLanOptionsFromSettings();

// Six hexadecimal parts separated by "-". Each part is the text up to the next "-"; once no "-"
// is left the remaining text is read again, so "01-23" stands for 01 23 23 23 23 23. Throws
// lumidor::Exception naming the part that is not one hexadecimal byte.
TMacAddress ParseMacAddress(const QString &text);

// 6 bytes $FF, then the address 16 times: 102 bytes.
QByteArray MagicPacket(const TMacAddress &mac);

// Where the packet goes: the broadcast address when broadcasting, else the server's address.
QString WakeOnLanDestination(const TWakeOnLanOptions &options, const QString &broadcastAddress);

// Sends the magic packet over UDP. Every outcome is only logged: nothing is shown to the user.
class TWakeOnLan
{
public:
    using LogSink = std::function<void(const QString &line)>;

    // `broadcastAddress` is where a broadcast goes (tests aim it at the loopback address).
    explicit TWakeOnLan(LogSink log = {},
                        QString broadcastAddress = QString::fromLatin1(LimitedBroadcastAddress));

    // Logs "Trying to wake up server <MAC> on port <port>", then parses, builds and sends; a
    // failure logs "Wake up server failed: " + why, or the system's error text of the socket
    // call that failed.
    void Send(const TWakeOnLanOptions &options) const;
    // Send with the installed settings.
    void WakeUpServer() const { Send(WakeOnLanOptionsFromSettings()); }

private:
    void SendPacket(const TWakeOnLanOptions &options, const QByteArray &packet) const;

    LogSink m_log;
    QString m_broadcastAddress;
};

// The web control's address: "http://" + host + ":" + port, the host being the server's address
// for the network client and localhost otherwise.
QString WebControlUrl(bool networkClient, const QString &serverAddress, int webServerPort);
// The same from the installed settings ("IPAddress", "Web server port").
QString WebControlUrlFromSettings(bool networkClient);

} // namespace lumidor
