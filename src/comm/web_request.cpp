#include "comm/web_request.h"

#include "comm/base64.h"
#include "comm/network_protocol.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace lumidor {

namespace {

constexpr qsizetype ReceiveChunk = 512;

bool StartsWithNoCase(const QByteArray &line, const char *prefix)
{
    return line.startsWith(prefix) ||
           QByteArray(line.left(qsizetype(std::strlen(prefix)))).compare(prefix, Qt::CaseInsensitive) == 0;
}

// The value of a header line named `name` (any case), without surrounding blanks.
std::optional<QByteArray> HeaderValue(const QByteArray &line, const char *name)
{
    const qsizetype length = qsizetype(std::strlen(name));
    if (line.size() <= length || line[length] != ':' || !StartsWithNoCase(line, name))
        return std::nullopt;
    return line.mid(length + 1).trimmed();
}

bool IsPathCharacter(char c)
{
    return c > ' ' && c < 0x7f;
}

} // namespace

qsizetype TMemoryWebSource::Receive(char *data, qsizetype size)
{
    const qsizetype n = std::min({size, m_piece, m_bytes.size() - m_position});
    if (n <= 0)
        return 0;
    std::copy_n(m_bytes.constData() + m_position, n, data);
    m_position += n;
    return n;
}

bool TWebRequestReader::Fill()
{
    char chunk[ReceiveChunk];
    const qsizetype n = m_source.Receive(chunk, ReceiveChunk);
    if (n <= 0)
        return false;
    m_buffer.append(chunk, n);
    return true;
}

TWebRequestReader::TLine TWebRequestReader::ReadLine(QByteArray &line)
{
    qsizetype searched = 0;
    for (;;) {
        const qsizetype end = m_buffer.indexOf('\n', searched);
        if (end >= 0) {
            qsizetype length = end;
            if (length > 0 && m_buffer[length - 1] == '\r')
                --length;
            if (length > m_limits.MaxLineLength)
                return TLine::TooLong;
            line = m_buffer.left(length);
            m_buffer.remove(0, end + 1);
            return TLine::Line;
        }
        searched = m_buffer.size();
        // A line ending in CR LF may have its CR as the last byte kept.
        if (m_buffer.size() > m_limits.MaxLineLength + 1)
            return TLine::TooLong;
        if (!Fill())
            return TLine::Closed;
    }
}

bool TWebRequestReader::SkipBody(qsizetype length)
{
    while (length > 0) {
        if (m_buffer.isEmpty() && !Fill())
            return false;
        const qsizetype n = std::min(length, m_buffer.size());
        m_buffer.remove(0, n);
        length -= n;
    }
    return true;
}

TWebReadResult TWebRequestReader::ReadRequest(TWebRequest &request)
{
    request = TWebRequest();
    qsizetype bodyLength = 0;
    int lines = 0;
    for (;;) {
        QByteArray line;
        switch (ReadLine(line)) {
        case TLine::Closed:
            return TWebReadResult::Closed;
        case TLine::TooLong:
            return TWebReadResult::LineTooLong;
        case TLine::Line:
            break;
        }
        if (line.isEmpty()) {
            if (m_previousEmpty)
                return TWebReadResult::End;
            m_previousEmpty = true;
            break;
        }
        m_previousEmpty = false;
        if (++lines > m_limits.MaxHeaderLines)
            return TWebReadResult::TooManyLines;
        request.LogLines.append(LoggableLine(line));
        if (line.startsWith("GET ")) {
            request.Path = RequestLinePath(line);
        } else if (line.startsWith("Authorization")) {
            request.Credentials = BasicCredentials(line);
        } else if (const std::optional<QByteArray> value = HeaderValue(line, "Content-Length")) {
            bool ok = false;
            const qlonglong length = value->toLongLong(&ok, 10);
            if (!ok || length < 0 ||
                !std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; }))
                return TWebReadResult::BadBodyLength;
            if (length > m_limits.MaxBodyLength)
                return TWebReadResult::BodyTooLong;
            bodyLength = qsizetype(length);
        }
    }
    if (!SkipBody(bodyLength))
        return TWebReadResult::Closed;
    return TWebReadResult::Request;
}

