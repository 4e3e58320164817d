#include "comm/network_protocol.h"

#include "comm/base64.h"

#include <QFileInfo>

namespace lumidor {

namespace {

void PutByte(QByteArray &out, std::uint8_t value)
{
    out.append(static_cast<char>(value));
}

void PutInt32(QByteArray &out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.append(static_cast<char>((value >> shift) & 0xFF));
}

// A message: the header with `value`, then room for the payload.
QByteArray Begin(TNetworkCommand command, std::int32_t value, qsizetype payloadSize)
{
    QByteArray out;
    out.reserve(NetworkHeaderSize + payloadSize);
    PutByte(out, static_cast<std::uint8_t>(command));
    PutInt32(out, static_cast<std::uint32_t>(value));
    return out;
}

std::int32_t LengthOf(const QByteArray &bytes)
{
    return static_cast<std::int32_t>(bytes.size());
}

// A message whose payload is a 32-bit number followed by bytes whose count is the Value.
QByteArray NumberAndBytes(TNetworkCommand command, std::int32_t number, const QByteArray &bytes)
{
    QByteArray out = Begin(command, LengthOf(bytes), 4 + bytes.size());
    PutInt32(out, static_cast<std::uint32_t>(number));
    out.append(bytes);
    return out;
}

std::uint8_t HouseByte(THouseCode house)
{
    return static_cast<std::uint8_t>(house);
}

template <typename T> std::uint8_t Code(T value)
{
    return static_cast<std::uint8_t>(value);
}

} // namespace

QByteArray EncodeHeader(TNetworkHeader header)
{
    return Begin(header.Command, header.Value, 0);
}

TNetworkHeader DecodeHeader(const char *bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    const std::uint32_t value = std::uint32_t(p[1]) | (std::uint32_t(p[2]) << 8) |
                                (std::uint32_t(p[3]) << 16) | (std::uint32_t(p[4]) << 24);
    return {static_cast<TNetworkCommand>(p[0]), static_cast<std::int32_t>(value)};
}

TNetworkCommand CommandOf(const TNetworkMessage &message)
{
    static constexpr TNetworkCommand kCommands[] = {TNetworkCommand::KeepAlive,
                                                    TNetworkCommand::DeviceCommand,
                                                    TNetworkCommand::GetFile,
                                                    TNetworkCommand::SetFile,
                                                    TNetworkCommand::SetImage,
                                                    TNetworkCommand::GetStatus,
                                                    TNetworkCommand::SetStatus,
                                                    TNetworkCommand::UpdateCommand,
                                                    TNetworkCommand::GetInterfaceType,
                                                    TNetworkCommand::SetInterfaceType,
                                                    TNetworkCommand::GetImages,
                                                    TNetworkCommand::GetFileSmall,
                                                    TNetworkCommand::SetFileSmall,
                                                    TNetworkCommand::SetFileQuery,
                                                    TNetworkCommand::RoomCommand,
                                                    TNetworkCommand::GetMonitoredHouseCode,
                                                    TNetworkCommand::SetMonitoredHouseCode,
                                                    TNetworkCommand::GetConnected,
                                                    TNetworkCommand::SetConnected};
    static_assert(std::size(kCommands) == std::variant_size_v<TNetworkMessage>);
    return kCommands[message.index()];
}

QByteArray EncodeMessage(const TKeepAliveMessage &)
{
    return Begin(TNetworkCommand::KeepAlive, 0, 0);
}

QByteArray EncodeMessage(const TDeviceCommandMessage &message)
{
    const QByteArray source = message.Source.toLatin1();
    const bool global = IsGlobalFunction(message.Function, message.ExtCode);
    QByteArray out = Begin(TNetworkCommand::DeviceCommand, LengthOf(source), 6 + source.size());
    PutByte(out, HouseByte(message.House));
    PutByte(out, global ? 0 : message.Unit);
    PutByte(out, Code(message.Function));
    PutByte(out, Code(message.ExtCode));
    PutByte(out, global ? 0 : message.Dims);
    PutByte(out, global ? 0 : Code(message.DimDuration));
    out.append(source);
    return out;
}

QByteArray EncodeMessage(const TGetFileMessage &message)
{
    return Begin(TNetworkCommand::GetFile, message.Signature, 0);
}

QByteArray EncodeMessage(const TSetFileMessage &message)
{
    return NumberAndBytes(TNetworkCommand::SetFile, message.Signature, message.Data);
}

QByteArray EncodeMessage(const TSetImageMessage &message)
{
    QByteArray out = Begin(TNetworkCommand::SetImage, 0, 7 + message.Jpeg.size());
    PutByte(out, HouseByte(message.House));
    PutByte(out, message.Unit);
    PutByte(out, message.IsOn ? 1 : 0);
    PutInt32(out, static_cast<std::uint32_t>(message.Jpeg.size()));
    out.append(message.Jpeg);
    return out;
}

QByteArray EncodeMessage(const TGetStatusMessage &)
{
    return Begin(TNetworkCommand::GetStatus, 0, 0);
}

QByteArray EncodeMessage(const TSetStatusMessage &message)
{
    QByteArray out = Begin(TNetworkCommand::SetStatus, 0, 3 * 256);
    for (const auto &house : message.UnitOn)
        for (bool on : house)
            PutByte(out, on ? 1 : 0);
    for (const auto &house : message.UnitCommandedOn)
        for (bool on : house)
            PutByte(out, on ? 1 : 0);
    for (const auto &house : message.UnitDimLevels)
        for (TDimLevel level : house)
            PutByte(out, level);
    return out;
}

QByteArray EncodeMessage(const TUpdateCommandMessage &message)
{
    const QByteArray text = message.Source.toLatin1() + "\r\n";
    QByteArray out = Begin(TNetworkCommand::UpdateCommand, LengthOf(text), 5 + text.size());
    PutByte(out, HouseByte(message.House));
    PutByte(out, message.Unit);
    PutByte(out, Code(message.Function));
    PutByte(out, Code(message.ExtCode));
    PutByte(out, message.Level);
    out.append(text);
    return out;
}

QByteArray EncodeMessage(const TGetInterfaceTypeMessage &message)
{
    const QByteArray id = message.ClientID.toLatin1();
    QByteArray out = Begin(TNetworkCommand::GetInterfaceType, LengthOf(id), id.size());
    out.append(id);
    return out;
}

QByteArray EncodeMessage(const TSetInterfaceTypeMessage &message)
{
    QByteArray out = Begin(TNetworkCommand::SetInterfaceType, 0, 5);
    PutByte(out, message.InterfaceKind);
    PutInt32(out, message.Flags);
    return out;
}

QByteArray EncodeMessage(const TGetImagesMessage &)
{
    return Begin(TNetworkCommand::GetImages, 0, 0);
}

QByteArray EncodeMessage(const TGetFileSmallMessage &message)
{
    QByteArray out = Begin(TNetworkCommand::GetFileSmall, message.Signature, 4);
    PutInt32(out, static_cast<std::uint32_t>(message.PictureSize));
    return out;
}

QByteArray EncodeMessage(const TSetFileSmallMessage &message)
{
    return NumberAndBytes(TNetworkCommand::SetFileSmall, message.Signature, message.Snapshot);
}

QByteArray EncodeMessage(const TSetFileQueryMessage &message)
{
    return Begin(TNetworkCommand::SetFileQuery, message.Signature, 0);
}

QByteArray EncodeMessage(const TRoomCommandMessage &message)
{
    const QByteArray source = message.Source.toLatin1();
    QByteArray out = Begin(TNetworkCommand::RoomCommand, LengthOf(source), 5 + source.size());
    PutByte(out, Code(message.Function));
    PutInt32(out, static_cast<std::uint32_t>(message.RoomIndex));
    out.append(source);
    return out;
}

QByteArray EncodeMessage(const TGetMonitoredHouseCodeMessage &)
{
    return Begin(TNetworkCommand::GetMonitoredHouseCode, 0, 0);
}

QByteArray EncodeMessage(const TSetMonitoredHouseCodeMessage &message)
{
    QByteArray out = Begin(TNetworkCommand::SetMonitoredHouseCode, 0, 1);
    PutByte(out, HouseByte(message.House));
    return out;
}

QByteArray EncodeMessage(const TGetConnectedMessage &message)
{
    return NumberAndBytes(TNetworkCommand::GetConnected, message.Version, message.Password);
}

QByteArray EncodeMessage(const TSetConnectedMessage &message)
{
    QByteArray out = Begin(TNetworkCommand::SetConnected, 0, 1);
    PutByte(out, Code(message.Result));
    return out;
}

QByteArray EncodeMessage(const TNetworkMessage &message)
{
    return std::visit([](const auto &m) { return EncodeMessage(m); }, message);
}

QString CleanPeerText(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 32 || (code >= 127 && code < 160))
            continue;
        text.append(QChar(code));
    }
    return text.trimmed();
}

