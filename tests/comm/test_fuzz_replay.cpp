// Runs the network reader's fuzz entry over its seed inputs and over near variants of them, so
// the normal test build keeps the promises the fuzz target checks.
#include "support/fuzz_entries.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace lumidor {
namespace {

QList<QByteArray> Seeds()
{
    const QDir dir(qEnvironmentVariable("LUMIDOR_TEST_DATA") + QStringLiteral("/fuzz/network_reader"));
    QList<QByteArray> seeds;
    for (const QString &name : dir.entryList({QStringLiteral("*.bin")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        seeds.append(file.readAll());
    }
    return seeds;
}

int Feed(const QByteArray &input)
{
    return test::FuzzNetworkReader(reinterpret_cast<const std::uint8_t *>(input.constData()),
                                   static_cast<std::size_t>(input.size()));
}

TEST(FuzzReplayTest, NetworkReaderSeedsAndTheirVariants)
{
    const QList<QByteArray> seeds = Seeds();
    ASSERT_GE(seeds.size(), 8);
    const char bytes[] = {0, 1, 0x0b, 0x13, 0x40, 0x7f, char(0x80), char(0xff)};
    for (const QByteArray &seed : seeds) {
        EXPECT_EQ(Feed(seed), 0);
        // Every cut, and every early byte replaced by a few telling values.
        for (qsizetype n = 0; n < seed.size(); ++n)
            Feed(seed.left(n));
        for (qsizetype i = 1; i < std::min<qsizetype>(seed.size(), 24); ++i) {
            for (char b : bytes) {
                QByteArray variant = seed;
                variant[i] = b;
                Feed(variant);
            }
        }
        // The same bytes read by the other side.
        QByteArray other = seed;
        other[0] = char(other[0] ^ 1);
        Feed(other);
    }
}

} // namespace
} // namespace lumidor
