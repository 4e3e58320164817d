// lumidor-test: threaded
#include "comm/log.h"
#include "comm/main_thread.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "comm/version.h"
#include "platform/clock.h"
#include "support/fail_device.h"
#include "support/fake_clock.h"
#include "support/recording_messages.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace lumidor {
namespace {

// The message part of a log line.
QString MessageOf(const QString &line)
{
    // The search takes the first " : ", so a message that holds the same separator comes back
    // whole. Colons inside the time have no blanks around them and don't match. A line without the
    // separator, such as an unstamped header line in the log file, is returned unchanged.
    const qsizetype at = line.indexOf(QStringLiteral(" : "));
    return at < 0 ? line : line.mid(at + 3);
}

// A file that can't be opened gives an empty list, which the callers' size checks then catch.
// Skipping empty parts drops the piece after the final newline, and would drop blank lines as
// well.
QStringList ReadLines(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Log state is global to the process, so it is reset both before and after a test. Error reports
// go to m_reported instead of to the user, and tests check whether that list stayed empty.
class LogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetLogForTests();
        // The lambda captures this, so it may only be called while the fixture lives.
        SetLogFileErrorReporter([this](const QString &text) { m_reported.append(text); });
    }
    void TearDown() override
    {
        ResetLogForTests();
        // A test may install a clock that lives on its own stack. It is gone by now, so the
        // pointer must not stay behind for the next test.
        SetClock(nullptr);
    }

    // As a member it is set up before SetUp and outlives TearDown, so the log file path lies in
    // the temporary directory for the whole test.
    test::TempXdg m_xdg;
    QStringList m_reported;
};

