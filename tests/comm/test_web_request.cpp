// The web control's request reader, its path grammar and the Basic authentication check.
#include "comm/base64.h"
#include "comm/web_request.h"
#include "support/web_request_fuzz.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace lumidor {
namespace {

// Every request the bytes hold, as "path|credentials", then the result that ended the reading.
QStringList ReadAll(const QByteArray &bytes, qsizetype piece = 512, TWebRequestLimits limits = {})
{
    TMemoryWebSource source(bytes, piece);
    TWebRequestReader reader(source, limits);
    QStringList seen;
    for (;;) {
        TWebRequest request;
        const TWebReadResult result = reader.ReadRequest(request);
        if (result != TWebReadResult::Request) {
            seen.append(QStringLiteral("end ") + QString::number(int(result)));
            return seen;
        }
        seen.append(request.Path + QLatin1Char('|') + QString::fromLatin1(request.Credentials));
    }
}

QString End(TWebReadResult result)
{
    return QStringLiteral("end ") + QString::number(int(result));
}

TEST(WebRequestReaderTest, RequestsOnOneConnection)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QStringList expected;
    };
    const Case cases[] = {
        {"request line and credentials",
         "GET /on_A1 HTTP/1.1\r\nHost: x\r\nAuthorization: Basic QWxhZGRpbg==\r\n\r\n",
         {"on_A1|QWxhZGRpbg==", End(TWebReadResult::Closed)}},
        {"keep-alive: two requests",
         "GET /1 HTTP/1.1\r\n\r\nGET /lumidor.css HTTP/1.1\r\n\r\n",
         {"1|", "lumidor.css|", End(TWebReadResult::Closed)}},
        {"no GET line: path none", "HEAD / HTTP/1.1\r\n\r\n", {"none|", End(TWebReadResult::Closed)}},
        {"empty line at the start ends", "\r\nGET / HTTP/1.1\r\n\r\n", {End(TWebReadResult::End)}},
        {"two empty lines in a row end", "GET / HTTP/1.1\r\n\r\n\r\n", {"|", End(TWebReadResult::End)}},
        {"bare LF lines", "GET /off_B2 HTTP/1.0\n\n", {"off_B2|", End(TWebReadResult::Closed)}},
        {"last Authorization wins",
         "GET / HTTP/1.1\r\nAuthorization: Basic YQ==\r\nAuthorization: Basic Yg==\r\n\r\n",
         {"|Yg==", End(TWebReadResult::Closed)}},
        {"scheme in any case",
         "GET / HTTP/1.1\r\nAuthorization: bAsIc   Yg==  \r\n\r\n",
         {"|Yg==", End(TWebReadResult::Closed)}},
        {"other scheme: no credentials",
         "GET / HTTP/1.1\r\nAuthorization: Bearer Yg==\r\n\r\n",
         {"|", End(TWebReadResult::Closed)}},
        {"body is skipped",
         "POST /x HTTP/1.1\r\nContent-Length: 4\r\n\r\nGET GET /a HTTP/1.1\r\n\r\n",
         {"none|", "a|", End(TWebReadResult::Closed)}},
        {"control character in the path",
         QByteArray("GET /o\x01n HTTP/1.1\r\n\r\n"),
         {"?|", End(TWebReadResult::Closed)}},
        {"blank inside the target", "GET /a b HTTP/1.1\r\n\r\n", {"?|", End(TWebReadResult::Closed)}},
        {"no HTTP version", "GET /status_request\r\n\r\n", {"status_request|", End(TWebReadResult::Closed)}},
        {"request cut off", "GET / HTTP/1.1\r\nHost", {End(TWebReadResult::Closed)}},
    };
    for (const Case &c : cases) {
        for (qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(512)})
            EXPECT_EQ(ReadAll(c.bytes, piece), c.expected) << c.name << " in pieces of " << piece;
    }
}

TEST(WebRequestReaderTest, LimitsAreCheckedBeforeTheBytesAreKept)
{
    TWebRequestLimits limits;
    limits.MaxLineLength = 40;
    limits.MaxHeaderLines = 3;
    limits.MaxBodyLength = 10;
    struct Case
    {
        const char *name;
        QByteArray bytes;
        TWebReadResult result;
    };
    const Case cases[] = {
        {"line of the limit", "GET /" + QByteArray(35, 'a') + "\r\n\r\n", TWebReadResult::Closed},
        {"line above the limit", "GET /" + QByteArray(36, 'a') + "\r\n\r\n", TWebReadResult::LineTooLong},
        {"endless line", QByteArray(100000, 'a'), TWebReadResult::LineTooLong},
        {"too many lines", "GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\n\r\n", TWebReadResult::TooManyLines},
        {"body above the limit", "GET / HTTP/1.1\r\nContent-Length: 11\r\n\r\n", TWebReadResult::BodyTooLong},
        {"huge body length", "GET / HTTP/1.1\r\ncontent-length: 99999999999999999999\r\n\r\n",
         TWebReadResult::BadBodyLength},
        {"negative body length", "GET / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
         TWebReadResult::BadBodyLength},
        {"body length with sign", "GET / HTTP/1.1\r\nContent-Length: +5\r\n\r\n",
         TWebReadResult::BadBodyLength},
    };
    for (const Case &c : cases) {
        const QStringList seen = ReadAll(c.bytes, 5, limits);
        EXPECT_EQ(seen.last(), End(c.result)) << c.name;
    }
}

