#pragma once

// Turns the bytes a peer sends over the instance-to-instance link into checked messages.
//
// The reader trusts nothing it receives:
// - a command this side does not accept (an unknown one, one meant for the other side, or 11
//   and 12, which are never sent) is a violation: its payload length is unknown, so the stream
//   cannot be trusted any longer;
// - every announced length is checked against its message's maximum (network_protocol.h)
//   before anything is read or allocated; a negative or too large length is a violation;
// - buffers grow with the data that actually arrives, so an announced length costs nothing
//   until its bytes come;
// - house letters, unit codes, functions, extended codes, dims, dim durations, login results
//   and room indexes are range-checked once the payload is read: a value out of range makes the
//   message invalid (the stream stays in step, the message is not acted on);
// - bytes read into Boolean tables count as true when not zero; levels above 100 read as 100;
//   a picture size is clamped to 1..512;
// - texts meant for the log, the script or a page (sources, client IDs) lose their control
//   characters and surrounding blanks; the password text is kept exactly as sent.
//
// Callers close the connection on Closed and Violation, and skip (and may log) an Invalid
// message. The reader itself never logs: nothing a peer sends reaches the log through it.

#include "comm/network_protocol.h"

#include <QByteArray>
#include <QString>

namespace lumidor {

// Where the reader's bytes come from: a connection (a socket stream with its time-out) or
// memory.
class IByteSource
{
public:
    virtual ~IByteSource() = default;
    // Reads exactly `size` bytes into `data`. False when the source ended, failed or timed out
    // first (what was read then is lost).
    virtual bool ReadExact(char *data, qsizetype size) = 0;
};

// Bytes in memory, read once from the start.
class TMemoryByteSource : public IByteSource
{
public:
    explicit TMemoryByteSource(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    bool ReadExact(char *data, qsizetype size) override;
    qsizetype Remaining() const { return m_bytes.size() - m_position; }

private:
    QByteArray m_bytes;
    qsizetype m_position = 0;
};

// The side that reads: a server reads a client's requests, a client the server's messages.
enum class TNetworkSide : std::uint8_t
{
    Server,
    Client,
};

// Whether `side` accepts `command` from its peer. A server accepts 0, 1, 2, 5, 8, 10, 13, 16,
// 17 and 19; a client accepts 0, 3, 4, 6, 7, 9, 15, 18 and 20 (it does not take the snapshot,
// 14).
bool AcceptsCommand(TNetworkSide side, TNetworkCommand command);

// Empty when `side` may go on to read the payload of `header`; otherwise why not.
QString CheckHeader(TNetworkSide side, TNetworkHeader header);

enum class TReadStatus : std::uint8_t
{
    Ok,        // Header (and Message, after a payload read) hold what came
    Closed,    // the source ended, failed or timed out
    Violation, // the peer broke the protocol: close the connection
    Invalid,   // a whole message with a value out of range: skip it
};

struct TNetworkReadResult
{
    TReadStatus Status = TReadStatus::Closed;
    TNetworkHeader Header;
    TNetworkMessage Message;
    // Why a read was a violation or invalid, for the log (it holds no peer text).
    QString Error;
    bool Ok() const { return Status == TReadStatus::Ok; }
};

class TNetworkMessageReader
{
public:
    TNetworkMessageReader(IByteSource &source, TNetworkSide side) : m_source(source), m_side(side) {}

    // Reads the 5 header bytes and checks them (CheckHeader).
    TNetworkReadResult ReadHeader();
    // Reads and checks the payload of a header that ReadHeader accepted (a header that it did
    // not accept gives Violation without reading).
    TNetworkReadResult ReadPayload(TNetworkHeader header);
    // ReadHeader, then ReadPayload.
    TNetworkReadResult ReadMessage();

private:
    bool ReadBytes(QByteArray &out, std::int32_t size);
    bool ReadByte(std::uint8_t &value);
    bool ReadInt32(std::int32_t &value);

    IByteSource &m_source;
    TNetworkSide m_side;
};

} // namespace lumidor