TEST_F(LogTest, LineIsDateTimeBlankColonMessage)
{
    test::TFakeClock clock(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    SetClock(&clock);
    // The expected stamp is built with the machine's own locale, short date and long time, so the
    // test doesn't depend on one regional format.
    const QLocale system = QLocale::system();
    const QString stamp = system.toString(QDate(2026, 3, 4), QLocale::ShortFormat) + QLatin1Char(' ') +
                          system.toString(QTime(5, 6, 7), QLocale::LongFormat);
    AddToLog(QStringLiteral("Starting Lumidor"));
    // Taking the lines empties the list, while PendingLogLines only looks at it; the next check
    // relies on that difference.
    EXPECT_EQ(TakePendingLogLines(), QStringList{stamp + QStringLiteral(" : Starting Lumidor")});
    EXPECT_TRUE(PendingLogLines().isEmpty());
}

TEST_F(LogTest, PendingListIsCappedAtAThousandLines)
{
    const struct
    {
        int added;
        int expectedCount;
        const char *expectedFirst;
        const char *expectedSecond;
    } cases[] = {
        {999, 999, "line 1", "line 2"}, {1000, 900, "...", "line 102"}, {1001, 901, "...", "line 102"},
        {1099, 999, "...", "line 102"}, {1100, 900, "...", "line 202"},
    };
    for (const auto &c : cases) {
        // Each case must start from an empty list, or lines of the previous case would shift the
        // point where trimming happens.
        ResetLogForTests();
        for (int i = 1; i <= c.added; ++i)
            AddToLog(QStringLiteral("line %1").arg(i));
        const QStringList lines = PendingLogLines();
        ASSERT_EQ(lines.size(), c.expectedCount) << c.added;
        EXPECT_EQ(MessageOf(lines[0]), QString::fromLatin1(c.expectedFirst)) << c.added;
        EXPECT_EQ(MessageOf(lines[1]), QString::fromLatin1(c.expectedSecond)) << c.added;
        EXPECT_EQ(MessageOf(lines.last()), QStringLiteral("line %1").arg(c.added));
    }
}

// Counts the log's announcements of pending lines, and the threads they came in.
class TLogSubscriber
{
public:
    TLogSubscriber()
    {
        // No context object is given, so the lambda runs directly in whichever thread emits the
        // signal. That is what makes the thread comparison meaningful: an emission from a worker
        // would be counted in m_elsewhere.
        m_connection = QObject::connect(&LogSignals(), &TLogSignals::LinesPending, [this] {
            ++m_count;
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                ++m_elsewhere;
        });
    }
    // The connected lambda holds this, so it has to be cut off before the members go away.
    ~TLogSubscriber() { QObject::disconnect(m_connection); }
    // Delivers what was posted so far, then counts.
    int Count()
    {
        // No event loop runs in these tests, so announcements posted to the main thread arrive
        // only when they are pumped here. Call it from the main thread.
        QCoreApplication::sendPostedEvents();
        return m_count;
    }
    int Elsewhere() const { return m_elsewhere; }

private:
    QMetaObject::Connection m_connection;
    int m_count = 0;
    int m_elsewhere = 0;
};

TEST_F(LogTest, ShownWindowIsToldOfEveryLineAHiddenOneOfNone)
{
    TLogSubscriber window;
    AddToLog(QStringLiteral("a"));
    AddToLog(QStringLiteral("b"));
    EXPECT_EQ(window.Count(), 0);
    SetLogWindowShown(true);
    AddToLog(QStringLiteral("c"));
    EXPECT_EQ(window.Count(), 1);
    // Lines added while the window was hidden were kept, though not announced: a and b come along
    // with c.
    EXPECT_EQ(TakePendingLogLines().size(), 3);
    SetLogWindowShown(false);
    AddToLog(QStringLiteral("d"));
    EXPECT_EQ(window.Count(), 1);
    // A window that opens asks for what is pending.
    RequestPendingLogLines();
    EXPECT_EQ(window.Count(), 2);
}

// Lines added in workers while the window is shown: the window is told in the main thread, and
// every line is there when it takes them.
TEST_F(LogTest, LinesFromWorkersReachTheShownWindowInTheMainThread)
{
    TLogSubscriber window;
    QStringList taken;
    // Also a direct connection. The plain list needs no lock as long as announcements come in the
    // main thread, which the Elsewhere check below confirms.
    const QMetaObject::Connection take =
        QObject::connect(&LogSignals(), &TLogSignals::LinesPending, [&taken] { taken += TakePendingLogLines(); });
    SetLogWindowShown(true);
    // 4 times 50 is 200 lines, well below the cap of 1000, so nothing is trimmed even if the main
    // thread falls behind.
    constexpr int Workers = 4;
    constexpr int Each = 50;
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < Workers; ++w)
        workers.emplace_back([w, &finished] {
            for (int i = 0; i < Each; ++i)
                AddToLog(QStringLiteral("worker %1 line %2").arg(w).arg(i));
            // Raised only after the worker's last line, so once it reaches Workers no further
            // announcement can be posted.
            ++finished;
        });
    // The window takes lines while the workers still add theirs.
    while (finished < Workers)
        window.Count();
    for (std::thread &worker : workers)
        worker.join();
    // This last call delivers what is still posted. There is one announcement for each line, 200
    // in all, even when an earlier take has already emptied the list and a later one finds
    // nothing.
    EXPECT_EQ(window.Count(), Workers * Each);
    QObject::disconnect(take);
    EXPECT_EQ(window.Elsewhere(), 0);
    ASSERT_EQ(taken.size(), Workers * Each);
    for (int w = 0; w < Workers; ++w) {
        // The blank after the number keeps the substring filter from matching a longer number that
        // starts with the same digits. Filtering keeps the order, so own[i] must be the worker's
        // line i.
        const QStringList own = taken.filter(QStringLiteral("worker %1 ").arg(w));
        ASSERT_EQ(own.size(), Each);
        for (int i = 0; i < Each; ++i)
            EXPECT_EQ(MessageOf(own[i]), QStringLiteral("worker %1 line %2").arg(w).arg(i));
    }
}

