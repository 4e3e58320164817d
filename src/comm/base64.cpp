#include "comm/base64.h"

#include "comm/exception.h"

#include <array>

namespace lumidor {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::uint8_t, 256> MakeDecodeTable()
{
    std::array<std::uint8_t, 256> table{};
    for (auto &value : table)
        value = 63; // anything outside the alphabet
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    return table;
}
constexpr std::array<std::uint8_t, 256> kDecode = MakeDecodeTable();

std::uint32_t Sextet(char c)
{
    return kDecode[static_cast<unsigned char>(c)];
}

} // namespace

QByteArray Base64Encode(const QByteArray &data)
{
    QByteArray out;
    out.reserve((data.size() + 2) / 3 * 4);
    const auto *p = reinterpret_cast<const unsigned char *>(data.constData());
    qsizetype i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t(p[i]) << 16) | (std::uint32_t(p[i + 1]) << 8) | p[i + 2];
        out.append(kAlphabet[(v >> 18) & 63]);
        out.append(kAlphabet[(v >> 12) & 63]);
        out.append(kAlphabet[(v >> 6) & 63]);
        out.append(kAlphabet[v & 63]);
    }
    const qsizetype rest = data.size() - i;
    if (rest > 0) {
        std::uint32_t v = std::uint32_t(p[i]) << 16;
        if (rest == 2)
            v |= std::uint32_t(p[i + 1]) << 8;
        out.append(kAlphabet[(v >> 18) & 63]);
        out.append(kAlphabet[(v >> 12) & 63]);
        out.append(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
        out.append('=');
    }
    return out;
}

std::optional<QByteArray> TryBase64Decode(const QByteArray &text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    QByteArray out;
    out.reserve(text.size() / 4 * 3);
    const char *s = text.constData();
    for (qsizetype i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int bytes = 3;
        if (last && s[i + 2] == '=')
            bytes = 1;
        else if (last && s[i + 3] == '=')
            bytes = 2;
        const std::uint32_t v = (Sextet(s[i]) << 18) | (Sextet(s[i + 1]) << 12) |
                                (bytes > 1 ? Sextet(s[i + 2]) << 6 : 0) | (bytes > 2 ? Sextet(s[i + 3]) : 0);
        out.append(char((v >> 16) & 0xFF));
        if (bytes > 1)
            out.append(char((v >> 8) & 0xFF));
        if (bytes > 2)
            out.append(char(v & 0xFF));
    }
    return out;
}

QByteArray Base64Decode(const QByteArray &text)
{
    std::optional<QByteArray> data = TryBase64Decode(text);
    if (!data)
        throw Exception(QStringLiteral("Base64: Incorrect string format"));
    return *data;
}

QString Base64EncodeText(const QString &text)
{
    return QString::fromLatin1(Base64Encode(text.toUtf8()));
}

} // namespace lumidor
