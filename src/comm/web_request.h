#pragma once

// The web control's side of HTTP: reading a browser's requests off a connection and turning the
// request path into one command of the web control's grammar.
//
// A request is a run of header lines up to an empty line. Of its lines only three matter: the
// request line ("GET /path HTTP/1.1"), "Authorization" (its Basic credentials) and
// "Content-Length" (a body is read and dropped). An empty line where a request line is expected
// ends the connection.
//
// The reader trusts nothing it receives: a line may not be longer than MaxLineLength, a request
// may not have more than MaxHeaderLines lines and a body may not be longer than MaxBodyLength;
// each limit is checked before the bytes are kept, so a peer costs at most the limits' worth of
// memory. Callers answer an oversize request with an error and close the connection.
//
// Paths: only printable ASCII without blanks is taken as a path; anything else becomes a path
// that names nothing (answered 404). Callers escape a path before it goes into a page.

#include "comm/x10.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace lumidor {

// Where the request bytes come from.
class IWebByteSource
{
public:
    virtual ~IWebByteSource() = default;
    // Receives up to `size` bytes; the count received, 0 when the peer ended the connection, -1
    // on an error, a time-out or a stop request.
    virtual qsizetype Receive(char *data, qsizetype size) = 0;
};

// Bytes in memory, received in pieces of at most `piece` bytes (tests and the fuzz target).
class TMemoryWebSource : public IWebByteSource
{
public:
    explicit TMemoryWebSource(QByteArray bytes, qsizetype piece = 512)
        : m_bytes(std::move(bytes)), m_piece(piece)
    {
    }
    qsizetype Receive(char *data, qsizetype size) override;

private:
    QByteArray m_bytes;
    qsizetype m_piece;
    qsizetype m_position = 0;
};

struct TWebRequestLimits
{
    qsizetype MaxLineLength = 4096;
    int MaxHeaderLines = 100;
    qsizetype MaxBodyLength = 16384;
};

// What reading one request came to.
enum class TWebReadResult
{
    Request,       // a request was read (Path is "none" when it had no GET line)
    End,           // an empty line where a request line was expected: the connection ends
    Closed,        // the peer ended the connection, or receiving failed
    LineTooLong,   // a line was longer than MaxLineLength
    TooManyLines,  // more than MaxHeaderLines lines
    BodyTooLong,   // a Content-Length above MaxBodyLength
    BadBodyLength, // a Content-Length that is no decimal count
};

struct TWebRequest
{
    // The request path without its leading "/"; "none" when the request had no GET line.
    QString Path = QStringLiteral("none");
    // The Base64 text of the last Basic "Authorization" line (empty without one, or when that
    // line was not of the Basic scheme).
    QByteArray Credentials;
    // Every line of the request as read, for the detailed log (credentials cut off).
    QList<QByteArray> LogLines;
};

class TWebRequestReader
{
public:
    explicit TWebRequestReader(IWebByteSource &source, TWebRequestLimits limits = {})
        : m_source(source), m_limits(limits)
    {
    }

    TWebReadResult ReadRequest(TWebRequest &request);
    const TWebRequestLimits &Limits() const { return m_limits; }

private:
    enum class TLine
    {
        Line,
        Closed,
        TooLong,
    };
    TLine ReadLine(QByteArray &line);
    bool Fill();
    bool SkipBody(qsizetype length);

    IWebByteSource &m_source;
    TWebRequestLimits m_limits;
    QByteArray m_buffer; // received, not yet taken
    bool m_previousEmpty = true;
};

// The path of a request line ("GET /on_A1 HTTP/1.1" gives "on_A1"); a target that is not
// printable ASCII gives "?" (a path that names nothing).
QString RequestLinePath(const QByteArray &line);
// The Base64 credentials of an "Authorization" line of the Basic scheme (the scheme's name in
// any case); empty for any other line.
QByteArray BasicCredentials(const QByteArray &line);
// The line as it may be logged: an "Authorization" line loses what follows the header name.
QByteArray LoggableLine(const QByteArray &line);

// Basic authentication: true when the user name and the password are both empty (nothing is
// asked), or when the Base64 credentials decode to exactly user name + ":" + password. The
// comparison takes the same time wherever the texts differ.
bool CheckBasicAuthorization(const QByteArray &credentials, const QString &userName,
                             const QByteArray &password);

// The longest user name + ":" + password (in UTF-8 bytes) whose Basic "Authorization" line still
// fits a line of at most `maxLineLength` bytes: a longer pair is refused (431) before it is read.
constexpr qsizetype MaxBasicCredentialsLength(qsizetype maxLineLength = TWebRequestLimits{}.MaxLineLength)
{
    constexpr qsizetype header = sizeof("Authorization: Basic ") - 1;
    // Every 3 bytes take 4 characters of Base64.
    return (maxLineLength - header) / 4 * 3;
}
// A browser can send the user name and password within the line limit.
bool BasicCredentialsFit(const QString &userName, const QString &password,
                         qsizetype maxLineLength = TWebRequestLimits{}.MaxLineLength);

// ---- The path grammar --------------------------------------------------------------------------

// The icons the web control serves.
enum class TWebIcon
{
    Favicon,
    AllLightsOn,
    AllLightsOff,
    Lumidor,
    Stop,
    Previous,
    Play,
    Next,
};

enum class TWebCommandKind
{
    None,    // the request had no GET line: no answer
    Icon,    // Icon
    Picture, // the device picture of House, Unit
    On,      // House, Unit
    Off,
    Dims,      // House, Unit, Level
    DimBright, // House, Unit, Function (Dim or Bright)
    UnitStatusRequest,
    ComputerUnit,  // House, Unit, Function (the function the unit is updated with)
    HouseFunction, // Function, ExtCode
    StatusRequest,
    RoomFunction, // Function
    Page,         // the page of the connection's room
    Index,        // room 0's page
    StyleSheet,
    NotFound,
};

struct TWebCommand
{
    TWebCommandKind Kind = TWebCommandKind::NotFound;
    TWebIcon Icon = TWebIcon::Favicon;
    THouseCode House = FirstHouseCode;
    TUnitCode Unit = FirstUnitCode;
    int Level = 0;
    TX10Function Function = TX10Function::On;
    TExtendedCode ExtCode = TExtendedCode::PresetDimLevel;
};

// The room prefix: when the characters before the first "_" (or the whole path) form a decimal
// integer, it is returned and removed with its "_" from `path` ("2_on_A1" gives 2 and "on_A1",
// "2" gives 2 and "").
std::optional<int> TakeRoomPrefix(QString &path);
// The command a path (without its room prefix) names; the first rule that applies wins.
TWebCommand ParseWebCommand(const QString &path);

} // namespace lumidor