// Each crash text sends its own ThreadError message and waits in a queue apart from the pending
// lines. An empty queue gives no value. The ": " inside the texts has no blank before the colon,
// so MessageOf doesn't cut there.
TEST_F(LogTest, ErrorLogQueuesCrashTextsOldestFirst)
{
    test::RecordingMessages program;
    AddToErrorLog(QStringLiteral("Outgoing comm worker has crashed: one"));
    AddToErrorLog(QStringLiteral("Outgoing comm worker has crashed: two"));
    EXPECT_EQ(program.Count(TPrivateMessage::ThreadError), 2);
    EXPECT_EQ(MessageOf(TakeThreadError().value()), QStringLiteral("Outgoing comm worker has crashed: one"));
    EXPECT_EQ(MessageOf(TakeThreadError().value()), QStringLiteral("Outgoing comm worker has crashed: two"));
    EXPECT_FALSE(TakeThreadError().has_value());
    EXPECT_TRUE(PendingLogLines().isEmpty());
}

TEST_F(LogTest, LogFileHasHeaderLinesAndFooterAndIsAppendedTo)
{
    EXPECT_EQ(LogFileName(), m_xdg.dataHome() + QStringLiteral("/Lumidor/Log.txt"));
    ASSERT_TRUE(StartLogFile());
    EXPECT_TRUE(SaveLogToFile());
    AddToLog(QStringLiteral("first"));
    StopLogFile();
    EXPECT_FALSE(SaveLogToFile());
    AddToLog(QStringLiteral("not in the file"));
    ASSERT_TRUE(StartLogFile());
    StopLogFile();

    const QStringList lines = ReadLines(LogFileName());
    // The first session writes three opening lines, "first" and a stop line, five in all; the
    // second adds three and one. Nine lines also show that the second start appended, and that the
    // line logged between the sessions stayed out.
    ASSERT_EQ(lines.size(), 9);
    const QStringList expected = {QStringLiteral("Start logging to file"),
                                  ProgramTitleAndVersion(),
                                  OsVersionString(),
                                  QStringLiteral("first"),
                                  QStringLiteral("Stop logging to file"),
                                  QStringLiteral("Start logging to file"),
                                  ProgramTitleAndVersion(),
                                  OsVersionString(),
                                  QStringLiteral("Stop logging to file")};
    for (int i = 0; i < lines.size(); ++i) {
        // The program title and system version, second and third in each session, are written
        // without a stamp. The second session starts at index 5, hence 6 and 7.
        const bool stamped = i != 1 && i != 2 && i != 6 && i != 7;
        EXPECT_EQ(stamped ? MessageOf(lines[i]) : lines[i], expected[i]) << i;
        EXPECT_EQ(lines[i].contains(QStringLiteral(" : ")), stamped) << i;
    }
    EXPECT_TRUE(m_reported.isEmpty());
}

TEST_F(LogTest, FileThatCannotBeWrittenIsReportedAndLoggingStaysOff)
{
    // /dev/full opens normally but refuses writes for lack of space, so the failure comes from
    // writing the first lines. StartLogFile must notice that, report it once and return false. The
    // throw keeps a failed open from passing for the write error under test.
    SetLogFileOpener([](const QString &) {
        auto full = std::make_unique<QFile>(QStringLiteral("/dev/full"));
        if (!full->open(QIODevice::WriteOnly | QIODevice::Append))
            throw std::runtime_error("cannot open /dev/full");
        return full;
    });
    EXPECT_FALSE(StartLogFile());
    EXPECT_FALSE(SaveLogToFile());
    ASSERT_EQ(m_reported.size(), 1);
    EXPECT_EQ(m_reported[0], QStringLiteral("Opening log file failed with error: No space left on device."));
    AddToLog(QStringLiteral("still pending"));
    EXPECT_EQ(PendingLogLines().size(), 1);
}

