#include "comm/base64.h"
#include "comm/exception.h"

#include <gtest/gtest.h>

namespace lumidor {
namespace {

TEST(Base64Test, EncodesTheStandardWay)
{
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foobar", "Zm9vYmFy"},
        {"Kelvinto", "S2VsdmludG8="},
        {QByteArray("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto &[data, text] : cases) {
        EXPECT_EQ(Base64Encode(data), text);
        EXPECT_EQ(Base64Decode(text), data);
    }
    EXPECT_EQ(Base64EncodeText(QStringLiteral("caf\u00e9")), QStringLiteral("Y2Fmw6k="));
}

TEST(Base64Test, EveryByteAndLengthRoundTrips)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    for (qsizetype n = 0; n <= all.size(); n += 1 + n / 8)
        EXPECT_EQ(Base64Decode(Base64Encode(all.left(n))), all.left(n)) << n;
    EXPECT_EQ(Base64Encode(all), all.toBase64());
}

TEST(Base64Test, DecodingKeepsTheLenientRules)
{
    // A length that is no multiple of 4 is an error with the program's message.
    for (const char *text : {"Z", "Zg", "Zg=", "Zm9vY"}) {
        try {
            Base64Decode(text);
            ADD_FAILURE() << text << " decoded";
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Base64: Incorrect string format"));
        }
        EXPECT_FALSE(TryBase64Decode(text).has_value());
    }
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"", ""},
        // A character outside the alphabet counts as 63, like "/".
        {"Zm9!", Base64Decode("Zm9/")},
        {"****", Base64Decode("////")},
        {"Zm 9", Base64Decode("Zm/9")},
        // "=" in the third or fourth place of the last group ends the data.
        {"Zg==", "f"},
        {"Zg=A", "f"},
        {"Zm8=", "fo"},
        // Anywhere else "=" is a character outside the alphabet.
        {"Zg==Zg==", QByteArray("\x66\x0f\xff\x66", 4)},
        {"=AAA", Base64Decode("/AAA")},
    };
    for (const auto &[text, data] : cases)
        EXPECT_EQ(Base64Decode(text).toHex(), data.toHex()) << text.constData();
}

} // namespace
} // namespace lumidor
