#include "comm/exception.h"
#include "comm/network_protocol.h"
#include "comm/network_reader.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

namespace lumidor {
namespace {

// Bytes from hexadecimal text (blanks ignored).
QByteArray Hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

TSetStatusMessage SampleStatus()
{
    TSetStatusMessage status;
    status.UnitOn[0][0] = true;            // A1
    status.UnitCommandedOn[15][15] = true; // P16
    status.UnitDimLevels[1][1] = 55;       // B2
    return status;
}

QByteArray SampleStatusBytes()
{
    QByteArray bytes = Hex("06 00000000");
    QByteArray tables(768, '\0');
    tables[0] = 1;
    tables[256 + 255] = 1;
    tables[512 + 17] = 55;
    return bytes + tables;
}

struct GoldenCase
{
    const char *name;
    TNetworkMessage message;
    QByteArray bytes;
};

// Every message in its exact bytes. The reading side is the one that accepts the command.
std::vector<GoldenCase> GoldenCases()
{
    return {
        {"keep alive", TKeepAliveMessage{}, Hex("00 00000000")},
        {"device command",
         TDeviceCommandMessage{'B', 3, TX10Function::Dim, TExtendedCode::PresetDimLevel, 40,
                               TDimDuration::Seconds30, QStringLiteral("192.168.1.20")},
         Hex("01 0c000000 42 03 04 00 28 01") + "192.168.1.20"},
        {"device command, extended code",
         TDeviceCommandMessage{'P', 16, TX10Function::ExtendedCode, TExtendedCode::OpenShutter, 75,
                               TDimDuration::Minutes5, QString()},
         Hex("01 00000000 50 10 07 01 4b 03")},
        {"device command, house-wide",
         TDeviceCommandMessage{'C', 0, TX10Function::AllUnitsOff, TExtendedCode::PresetDimLevel, 0,
                               TDimDuration::Seconds3_7, QStringLiteral("PLC")},
         Hex("01 03000000 43 00 00 00 00 00") + "PLC"},
        {"get file", TGetFileMessage{NoFileSignature}, Hex("02 ffffffff")},
        {"set file", TSetFileMessage{0x12345678, QByteArray("abc")}, Hex("03 03000000 78563412") + "abc"},
        {"set image", TSetImageMessage{'P', 16, true, Hex("ffd8ffd9")},
         Hex("04 00000000 50 10 01 04000000 ffd8ffd9")},
        {"set image, off picture", TSetImageMessage{'A', 1, false, QByteArray()},
         Hex("04 00000000 41 01 00 00000000")},
        {"get status", TGetStatusMessage{}, Hex("05 00000000")},
        {"set status", SampleStatus(), SampleStatusBytes()},
        {"update command",
         TUpdateCommandMessage{'A', 1, TX10Function::On, TExtendedCode::PresetDimLevel, 100,
                               QStringLiteral("PLC")},
         Hex("07 05000000 41 01 02 00 64") + "PLC\r\n"},
        {"update command, house-wide",
         TUpdateCommandMessage{'D', 0, TX10Function::AllLightsOn, TExtendedCode::PresetDimLevel, 0,
                               QString()},
         Hex("07 02000000 44 00 01 00 00 0d0a")},
        {"get interface type", TGetInterfaceTypeMessage{}, Hex("08 00000000")},
        {"get interface type with an ID", TGetInterfaceTypeMessage{QStringLiteral("dev1")},
         Hex("08 04000000") + "dev1"},
        {"set interface type", TSetInterfaceTypeMessage{1, 0x51000}, Hex("09 00000000 01 00100500")},
        {"get images", TGetImagesMessage{}, Hex("0a 00000000")},
        {"get file (small)", TGetFileSmallMessage{0x01020304, 100}, Hex("0d 04030201 64000000")},
        {"set file (small)", TSetFileSmallMessage{7, Hex("01000000")}, Hex("0e 04000000 07000000 01000000")},
        {"set file query", TSetFileQueryMessage{-2}, Hex("0f feffffff")},
        {"room command", TRoomCommandMessage{TX10Function::AllLightsOn, 2, QStringLiteral("10.0.0.5")},
         Hex("10 08000000 01 02000000") + "10.0.0.5"},
        {"get monitored house code", TGetMonitoredHouseCodeMessage{}, Hex("11 00000000")},
        {"set monitored house code", TSetMonitoredHouseCodeMessage{'M'}, Hex("12 00000000 4d")},
        {"get connected", TGetConnectedMessage{ProtocolVersion, QByteArray("c2VjcmV0")},
         Hex("13 08000000 07000000") + "c2VjcmV0"},
        {"get connected, no password", TGetConnectedMessage{ProtocolVersion, QByteArray()},
         Hex("13 00000000 07000000")},
        {"set connected", TSetConnectedMessage{TLoginResult::ClientOlder}, Hex("14 00000000 03")},
    };
}

std::optional<TNetworkSide> ReaderOf(TNetworkCommand command)
{
    for (TNetworkSide side : {TNetworkSide::Server, TNetworkSide::Client})
        if (AcceptsCommand(side, command) && command != TNetworkCommand::KeepAlive)
            return side;
    if (command == TNetworkCommand::KeepAlive)
        return TNetworkSide::Server;
    return std::nullopt;
}

TNetworkReadResult ReadOne(TNetworkSide side, const QByteArray &bytes)
{
    TMemoryByteSource source(bytes);
    TNetworkMessageReader reader(source, side);
    return reader.ReadMessage();
}

TEST(NetworkProtocolTest, EveryMessageHasItsExactBytesAndReadsBack)
{
    for (const GoldenCase &c : GoldenCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EncodeMessage(c.message).toHex(' '), c.bytes.toHex(' '));
        EXPECT_EQ(static_cast<int>(CommandOf(c.message)), static_cast<unsigned char>(c.bytes[0]));
        const std::optional<TNetworkSide> side = ReaderOf(CommandOf(c.message));
        if (!side)
            continue; // the snapshot: this program only writes it
        TMemoryByteSource source(c.bytes);
        TNetworkMessageReader reader(source, *side);
        const TNetworkReadResult result = reader.ReadMessage();
        ASSERT_EQ(result.Status, TReadStatus::Ok) << result.Error.toStdString();
        EXPECT_TRUE(result.Message == c.message);
        EXPECT_EQ(source.Remaining(), 0);
    }
}

TEST(NetworkProtocolTest, KeepAliveTravelsBothWays)
{
    for (TNetworkSide side : {TNetworkSide::Server, TNetworkSide::Client})
        EXPECT_TRUE(std::holds_alternative<TKeepAliveMessage>(ReadOne(side, Hex("00 00000000")).Message));
}

TEST(NetworkProtocolTest, HouseWideDeviceCommandSendsAndReadsUnitAndDimsAsZero)
{
    const TDeviceCommandMessage sent{'C',
                                     5,
                                     TX10Function::ExtendedCode,
                                     TExtendedCode::AllUnitsOffExtended,
                                     50,
                                     TDimDuration::Minute1,
                                     QStringLiteral("PLC")};
    EXPECT_EQ(EncodeMessage(sent), Hex("01 03000000 43 00 07 07 00 00") + "PLC");

    // A peer that fills the unused bytes anyway is read with them as 0.
    const TNetworkReadResult result = ReadOne(TNetworkSide::Server, Hex("01 00000000 43 09 00 00 ff 07"));
    ASSERT_TRUE(result.Ok()) << result.Error.toStdString();
    const auto &m = std::get<TDeviceCommandMessage>(result.Message);
    EXPECT_EQ(m.Unit, 0);
    EXPECT_EQ(m.Dims, 0);
    EXPECT_EQ(m.DimDuration, TDimDuration::Seconds3_7);
}

TEST(NetworkProtocolTest, ReadsAConversationBackToBack)
{
    // The client's login sequence, with an empty client ID whose header is followed directly by
    // the next header.
    const QByteArray bytes = EncodeMessage(TGetConnectedMessage{7, "c2VjcmV0"}) +
                             EncodeMessage(TGetInterfaceTypeMessage{}) +
                             EncodeMessage(TGetMonitoredHouseCodeMessage{}) +
                             EncodeMessage(TGetStatusMessage{}) + EncodeMessage(TGetFileMessage{-1});
    TMemoryByteSource source(bytes);
    TNetworkMessageReader reader(source, TNetworkSide::Server);
    std::vector<TNetworkCommand> commands;
    for (TNetworkReadResult r = reader.ReadMessage(); r.Ok(); r = reader.ReadMessage())
        commands.push_back(CommandOf(r.Message));
    EXPECT_EQ(commands,
              (std::vector<TNetworkCommand>{TNetworkCommand::GetConnected, TNetworkCommand::GetInterfaceType,
                                            TNetworkCommand::GetMonitoredHouseCode,
                                            TNetworkCommand::GetStatus, TNetworkCommand::GetFile}));
}

TEST(NetworkProtocolTest, AMessageCutShortReadsAsClosed)
{
    for (const GoldenCase &c : GoldenCases()) {
        const std::optional<TNetworkSide> side = ReaderOf(CommandOf(c.message));
        if (!side)
            continue;
        for (qsizetype n = 0; n < c.bytes.size(); ++n) {
            SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(n));
            EXPECT_EQ(ReadOne(*side, c.bytes.left(n)).Status, TReadStatus::Closed);
        }
    }
}

