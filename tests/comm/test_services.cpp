// lumidor-test: threaded
#include "comm/services.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

using namespace lumidor;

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

} // namespace
