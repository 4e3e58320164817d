// lumidor-test: threaded
#include "comm/services.h"
#include "support/loopback_http_server.h"

#include <QTcpServer>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

using namespace lumidor;
using lumidor::test::LoopbackHttpServer;
using namespace std::chrono_literals;

namespace {

TEST(ErrorTexts, SystemTextWithCodeOrUnknown)
{
    struct
    {
        int code;
        const char *text;
    } const cases[] = {
        {ENOENT, "No such file or directory (2)"},
        {EACCES, "Permission denied (13)"},
        {ECONNREFUSED, "Connection refused (111)"},
        {99999, "unknown error (99999)"},
        {-7, "unknown error (-7)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SystemErrorText(c.code), QString::fromLatin1(c.text));
}

TEST(ErrorTexts, LastErrorOfTheCallingThread)
{
    errno = EACCES;
    int code = 0;
    QString text;
    ErrorCodeText(code, text);
    EXPECT_EQ(code, EACCES);
    EXPECT_EQ(text, QStringLiteral("Permission denied (13)"));

    // Another thread's error does not leak into this one.
    std::thread([] { errno = ENOENT; }).join();
    errno = 12345;
    EXPECT_EQ(LastErrorText(), QStringLiteral("unknown error (12345)"));
}

TEST(ErrorTexts, SocketErrors)
{
    EXPECT_EQ(SocketErrorText(ECONNRESET), QStringLiteral("Socket error: Connection reset by peer (104)"));
    EXPECT_EQ(SocketErrorText(54321), QStringLiteral("Socket error: unknown error (54321)"));
}

TEST(LocalIPAddress, ChoosesTheFirstIPv4AddressOfAnInterfaceThatIsUp)
{
    const QHostAddress lan(QStringLiteral("192.168.1.20"));
    const QHostAddress lan2(QStringLiteral("10.0.0.5"));
    const QHostAddress v6(QStringLiteral("fe80::1"));
    const QHostAddress lo(QStringLiteral("127.0.0.1"));
    struct
    {
        QList<TInterfaceAddress> addresses;
        const char *expected;
    } const cases[] = {
        {{{lo, true, true}, {v6, true, false}, {lan, true, false}, {lan2, true, false}}, "192.168.1.20"},
        {{{lan, false, false}, {lan2, true, false}}, "10.0.0.5"},
        {{{v6, true, false}, {lo, true, true}}, "127.0.0.1"},
        {{{lan, false, false}, {lo, true, true}}, "127.0.0.1"},
        {{{v6, true, false}}, "Unknown"},
        {{}, "Unknown"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ChooseLocalIPAddress(c.addresses), QString::fromLatin1(c.expected));
}

TEST(LocalIPAddress, SystemAnswerIsAnIPv4AddressOrUnknown)
{
    const QString address = GetLocalIPAddress();
    EXPECT_TRUE(address == QStringLiteral("Unknown") ||
                QHostAddress(address).protocol() == QAbstractSocket::IPv4Protocol)
        << address.toStdString();
}

class DownloadTextTest : public ::testing::Test
{
protected:
    LoopbackHttpServer server;
};

TEST_F(DownloadTextTest, ReadsTheBodyAsText)
{
    server.SetResponse(LoopbackHttpServer::Ok("1.0.0.42\r\n"));
    QString text = QStringLiteral("old");
    ASSERT_TRUE(DownloadText(server.Url(QStringLiteral("/Lumidor.version")), text));
    EXPECT_EQ(text, QStringLiteral("1.0.0.42\r\n"));
    const QList<QByteArray> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0].startsWith("GET /Lumidor.version HTTP/1.1\r\n")) << requests[0].toStdString();
    EXPECT_TRUE(requests[0].contains("\r\nUser-Agent: MyApp")) << requests[0].toStdString();
    EXPECT_TRUE(requests[0].toLower().contains("\r\ncache-control: no-cache")) << requests[0].toStdString();
}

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
    cut[1024 + 500] = '\0';
    server.SetResponse(LoopbackHttpServer::Ok(cut));
    ASSERT_TRUE(DownloadText(server.Url(QStringLiteral("/cut")), text));
    EXPECT_EQ(text.toLatin1(), body.left(100) + body.mid(1024, 10) + body.mid(2048));

    // A zero as the very first byte of a block empties only that block.
    cut = body;
    cut[1024] = '\0';
    server.SetResponse(LoopbackHttpServer::Ok(cut));
    ASSERT_TRUE(DownloadText(server.Url(QStringLiteral("/cut2")), text));
    EXPECT_EQ(text.toLatin1(), body.left(1024) + body.mid(2048));
}

TEST_F(DownloadTextTest, Utf8SplitAcrossBlocksStaysWhole)
{
    QByteArray body(1023, 'x');
    body += QStringLiteral("\u00e9t\u00e9").toUtf8(); // the first two-byte character straddles 1024
    server.SetResponse(LoopbackHttpServer::Ok(body, "text/plain; charset=utf-8"));
    QString text;
    ASSERT_TRUE(DownloadText(server.Url(QStringLiteral("/utf8")), text));
    EXPECT_EQ(text, QString(1023, QLatin1Char('x')) + QStringLiteral("\u00e9t\u00e9"));
}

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
    EXPECT_TRUE(DownloadText(server.Url(QStringLiteral("/partial")), text));
    EXPECT_EQ(text.toLatin1(), partial);
}

TEST_F(DownloadTextTest, SilentServerTimesOut)
{
    server.SetSilent(true);
    QString text;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(DownloadText(server.Url(QStringLiteral("/slow")), text, 200ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(DownloadText, UnreachableOrInvalidAddressFails)
{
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
    std::thread worker([&] { ok = DownloadText(server.Url(QStringLiteral("/RN.doc")), text); });
    worker.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(text, QStringLiteral("release notes"));
}

} // namespace