// Counts what the reader asks of its source.
class CountingSource : public IByteSource
{
public:
    explicit CountingSource(QByteArray bytes) : m_inner(std::move(bytes)) {}
    bool ReadExact(char *data, qsizetype size) override
    {
        m_largestRequest = std::max(m_largestRequest, size);
        if (!m_inner.ReadExact(data, size))
            return false;
        m_read += size;
        return true;
    }
    qsizetype m_read = 0;
    qsizetype m_largestRequest = 0;

private:
    TMemoryByteSource m_inner;
};

struct ViolationCase
{
    const char *name;
    TNetworkSide side;
    QByteArray bytes;
    qsizetype bytesRead; // what the reader may have consumed when it refuses
};

TEST(NetworkProtocolTest, ProtocolViolationsAreRefusedBeforeThePayload)
{
    const QByteArray tail(64, 'x');
    const ViolationCase cases[] = {
        {"unknown command 21", TNetworkSide::Server, Hex("15 00000000") + tail, 5},
        {"unknown command 255", TNetworkSide::Client, Hex("ff 00000000") + tail, 5},
        {"never sent 11", TNetworkSide::Server, Hex("0b 00000000") + tail, 5},
        {"never sent 12", TNetworkSide::Client, Hex("0c 00000000") + tail, 5},
        {"server message to a server", TNetworkSide::Server, Hex("03 01000000") + tail, 5},
        {"client message to a client", TNetworkSide::Client, Hex("01 00000000") + tail, 5},
        {"get file to a client", TNetworkSide::Client, Hex("02 ffffffff") + tail, 5},
        {"get file (small) to a client", TNetworkSide::Client, Hex("0d 00000000") + tail, 5},
        {"snapshot to a client", TNetworkSide::Client, Hex("0e 04000000") + tail, 5},
        {"login with a negative length", TNetworkSide::Server, Hex("13 ffffffff") + tail, 5},
        {"login with an oversize length", TNetworkSide::Server, Hex("13 01040000") + tail, 5},
        {"login with the largest length", TNetworkSide::Server, Hex("13 ffffff7f") + tail, 5},
        {"device command, negative source", TNetworkSide::Server, Hex("01 00000080") + tail, 5},
        {"device command, oversize source", TNetworkSide::Server, Hex("01 01040000") + tail, 5},
        {"room command, oversize source", TNetworkSide::Server, Hex("10 00000100") + tail, 5},
        {"client ID, negative", TNetworkSide::Server, Hex("08 feffffff") + tail, 5},
        {"update, oversize text", TNetworkSide::Client, Hex("07 03040000") + tail, 5},
        {"set file, negative size", TNetworkSide::Client, Hex("03 ffffffff") + tail, 5},
        {"set file, oversize", TNetworkSide::Client, Hex("03 01000001") + tail, 5},
        {"set image, negative picture", TNetworkSide::Client, Hex("04 00000000 41 01 01 ffffffff") + tail,
         12},
        {"set image, oversize picture", TNetworkSide::Client, Hex("04 00000000 41 01 01 01000001") + tail,
         12},
    };
    for (const ViolationCase &c : cases) {
        SCOPED_TRACE(c.name);
        CountingSource source(c.bytes);
        TNetworkMessageReader reader(source, c.side);
        const TNetworkReadResult result = reader.ReadMessage();
        EXPECT_EQ(result.Status, TReadStatus::Violation);
        EXPECT_FALSE(result.Error.isEmpty());
        EXPECT_EQ(source.m_read, c.bytesRead);
    }
}