QString RequestLinePath(const QByteArray &line)
{
    QByteArray target = line.mid(4);
    const qsizetype http = target.lastIndexOf(" HTTP");
    if (http >= 0)
        target.truncate(http);
    if (target.startsWith('/'))
        target.remove(0, 1);
    if (!std::all_of(target.begin(), target.end(), IsPathCharacter))
        return QStringLiteral("?");
    return QString::fromLatin1(target);
}

QByteArray BasicCredentials(const QByteArray &line)
{
    const std::optional<QByteArray> value = HeaderValue(line, "Authorization");
    if (!value)
        return {};
    const qsizetype blank = value->indexOf(' ');
    if (blank < 0 || value->left(blank).compare("Basic", Qt::CaseInsensitive) != 0)
        return {};
    return value->mid(blank + 1).trimmed();
}

QByteArray LoggableLine(const QByteArray &line)
{
    if (StartsWithNoCase(line, "Authorization"))
        return QByteArray("Authorization");
    return line;
}

bool CheckBasicAuthorization(const QByteArray &credentials, const QString &userName,
                             const QByteArray &password)
{
    const QByteArray expected = userName.toUtf8() + ':' + password;
    if (expected == ":")
        return true;
    const std::optional<QByteArray> decoded = TryBase64Decode(credentials);
    // A text that does not decode is compared as it stands, so a refusal takes the same time.
    return ConstantTimeEquals(decoded.value_or(credentials), expected) && decoded.has_value();
}

bool BasicCredentialsFit(const QString &userName, const QString &password, qsizetype maxLineLength)
{
    return userName.toUtf8().size() + 1 + password.toUtf8().size() <=
           MaxBasicCredentialsLength(maxLineLength);
}

std::optional<int> TakeRoomPrefix(QString &path)
{
    const qsizetype underscore = path.indexOf(QLatin1Char('_'));
    const QString head = underscore < 0 ? path : path.left(underscore);
    bool ok = false;
    const int room = head.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    path = underscore < 0 ? QString() : path.mid(underscore + 1);
    return room;
}

namespace {

struct TNamedIcon
{
    const char *Name;
    TWebIcon Icon;
};
constexpr std::array<TNamedIcon, 8> Icons{{
    {"favicon.ico", TWebIcon::Favicon},
    {"all_lights_on.ico", TWebIcon::AllLightsOn},
    {"all_lights_off.ico", TWebIcon::AllLightsOff},
    {"lumidor.ico", TWebIcon::Lumidor},
    {"stop.ico", TWebIcon::Stop},
    {"previous.ico", TWebIcon::Previous},
    {"play.ico", TWebIcon::Play},
    {"next.ico", TWebIcon::Next},
}};

struct TUnitPrefix
{
    const char *Prefix;
    TWebCommandKind Kind;
    TX10Function Function;
};
constexpr std::array<TUnitPrefix, 10> UnitPrefixes{{
    {"on_", TWebCommandKind::On, TX10Function::On},
    {"off_", TWebCommandKind::Off, TX10Function::Off},
    {"dim_", TWebCommandKind::DimBright, TX10Function::Dim},
    {"bright_", TWebCommandKind::DimBright, TX10Function::Bright},
    {"status_request_", TWebCommandKind::UnitStatusRequest, TX10Function::StatusRequest},
    {"execute_", TWebCommandKind::ComputerUnit, TX10Function::On},
    {"play_", TWebCommandKind::ComputerUnit, TX10Function::On},
    {"stop_", TWebCommandKind::ComputerUnit, TX10Function::Off},
    {"next_", TWebCommandKind::ComputerUnit, TX10Function::Bright},
    {"previous_", TWebCommandKind::ComputerUnit, TX10Function::Dim},
}};

struct THouseCommand
{
    const char *Name;
    TWebCommandKind Kind;
    TX10Function Function;
    TExtendedCode ExtCode;
};
constexpr std::array<THouseCommand, 14> HouseCommands{{
    {"all_lights_on", TWebCommandKind::HouseFunction, TX10Function::AllLightsOn,
     TExtendedCode::PresetDimLevel},
    {"all_lights_off", TWebCommandKind::HouseFunction, TX10Function::AllLightsOff,
     TExtendedCode::PresetDimLevel},
    {"all_units_off", TWebCommandKind::HouseFunction, TX10Function::AllUnitsOff,
     TExtendedCode::PresetDimLevel},
    {"all_units_on_extended", TWebCommandKind::HouseFunction, TX10Function::ExtendedCode,
     TExtendedCode::AllUnitsOnExtended},
    {"all_units_off_extended", TWebCommandKind::HouseFunction, TX10Function::ExtendedCode,
     TExtendedCode::AllUnitsOffExtended},
    {"open_all_shutters_all", TWebCommandKind::HouseFunction, TX10Function::ExtendedCode,
     TExtendedCode::OpenAllShuttersAllHouseCodes},
    {"close_all_shutters_all", TWebCommandKind::HouseFunction, TX10Function::ExtendedCode,
     TExtendedCode::CloseAllShuttersAllHouseCodes},
    {"open_all_shutters", TWebCommandKind::HouseFunction, TX10Function::ExtendedCode,
     TExtendedCode::OpenAllShutters},
    {"close_all_shutters", TWebCommandKind::HouseFunction, TX10Function::ExtendedCode,
     TExtendedCode::CloseAllShutters},
    {"status_request", TWebCommandKind::StatusRequest, TX10Function::StatusRequest,
     TExtendedCode::PresetDimLevel},
    {"room_all_lights_on", TWebCommandKind::RoomFunction, TX10Function::AllLightsOn,
     TExtendedCode::PresetDimLevel},
    {"room_all_lights_off", TWebCommandKind::RoomFunction, TX10Function::AllLightsOff,
     TExtendedCode::PresetDimLevel},
    {"room_all_units_on", TWebCommandKind::RoomFunction, TX10Function::AllUnitsOn,
     TExtendedCode::PresetDimLevel},
    {"room_all_units_off", TWebCommandKind::RoomFunction, TX10Function::AllUnitsOff,
     TExtendedCode::PresetDimLevel},
}};

bool AddressOf(QStringView text, TWebCommand &command)
{
    return ParseAddress(text, command.House, command.Unit);
}

} // namespace

