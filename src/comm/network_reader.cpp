#include "comm/network_reader.h"

#include <algorithm>
#include <cstring>

namespace lumidor {

namespace {

// Buffers grow by at most this much before the bytes to fill it have arrived.
constexpr qsizetype kReadChunk = 64 * 1024;

// The largest Value a command may announce as a length; -1 when Value is no length.
std::int32_t MaxLength(TNetworkCommand command)
{
    switch (command) {
    case TNetworkCommand::UpdateCommand:
        return MaxNetworkTextLength + 2; // the source and CR LF
    case TNetworkCommand::DeviceCommand:
    case TNetworkCommand::GetInterfaceType:
    case TNetworkCommand::RoomCommand:
    case TNetworkCommand::GetConnected:
        return MaxNetworkTextLength;
    case TNetworkCommand::SetFile:
        return MaxNetworkFileSize;
    case TNetworkCommand::SetFileSmall:
        return MaxNetworkSnapshotSize;
    default:
        return -1;
    }
}

bool IsValidFunction(std::uint8_t code)
{
    return code < FunctionCount;
}
bool IsValidExtendedCode(std::uint8_t code)
{
    return code < ExtendedCodeCount;
}

TNetworkReadResult Failure(TReadStatus status, TNetworkHeader header, QString error)
{
    TNetworkReadResult result;
    result.Status = status;
    result.Header = header;
    result.Error = std::move(error);
    return result;
}

} // namespace

bool TMemoryByteSource::ReadExact(char *data, qsizetype size)
{
    if (size < 0 || size > Remaining()) {
        m_position = m_bytes.size();
        return false;
    }
    if (size > 0)
        std::memcpy(data, m_bytes.constData() + m_position, static_cast<size_t>(size));
    m_position += size;
    return true;
}

bool AcceptsCommand(TNetworkSide side, TNetworkCommand command)
{
    switch (command) {
    case TNetworkCommand::KeepAlive:
        return true;
    case TNetworkCommand::DeviceCommand:
    case TNetworkCommand::GetFile:
    case TNetworkCommand::GetStatus:
    case TNetworkCommand::GetInterfaceType:
    case TNetworkCommand::GetImages:
    case TNetworkCommand::GetFileSmall:
    case TNetworkCommand::RoomCommand:
    case TNetworkCommand::GetMonitoredHouseCode:
    case TNetworkCommand::GetConnected:
        return side == TNetworkSide::Server;
    case TNetworkCommand::SetFile:
    case TNetworkCommand::SetImage:
    case TNetworkCommand::SetStatus:
    case TNetworkCommand::UpdateCommand:
    case TNetworkCommand::SetInterfaceType:
    case TNetworkCommand::SetFileQuery:
    case TNetworkCommand::SetMonitoredHouseCode:
    case TNetworkCommand::SetConnected:
        return side == TNetworkSide::Client;
    case TNetworkCommand::ReadFailed:
    case TNetworkCommand::NothingReceived:
    case TNetworkCommand::SetFileSmall:
        return false;
    }
    return false;
}

QString CheckHeader(TNetworkSide side, TNetworkHeader header)
{
    if (!AcceptsCommand(side, header.Command))
        return QStringLiteral("Unexpected command ") + QString::number(static_cast<int>(header.Command));
    const std::int32_t max = MaxLength(header.Command);
    if (max >= 0 && (header.Value < 0 || header.Value > max))
        return NetworkCommandName(header.Command) + QStringLiteral(" with a length out of range: ") +
               QString::number(header.Value);
    return {};
}

bool TNetworkMessageReader::ReadBytes(QByteArray &out, std::int32_t size)
{
    out.clear();
    if (size < 0)
        return false;
    qsizetype done = 0;
    while (done < size) {
        const qsizetype step = std::min<qsizetype>(kReadChunk, size - done);
        if (out.capacity() < done + step)
            out.reserve(std::min<qsizetype>(size, std::max(done + step, 2 * out.capacity())));
        out.resize(done + step);
        if (!m_source.ReadExact(out.data() + done, step))
            return false;
        done += step;
    }
    return true;
}

bool TNetworkMessageReader::ReadByte(std::uint8_t &value)
{
    char c = 0;
    if (!m_source.ReadExact(&c, 1))
        return false;
    value = static_cast<std::uint8_t>(c);
    return true;
}

bool TNetworkMessageReader::ReadInt32(std::int32_t &value)
{
    unsigned char bytes[4];
    if (!m_source.ReadExact(reinterpret_cast<char *>(bytes), 4))
        return false;
    value = static_cast<std::int32_t>(std::uint32_t(bytes[0]) | (std::uint32_t(bytes[1]) << 8) |
                                      (std::uint32_t(bytes[2]) << 16) | (std::uint32_t(bytes[3]) << 24));
    return true;
}

TNetworkReadResult TNetworkMessageReader::ReadHeader()
{
    char bytes[NetworkHeaderSize];
    if (!m_source.ReadExact(bytes, NetworkHeaderSize))
        return Failure(TReadStatus::Closed, {}, QStringLiteral("Connection closed"));
    const TNetworkHeader header = DecodeHeader(bytes);
    QString error = CheckHeader(m_side, header);
    if (!error.isEmpty())
        return Failure(TReadStatus::Violation, header, std::move(error));
    TNetworkReadResult result;
    result.Status = TReadStatus::Ok;
    result.Header = header;
    return result;
}

TNetworkReadResult TNetworkMessageReader::ReadMessage()
{
    TNetworkReadResult result = ReadHeader();
    if (!result.Ok())
        return result;
    return ReadPayload(result.Header);
}

TNetworkReadResult TNetworkMessageReader::ReadPayload(TNetworkHeader header)
{
    if (QString error = CheckHeader(m_side, header); !error.isEmpty())
        return Failure(TReadStatus::Violation, header, std::move(error));

    const auto closed = [&] {
        return Failure(TReadStatus::Closed, header, QStringLiteral("Connection closed"));
    };
    const auto invalid = [&](const QString &what) {
        return Failure(TReadStatus::Invalid, header,
                       NetworkCommandName(header.Command) + QStringLiteral(" with ") + what);
    };
    TNetworkReadResult result;
    result.Status = TReadStatus::Ok;
    result.Header = header;

    switch (header.Command) {
    case TNetworkCommand::KeepAlive:
        result.Message = TKeepAliveMessage{};
        return result;

    case TNetworkCommand::DeviceCommand: {
        std::uint8_t b[6];
        QByteArray source;
        if (!m_source.ReadExact(reinterpret_cast<char *>(b), sizeof b) || !ReadBytes(source, header.Value))
            return closed();
        TDeviceCommandMessage m;
        if (!IsValidHouseCode(static_cast<THouseCode>(b[0])))
            return invalid(QStringLiteral("a house code out of range"));
        if (!IsValidFunction(b[2]) || !IsValidExtendedCode(b[3]))
            return invalid(QStringLiteral("a function out of range"));
        m.House = static_cast<THouseCode>(b[0]);
        m.Function = static_cast<TX10Function>(b[2]);
        m.ExtCode = static_cast<TExtendedCode>(b[3]);
        if (IsGlobalFunction(m.Function, m.ExtCode)) {
            m.Unit = 0;
            m.Dims = 0;
            m.DimDuration = TDimDuration::Seconds3_7;
        } else {
            if (!IsValidUnitCode(b[1]))
                return invalid(QStringLiteral("a unit code out of range"));
            if (b[4] > 100 || b[5] >= DimDurationCount)
                return invalid(QStringLiteral("a dim out of range"));
            m.Unit = b[1];
            m.Dims = b[4];
            m.DimDuration = static_cast<TDimDuration>(b[5]);
        }
        m.Source = CleanPeerText(source);
        result.Message = std::move(m);
        return result;
    }

    case TNetworkCommand::GetFile:
        result.Message = TGetFileMessage{header.Value};
        return result;

    case TNetworkCommand::SetFile: {
        TSetFileMessage m;
        if (!ReadInt32(m.Signature) || !ReadBytes(m.Data, header.Value))
            return closed();
        result.Message = std::move(m);
        return result;
    }

    case TNetworkCommand::SetImage: {
        std::uint8_t house = 0, unit = 0, isOn = 0;
        std::int32_t size = 0;
        if (!ReadByte(house) || !ReadByte(unit) || !ReadByte(isOn) || !ReadInt32(size))
            return closed();
        if (size < 0 || size > MaxNetworkImageSize)
            return Failure(TReadStatus::Violation, header,
                           QStringLiteral("Set image with a length out of range: ") + QString::number(size));
        TSetImageMessage m;
        if (!ReadBytes(m.Jpeg, size))
            return closed();
        if (!IsValidHouseCode(static_cast<THouseCode>(house)) || !IsValidUnitCode(unit))
            return invalid(QStringLiteral("an address out of range"));
        m.House = static_cast<THouseCode>(house);
        m.Unit = unit;
        m.IsOn = isOn != 0;
        result.Message = std::move(m);
        return result;
    }

    case TNetworkCommand::GetStatus:
        result.Message = TGetStatusMessage{};
        return result;

    case TNetworkCommand::SetStatus: {
        char table[3 * 256];
        if (!m_source.ReadExact(table, sizeof table))
            return closed();
        TSetStatusMessage m;
        for (int i = 0; i < 256; ++i) {
            const int house = i / 16, unit = i % 16;
            m.UnitOn[house][unit] = table[i] != 0;
            m.UnitCommandedOn[house][unit] = table[256 + i] != 0;
            m.UnitDimLevels[house][unit] =
                std::min<TDimLevel>(static_cast<TDimLevel>(static_cast<unsigned char>(table[512 + i])), 100);
        }
        result.Message = std::move(m);
        return result;
    }

    case TNetworkCommand::UpdateCommand: {
        std::uint8_t b[5];
        QByteArray text;
        if (!m_source.ReadExact(reinterpret_cast<char *>(b), sizeof b) || !ReadBytes(text, header.Value))
            return closed();
        if (!IsValidHouseCode(static_cast<THouseCode>(b[0])))
            return invalid(QStringLiteral("a house code out of range"));
        if (!IsValidFunction(b[2]) || !IsValidExtendedCode(b[3]))
            return invalid(QStringLiteral("a function out of range"));
        TUpdateCommandMessage m;
        m.House = static_cast<THouseCode>(b[0]);
        m.Function = static_cast<TX10Function>(b[2]);
        m.ExtCode = static_cast<TExtendedCode>(b[3]);
        const bool global = IsGlobalFunction(m.Function, m.ExtCode);
        if (!(IsValidUnitCode(b[1]) || (global && b[1] == 0)))
            return invalid(QStringLiteral("a unit code out of range"));
        if (b[4] > 100)
            return invalid(QStringLiteral("a level out of range"));
        m.Unit = b[1];
        m.Level = b[4];
        m.Source = CleanPeerText(text);
        result.Message = std::move(m);
        return result;
    }

    case TNetworkCommand::GetInterfaceType: {
        QByteArray id;
        if (!ReadBytes(id, header.Value))
            return closed();
        result.Message = TGetInterfaceTypeMessage{CleanPeerText(id)};
        return result;
    }

    case TNetworkCommand::SetInterfaceType: {
        TSetInterfaceTypeMessage m;
        std::int32_t flags = 0;
        if (!ReadByte(m.InterfaceKind) || !ReadInt32(flags))
            return closed();
        m.Flags = static_cast<std::uint32_t>(flags);
        result.Message = m;
        return result;
    }

    case TNetworkCommand::GetImages:
        result.Message = TGetImagesMessage{};
        return result;

    case TNetworkCommand::GetFileSmall: {
        TGetFileSmallMessage m;
        m.Signature = header.Value;
        if (!ReadInt32(m.PictureSize))
            return closed();
        m.PictureSize = std::clamp(m.PictureSize, MinNetworkPictureSize, MaxNetworkPictureSize);
        result.Message = m;
        return result;
    }

    case TNetworkCommand::SetFileQuery:
        result.Message = TSetFileQueryMessage{header.Value};
        return result;

    case TNetworkCommand::RoomCommand: {
        std::uint8_t function = 0;
        std::int32_t room = 0;
        QByteArray source;
        if (!ReadByte(function) || !ReadInt32(room) || !ReadBytes(source, header.Value))
            return closed();
        if (!IsValidFunction(function))
            return invalid(QStringLiteral("a function out of range"));
        if (room < 0)
            return invalid(QStringLiteral("a room index out of range"));
        result.Message =
            TRoomCommandMessage{static_cast<TX10Function>(function), room, CleanPeerText(source)};
        return result;
    }

    case TNetworkCommand::GetMonitoredHouseCode:
        result.Message = TGetMonitoredHouseCodeMessage{};
        return result;

    case TNetworkCommand::SetMonitoredHouseCode: {
        std::uint8_t house = 0;
        if (!ReadByte(house))
            return closed();
        if (!IsValidHouseCode(static_cast<THouseCode>(house)))
            return invalid(QStringLiteral("a house code out of range"));
        result.Message = TSetMonitoredHouseCodeMessage{static_cast<THouseCode>(house)};
        return result;
    }

    case TNetworkCommand::GetConnected: {
        TGetConnectedMessage m;
        if (!ReadInt32(m.Version) || !ReadBytes(m.Password, header.Value))
            return closed();
        result.Message = std::move(m);
        return result;
    }

    case TNetworkCommand::SetConnected: {
        std::uint8_t code = 0;
        if (!ReadByte(code))
            return closed();
        if (code > static_cast<std::uint8_t>(TLoginResult::ClientOlder))
            return invalid(QStringLiteral("a login result out of range"));
        result.Message = TSetConnectedMessage{static_cast<TLoginResult>(code)};
        return result;
    }

    case TNetworkCommand::ReadFailed:
    case TNetworkCommand::NothingReceived:
    case TNetworkCommand::SetFileSmall:
        break;
    }
    // CheckHeader refused these already.
    return Failure(TReadStatus::Violation, header, QStringLiteral("Unexpected command"));
}

} // namespace lumidor
