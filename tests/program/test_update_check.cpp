// The update check against a loopback update server (newer, same, garbage, slow drip, silent,
// oversized) and the hourly timer's rules on a movable clock.
// Not run under the thread sanitizer: the network access keeps its own threads inside Qt.

#include "program/update_check.h"

#include "comm/log.h"
#include "comm/services.h"
#include "comm/settings.h"
#include "support/fake_clock.h"
#include "support/loopback_http_server.h"
#include "support/test_env.h"
#include "support/wait_until.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace lumidor::test {
namespace {

using namespace std::chrono_literals;

QString Log()
{
    return PendingLogLines().join(QLatin1Char('\n'));
}

QUrl Base(const LoopbackHttpServer &server)
{
    return server.Url(QStringLiteral("/updates/"));
}

// One check to its end (the program goes on meanwhile).
TUpdateCheckResult CheckNow(const QUrl &base, const QString &current,
                            const TFetchLimits &limits = VersionTextLimits(std::chrono::seconds(10)))
{
    TUpdateCheck check(base, current, limits);
    check.Start();
    EXPECT_TRUE(WaitUntil([&] { return !check.Running(); }, 20s));
    return check.Result();
}

TEST(UpdateCheck, ComparesTheBuildNumbersAndLogsEachOutcome)
{
    struct Case
    {
        const char *What;
        QByteArray Answer; // raw HTTP answer
        QString Current;
        QString Line;
        bool Available;
        bool Failed;
    };
    const Case cases[] = {
        {"same build", LoopbackHttpServer::Ok("1.2.0.57"), QStringLiteral("1.2.0.57"),
         QStringLiteral("No update available"), false, false},
        {"newer build", LoopbackHttpServer::Ok("1.2.0.58"), QStringLiteral("1.2.0.57"),
         QStringLiteral("Update available"), true, false},
        {"only the build number counts", LoopbackHttpServer::Ok("1.3.0.12"), QStringLiteral("1.2.0.57"),
         QStringLiteral("You live in the future! Your version is more recent than the latest one"), false,
         false},
        {"the build kind after a blank is cut", LoopbackHttpServer::Ok("1.2.0.57"),
         QStringLiteral("1.2.0.57 beta"), QStringLiteral("No update available"), false, false},
        {"a trailing line break", LoopbackHttpServer::Ok("1.2.0.58\n"), QStringLiteral("1.2.0.57"),
         QStringLiteral("Checking failed as available program version cannot be parsed"), false, true},
        // An update's signature names the text whole: a second line would be read while the
        // first is signed.
        {"the first line older, the last one newer", LoopbackHttpServer::Ok("0.1.0.3\n0.1.0.9"),
         QStringLiteral("0.1.0.5"), QStringLiteral("Checking failed as available program version cannot be parsed"),
         false, true},
        {"a line end of two characters", LoopbackHttpServer::Ok("1.2.0.58\r\n"), QStringLiteral("1.2.0.57"),
         QStringLiteral("Checking failed as available program version cannot be parsed"), false, true},
        {"a control character", LoopbackHttpServer::Ok("1.2.0\x1b.58"), QStringLiteral("1.2.0.57"),
         QStringLiteral("Checking failed as available program version cannot be parsed"), false, true},
        {"an own version without a number", LoopbackHttpServer::Ok("1.2.0.58"), QStringLiteral("1.2.0.x"),
         QStringLiteral("Checking failed as current program version cannot be parsed"), false, true},
        {"no version published", LoopbackHttpServer::Status("404 Not Found", "gone"),
         QStringLiteral("1.2.0.57"), QStringLiteral("Checking for program update failed"), false, true},
        {"garbage", LoopbackHttpServer::Ok("<html>\x1b[2J moved</html>"), QStringLiteral("1.2.0.57"),
         QStringLiteral("Checking failed as available program version cannot be parsed"), false, true},
        {"far more than a version", LoopbackHttpServer::Ok(QByteArray(64 * 1024, '7')), QStringLiteral("1.2.0.57"),
         QStringLiteral("Checking failed as available program version cannot be parsed"), false, true},
    };
    LoopbackHttpServer server;
    for (const Case &c : cases) {
        ResetLogForTests();
        server.SetResponse(c.Answer);
        const TUpdateCheckResult result = CheckNow(Base(server), c.Current);
        EXPECT_EQ(result.Available, c.Available) << c.What;
        EXPECT_EQ(result.Failed, c.Failed) << c.What;
        EXPECT_TRUE(Log().endsWith(QStringLiteral(" : ") + c.Line)) << c.What << "\n" << Log().toStdString();
    }
    ASSERT_FALSE(server.Requests().isEmpty());
    EXPECT_TRUE(server.Requests().last().startsWith("GET /updates/Lumidor.version "));
    ResetLogForTests();
    server.SetResponse(LoopbackHttpServer::Ok("1.2.0.58"));
    EXPECT_EQ(CheckNow(Base(server), QStringLiteral("1.2.0.57")).OfferedVersion, QStringLiteral("1.2.0.58"));
    EXPECT_TRUE(Log().contains(QStringLiteral(" : Available program version: 1.2.0.58\n")));
    EXPECT_TRUE(Log().contains(QStringLiteral(" : Current program version: 1.2.0.57\n")));
}

TEST(UpdateCheck, APublishedTextCannotForgeLogLines)
{
    LoopbackHttpServer server;
    const QByteArray forged = "1.2.0.58\r\n01/01/2026 12:00:00 : Update installed, starting the new program" +
                              QByteArray(5000, ' ');
    for (const QByteArray &text : {forged, forged.left(200)}) {
        ResetLogForTests();
        server.SetResponse(LoopbackHttpServer::Ok(text));
        CheckNow(Base(server), QStringLiteral("1.2.0.57"));
        for (const QString &line : PendingLogLines()) {
            EXPECT_FALSE(line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r'))) << line.toStdString();
            EXPECT_LT(line.size(), 200) << line.toStdString();
        }
    }
}

TEST(UpdateCheck, ASlowOrSilentServerFailsByTheDeadlineAndTheProgramGoesOnMeanwhile)
{
    LoopbackHttpServer server;
    const struct
    {
        const char *What;
        LoopbackHttpServer::Answer Answer;
    } cases[] = {
        {"silent", LoopbackHttpServer::Silence()},
        // One byte every 100 ms: the line never falls silent, only the total deadline ends it.
        {"slow drip", LoopbackHttpServer::Dripping(LoopbackHttpServer::Ok("1.2.0.58"), 100ms)},
    };
    for (const auto &c : cases) {
        ResetLogForTests();
        server.SetAnswer("/updates/Lumidor.version", c.Answer);
        TUpdateCheck check(Base(server), QStringLiteral("1.2.0.57"), VersionTextLimits(500ms));
        bool ticked = false;
        QTimer::singleShot(0, [&] { ticked = true; });
        check.Start();
        EXPECT_TRUE(check.Running()) << c.What << ": the answer is awaited, not waited for";
        ASSERT_TRUE(WaitUntil([&] { return !check.Running(); }, 10s)) << c.What;
        EXPECT_TRUE(ticked) << c.What;
        EXPECT_TRUE(check.Result().Failed) << c.What;
        EXPECT_TRUE(Log().endsWith(QStringLiteral(" : Checking for program update failed"))) << c.What;
    }
}

TEST(UpdateCheck, AMissingServerOrNoBaseAddressFails)
{
    QUrl gone;
    {
        LoopbackHttpServer server;
        gone = Base(server);
    }
    for (const QUrl &base : {gone, QUrl()}) {
        ResetLogForTests();
        const TUpdateCheckResult result = CheckNow(base, QStringLiteral("1.2.0.57"));
        EXPECT_TRUE(result.Failed) << base.toString().toStdString();
        EXPECT_FALSE(result.Available);
        EXPECT_TRUE(Log().endsWith(QStringLiteral(" : Checking for program update failed")));
    }
}

TEST(UpdateCheck, TheTimerChecksAfterAWholeDayWeekOrMonth)
{
    const QDateTime last(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    struct Case
    {
        int Setting;
        qint64 SecondsLater;
        bool Due;
    };
    constexpr qint64 Day = 24 * 3600;
    const Case cases[] = {
        {CheckNever, 100 * Day, false},
        {CheckAtStartup, 100 * Day, false},
        {CheckDaily, Day - 1, false},
        {CheckDaily, Day, true},
        {CheckWeekly, 7 * Day - 1, false},
        {CheckWeekly, 7 * Day, true},
        {CheckMonthly, 30 * Day + 37799, false}, // 30.4375 days less a second
        {CheckMonthly, 30 * Day + 37800, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UpdateCheckDue(c.Setting, last, last.addSecs(c.SecondsLater)), c.Due)
            << c.Setting << " after " << c.SecondsLater << " s";
    // Never checked in this run: the first tick checks.
    EXPECT_TRUE(UpdateCheckDue(CheckMonthly, QDateTime(), last));
}

class UpdateChecker : public ::testing::Test
{
protected:
    UpdateChecker()
    {
        ResetLogForTests();
        FreeSettings();
        CreateSettings();
        SetClock(&clock);
        server.SetResponse(LoopbackHttpServer::Ok("0.1.0.9"));
    }
    ~UpdateChecker() override
    {
        SetClock(nullptr);
        FreeSettings();
    }
    std::unique_ptr<TUpdateChecker> Make(const QUrl &base, const QString &current = QStringLiteral("0.1.0.5"))
    {
        TUpdateChecker::TOptions options;
        options.BaseUrl = base;
        options.CurrentVersion = current;
        options.Limits = VersionTextLimits(10s);
        options.ShowUpdateBox = [this](const QString &message, bool enabled, const QString &offered) {
            shown.append(message + (enabled ? QStringLiteral(" [download ") + offered + QLatin1Char(']') : QString()));
        };
        return std::make_unique<TUpdateChecker>(std::move(options));
    }
    // The running check's answer is in.
    static void Answered(TUpdateChecker &checker)
    {
        EXPECT_TRUE(WaitUntil([&] { return !checker.Checking(); }, 20s));
    }

    TempXdg xdg;
    TFakeClock clock;
    LoopbackHttpServer server;
    QStringList shown;
};

TEST_F(UpdateChecker, TheHourlyTickChecksOnlyWhenTheSettingsPeriodHasPassed)
{
    Settings().WriteInteger(QString(), QStringLiteral("Check for updates"), CheckDaily);
    auto checker = Make(Base(server));
    checker->StartTimer();
    EXPECT_TRUE(checker->Timer().isActive());
    EXPECT_EQ(checker->Timer().interval(), 3600000);
    checker->TimerTick();
    Answered(*checker);
    EXPECT_EQ(server.Requests().size(), 1) << "never checked in this run";
    EXPECT_EQ(checker->LastUpdateCheck(), clock.Now());
    clock.AddSecs(24 * 3600 - 1);
    checker->TimerTick();
    EXPECT_EQ(server.Requests().size(), 1);
    clock.AddSecs(1);
    checker->TimerTick();
    Answered(*checker);
    EXPECT_EQ(server.Requests().size(), 2);
    EXPECT_EQ(shown, (QStringList{TUpdateChecker::AvailableText + QStringLiteral(" [download 0.1.0.9]"),
                                  TUpdateChecker::AvailableText + QStringLiteral(" [download 0.1.0.9]")}));
    // A failed check does not count: the next tick tries again.
    server.SetResponse(LoopbackHttpServer::Status("500 Internal Server Error", ""));
    clock.AddSecs(24 * 3600);
    checker->TimerTick();
    Answered(*checker);
    clock.AddSecs(60);
    checker->TimerTick();
    Answered(*checker);
    EXPECT_EQ(server.Requests().size(), 4);
    // After a resume the timer fires once after a minute, then hourly again.
    checker->Resumed();
    EXPECT_EQ(checker->Timer().interval(), 60000);
    checker->TimerTick();
    Answered(*checker);
    EXPECT_EQ(checker->Timer().interval(), 3600000);
}

TEST_F(UpdateChecker, AtStartupOnlyLeavesTheTimerOff)
{
    for (int setting : {CheckNever, CheckAtStartup}) {
        Settings().WriteInteger(QString(), QStringLiteral("Check for updates"), setting);
        auto checker = Make(Base(server));
        checker->StartTimer();
        EXPECT_FALSE(checker->Timer().isActive()) << setting;
    }
}

TEST_F(UpdateChecker, TheManualCheckAlwaysTellsTheUserTheAutomaticOneOnlyOfAnUpdate)
{
    struct Case
    {
        const char *What;
        QByteArray Answer;
        QString Manual;
        bool Automatic;
    };
    const Case cases[] = {
        {"available", LoopbackHttpServer::Ok("0.1.0.9"),
         TUpdateChecker::AvailableText + QStringLiteral(" [download 0.1.0.9]"), true},
        {"failed", LoopbackHttpServer::Status("404 Not Found", ""), TUpdateChecker::FailedText, false},
        {"up to date", LoopbackHttpServer::Ok("0.1.0.5"), TUpdateChecker::UpToDateText, false},
    };
    auto checker = Make(Base(server));
    for (const Case &c : cases) {
        server.SetResponse(c.Answer);
        shown.clear();
        ResetLogForTests();
        checker->CheckForUpdateActionExecute();
        Answered(*checker);
        EXPECT_EQ(shown, QStringList{c.Manual}) << c.What;
        EXPECT_TRUE(Log().contains(QStringLiteral(" : Checking for program update (manual)")));
        shown.clear();
        checker->CheckForUpdateAutomatic();
        Answered(*checker);
        EXPECT_EQ(shown.size(), c.Automatic ? 1 : 0) << c.What;
        EXPECT_TRUE(Log().contains(QStringLiteral(" : Checking for program update (automatic)")));
    }
}


} // namespace
} // namespace lumidor::test