TEST(WebRequestReaderTest, LoggedLinesNeverHoldCredentials)
{
    TMemoryWebSource source("GET / HTTP/1.1\r\nauthorization: Basic c2VjcmV0\r\nHost: h\r\n\r\n");
    TWebRequestReader reader(source);
    TWebRequest request;
    ASSERT_EQ(reader.ReadRequest(request), TWebReadResult::Request);
    EXPECT_EQ(request.LogLines, (QList<QByteArray>{"GET / HTTP/1.1", "Authorization", "Host: h"}));
}

TEST(WebPathTest, RoomPrefix)
{
    struct Case
    {
        const char *path;
        std::optional<int> room;
        const char *rest;
    };
    const Case cases[] = {
        {"2_on_A1", 2, "on_A1"},
        {"2", 2, ""},
        {"on_A1", std::nullopt, "on_A1"},
        {"-1_", -1, ""},
        {"", std::nullopt, ""},
        {"99999999999_x", std::nullopt, "99999999999_x"},
        {"0_0_x", 0, "0_x"},
        {"1a_x", std::nullopt, "1a_x"},
    };
    for (const Case &c : cases) {
        QString path = QString::fromLatin1(c.path);
        EXPECT_EQ(TakeRoomPrefix(path), c.room) << c.path;
        EXPECT_EQ(path, QString::fromLatin1(c.rest)) << c.path;
    }
}

TEST(WebPathTest, Commands)
{
    using K = TWebCommandKind;
    using F = TX10Function;
    using E = TExtendedCode;
    struct Case
    {
        const char *path;
        K kind;
        const char *address = "";
        F function = F::On;
        E ext = E::PresetDimLevel;
        int level = 0;
    };
    const Case cases[] = {
        {"favicon.ico", K::Icon},
        {"A1.jpg", K::Picture, "A1"},
        {"A1_1.jpg", K::Picture, "A1"},
        {"p16_0.jpg", K::Picture, "P16"},
        {"A1_2.jpg", K::NotFound},
        {"on_A1", K::On, "A1", F::On},
        {"on_Z9", K::NotFound},
        {"on_A17", K::NotFound},
        {"off_c3", K::Off, "C3", F::Off},
        {"dims_0_B2", K::Dims, "B2", F::On, E::PresetDimLevel, 0},
        {"dims_100_B2", K::Dims, "B2", F::On, E::PresetDimLevel, 100},
        {"dims_101_A1", K::NotFound},
        {"dims_-1_A1", K::NotFound},
        {"dims_50", K::NotFound},
        {"dims_x_A1", K::NotFound},
        {"dim_A2", K::DimBright, "A2", F::Dim},
        {"bright_A2", K::DimBright, "A2", F::Bright},
        {"status_request_D4", K::UnitStatusRequest, "D4", F::StatusRequest},
        {"status_request", K::StatusRequest, "", F::StatusRequest},
        {"execute_A5", K::ComputerUnit, "A5", F::On},
        {"play_A5", K::ComputerUnit, "A5", F::On},
        {"stop_A5", K::ComputerUnit, "A5", F::Off},
        {"next_A5", K::ComputerUnit, "A5", F::Bright},
        {"previous_A5", K::ComputerUnit, "A5", F::Dim},
        {"all_lights_on", K::HouseFunction, "", F::AllLightsOn},
        {"all_units_off", K::HouseFunction, "", F::AllUnitsOff},
        {"all_units_on_extended", K::HouseFunction, "", F::ExtendedCode, E::AllUnitsOnExtended},
        {"close_all_shutters_all", K::HouseFunction, "", F::ExtendedCode, E::CloseAllShuttersAllHouseCodes},
        {"open_all_shutters", K::HouseFunction, "", F::ExtendedCode, E::OpenAllShutters},
        {"room_all_units_on", K::RoomFunction, "", F::AllUnitsOn},
        {"room_all_lights_off", K::RoomFunction, "", F::AllLightsOff},
        {"", K::Page},
        {"index.html", K::Index},
        {"lumidor.css", K::StyleSheet},
        {"none", K::None},
        {"Index.html", K::NotFound},
        {"../etc/passwd", K::NotFound},
    };
    for (const Case &c : cases) {
        const TWebCommand command = ParseWebCommand(QString::fromLatin1(c.path));
        EXPECT_EQ(int(command.Kind), int(c.kind)) << c.path;
        if (command.Kind != c.kind || c.kind == K::NotFound)
            continue;
        if (*c.address) {
            EXPECT_EQ(AddressText(command.House, command.Unit), QString::fromLatin1(c.address)) << c.path;
        }
        if (c.kind != K::Icon && c.kind != K::Picture && c.kind != K::Page) {
            EXPECT_EQ(int(command.Function), int(c.function)) << c.path;
        }
        EXPECT_EQ(int(command.ExtCode), int(c.ext)) << c.path;
        EXPECT_EQ(command.Level, c.level) << c.path;
    }
}