TEST(NetworkProtocolTest, LengthsAtTheirMaximumAreAccepted)
{
    EXPECT_TRUE(
        CheckHeader(TNetworkSide::Server, {TNetworkCommand::GetConnected, MaxNetworkTextLength}).isEmpty());
    EXPECT_TRUE(CheckHeader(TNetworkSide::Client, {TNetworkCommand::SetFile, MaxNetworkFileSize}).isEmpty());
    EXPECT_TRUE(
        CheckHeader(TNetworkSide::Server, {TNetworkCommand::GetFile, -12345}).isEmpty()); // a signature
    const QByteArray text(MaxNetworkTextLength, 'A');
    TNetworkReadResult result = ReadOne(TNetworkSide::Server, EncodeMessage(TGetConnectedMessage{7, text}));
    ASSERT_TRUE(result.Ok());
    EXPECT_EQ(std::get<TGetConnectedMessage>(result.Message).Password, text);
    // The longest source still fits an update command with its CR LF.
    TUpdateCommandMessage update;
    update.Source = QString(MaxNetworkTextLength, QLatin1Char('s'));
    result = ReadOne(TNetworkSide::Client, EncodeMessage(update));
    ASSERT_TRUE(result.Ok()) << result.Error.toStdString();
    EXPECT_EQ(std::get<TUpdateCommandMessage>(result.Message).Source, update.Source);
}