TEST_F(LogTest, WriteErrorSwitchesFileLoggingOffSilently)
{
    // The buffer lives outside the device, so what was written can still be read after the log has
    // freed the device.
    QByteArray contents;
    test::FailDevice *device = nullptr;
    SetLogFileOpener([&](const QString &) {
        auto d = std::make_unique<test::FailDevice>();
        d->setBuffer(&contents);
        d->open(QIODevice::WriteOnly | QIODevice::Append);
        // The log takes ownership through the returned pointer; this raw one only serves to switch
        // the failure on later.
        device = d.get();
        return d;
    });
    ASSERT_TRUE(StartLogFile());
    AddToLog(QStringLiteral("written"));
    device->SetFailWrites(true); // the device is freed by the failure below
    AddToLog(QStringLiteral("fails"));
    EXPECT_FALSE(SaveLogToFile());
    AddToLog(QStringLiteral("after"));
    StopLogFile();

    const QStringList lines = QString::fromUtf8(contents).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Three opening lines and "written". There is no stop line, since file logging was already off
    // when StopLogFile was called.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(MessageOf(lines[3]), QStringLiteral("written"));
    EXPECT_TRUE(m_reported.isEmpty());
    QStringList pending;
    for (const QString &line : PendingLogLines())
        pending.append(MessageOf(line));
    // The line whose write failed is still pending, and so is the one after it; losing the file
    // costs the pending list nothing.
    EXPECT_EQ(pending,
              (QStringList{QStringLiteral("written"), QStringLiteral("fails"), QStringLiteral("after")}));
}

// Several threads log at once: every line reaches the file, each thread's lines in its own
// order, and the file's order is the pending list's order.
TEST_F(LogTest, FileKeepsThePendingListOrderAcrossThreads)
{
    constexpr int kThreads = 8;
    // 8 times 120 is 960, under the 1000 at which trimming starts.
    constexpr int kLines = 120; // below the cap, so the pending list keeps them all
    ASSERT_TRUE(StartLogFile());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                AddToLog(QStringLiteral("thread %1 line %2").arg(t).arg(i));
        });
    for (std::thread &th : threads)
        th.join();
    StopLogFile();

    QStringList fileMessages;
    const QStringList lines = ReadLines(LogFileName());
    // The extra four are the three opening lines and the stop line. The loop below skips them by
    // starting at 3 and ending before the last.
    ASSERT_EQ(lines.size(), kThreads * kLines + 4);
    for (int i = 3; i < lines.size() - 1; ++i)
        fileMessages.append(MessageOf(lines[i]));
    QStringList pendingMessages;
    for (const QString &line : PendingLogLines())
        pendingMessages.append(MessageOf(line));
    // This holds only if queueing a line and writing it happen as one step. If two threads could
    // swap places in between, the orders would differ.
    EXPECT_EQ(fileMessages, pendingMessages);

    // next[t] is the line number expected next from thread t. It catches a lost, doubled or
    // reordered line, and the final check catches missing lines at the end.
    std::vector<int> next(kThreads, 0);
    static const QRegularExpression pattern(QStringLiteral("^thread (\\d+) line (\\d+)$"));
    for (const QString &message : fileMessages) {
        const auto match = pattern.match(message);
        ASSERT_TRUE(match.hasMatch()) << message.toStdString();
        const int t = match.captured(1).toInt();
        EXPECT_EQ(match.captured(2).toInt(), next[t]++) << message.toStdString();
    }
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[t], kLines);
}

// Starting and stopping the file while workers log: a writer never meets a half-closed file,
// and every line in the file lies between a start and a stop line.
TEST_F(LogTest, StartAndStopWhileWorkersLog)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&stop, t] {
            for (int i = 0; !stop; ++i)
                AddToLog(QStringLiteral("worker %1 line %2").arg(t).arg(i));
        });
    // The workers keep logging throughout, so lines arrive before, during and after each session.
    // The pending list is trimmed along the way, so only the file is checked.
    for (int round = 0; round < 30; ++round) {
        EXPECT_TRUE(StartLogFile());
        StopLogFile();
    }
    stop = true;
    for (std::thread &th : threads)
        th.join();

    // Follows the sessions through the appended file: a start is allowed only when closed, a stop
    // only when open. The title and system lines count as ordinary lines here and must also lie
    // inside a session.
    bool open = false;
    for (const QString &line : ReadLines(LogFileName())) {
        const QString message = MessageOf(line);
        if (message == QStringLiteral("Start logging to file")) {
            EXPECT_FALSE(open);
            open = true;
        } else if (message == QStringLiteral("Stop logging to file")) {
            EXPECT_TRUE(open);
            open = false;
        } else {
            EXPECT_TRUE(open) << line.toStdString();
        }
    }
    EXPECT_FALSE(open);
}

