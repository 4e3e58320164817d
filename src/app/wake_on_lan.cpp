/*
 * Turns a hardware address text into a wake-up packet and sends it as a single UDP datagram. Send
 * logs the attempt, parses the address, builds the packet and passes it to SendPacket, which picks
 * the destination, resolves it to IPv4 and uses a new socket for each call. Problems up to the
 * creation of the socket travel as exceptions to Send, which logs them; later socket errors are
 * logged where they occur. The URL functions at the end take no part in sending.
 */
#include "app/wake_on_lan.h"

#include "app/web_server.h"
#include "comm/exception.h"
#include "comm/log.h"
#include "comm/services.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumidor {

namespace {

constexpr int MagicPacketCopies = 16;

// One address part: one or more hexadecimal digits worth at most $FF. Stricter than a general
// number read on purpose: signs, blanks and "0x" prefixes are no part of an address.
std::uint8_t ParseMacPart(const QString &part)
{
    // An empty part, as between the dashes of "01--23", never enters the loop, so it has to start
    // as invalid.
    bool valid = !part.isEmpty();
    unsigned value = 0;
    for (const QChar c : part) {
        // isDigit also accepts the decimal digits of other scripts; the bound of 128 leaves only
        // '0' to '9' for the subtraction.
        const int digit = c.isDigit() && c.unicode() < 128                   ? c.unicode() - '0'
                          : (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ? c.unicode() - 'a' + 10
                          : (c >= QLatin1Char('A') && c <= QLatin1Char('F')) ? c.unicode() - 'A' + 10
                                                                             : -1;
        if (digit < 0) {
            valid = false;
            break;
        }
        value = value * 16 + unsigned(digit);
        // Checked after each digit, so value stays at most 0xFF * 16 + 15 and cannot overflow
        // however long the part is. "1FF" fails at its third digit, while "0001" passes as 1.
        if (value > 0xFF) {
            valid = false;
            break;
        }
    }
    if (!valid)
        throw Exception(QLatin1Char('\'') + part + QStringLiteral("' is not a valid hexadecimal byte"));
    return std::uint8_t(value);
}

// Closes the descriptor on every way out.
class TSocketHandle
{
public:
    // Takes ownership of the descriptor. A negative one is accepted and not closed, so the caller
    // can test Get() after construction.
    explicit TSocketHandle(int fd) : m_fd(fd) {}
    ~TSocketHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    TSocketHandle(const TSocketHandle &) = delete;
    TSocketHandle &operator=(const TSocketHandle &) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// The IPv4 address of a dotted text or a host name.
in_addr ResolveIPv4(const QString &host)
{
    in_addr address{};
    const QByteArray name = host.trimmed().toUtf8();
    // A dotted address is answered here, without a resolver lookup.
    if (::inet_pton(AF_INET, name.constData(), &address) == 1)
        return address;
    addrinfo hints{};
    // Restricts the results to IPv4, which the cast to sockaddr_in below relies on.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    const int rc = ::getaddrinfo(name.constData(), nullptr, &hints, &found);
    if (rc != 0 || found == nullptr)
        throw Exception(QStringLiteral("Cannot find host '") + host + QStringLiteral("': ") +
                        QString::fromLocal8Bit(::gai_strerror(rc)));
    // Takes the first result and copies it out before the list that holds it is freed.
    address = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return address;
}

} // namespace

TWakeOnLanOptions WakeOnLanOptionsFromSettings()
{
    TWakeOnLanOptions options;
    // With no settings installed, the defaults of the structure's members stand.
    if (!SettingsExist())
        return options;
    TThreadRegistryIniFile &settings = Settings();
    namespace K = keys::WakeOnLan;
    options.Mac = settings.Read(K::Mac);
    options.Port = settings.Read(K::Port);
    options.Broadcast = settings.Read(K::Broadcast);
    options.ServerAddress = settings.Read(keys::Network::IPAddress);
    return options;
}

TMacAddress ParseMacAddress(const QString &text)
{
    TMacAddress mac{};
    QString rest = text;
    // Runs once per byte, not once per part. Without a dash, rest is not shortened, so the last
    // part fills the bytes still open; text after a sixth dash-ended part is not read.
    for (std::uint8_t &byte : mac) {
        const qsizetype dash = rest.indexOf(QLatin1Char('-'));
        byte = ParseMacPart(dash < 0 ? rest : rest.left(dash));
        if (dash >= 0)
            rest.remove(0, dash + 1);
    }
    return mac;
}

QByteArray MagicPacket(const TMacAddress &mac)
{
    QByteArray packet(6, char(0xFF));
    // Room for 6 + 16 * 6 bytes at once, so the appends need no further allocation.
    packet.reserve(6 + MagicPacketCopies * qsizetype(mac.size()));
    for (int i = 0; i < MagicPacketCopies; ++i)
        packet.append(reinterpret_cast<const char *>(mac.data()), qsizetype(mac.size()));
    return packet;
}

QString WakeOnLanDestination(const TWakeOnLanOptions &options, const QString &broadcastAddress)
{
    return options.Broadcast ? broadcastAddress : options.ServerAddress;
}

// An empty sink is replaced by AddToLog, so the other methods can call m_log without testing it.
TWakeOnLan::TWakeOnLan(LogSink log, QString broadcastAddress)
    : m_log(log ? std::move(log) : LogSink(AddToLog)), m_broadcastAddress(std::move(broadcastAddress))
{
}

void TWakeOnLan::Send(const TWakeOnLanOptions &options) const
{
    m_log(QStringLiteral("Trying to wake up server ") + options.Mac + QStringLiteral(" on port ") +
          QString::number(options.Port));
    try {
        // Parsing comes first: a malformed address ends in the log before any host lookup or
        // socket.
        SendPacket(options, MagicPacket(ParseMacAddress(options.Mac)));
    } catch (const std::exception &e) {
        m_log(QStringLiteral("Wake up server failed: ") + ExceptionText(e));
    }
}

// Throws for a bad port, an unknown host or a missing socket. From setsockopt on, failures are
// logged here and the method returns normally.
void TWakeOnLan::SendPacket(const TWakeOnLanOptions &options, const QByteArray &packet) const
{
    // A port outside the UDP range would be cut to 16 bits and reach some other port.
    if (options.Port < 1 || options.Port > 65535)
        throw Exception(QStringLiteral("Port ") + QString::number(options.Port) +
                        QStringLiteral(" is not a valid UDP port"));
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(quint16(options.Port));
    target.sin_addr = ResolveIPv4(WakeOnLanDestination(options, m_broadcastAddress));

    // Opened after the host is resolved. SOCK_CLOEXEC keeps the descriptor out of programs this
    // process starts.
    TSocketHandle socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (socket.Get() < 0)
        throw Exception(LastErrorText());
    if (options.Broadcast) {
        const int on = 1;
        // Without the right to broadcast the send below reports its own error.
        if (::setsockopt(socket.Get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
            m_log(LastErrorText());
    }
    // Connecting a UDP socket sends nothing; it fixes the target, so that send needs no address.
    if (::connect(socket.Get(), reinterpret_cast<const sockaddr *>(&target), sizeof target) != 0) {
        m_log(LastErrorText());
        return;
    }
    // Success means only that the system took the datagram: UDP gives no answer, so the log cannot
    // tell whether the server woke.
    const ssize_t sent = ::send(socket.Get(), packet.constData(), size_t(packet.size()), MSG_NOSIGNAL);
    if (sent != ssize_t(packet.size()))
        m_log(sent < 0 ? LastErrorText() : QStringLiteral("Only part of the wake-up packet was sent"));
}

QString WebControlUrl(bool networkClient, const QString &serverAddress, int webServerPort)
{
    const QString host = networkClient ? serverAddress : QStringLiteral("localhost");
    return QStringLiteral("http://") + host + QLatin1Char(':') + QString::number(webServerPort);
}

// Both settings are read in either case, though the address goes unused when the host is
// localhost.
QString WebControlUrlFromSettings(bool networkClient)
{
    return WebControlUrl(networkClient, ReadSetting(keys::Network::IPAddress),
                         ReadSetting(keys::WebServer::Port));
}

} // namespace lumidor