TEST(NetworkProtocolTest, AnnouncedSizesCostNothingUntilTheBytesArrive)
{
    // A document announced at the maximum size of which only a little arrives: the reader never
    // asks for more than one bounded chunk at a time, so its buffer grows with the data.
    CountingSource source(Hex("03 00000001 01000000") + QByteArray(100, 'x'));
    TNetworkMessageReader reader(source, TNetworkSide::Client);
    EXPECT_EQ(reader.ReadMessage().Status, TReadStatus::Closed);
    EXPECT_LE(source.m_largestRequest, 64 * 1024);
}

struct InvalidCase
{
    const char *name;
    TNetworkSide side;
    QByteArray bytes;
};

TEST(NetworkProtocolTest, ValuesOutOfRangeMakeTheMessageInvalidAndTheStreamStaysInStep)
{
    const InvalidCase cases[] = {
        {"house Q", TNetworkSide::Server, Hex("01 00000000 51 01 02 00 00 00")},
        {"house a", TNetworkSide::Server, Hex("01 00000000 61 01 02 00 00 00")},
        {"unit 0", TNetworkSide::Server, Hex("01 00000000 41 00 02 00 00 00")},
        {"unit 17", TNetworkSide::Server, Hex("01 00000000 41 11 02 00 00 00")},
        {"function 22", TNetworkSide::Server, Hex("01 00000000 41 01 16 00 00 00")},
        {"extended code 8", TNetworkSide::Server, Hex("01 00000000 41 01 07 08 00 00")},
        {"dims 101", TNetworkSide::Server, Hex("01 00000000 41 01 04 00 65 00")},
        {"dim duration 4", TNetworkSide::Server, Hex("01 00000000 41 01 04 00 0a 04")},
        {"room function 22", TNetworkSide::Server, Hex("10 00000000 16 00000000")},
        {"room index -1", TNetworkSide::Server, Hex("10 00000000 01 ffffffff")},
        {"update house @", TNetworkSide::Client, Hex("07 00000000 40 01 02 00 00")},
        {"update unit 0 of a unit function", TNetworkSide::Client, Hex("07 00000000 41 00 02 00 00")},
        {"update level 101", TNetworkSide::Client, Hex("07 00000000 41 01 02 00 65")},
        {"update function 255", TNetworkSide::Client, Hex("07 00000000 41 01 ff 00 00")},
        {"image house Q", TNetworkSide::Client, Hex("04 00000000 51 01 01 00000000")},
        {"image unit 0", TNetworkSide::Client, Hex("04 00000000 41 00 01 00000000")},
        {"monitored house 0", TNetworkSide::Client, Hex("12 00000000 00")},
        {"login result 4", TNetworkSide::Client, Hex("14 00000000 04")},
    };
    for (const InvalidCase &c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryByteSource source(c.bytes + EncodeMessage(TKeepAliveMessage{}));
        TNetworkMessageReader reader(source, c.side);
        const TNetworkReadResult result = reader.ReadMessage();
        EXPECT_EQ(result.Status, TReadStatus::Invalid);
        EXPECT_FALSE(result.Error.isEmpty());
        EXPECT_TRUE(std::holds_alternative<TKeepAliveMessage>(reader.ReadMessage().Message));
    }
}

