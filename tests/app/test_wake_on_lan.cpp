// The wake-up packet (address parsing, bytes, where it goes, what is logged) received on a
// loopback socket, and the web control's address.
#include "app/wake_on_lan.h"

#include "comm/exception.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "support/recording_log.h"
#include "support/test_env.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <optional>

namespace lumidor {
namespace {

// Each value is narrowed to one char, so bytes above 0x7F can be written as plain numbers. A zero
// is appended as data and does not end the array, which the cases with 0 or 0x00 need.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int v : values)
        bytes.append(char(v));
    return bytes;
}

// Six 0xFF bytes followed by the address 16 times: 6 + 16 * 6 = 102 bytes for a six-byte address,
// the size the parse test also checks by itself.
QByteArray Expected(const QByteArray &mac)
{
    return QByteArray(6, char(0xFF)) + mac.repeated(16);
}

// The error pointer selects the branch in the test: with nullptr the packet is compared with
// bytes, otherwise the text must be refused with exactly this message and bytes is not looked at.
struct ParseCase
{
    const char *mac;
    QByteArray bytes; // empty: the text is refused
    const char *error;
};

TEST(WakeOnLanPacket, ParsesAddressTextAsTheRuleSays)
{
    // Only hyphens separate parts, so the colon form counts as one part and its message quotes the
    // whole text, while "1AB" is quoted alone. An empty part is refused wherever it stands: in the
    // middle, at the end or as the whole text. "0x1" and " 1" are refused although a lenient
    // number conversion could accept them.
    const ParseCase cases[] = {
        {"01-23-45-67-89-AB", Bytes({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB}), nullptr},
        {"aa-bb-cc-dd-ee-ff", Bytes({0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}), nullptr},
        {"0-1-2-3-4-5", Bytes({0, 1, 2, 3, 4, 5}), nullptr},
        // A short text repeats its last part.
        {"01-23", Bytes({0x01, 0x23, 0x23, 0x23, 0x23, 0x23}), nullptr},
        {"7F", Bytes({0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F}), nullptr},
        // Parts after the sixth are never read.
        {"01-02-03-04-05-06-zz", Bytes({1, 2, 3, 4, 5, 6}), nullptr},
        {"01:23:45:67:89:AB", {}, "'01:23:45:67:89:AB' is not a valid hexadecimal byte"},
        {"01-23-45-67-89-1AB", {}, "'1AB' is not a valid hexadecimal byte"},
        {"01--45-67-89-AB", {}, "'' is not a valid hexadecimal byte"},
        {"", {}, "'' is not a valid hexadecimal byte"},
        {"01-23-45-67-89-", {}, "'' is not a valid hexadecimal byte"},
        {"0x1-23-45-67-89-AB", {}, "'0x1' is not a valid hexadecimal byte"},
        {" 1-23-45-67-89-AB", {}, "' 1' is not a valid hexadecimal byte"},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.mac);
        if (c.error == nullptr) {
            const QByteArray packet = MagicPacket(ParseMacAddress(QString::fromLatin1(c.mac)));
            EXPECT_EQ(packet.size(), 102);
            EXPECT_EQ(packet, Expected(c.bytes));
        } else {
            try {
                ParseMacAddress(QString::fromLatin1(c.mac));
                // Reached only when nothing was thrown. It records the failure without leaving the
                // loop, so the remaining cases still run.
                ADD_FAILURE() << "accepted";
            } catch (const Exception &e) {
                EXPECT_EQ(e.Message(), QString::fromLatin1(c.error));
            }
        }
    }
}

TEST(WakeOnLanPacket, BroadcastGoesToTheBroadcastAddressElseToTheServer)
{
    TWakeOnLanOptions options;
    options.ServerAddress = QStringLiteral("192.0.2.7");
    options.Broadcast = true;
    EXPECT_EQ(WakeOnLanDestination(options, QStringLiteral("255.255.255.255")),
              QStringLiteral("255.255.255.255"));
    options.Broadcast = false;
    EXPECT_EQ(WakeOnLanDestination(options, QStringLiteral("255.255.255.255")), QStringLiteral("192.0.2.7"));
}

// A receiver on a free loopback port; every send in these tests goes to 127.0.0.1.
class WakeOnLanSend : public ::testing::Test
{
protected:
    // Port 0 makes the system choose a free port. A fatal failure in SetUp keeps the test body
    // from running without a receiver.
    void SetUp() override { ASSERT_TRUE(receiver.bind(QHostAddress::LocalHost, 0)); }

    // Usable only after SetUp, because the port is the one the receiver was bound to. Mac is left
    // at its default, which the first sending test relies on.
    TWakeOnLanOptions Options(bool broadcast) const
    {
        TWakeOnLanOptions options;
        options.Port = receiver.localPort();
        options.Broadcast = broadcast;
        options.ServerAddress = QStringLiteral("127.0.0.1");
        return options;
    }

    // A datagram that is already waiting is returned at once, otherwise the wait lasts up to five
    // seconds. On a timeout the result is nullopt, which equals no byte array, so the comparison
    // fails instead of hanging.
    std::optional<QByteArray> Received()
    {
        if (!receiver.hasPendingDatagrams() && !receiver.waitForReadyRead(5000))
            return std::nullopt;
        return receiver.receiveDatagram().data();
    }

    // The address stands in this line as it was given, not in parsed form, so the same helper also
    // fits the refused texts.
    QString TryingLine(const TWakeOnLanOptions &options) const
    {
        return QStringLiteral("Trying to wake up server ") + options.Mac + QStringLiteral(" on port ") +
               QString::number(options.Port);
    }

