#include "comm/connection.h"

#include <QStringList>

namespace lumidor {

bool TConnection::WriteByte(uint8_t b)
{
    return Write(std::span<const uint8_t>(&b, 1));
}

bool TConnection::ReadByteEx(uint8_t &b, bool restoreBlocking)
{
    return Read(std::span<uint8_t>(&b, 1), restoreBlocking);
}

QString HexByteList(std::span<const uint8_t> bytes)
{
    QStringList parts;
    parts.reserve(static_cast<qsizetype>(bytes.size()));
    for (const uint8_t b : bytes)
        parts.append(QString::number(b, 16).toUpper());
    return parts.join(QLatin1String(", "));
}

} // namespace lumidor