TEST(NetworkProtocolTest, PeerValuesAreNormalised)
{
    // Boolean tables: any non-zero byte is true; levels above 100 read as 100.
    QByteArray tables(768, '\0');
    tables[3] = 2;
    tables[256 + 4] = char(0x80);
    tables[512 + 5] = char(200);
    tables[512 + 6] = 100;
    auto result = ReadOne(TNetworkSide::Client, Hex("06 00000000") + tables);
    ASSERT_TRUE(result.Ok());
    const auto &status = std::get<TSetStatusMessage>(result.Message);
    EXPECT_TRUE(status.UnitOn[0][3]);
    EXPECT_TRUE(status.UnitCommandedOn[0][4]);
    EXPECT_EQ(status.UnitDimLevels[0][5], 100);
    EXPECT_EQ(status.UnitDimLevels[0][6], 100);

    // Picture sizes are clamped to 1..512.
    const std::pair<const char *, int> sizes[] = {{"00000000", 1},   {"ffffffff", 1},   {"00000080", 1},
                                                  {"01000000", 1},   {"00020000", 512}, {"01020000", 512},
                                                  {"ffffff7f", 512}, {"30000000", 48}};
    for (const auto &[bytes, expected] : sizes) {
        result = ReadOne(TNetworkSide::Server, Hex("0d 00000000") + Hex(bytes));
        ASSERT_TRUE(result.Ok());
        EXPECT_EQ(std::get<TGetFileSmallMessage>(result.Message).PictureSize, expected) << bytes;
    }

    // Texts meant for the log lose control characters and surrounding blanks; the password
    // text stays as sent.
    result = ReadOne(TNetworkSide::Client, Hex("07 0e000000 41 01 02 00 00") + " \x1b[2JP\x7fL\x85"
                                                                               "C\t \r\n");
    ASSERT_TRUE(result.Ok());
    EXPECT_EQ(std::get<TUpdateCommandMessage>(result.Message).Source, QStringLiteral("[2JPLC"));
    result = ReadOne(TNetworkSide::Server, Hex("08 05000000") + "id\n\x01"
                                                                "9");
    EXPECT_EQ(std::get<TGetInterfaceTypeMessage>(result.Message).ClientID, QStringLiteral("id9"));
    result = ReadOne(TNetworkSide::Server, Hex("13 04000000 07000000") + " \r\n ");
    EXPECT_EQ(std::get<TGetConnectedMessage>(result.Message).Password, QByteArray(" \r\n "));
    EXPECT_EQ(CleanPeerText(QByteArray("caf\xe9")), QStringLiteral("caf\u00e9"));

    // The interface kind is passed on as received: the client decides about unknown kinds.
    result = ReadOne(TNetworkSide::Client, Hex("09 00000000 63 ffffffff"));
    EXPECT_EQ(std::get<TSetInterfaceTypeMessage>(result.Message).InterfaceKind, 99);
    EXPECT_EQ(std::get<TSetInterfaceTypeMessage>(result.Message).Flags, 0xFFFFFFFFu);
}

