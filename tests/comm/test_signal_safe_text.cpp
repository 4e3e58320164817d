// The log's date and time and the crash log's stamp as a signal handler writes them, against the
// toolkit's own texts, over locales (names, 12-hour clocks, quoted text, other digits), time
// zones (half-hour offsets, summer time from the table of transitions) and times.

#include "comm/signal_safe_text.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace lumidor {
namespace {

TEST(SignalSafeTimeFormat, WritesTheLogsDateAndTimeAndTheFileStampAsTheToolkitDoes)
{
    // Prepared in winter: the summer times come from the table of transitions.
    const QDateTime prepared(QDate(2024, 1, 10), QTime(8, 0), QTimeZone::utc());
    const char *zones[] = {"UTC", "Europe/Berlin", "America/St_Johns", "Asia/Kolkata"};
    // Midnight and noon (12-hour clocks), single-digit days and months, a leap day, the last
    // second of a year, both sides of a change to summer time.
    const QDateTime moments[] = {
        QDateTime(QDate(2024, 2, 29), QTime(0, 5, 7, 45), QTimeZone::utc()),
        QDateTime(QDate(2024, 3, 5), QTime(12, 0, 0), QTimeZone::utc()),
        QDateTime(QDate(2024, 3, 31), QTime(0, 59, 59), QTimeZone::utc()),
        QDateTime(QDate(2024, 3, 31), QTime(1, 0, 0), QTimeZone::utc()),
        QDateTime(QDate(2024, 12, 31), QTime(22, 59, 59, 999), QTimeZone::utc()),
        QDateTime(QDate(2025, 7, 4), QTime(21, 30, 1, 200), QTimeZone::utc()),
    };
    const char *locales[] = {"C", "en_US", "de_DE", "ar_EG", "ja_JP", "ko_KR", "zh_CN", "fr_CA", "hi_IN"};
    for (const char *id : zones) {
        const QTimeZone zone(id);
        ASSERT_TRUE(zone.isValid()) << id;
        for (const char *name : locales) {
            const QLocale locale{QString::fromLatin1(name)};
            TSignalSafeTimeFormat format;
            format.Prepare(locale, zone, prepared.toMSecsSinceEpoch());
            for (const QDateTime &moment : moments) {
                const QDateTime local = moment.toTimeZone(zone);
                const QString expected = locale.toString(local, locale.dateFormat(QLocale::ShortFormat)) +
                                         QLatin1Char(' ') +
                                         locale.toString(local, locale.timeFormat(QLocale::LongFormat));
                char text[256];
                const std::size_t length = format.LogTime(moment.toMSecsSinceEpoch(), text, sizeof text);
                EXPECT_EQ(QString::fromUtf8(text, qsizetype(length)), expected)
                    << id << " " << name << " " << moment.toString(Qt::ISODateWithMs).toStdString();
                const std::size_t stamp = format.FileStamp(moment.toMSecsSinceEpoch(), text, sizeof text);
                EXPECT_EQ(QString::fromLatin1(text, qsizetype(stamp)),
                          local.toString(QStringLiteral("yyyy-MM-dd hh-mm-ss")))
                    << id << " " << name;
            }
        }
    }
}

TEST(SignalSafeTimeFormat, ACutTextEndsWithinTheBuffer)
{
    TSignalSafeTimeFormat format;
    format.Prepare(QLocale(QStringLiteral("en_US")), QTimeZone::utc(), 0);
    char text[8] = {};
    EXPECT_EQ(format.LogTime(86'400'000, text, 6), 6u);
    EXPECT_EQ(QByteArray(text, 6), "1/2/70");
    EXPECT_EQ(text[6], '\0');
}

} // namespace
} // namespace lumidor