std::int32_t FileNameHash(const QString &fileName)
{
    std::uint32_t h = 0;
    for (QChar c : fileName)
        h = (c.unicode() + h) * (h + 1);
    return static_cast<std::int32_t>(h);
}

std::int32_t DosDateTime(const QDateTime &localTime)
{
    const QDate date = localTime.date();
    const QTime time = localTime.time();
    if (!date.isValid() || date.year() < 1980 || date.year() > 2107)
        return 0;
    const std::uint32_t value = (std::uint32_t(date.year() - 1980) << 25) |
                                (std::uint32_t(date.month()) << 21) | (std::uint32_t(date.day()) << 16) |
                                (std::uint32_t(time.hour()) << 11) | (std::uint32_t(time.minute()) << 5) |
                                std::uint32_t(time.second() / 2);
    return static_cast<std::int32_t>(value);
}

std::int32_t FileAge(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (!info.exists() || !info.isFile())
        return -1;
    return DosDateTime(info.lastModified().toLocalTime());
}

std::int32_t FileSignature(const QString &fileName, std::int32_t age, std::int32_t pictureSize)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(age) *
                                     static_cast<std::uint32_t>(FileNameHash(fileName)) *
                                     static_cast<std::uint32_t>(pictureSize));
}

std::int32_t FileSignature(const QString &fileName, std::int32_t pictureSize)
{
    return FileSignature(fileName, FileAge(fileName), pictureSize);
}

