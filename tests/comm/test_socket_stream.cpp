// lumidor-test: threaded
#include "comm/network_protocol.h"
#include "comm/socket_stream.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace lumidor {
namespace {

using namespace std::chrono_literals;

// A connected pair of loopback TCP sockets.
class SocketStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(listener, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 1), 0);
        socklen_t length = sizeof address;
        ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
        m_client = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(::connect(m_client, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        m_server = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(m_server, 0);
        m_port = ntohs(address.sin_port);
        ::close(listener);
    }
    void TearDown() override
    {
        if (m_client >= 0)
            ::close(m_client);
        ::close(m_server);
    }

    int m_client = -1;
    int m_server = -1;
    quint16 m_port = 0;
};

TEST_F(SocketStreamTest, CarriesWholeMessagesAndCountsThem)
{
    TMyWinSocketStream server(m_server, 2000ms);
    TMyWinSocketStream client(m_client, 2000ms);
    EXPECT_EQ(server.PeerAddress(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(client.PeerPort(), m_port);
    EXPECT_EQ(server.LocalPort(), m_port);

    const QByteArray login = EncodeMessage(TGetConnectedMessage{ProtocolVersion, "c2VjcmV0"});
    // Sent in two parts: the reader waits for the rest.
    std::thread writer([&] {
        client.WriteAll(login.left(3));
        std::this_thread::sleep_for(20ms);
        client.WriteAll(login.mid(3));
    });
    EXPECT_TRUE(server.WaitForData(2000ms));
    TNetworkMessageReader reader(server, TNetworkSide::Server);
    const TNetworkReadResult result = reader.ReadMessage();
    writer.join();
    ASSERT_TRUE(result.Ok());
    EXPECT_EQ(std::get<TGetConnectedMessage>(result.Message).Password, QByteArray("c2VjcmV0"));
    EXPECT_EQ(server.BytesRead(), std::uint64_t(login.size()));
    EXPECT_EQ(client.BytesWritten(), std::uint64_t(login.size()));
}

TEST_F(SocketStreamTest, ReadsEndOnTimeOutPeerCloseAndAbort)
{
    TMyWinSocketStream server(m_server, 30ms);
    EXPECT_FALSE(server.WaitForData(10ms));
    char byte = 0;
    EXPECT_FALSE(server.ReadExact(&byte, 1)); // time-out

    // A blocked read ends when another thread aborts the stream.
    server.SetTimeout(60000ms);
    std::thread aborter([&] {
        std::this_thread::sleep_for(20ms);
        server.Abort();
    });
    EXPECT_FALSE(server.ReadExact(&byte, 1));
    aborter.join();
    EXPECT_FALSE(server.WriteAll("x", 1));
}

TEST_F(SocketStreamTest, PeerThatLeavesEndsReadsAndWritesWithoutASignal)
{
    TMyWinSocketStream server(m_server, 1000ms);
    ASSERT_EQ(::send(m_client, "ab", 2, 0), 2);
    ::close(m_client);
    m_client = -1;
    char bytes[3] = {};
    EXPECT_FALSE(server.ReadExact(bytes, 3)); // two bytes, then the end
    const QByteArray block(256 * 1024, 'x');
    bool written = true;
    for (int i = 0; i < 8 && written; ++i)
        written = server.WriteAll(block);
    EXPECT_FALSE(written);
}

} // namespace
} // namespace lumidor
