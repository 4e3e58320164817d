// Not run under the thread sanitizer: the download's network access keeps its own threads
// inside Qt, whose locks the sanitizer cannot see, so it would report only Qt's own traffic.
#include "comm/services.h"
#include "support/loopback_http_server.h"

#include <QTcpServer>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace lumidor;
using lumidor::test::LoopbackHttpServer;
using namespace std::chrono_literals;

namespace {

// Googletest builds a new fixture for each test, so every test starts with its own server, without
// answers or recorded requests from another one.
class DownloadTextTest : public ::testing::Test
{
protected:
    LoopbackHttpServer server;
};

TEST_F(DownloadTextTest, ReadsTheBodyAsText)
{
    server.SetResponse(LoopbackHttpServer::Ok("1.0.0.42\r\n"));
    // The old content must be replaced, not added to.
    QString text = QStringLiteral("old");
    ASSERT_TRUE(DownloadText(server.Url(QStringLiteral("/Lumidor.version")), text));
    EXPECT_EQ(text, QStringLiteral("1.0.0.42\r\n"));
    const QList<QByteArray> requests = server.Requests();
    // One download makes exactly one request.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0].startsWith("GET /Lumidor.version HTTP/1.1\r\n")) << requests[0].toStdString();
    EXPECT_TRUE(requests[0].contains("\r\nUser-Agent: MyApp")) << requests[0].toStdString();
    // Header names are case-insensitive in HTTP, so the request is lowered before the search.
    EXPECT_TRUE(requests[0].toLower().contains("\r\ncache-control: no-cache")) << requests[0].toStdString();
}

// The body is handled in blocks of 1024 bytes, here 1024, 1024 and 952. A zero byte ends the text
// of its own block only, and the following blocks are still appended.
TEST_F(DownloadTextTest, LongBodiesArriveJoinedAndZeroBytesCutTheirBlock)
{
    QByteArray body;
    for (int i = 0; i < 3000; ++i)
        body += char('a' + i % 26);
    server.SetResponse(LoopbackHttpServer::Ok(body));
    QString text;
    ASSERT_TRUE(DownloadText(server.Url(QStringLiteral("/long")), text));
    EXPECT_EQ(text.toLatin1(), body);

    // Zeros in the first and second block: each block loses its rest, the third is whole.
    QByteArray cut = body;
    cut[100] = '\0';
    cut[1024 + 10] = '\0';
    // The second zero in this block has no effect, since everything after the first one at offset
    // 10 is already dropped. What remains is 100 + 10 + 952 = 1062 bytes.
    cut[1024 + 500] = '\0';
    server.SetResponse(LoopbackHttpServer::Ok(cut));
    ASSERT_TRUE(DownloadText(server.Url(QStringLiteral("/cut")), text));
    EXPECT_EQ(text.toLatin1(), body.left(100) + body.mid(1024, 10) + body.mid(2048));

    // A zero as the very first byte of a block empties only that block.
    cut = body;
    cut[1024] = '\0';
    server.SetResponse(LoopbackHttpServer::Ok(cut));
    ASSERT_TRUE(DownloadText(server.Url(QStringLiteral("/cut2")), text));
    // The middle block adds nothing, leaving 1024 + 952 = 1976 bytes.
    EXPECT_EQ(text.toLatin1(), body.left(1024) + body.mid(2048));
}

TEST_F(DownloadTextTest, Utf8SplitAcrossBlocksStaysWhole)
{
    // The 1023 fillers put the first byte of the accented letter at the end of one block and its
    // second byte at the start of the next. Decoding block by block would break the letter, so
    // bytes have to be joined before they become text.
    QByteArray body(1023, 'x');
    body += QStringLiteral("\u00e9t\u00e9").toUtf8(); // the first two-byte character straddles 1024
    server.SetResponse(LoopbackHttpServer::Ok(body, "text/plain; charset=utf-8"));
    QString text;
    ASSERT_TRUE(DownloadText(server.Url(QStringLiteral("/utf8")), text));
    EXPECT_EQ(text, QString(1023, QLatin1Char('x')) + QStringLiteral("\u00e9t\u00e9"));
}

// The body of an error answer must not reach the caller as if it were the file: the call fails and
// clears the text.
TEST_F(DownloadTextTest, HttpErrorStatusIsAFailure)
{
    server.SetResponse(LoopbackHttpServer::Status("404 Not Found", "no such file"));
    QString text = QStringLiteral("old");
    EXPECT_FALSE(DownloadText(server.Url(QStringLiteral("/missing")), text));
    EXPECT_TRUE(text.isEmpty());
}

TEST_F(DownloadTextTest, ConnectionLostInTheBodyKeepsWhatArrived)
{
    // Promises 5000 bytes, delivers 2000 and closes.
    const QByteArray partial(2000, 'p');
    server.SetResponse("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\n" + partial);
    QString text;
    // A broken connection counts as success with the 2000 bytes received, so a true result does
    // not prove that the file is complete. Running into the deadline is treated differently: it
    // fails and leaves no text.
    EXPECT_TRUE(DownloadText(server.Url(QStringLiteral("/partial")), text));
    EXPECT_EQ(text.toLatin1(), partial);
}

// At 50 ms a byte, the 2000-byte body alone would take 100 seconds, far beyond the 400 ms allowed.
// The 10-second check leaves room for a slow machine and still shows that the download did not
// wait for the end.
TEST_F(DownloadTextTest, ASilentOrDrippingServerFailsByTheTotalDeadline)
{
    // A byte every 50 ms never lets the line fall silent: only a deadline for the whole fetch
    // ends it.
    const struct
    {
        const char *What;
        LoopbackHttpServer::Answer Answer;
    } cases[] = {
        {"silent", LoopbackHttpServer::Silence()},
        {"slow drip", LoopbackHttpServer::Dripping(LoopbackHttpServer::Ok(QByteArray(2000, 'd')), 50ms)},
    };
    for (const auto &c : cases) {
        // Each pass puts its own answer on the same path.
        server.SetAnswer("/slow", c.Answer);
        QString text = QStringLiteral("old");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(DownloadText(server.Url(QStringLiteral("/slow")), text, DownloadTextLimits(400ms))) << c.What;
        EXPECT_TRUE(text.isEmpty()) << c.What;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << c.What;
    }
}

TEST_F(DownloadTextTest, AnEndlessBodyIsCutAtTheBoundAndNotReadOn)
{
    server.SetAnswer("/endless", LoopbackHttpServer::Endless(QByteArray(64 * 1024, 'e')));
    TFetchLimits limits = DownloadTextLimits(20s);
    // The bound is larger than one 65536-byte piece and no multiple of it, so the cut falls inside
    // a piece and must still be exact to the byte.
    limits.MaxBytes = 100000;
    QString text;
    ASSERT_TRUE(DownloadText(server.Url(QStringLiteral("/endless")), text, limits));
    EXPECT_EQ(text, QString(100000, QLatin1Char('e')));
    // The connection was dropped, not drained.
    const auto start = std::chrono::steady_clock::now();
    // The server notices the closed connection a little later than the client returns, so the
    // count is polled for up to 10 seconds.
    while (server.OpenConnections() > 0 && std::chrono::steady_clock::now() - start < 10s)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server.OpenConnections(), 0);