TEST(LogTexts, LocationLine)
{
    // Declared first so that the settings are installed and freed while the temporary directories
    // exist.
    test::TempXdg xdg;
    InstallSettings(std::make_unique<TThreadRegistryIniFile>());
    namespace L = keys::Location;
    // Direction 1 gives S for latitude and E for longitude; the other values tried, 0 and 2 or 3,
    // give N and W. Numbers are padded to two digits, while 179 degrees keeps its three.
    const struct
    {
        int latDir, latD, latM, latS, lonDir, lonD, lonM, lonS;
        const char *expected;
    } cases[] = {
        {0, 0, 0, 0, 0, 0, 0, 0, "Location: N00 00 00, W00 00 00"},
        {1, 52, 5, 7, 1, 4, 18, 0, "Location: S52 05 07, E04 18 00"},
        {2, 9, 59, 59, 3, 179, 0, 1, "Location: N09 59 59, W179 00 01"},
    };
    for (const auto &c : cases) {
        // All eight values are written for each case, so nothing carries over from the one before.
        TThreadRegistryIniFile &s = Settings();
        s.Write(L::LatitudeDirection, c.latDir);
        s.Write(L::LatitudeDegrees, c.latD);
        s.Write(L::LatitudeMinutes, c.latM);
        s.Write(L::LatitudeSeconds, c.latS);
        s.Write(L::LongitudeDirection, c.lonDir);
        s.Write(L::LongitudeDegrees, c.lonD);
        s.Write(L::LongitudeMinutes, c.lonM);
        s.Write(L::LongitudeSeconds, c.lonS);
        EXPECT_EQ(LogLocation(), QString::fromLatin1(c.expected));
    }
    FreeSettings();
}

TEST(LogTexts, SystemVersionLine)
{
    // The system name may contain blanks, but the version must be a single word.
    static const QRegularExpression shape(QStringLiteral("^Linux .+ Version \\S+ \\((32|64)-bit\\)$"));
    EXPECT_TRUE(shape.match(OsVersionString()).hasMatch()) << OsVersionString().toStdString();
}

TEST(LogTexts, ProgramVersions)
{
    const struct
    {
        const char *version;
        unsigned flags;
        const char *withKind;
        const char *display;
    } cases[] = {
        {"2.31.0.7", 0, "2.31.0.7", "2.31.0"},
        {"2.31.0.7", VersionFlagDebug, "2.31.0.7 debug", "2.31.0.7 debug"},
        {"2.31.0.7", VersionFlagDebug | VersionFlagPreRelease, "2.31.0.7 beta", "2.31.0.7 beta"},
        {"1.2.3.4", VersionFlagPrivate | VersionFlagPreRelease, "1.2.3.4 private", "1.2.3.4 private"},
        {"1.2.3.4", 0x2Fu, "1.2.3.4 special", "1.2.3.4 special"},
        {"0.1", 0, "0.1.0.0", "0.1.0"},
        {"", 0, "", ""},
        {"1.x.3.4", 0, "", ""},
    };
    for (const auto &c : cases) {
        const TVersionTexts texts = MakeVersionTexts(QString::fromLatin1(c.version), c.flags);
        EXPECT_EQ(texts.VersionWithKind, QString::fromLatin1(c.withKind)) << c.version << " " << c.flags;
        EXPECT_EQ(texts.DisplayVersion, QString::fromLatin1(c.display)) << c.version << " " << c.flags;
    }
    EXPECT_EQ(ProgramTitleAndVersion(), QStringLiteral("Lumidor ") + QStringLiteral(LUMIDOR_VERSION));
    EXPECT_FALSE(IsDebugVersion());
}

} // namespace
} // namespace lumidor
