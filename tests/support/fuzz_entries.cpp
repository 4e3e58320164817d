#include "support/fuzz_entries.h"

#include "comm/network_reader.h"

#include <cstdio>
#include <cstdlib>

namespace lumidor::test {

namespace {

[[noreturn]] void Broken(const char *what, const TNetworkReadResult &result)
{
    std::fprintf(stderr, "network reader: %s (command %d, value %d, status %d, %s)\n", what,
                 static_cast<int>(result.Header.Command), result.Header.Value,
                 static_cast<int>(result.Status), result.Error.toUtf8().constData());
    std::abort();
}

} // namespace

int FuzzNetworkReader(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const TNetworkSide side = (data[0] & 1) ? TNetworkSide::Client : TNetworkSide::Server;
    TMemoryByteSource source(
        QByteArray(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1)));
    TNetworkMessageReader reader(source, side);
    for (;;) {
        const TNetworkReadResult result = reader.ReadMessage();
        if (result.Status == TReadStatus::Closed || result.Status == TReadStatus::Violation)
            break;
        if (result.Status == TReadStatus::Invalid) {
            if (result.Error.isEmpty())
                Broken("invalid message without a reason", result);
            continue;
        }
        if (CommandOf(result.Message) != result.Header.Command)
            Broken("message of another command than its header", result);
        if (!AcceptsCommand(side, result.Header.Command))
            Broken("message this side does not accept", result);
        // What the reader hands on must be something our own writer sends and our reader reads back.
        const QByteArray again = EncodeMessage(result.Message);
        TMemoryByteSource echo(again);
        TNetworkMessageReader echoReader(echo, side);
        const TNetworkReadResult reread = echoReader.ReadMessage();
        if (!reread.Ok())
            Broken("written message does not read back", reread);
        if (!(reread.Message == result.Message))
            Broken("written message reads back differently", result);
        if (echo.Remaining() != 0)
            Broken("written message has bytes left over", result);
    }
    return 0;
}

} // namespace lumidor::test
