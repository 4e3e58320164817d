#pragma once

// The instance-to-instance link's messages: a 5-byte header (the command byte, then a signed
// 32-bit little-endian value), then a payload whose layout the command fixes. This file holds
// the commands, one plain struct per message, the writers that give each message's exact bytes,
// the document signature, the login rule and the limits a receiver holds a peer to.
// The reader that turns bytes from a connection into checked messages is network_reader.h.
//
// Byte layouts are written field by field; no struct is ever copied onto the wire.

#include "comm/x10.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <variant>

namespace lumidor {

enum class TNetworkCommand : std::uint8_t
{
    KeepAlive = 0,              // C: request, S: acknowledge
    DeviceCommand = 1,          // C
    GetFile = 2,                // C
    SetFile = 3,                // S
    SetImage = 4,               // S
    GetStatus = 5,              // C
    SetStatus = 6,              // S
    UpdateCommand = 7,          // S
    GetInterfaceType = 8,       // C
    SetInterfaceType = 9,       // S
    GetImages = 10,             // C
    ReadFailed = 11,            // never sent: a receiver's own mark for a failed read
    NothingReceived = 12,       // never sent: a receiver's own mark for a pass without data
    GetFileSmall = 13,          // C
    SetFileSmall = 14,          // S
    SetFileQuery = 15,          // S
    RoomCommand = 16,           // C
    GetMonitoredHouseCode = 17, // C
    SetMonitoredHouseCode = 18, // S
    GetConnected = 19,          // C
    SetConnected = 20,          // S
};
inline constexpr int NetworkCommandCount = 21;

// Sent by the client when it logs in.
inline constexpr std::int32_t ProtocolVersion = 7;
inline constexpr std::uint16_t DefaultNetworkPort = 10101;
inline constexpr int NetworkHeaderSize = 5;
// The signature a client holds before it received any document.
inline constexpr std::int32_t NoFileSignature = -1;

// ---- Limits a receiver holds its peer to ---------------------------------------------------
// Every length a peer announces is checked against these before anything is read or allocated.

// Source texts, client IDs and the password text; the update command's text may be 2 longer (the
// source and CR LF).
inline constexpr std::int32_t MaxNetworkTextLength = 1024;
// The house document of "set file".
inline constexpr std::int32_t MaxNetworkFileSize = 16 * 1024 * 1024;
// One device picture of "set image".
inline constexpr std::int32_t MaxNetworkImageSize = 16 * 1024 * 1024;
// The binary house snapshot of "set file (small)": two bitmaps of up to 200 by 200 pixels for
// each of up to 256 devices, and the texts.
inline constexpr std::int32_t MaxNetworkSnapshotSize = 64 * 1024 * 1024;
// A picture size a client asks for is clamped to this range.
inline constexpr std::int32_t MinNetworkPictureSize = 1;
inline constexpr std::int32_t MaxNetworkPictureSize = 512;

// ---- The header --------------------------------------------------------------------------------

struct TNetworkHeader
{
    TNetworkCommand Command = TNetworkCommand::KeepAlive;
    std::int32_t Value = 0;
    friend bool operator==(const TNetworkHeader &, const TNetworkHeader &) = default;
};

// The 5 header bytes.
QByteArray EncodeHeader(TNetworkHeader header);
// The header of 5 bytes (the command byte is taken as it stands, known or not).
TNetworkHeader DecodeHeader(const char *bytes);

// ---- The messages ----------------------------------------------------------------------------------

// Unit tables in the order of "set status": [house 'A'..'P' as 0..15][unit 1..16 as 0..15].
template <typename T> using TStatusTable = std::array<std::array<T, 16>, 16>;

// 0, both ways: the client's request and the server's acknowledge.
struct TKeepAliveMessage
{
    friend bool operator==(const TKeepAliveMessage &, const TKeepAliveMessage &) = default;
};

// 1, client: a unit function or a house-wide function. For a house-wide function
// (IsGlobalFunction) Unit, Dims and DimDuration are sent and read as 0.
struct TDeviceCommandMessage
{
    THouseCode House = 'A';
    TUnitCode Unit = 1;
    TX10Function Function = TX10Function::On;
    TExtendedCode ExtCode = TExtendedCode::PresetDimLevel;
    TDimLevel Dims = 0;
    TDimDuration DimDuration = TDimDuration::Seconds3_7;
    QString Source;
    friend bool operator==(const TDeviceCommandMessage &, const TDeviceCommandMessage &) = default;
};

// 2, client: the signature of the document the client holds (NoFileSignature when none).
struct TGetFileMessage
{
    std::int32_t Signature = NoFileSignature;
    friend bool operator==(const TGetFileMessage &, const TGetFileMessage &) = default;
};

// 3, server: the house document's bytes and signature.
struct TSetFileMessage
{
    std::int32_t Signature = 0;
    QByteArray Data;
    friend bool operator==(const TSetFileMessage &, const TSetFileMessage &) = default;
};

// 4, server: one device picture as a JPEG; IsOn tells the On picture from the Off picture.
struct TSetImageMessage
{
    THouseCode House = 'A';
    TUnitCode Unit = 1;
    bool IsOn = false;
    QByteArray Jpeg;
    friend bool operator==(const TSetImageMessage &, const TSetImageMessage &) = default;
};

// 5, client.
struct TGetStatusMessage
{
    friend bool operator==(const TGetStatusMessage &, const TGetStatusMessage &) = default;
};

// 6, server: the three unit tables. Levels are percent (a received level above 100 reads as 100).
struct TSetStatusMessage
{
    TStatusTable<bool> UnitOn{};
    TStatusTable<bool> UnitCommandedOn{};
    TStatusTable<TDimLevel> UnitDimLevels{};
    friend bool operator==(const TSetStatusMessage &, const TSetStatusMessage &) = default;
};

// 7, server: an update the server reported, with the source it applied it with. The text on
// the wire is the source followed by CR LF; a received source has its control characters
// removed and its surrounding blanks trimmed. For a house-wide function Unit may be 0.
struct TUpdateCommandMessage
{
    THouseCode House = 'A';
    TUnitCode Unit = 1;
    TX10Function Function = TX10Function::On;
    TExtendedCode ExtCode = TExtendedCode::PresetDimLevel;
    TDimLevel Level = 0;
    QString Source;
    friend bool operator==(const TUpdateCommandMessage &, const TUpdateCommandMessage &) = default;
};

// 8, client: the client's ID (empty: none; this program's client sends none).
struct TGetInterfaceTypeMessage
{
    QString ClientID;
    friend bool operator==(const TGetInterfaceTypeMessage &, const TGetInterfaceTypeMessage &) = default;
};

// Flags of "set interface type".
inline constexpr std::uint32_t InterfaceFlagStatusRequest = 0x1000;
inline constexpr std::uint32_t InterfaceFlagAllLightsOff = 0x10000;
inline constexpr std::uint32_t InterfaceFlagEmulateDimMemory = 0x40000;
inline constexpr std::uint32_t InterfaceFlagRF = 0x80000;
// The interface kind a server reports when it has no active controller (its flags are then 0).
inline constexpr std::uint8_t NoActiveInterfaceKind = 6;

// 9, server: the server's interface kind (0 to 5, or 6) and flags. The kind is passed on as
// received: the client decides what an unknown kind means.
struct TSetInterfaceTypeMessage
{
    std::uint8_t InterfaceKind = 0;
    std::uint32_t Flags = 0;
    friend bool operator==(const TSetInterfaceTypeMessage &, const TSetInterfaceTypeMessage &) = default;
};

// 10, client.
struct TGetImagesMessage
{
    friend bool operator==(const TGetImagesMessage &, const TGetImagesMessage &) = default;
};

// 13, client: the signature of the small house file the client holds and the picture size it
// wants (a received size is clamped to MinNetworkPictureSize..MaxNetworkPictureSize).
struct TGetFileSmallMessage
{
    std::int32_t Signature = NoFileSignature;
    std::int32_t PictureSize = 1;
    friend bool operator==(const TGetFileSmallMessage &, const TGetFileSmallMessage &) = default;
};

// 14, server: the binary house snapshot and its signature.
struct TSetFileSmallMessage
{
    std::int32_t Signature = 0;
    QByteArray Snapshot;
    friend bool operator==(const TSetFileSmallMessage &, const TSetFileSmallMessage &) = default;
};

// 15, server: the signature of the server's current document.
struct TSetFileQueryMessage
{
    std::int32_t Signature = 0;
    friend bool operator==(const TSetFileQueryMessage &, const TSetFileQueryMessage &) = default;
};

// 16, client: a room-wide function for the room on page RoomIndex of the server (0 or more;
// the server checks it against its pages).
struct TRoomCommandMessage
{
    TX10Function Function = TX10Function::AllUnitsOff;
    std::int32_t RoomIndex = 0;
    QString Source;
    friend bool operator==(const TRoomCommandMessage &, const TRoomCommandMessage &) = default;
};

// 17, client.
struct TGetMonitoredHouseCodeMessage
{
    friend bool operator==(const TGetMonitoredHouseCodeMessage &,
                           const TGetMonitoredHouseCodeMessage &) = default;
};

// 18, server.
struct TSetMonitoredHouseCodeMessage
{
    THouseCode House = 'A';
    friend bool operator==(const TSetMonitoredHouseCodeMessage &,
                           const TSetMonitoredHouseCodeMessage &) = default;
};

// 19, client: the login. Password is the Base64 text of the password, exactly as sent (it is
// never altered, logged or shown).
struct TGetConnectedMessage
{
    std::int32_t Version = ProtocolVersion;
    QByteArray Password;
    friend bool operator==(const TGetConnectedMessage &, const TGetConnectedMessage &) = default;
};

enum class TLoginResult : std::uint8_t
{
    Accepted = 0,
    NotAuthorized = 1,
    ClientNewer = 2,
    ClientOlder = 3,
};

// 20, server: the login's result.
struct TSetConnectedMessage
{
    TLoginResult Result = TLoginResult::Accepted;
    friend bool operator==(const TSetConnectedMessage &, const TSetConnectedMessage &) = default;
};

using TNetworkMessage =
    std::variant<TKeepAliveMessage, TDeviceCommandMessage, TGetFileMessage, TSetFileMessage, TSetImageMessage,
                 TGetStatusMessage, TSetStatusMessage, TUpdateCommandMessage, TGetInterfaceTypeMessage,
                 TSetInterfaceTypeMessage, TGetImagesMessage, TGetFileSmallMessage, TSetFileSmallMessage,
                 TSetFileQueryMessage, TRoomCommandMessage, TGetMonitoredHouseCodeMessage,
                 TSetMonitoredHouseCodeMessage, TGetConnectedMessage, TSetConnectedMessage>;

// The command a message travels as.
TNetworkCommand CommandOf(const TNetworkMessage &message);

// ---- Writers -------------------------------------------------------------------------------
// Each gives the whole message, header and payload, to be written as one sequence. Texts go out
// as their Latin-1 bytes.

QByteArray EncodeMessage(const TKeepAliveMessage &message);
QByteArray EncodeMessage(const TDeviceCommandMessage &message);
QByteArray EncodeMessage(const TGetFileMessage &message);
QByteArray EncodeMessage(const TSetFileMessage &message);
QByteArray EncodeMessage(const TSetImageMessage &message);
QByteArray EncodeMessage(const TGetStatusMessage &message);
QByteArray EncodeMessage(const TSetStatusMessage &message);
QByteArray EncodeMessage(const TUpdateCommandMessage &message);
QByteArray EncodeMessage(const TGetInterfaceTypeMessage &message);
QByteArray EncodeMessage(const TSetInterfaceTypeMessage &message);
QByteArray EncodeMessage(const TGetImagesMessage &message);
QByteArray EncodeMessage(const TGetFileSmallMessage &message);
QByteArray EncodeMessage(const TSetFileSmallMessage &message);
QByteArray EncodeMessage(const TSetFileQueryMessage &message);
QByteArray EncodeMessage(const TRoomCommandMessage &message);
QByteArray EncodeMessage(const TGetMonitoredHouseCodeMessage &message);
QByteArray EncodeMessage(const TSetMonitoredHouseCodeMessage &message);
QByteArray EncodeMessage(const TGetConnectedMessage &message);
QByteArray EncodeMessage(const TSetConnectedMessage &message);
QByteArray EncodeMessage(const TNetworkMessage &message);

// ---- Texts from a peer ---------------------------------------------------------------------

// A peer's 8-bit text as the program shows, logs and scripts it: Latin-1, with every control
// character (below 32, 127 and 128 to 159) removed and surrounding blanks trimmed.
QString CleanPeerText(const QByteArray &bytes);

// ---- Document signature ----------------------------------------------------------------------

// The name hash: h = 0, then for each UTF-16 code unit c of the name h = (c + h) * (h + 1),
// wrapping in 32 bits.
std::int32_t FileNameHash(const QString &fileName);
// A local date and time as a DOS date-time (2-second resolution); 0 outside the years 1980 to 2107.
std::int32_t DosDateTime(const QDateTime &localTime);
// The file's last-write time as a DOS date-time; -1 when the file does not exist.
std::int32_t FileAge(const QString &fileName);
// age * hash * pictureSize, wrapping in 32 bits.
std::int32_t FileSignature(const QString &fileName, std::int32_t age, std::int32_t pictureSize);
// The signature of a file on disk (its age read now). pictureSize is 1 until a client asked for
// the small file with its own size.
std::int32_t FileSignature(const QString &fileName, std::int32_t pictureSize = 1);

// ---- Login -------------------------------------------------------------------------------------

// Whether two byte strings are equal, in a time that depends only on their lengths.
bool ConstantTimeEquals(const QByteArray &a, const QByteArray &b);

// The server's answer to a login: the Base64 decoding of the received password text against the
// server's password (already decoded), then the protocol versions. A text that cannot be decoded
// (its length no multiple of 4) is a wrong password.
TLoginResult CheckLogin(const TGetConnectedMessage &login, const QByteArray &serverPassword);

// Names for log lines.
QString NetworkCommandName(TNetworkCommand command);

} // namespace lumidor