TWebCommand ParseWebCommand(const QString &path)
{
    TWebCommand command;
    for (const TNamedIcon &icon : Icons) {
        if (path == QLatin1String(icon.Name)) {
            command.Kind = TWebCommandKind::Icon;
            command.Icon = icon.Icon;
            return command;
        }
    }
    if (path.endsWith(QLatin1String(".jpg"))) {
        QStringView address = QStringView(path).chopped(4);
        if (address.endsWith(QLatin1String("_0")) || address.endsWith(QLatin1String("_1")))
            address.chop(2);
        if (AddressOf(address, command)) {
            command.Kind = TWebCommandKind::Picture;
            return command;
        }
    }
    if (path.startsWith(QLatin1String("dims_"))) {
        // "dims_" + level + "_" + address, the level 0 to 100.
        const QStringView rest = QStringView(path).mid(5);
        const qsizetype underscore = rest.indexOf(QLatin1Char('_'));
        bool ok = false;
        const int level = underscore < 0 ? -1 : rest.left(underscore).toInt(&ok, 10);
        if (ok && level >= 0 && level <= 100 && AddressOf(rest.mid(underscore + 1), command)) {
            command.Kind = TWebCommandKind::Dims;
            command.Level = level;
            return command;
        }
        return TWebCommand();
    }
    for (const TUnitPrefix &prefix : UnitPrefixes) {
        const QLatin1String text(prefix.Prefix);
        if (path.startsWith(text) && AddressOf(QStringView(path).mid(text.size()), command)) {
            command.Kind = prefix.Kind;
            command.Function = prefix.Function;
            return command;
        }
    }
    for (const THouseCommand &house : HouseCommands) {
        if (path == QLatin1String(house.Name)) {
            command.Kind = house.Kind;
            command.Function = house.Function;
            command.ExtCode = house.ExtCode;
            return command;
        }
    }
    if (path.isEmpty())
        command.Kind = TWebCommandKind::Page;
    else if (path == QLatin1String("index.html"))
        command.Kind = TWebCommandKind::Index;
    else if (path == QLatin1String("lumidor.css"))
        command.Kind = TWebCommandKind::StyleSheet;
    else if (path == QLatin1String("none"))
        command.Kind = TWebCommandKind::None;
    else
        command = TWebCommand();
    return command;
}

} // namespace lumidor
