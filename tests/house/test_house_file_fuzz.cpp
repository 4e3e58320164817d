// Runs the house document reader's fuzz entry over its seed documents and near variants of them,
// so the normal test build keeps the promises the fuzz target checks.
#include "support/house_file_fuzz.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace lumidor {
namespace {

QList<QByteArray> Seeds()
{
    const QDir dir(qEnvironmentVariable("LUMIDOR_TEST_DATA") + QStringLiteral("/fuzz/house_file"));
    QList<QByteArray> seeds;
    for (const QString &name : dir.entryList({QStringLiteral("*.x10")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        seeds.append(file.readAll());
    }
    return seeds;
}

int Feed(const QByteArray &input)
{
    return test::FuzzHouseFile(reinterpret_cast<const std::uint8_t *>(input.constData()),
                               static_cast<std::size_t>(input.size()));
}

TEST(HouseFileFuzzReplayTest, SeedsAndTheirVariants)
{
    const QList<QByteArray> seeds = Seeds();
    ASSERT_GE(seeds.size(), 10);
    const char bytes[] = {0, '\n', '\r', ' ', '-', '9', 'A', char(0x81), char(0xff)};
    for (const QByteArray &seed : seeds) {
        EXPECT_EQ(Feed(seed), 0);
        // Cuts, and single bytes replaced by a few telling values, all along the document.
        for (qsizetype n = 0; n < seed.size(); n += 7)
            Feed(seed.left(n));
        for (qsizetype i = 0; i < seed.size(); i += 11) {
            for (char b : bytes) {
                QByteArray variant = seed;
                variant[i] = b;
                Feed(variant);
            }
        }
    }
}

} // namespace
} // namespace lumidor