    QUdpSocket receiver;
    test::RecordingLog log;
    // The second argument replaces the broadcast address, so both settings of Broadcast end at the
    // receiver. The log is declared above the sender because members are initialized in that order
    // and the sender takes its sink.
    TWakeOnLan sender{log.Sink(), QStringLiteral("127.0.0.1")};
};

TEST_F(WakeOnLanSend, DefaultAddressArrivesWithAndWithoutBroadcast)
{
    for (const bool broadcast : {true, false}) {
        SCOPED_TRACE(broadcast);
        log.Clear();
        const TWakeOnLanOptions options = Options(broadcast);
        sender.Send(options);
        // One line in all: a successful send adds nothing after the announcement.
        EXPECT_EQ(log.Lines(), QStringList{TryingLine(options)});
        EXPECT_EQ(Received(), Expected(Bytes({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB})));
    }
}

TEST_F(WakeOnLanSend, PortSevenWithoutBroadcastIsNamedInTheLog)
{
    TWakeOnLanOptions options = Options(false);
    // The receiver does not listen on this port, so only the log is checked here.
    options.Port = 7;
    sender.Send(options);
    EXPECT_EQ(log.Lines(),
              QStringList{QStringLiteral("Trying to wake up server 01-23-45-67-89-AB on port 7")});
}

TEST_F(WakeOnLanSend, RefusedInputIsLoggedAndNothingIsSent)
{
    struct Case
    {
        const char *mac;
        int port; // 0: the receiver's
        const char *failure;
    };
    // Port 65536 is one more than a 16-bit port number can hold, and -1 is below the range. Both
    // cases have a valid address, so it is the port that is refused.
    const Case cases[] = {
        {"01:23:45:67:89:AB", 0,
         "Wake up server failed: '01:23:45:67:89:AB' is not a valid hexadecimal byte"},
        {"01-23-45-67-89-AB", 65536, "Wake up server failed: Port 65536 is not a valid UDP port"},
        {"01-23-45-67-89-AB", -1, "Wake up server failed: Port -1 is not a valid UDP port"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mac);
        log.Clear();
        TWakeOnLanOptions options = Options(true);
        options.Mac = QString::fromLatin1(c.mac);
        if (c.port != 0)
            options.Port = c.port;
        sender.Send(options);
        // The announcement comes first even for refused input, and the reason follows as a second
        // line.
        EXPECT_EQ(log.Lines(), (QStringList{TryingLine(options), QString::fromLatin1(c.failure)}));
        // Loopback delivery is done when the send returns: a sent packet would be waiting now.
        EXPECT_FALSE(receiver.hasPendingDatagrams());
    }
}

TEST(WakeOnLanSettings, OptionsComeFromTheSettingsWithDefaults)
{
    test::TempXdg xdg;
    InstallSettings(std::make_unique<TThreadRegistryIniFile>());
    namespace K = keys::WakeOnLan;

    // Read before anything is written, so these values are the defaults.
    TWakeOnLanOptions options = WakeOnLanOptionsFromSettings();
    EXPECT_EQ(options.Mac, QStringLiteral("01-23-45-67-89-AB"));
    EXPECT_EQ(options.Port, 9);
    EXPECT_TRUE(options.Broadcast);
    EXPECT_EQ(options.ServerAddress, QStringLiteral("127.0.0.1"));

    Settings().Write(K::Mac, QStringLiteral("00-11-22-33-44-55"));
    Settings().Write(K::Port, 7);
    Settings().Write(K::Broadcast, false);
    Settings().Write(keys::Network::IPAddress, QStringLiteral("10.0.0.2"));
    // The options are a copy taken at the time of the call, so they are fetched again after the
    // writes.
    options = WakeOnLanOptionsFromSettings();
    EXPECT_EQ(options.Mac, QStringLiteral("00-11-22-33-44-55"));
    EXPECT_EQ(options.Port, 7);
    EXPECT_FALSE(options.Broadcast);
    EXPECT_EQ(options.ServerAddress, QStringLiteral("10.0.0.2"));
    // The settings are freed while xdg still exists; it is destroyed only when the test returns.
    FreeSettings();
}

TEST(WebControlAddress, HostFollowsTheControllerKind)
{
    struct Case
    {
        bool networkClient;
        const char *serverAddress;
        int port;
        const char *url;
    };
    // Without a network client the server address is ignored and the host is localhost, as the
    // first case shows with 10.0.0.2. The port is used either way.
    const Case cases[] = {
        {false, "10.0.0.2", 1111, "http://localhost:1111"},
        {true, "10.0.0.2", 1111, "http://10.0.0.2:1111"},
        {true, "server.lan", 8080, "http://server.lan:8080"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(WebControlUrl(c.networkClient, QString::fromLatin1(c.serverAddress), c.port),
                  QString::fromLatin1(c.url));
    }

    test::TempXdg xdg;
    InstallSettings(std::make_unique<TThreadRegistryIniFile>());
    // Nothing is written yet, so this shows the default address and port. Passing true matters:
    // with false the host would be localhost whatever address is stored.
    EXPECT_EQ(WebControlUrlFromSettings(true), QStringLiteral("http://127.0.0.1:1111"));
    Settings().Write(keys::Network::IPAddress, QStringLiteral("10.0.0.2"));
    Settings().Write(keys::WebServer::Port, 8080);
    EXPECT_EQ(WebControlUrlFromSettings(true), QStringLiteral("http://10.0.0.2:8080"));
    EXPECT_EQ(WebControlUrlFromSettings(false), QStringLiteral("http://localhost:8080"));
    FreeSettings();
}

} // namespace
} // namespace lumidor