bool ConstantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    const qsizetype n = std::max(a.size(), b.size());
    unsigned difference = a.size() == b.size() ? 0u : 1u;
    for (qsizetype i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : 0);
        const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : 0);
        difference |= unsigned(x ^ y);
    }
    // Keeps the compiler from ending the loop at the first difference.
    volatile unsigned result = difference;
    return result == 0;
}

TLoginResult CheckLogin(const TGetConnectedMessage &login, const QByteArray &serverPassword)
{
    const std::optional<QByteArray> password = TryBase64Decode(login.Password);
    if (!password || !ConstantTimeEquals(*password, serverPassword))
        return TLoginResult::NotAuthorized;
    if (login.Version == ProtocolVersion)
        return TLoginResult::Accepted;
    return login.Version > ProtocolVersion ? TLoginResult::ClientNewer : TLoginResult::ClientOlder;
}

QString NetworkCommandName(TNetworkCommand command)
{
    static const char *const kNames[NetworkCommandCount] = {"Keep alive",
                                                            "Device command",
                                                            "Get file",
                                                            "Set file",
                                                            "Set image",
                                                            "Get status",
                                                            "Set status",
                                                            "Update command",
                                                            "Get interface type",
                                                            "Set interface type",
                                                            "Get images",
                                                            "Read failed",
                                                            "Nothing received",
                                                            "Get file (small)",
                                                            "Set file (small)",
                                                            "Set file query",
                                                            "Room command",
                                                            "Get monitored house code",
                                                            "Set monitored house code",
                                                            "Get connected",
                                                            "Set connected"};
    const auto index = static_cast<int>(command);
    if (index < NetworkCommandCount)
        return QString::fromLatin1(kNames[index]);
    return QStringLiteral("Unknown command ") + QString::number(index);
}

} // namespace lumidor