TEST(NetworkProtocolTest, LoginComparesThePasswordsThenTheVersions)
{
    const QByteArray secret("secret"); // "c2VjcmV0"
    struct Case
    {
        const char *name;
        QByteArray text;
        std::int32_t version;
        QByteArray serverPassword;
        TLoginResult expected;
    } cases[] = {
        {"right", "c2VjcmV0", 7, secret, TLoginResult::Accepted},
        {"client newer", "c2VjcmV0", 8, secret, TLoginResult::ClientNewer},
        {"client older", "c2VjcmV0", 6, secret, TLoginResult::ClientOlder},
        {"client much older", "c2VjcmV0", -5, secret, TLoginResult::ClientOlder},
        {"wrong case", "U2VjcmV0", 7, secret, TLoginResult::NotAuthorized},
        {"wrong password, newer client", "c2VjcmV1", 8, secret, TLoginResult::NotAuthorized},
        {"prefix of the password", "c2VjcmU=", 7, secret, TLoginResult::NotAuthorized},
        {"no password", "", 7, secret, TLoginResult::NotAuthorized},
        {"length no multiple of 4", "c2VjcmV", 7, secret, TLoginResult::NotAuthorized},
        {"no password against an empty one", "", 7, QByteArray(), TLoginResult::Accepted},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CheckLogin(TGetConnectedMessage{c.version, c.text}, c.serverPassword), c.expected)
            << c.name;
}

TEST(NetworkProtocolTest, ConstantTimeEqualsComparesWholeStrings)
{
    EXPECT_TRUE(ConstantTimeEquals("", ""));
    EXPECT_TRUE(ConstantTimeEquals("abc", "abc"));
    EXPECT_FALSE(ConstantTimeEquals("abc", "abd"));
    EXPECT_FALSE(ConstantTimeEquals("abc", "ab"));
    EXPECT_FALSE(ConstantTimeEquals("ab", QByteArray("ab\0", 3)));
}

TEST(NetworkProtocolTest, DocumentSignature)
{
    EXPECT_EQ(FileNameHash(QString()), 0);
    EXPECT_EQ(FileNameHash(QStringLiteral("A")), 65);
    EXPECT_EQ(FileNameHash(QStringLiteral("ab")), 19110);
    EXPECT_EQ(static_cast<std::uint32_t>(FileNameHash(QStringLiteral("zzzz"))), 0xAA42C628u); // wraps

    const QDateTime when(QDate(2026, 12, 17), QTime(5, 22, 34));
    EXPECT_EQ(static_cast<std::uint32_t>(DosDateTime(when)), 0x5D912AD1u);
    EXPECT_EQ(DosDateTime(when.addSecs(1)), DosDateTime(when)); // two-second steps
    EXPECT_EQ(DosDateTime(QDateTime(QDate(1979, 12, 31), QTime(23, 59))), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(DosDateTime(QDateTime(QDate(1980, 1, 1), QTime(0, 0)))),
              0x00210000u);

    const QString name = QStringLiteral("/home/u/House.x10");
    EXPECT_EQ(FileSignature(name, DosDateTime(when), 1), -331246342);
    EXPECT_EQ(FileSignature(name, DosDateTime(when), 100), 1235104168);
}

TEST(NetworkProtocolTest, SignatureOfAFileFollowsItsAgeAndExistence)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("House.x10"));
    EXPECT_EQ(FileAge(name), -1);
    EXPECT_EQ(FileSignature(name), -FileNameHash(name)); // age -1

    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("house");
    file.flush();
    const QDateTime first(QDate(2025, 3, 4), QTime(10, 20, 30));
    ASSERT_TRUE(file.setFileTime(first, QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(FileAge(name), DosDateTime(first));
    const std::int32_t signature = FileSignature(name);
    EXPECT_EQ(signature, FileSignature(name, DosDateTime(first), 1));
    EXPECT_NE(FileSignature(name, 64), signature);

    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("d");
    file.flush();
    ASSERT_TRUE(file.setFileTime(first.addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_NE(FileSignature(name), signature);
}

} // namespace
} // namespace lumidor
