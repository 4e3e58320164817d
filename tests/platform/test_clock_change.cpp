#include "platform/clock_change.h"
#include "support/wait_until.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumidor;
using namespace lumidor::test;

namespace {

bool WriteFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

} // namespace

TEST(ClockChangeWatcher, WatchesTheWallClock)
{
    QTemporaryDir dir;
    TClockChangeWatcher watcher(dir.filePath(QStringLiteral("localtime")));
    EXPECT_TRUE(watcher.WatchingClock());
}

TEST(ClockChangeWatcher, ReportsAZoneChangeOnceAndNotARewriteOfTheSameZone)
{
    QTemporaryDir dir;
    const QString zoneFile = dir.filePath(QStringLiteral("localtime"));
    const QString amsterdam = dir.filePath(QStringLiteral("Amsterdam"));
    const QString tokyo = dir.filePath(QStringLiteral("Tokyo"));
    ASSERT_TRUE(WriteFile(amsterdam, "zone A"));
    ASSERT_TRUE(WriteFile(tokyo, "zone B"));
    ASSERT_TRUE(QFile::link(amsterdam, zoneFile));

    TClockChangeWatcher watcher(zoneFile);
    // The zone each report saw.
    QStringList reports;
    watcher.OnClockChanged = [&] { reports.append(QFileInfo(zoneFile).symLinkTarget()); };
    // The zone is switched as the system does it: a new link replaces the old one.
    const auto switchTo = [&](const QString &zone) {
        const QString next = dir.filePath(QStringLiteral("localtime.new"));
        return QFile::link(zone, next) && QFile::remove(zoneFile) && QFile::rename(next, zoneFile);
    };

    ASSERT_TRUE(switchTo(tokyo));
    ASSERT_TRUE(WaitUntil([&] { return reports.size() >= 1; }, std::chrono::seconds(10)));
    // Something else in the folder changes, then the zone switches back: one report more, and
    // that one already sees the zone switched back.
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("other")), "x"));
    ASSERT_TRUE(switchTo(amsterdam));
    ASSERT_TRUE(WaitUntil([&] { return reports.size() >= 2; }, std::chrono::seconds(10)));
    EXPECT_EQ(reports, (QStringList{tokyo, amsterdam}));
}