    // Refused whole when the bound is not a cut.
    limits.CutAtMaxBytes = false;
    // The same bound now makes the download fail instead of shortening it.
    EXPECT_FALSE(DownloadText(server.Url(QStringLiteral("/endless")), text, limits));
}

// Control characters turn into visible escapes, short ones such as \n where they exist and
// lower-case hex otherwise. Direction marks and Unicode line separators count as well, as U+202E
// becomes \x202e.
TEST(PrintableText, ControlCharactersBecomeEscapesAndLongTextIsCut)
{
    const struct
    {
        QString In;
        // The dots come on top of this limit: ten digits with a limit of 4 give 0123... with seven
        // characters.
        qsizetype Max;
        // When true, line feeds and tabs stay and CR LF becomes a single LF, but other controls
        // such as the bell are still escaped.
        bool KeepLineBreaks;
        QString Out;
    } cases[] = {
        {QStringLiteral("1.2.0.58"), 64, false, QStringLiteral("1.2.0.58")},
        {QStringLiteral("1.2.0.58\n01/01/2026 : Update installed"), 64, false,
         QStringLiteral("1.2.0.58\\n01/01/2026 : Update installed")},
        {QStringLiteral("a\rb\tc\x1b[31md"), 64, false, QStringLiteral("a\\rb\\tc\\x1b[31md")},
        {QStringLiteral("left\u202Eright\u2028"), 64, false, QStringLiteral("left\\x202eright\\x2028")},
        {QStringLiteral("0123456789"), 4, false, QStringLiteral("0123...")},
        {QStringLiteral("notes\r\nline two\tend\x07"), 64, true, QStringLiteral("notes\nline two\tend\\x07")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PrintableText(c.In, c.Max, c.KeepLineBreaks), c.Out) << c.In.toStdString();
}

TEST(DownloadText, UnreachableOrInvalidAddressFails)
{
    // Port 0 lets the system pick a free port. The probe closes at the end of its block, so
    // nothing listens there when the download tries to connect.
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    QString text = QStringLiteral("old");
    EXPECT_FALSE(DownloadText(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port)), text));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_FALSE(DownloadText(QUrl(), text));
    EXPECT_FALSE(DownloadText(QUrl(QStringLiteral("relative/path")), text));
}

TEST_F(DownloadTextTest, WorksFromAWorkerThread)
{
    server.SetResponse(LoopbackHttpServer::Ok("release notes"));
    QString text;
    bool ok = false;
    // A plain std::thread runs no Qt event loop, so DownloadText has to finish without one from
    // its caller. The worker writes both variables by reference; they may be read only after join.
    std::thread worker([&] { ok = DownloadText(server.Url(QStringLiteral("/RN.doc")), text); });
    worker.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(text, QStringLiteral("release notes"));
}

} // namespace