TEST(WebAuthorizationTest, BasicCredentials)
{
    const QString user = QStringLiteral("User name");
    const QByteArray password = "Kelvinto";
    const auto encode = [](const QByteArray &text) { return Base64Encode(text); };
    struct Case
    {
        const char *name;
        QByteArray credentials;
        QString user;
        QByteArray password;
        bool accepted;
    };
    const Case cases[] = {
        {"right", encode("User name:Kelvinto"), user, password, true},
        {"wrong password", encode("User name:kelvinto"), user, password, false},
        {"wrong user", encode("user name:Kelvinto"), user, password, false},
        {"longer password", encode("User name:Kelvinto1"), user, password, false},
        {"prefix only", encode("User name:Kelvint"), user, password, false},
        {"missing", QByteArray(), user, password, false},
        {"not Base64", "User name:Kelvinto", user, password, false},
        {"Base64 of garbage", "!!!!", user, password, false},
        {"colon only", encode(":"), user, password, false},
        {"nothing asked", QByteArray(), QString(), QByteArray(), true},
        {"nothing asked, any text", "xyz", QString(), QByteArray(), true},
        {"empty password", encode("admin:"), QStringLiteral("admin"), QByteArray(), true},
        {"non-ASCII user",
         encode("K\xc3\xbc"
                "che:pw"),
         QStringLiteral("K\u00fcche"), "pw", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CheckBasicAuthorization(c.credentials, c.user, c.password), c.accepted) << c.name;
}

// The longest user name and password that the settings may hold is what a browser's
// "Authorization" line can carry through the reader's line limit: one byte more and the request
// is refused before the credentials are read.
TEST(WebAuthorizationTest, TheLongestLoginStillFitsTheRequestLine)
{
    const QString user = QStringLiteral("K\u00fcche");
    const auto request = [&](const QString &password) -> QByteArray {
        return "GET /index.html HTTP/1.1\r\nAuthorization: Basic " +
               Base64Encode((user + QLatin1Char(':') + password).toUtf8()) + "\r\n\r\n";
    };
    for (const qsizetype lineLimit : {TWebRequestLimits{}.MaxLineLength, qsizetype(64), qsizetype(65)}) {
        SCOPED_TRACE(lineLimit);
        TWebRequestLimits limits;
        limits.MaxLineLength = lineLimit;
        // "Küche" takes 6 bytes, the colon one.
        const QString longest(int(MaxBasicCredentialsLength(lineLimit) - 7), QLatin1Char('p'));
        ASSERT_TRUE(BasicCredentialsFit(user, longest, lineLimit));
        const QStringList read = ReadAll(request(longest), 512, limits);
        ASSERT_EQ(read.size(), 2);
        const QByteArray credentials = read[0].section(QLatin1Char('|'), 1).toLatin1();
        EXPECT_TRUE(CheckBasicAuthorization(credentials, user, longest.toUtf8()));

        // The reader refuses every pair the dialog refuses.
        const QString longer = longest + QLatin1Char('p');
        EXPECT_FALSE(BasicCredentialsFit(user, longer, lineLimit));
        EXPECT_EQ(ReadAll(request(longer), 512, limits), QStringList{End(TWebReadResult::LineTooLong)});
    }
}

TEST(WebRequestFuzzReplayTest, SeedsAndTheirVariants)
{
    const QDir dir(qEnvironmentVariable("LUMIDOR_TEST_DATA") + QStringLiteral("/fuzz/web_request"));
    const QStringList names = dir.entryList({QStringLiteral("*.bin")}, QDir::Files, QDir::Name);
    ASSERT_GE(names.size(), 6);
    const auto feed = [](const QByteArray &input) {
        return test::FuzzWebRequest(reinterpret_cast<const std::uint8_t *>(input.constData()),
                                    std::size_t(input.size()));
    };
    const char bytes[] = {0, '\r', '\n', ' ', '_', '/', 0x7f, char(0xff)};
    for (const QString &name : names) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray seed = file.readAll();
        EXPECT_EQ(feed(seed), 0);
        for (qsizetype n = 0; n < seed.size(); ++n)
            feed(seed.left(n));
        for (qsizetype i = 1; i < std::min<qsizetype>(seed.size(), 40); ++i) {
            for (char b : bytes) {
                QByteArray variant = seed;
                variant[i] = b;
                feed(variant);
            }
        }
    }
}

} // namespace
} // namespace lumidor
