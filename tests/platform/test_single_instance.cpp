// lumidor-test: threaded
// One instance per session: the lock, the hand-over between two objects and between the built
// program and a running instance, and the receiver's refusal of anything malformed.

#include "platform/single_instance.h"

#include "support/wait_until.h"
#include "support/watchdog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace lumidor {
namespace {

using namespace std::chrono_literals;
using test::WaitUntil;

TSingleInstOptions Fast(const QString &folder)
{
    TSingleInstOptions options;
    options.Folder = folder;
    options.FirstWindowWait = 10ms;
    options.ConnectTimeout = 2000ms;
    options.ReplyTimeout = 10000ms;
    options.ReceiveTimeout = 300ms;
    return options;
}

QByteArray Header(quint32 signature, quint32 length)
{
    QByteArray bytes;
    for (quint32 v : {signature, length})
        bytes.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    return bytes;
}

// The bytes of a literal without its terminating zero.
template <std::size_t N> QByteArray Raw(const char (&text)[N])
{
    return QByteArray(text, qsizetype(N - 1));
}

QByteArray Message(const QByteArray &payload)
{
    return Header(TSingleInst::Signature, quint32(payload.size())) + payload;
}

// A running first instance in its own runtime folder that records what it receives.
class SingleInstance : public ::testing::Test
{
protected:
    SingleInstance()
    {
        first = std::make_unique<TSingleInst>(Fast(dir.path()));
        first->OnParamsReceived = [this](const THandedOverParams &params) {
            received.append(params);
            if (onReceive)
                onReceive();
        };
    }

    void StartFirst()
    {
        bool handedOver = true;
        ASSERT_TRUE(first->CanStart({}, QDir::rootPath(), handedOver));
        EXPECT_FALSE(handedOver);
        ASSERT_TRUE(first->StartListening());
        EXPECT_EQ(QFile::permissions(first->SocketPath()) &
                      (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                  QFile::Permissions());
    }

    // Sends raw bytes as a second start would and returns the answer byte (-1: none, the
    // connection was dropped).
    int SendRaw(const QByteArray &bytes)
    {
        QLocalSocket socket;
        socket.connectToServer(first->SocketPath());
        if (!WaitUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }, 5s))
            return -2;
        socket.write(bytes);
        socket.flush();
        WaitUntil(
            [&] { return socket.bytesAvailable() > 0 || socket.state() == QLocalSocket::UnconnectedState; },
            5s);
        char answer = 0;
        return socket.read(&answer, 1) == 1 ? int(answer) : -1;
    }

    QTemporaryDir dir;
    std::unique_ptr<TSingleInst> first;
    QList<THandedOverParams> received;
    std::function<void()> onReceive;
};

TEST_F(SingleInstance, OnlyOneObjectHoldsTheLockOfAFolder)
{
    StartFirst();
    TSingleInst second(Fast(dir.path()));
    EXPECT_FALSE(second.TryLock());
    QTemporaryDir otherDir;
    TSingleInst elsewhere(Fast(otherDir.path()));
    EXPECT_TRUE(elsewhere.TryLock()) << "another runtime folder is another session";
    first.reset();
    EXPECT_TRUE(second.TryLock()) << "the lock goes with its holder";
}

TEST_F(SingleInstance, TheFirstReceivesExactlyTheSecondsArguments)
{
    StartFirst();
    const QStringList arguments{QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("On"),
                                QStringLiteral("All lights off"), QStringLiteral("Ünïcode, \"quoted\"")};
    std::atomic<bool> done{false};
    bool handedOver = false;
    bool started = true;
    // The second start blocks until the answer; the first answers from this thread's events.
    std::thread secondStart([&] {
        TSingleInst second(Fast(dir.path()));
        started = second.CanStart(arguments, QStringLiteral("/home/someone/docs"), handedOver);
        done = true;
    });
    {
        test::TWatchdog watchdog("hand-over");
        EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
        secondStart.join();
    }
    EXPECT_FALSE(started);
    EXPECT_TRUE(handedOver);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].Arguments, arguments);
    EXPECT_EQ(received[0].WorkingFolder, QStringLiteral("/home/someone/docs"));
}

TEST_F(SingleInstance, SecondStartWithoutArgumentsHandsNothingOver)
{
    StartFirst();
    std::atomic<bool> done{false};
    bool handedOver = true;
    bool started = true;
    std::thread secondStart([&] {
        TSingleInst second(Fast(dir.path()));
        started = second.CanStart({}, QDir::rootPath(), handedOver);
        done = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
    secondStart.join();
    EXPECT_FALSE(started);
    EXPECT_FALSE(handedOver);
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.isEmpty());
}

TEST_F(SingleInstance, AnInstanceWithoutWindowYetMakesTheSecondStartEnd)
{
    // The first holds the lock but does not listen yet: the second looks twice and ends.
    bool handedOver = true;
    ASSERT_TRUE(first->CanStart({}, QDir::rootPath(), handedOver));
    TSingleInst second(Fast(dir.path()));
    EXPECT_FALSE(second.CanStart({QStringLiteral("On")}, QDir::rootPath(), handedOver));
    EXPECT_FALSE(handedOver);
    EXPECT_FALSE(second.HandOverError().isEmpty());
}

TEST_F(SingleInstance, ALockLeftByADeadProcessIsTakenOver)
{
    QProcess shortLived;
    shortLived.start(QStringLiteral("/bin/true"));
    ASSERT_TRUE(shortLived.waitForStarted());
    const qint64 deadPid = shortLived.processId();
    ASSERT_TRUE(shortLived.waitForFinished());

    QFile lock(first->LockFilePath());
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(deadPid) + "\nlumidor\n" + QSysInfo::machineHostName().toUtf8() + '\n');
    lock.close();
    EXPECT_TRUE(first->TryLock());
    EXPECT_TRUE(first->StartListening());
    TSingleInst second(Fast(dir.path()));
    EXPECT_FALSE(second.TryLock()) << "the lock taken over is held again";
}

TEST_F(SingleInstance, ALeftOverSocketFileDoesNotStopTheNextFirstInstance)
{
    QFile stale(QDir(dir.path()).filePath(TSingleInst::SocketName));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    StartFirst();
    EXPECT_EQ(SendRaw(*TSingleInst::EncodeParams({QStringLiteral("On")}, QDir::rootPath())), 1);
    ASSERT_TRUE(WaitUntil([&] { return received.size() == 1; }));
}

TEST_F(SingleInstance, MalformedOrOversizedHandOversAreRefusedWithoutHarm)
{
    StartFirst();
    const QByteArray tooLong(TSingleInst::MaxPayloadBytes + 1, 'a');
    struct Case
    {
        const char *What;
        QByteArray Bytes;
        int Answer; // -1: dropped without an answer
    };
    const Case cases[] = {
        {"wrong signature", Header(0x12345678u, 5) + Raw("/\0a\0\0"), 0},
        {"declared length over the limit",
         Header(TSingleInst::Signature, quint32(TSingleInst::MaxPayloadBytes + 1)), 0},
        {"payload over the limit", Message(tooLong), 0},
        {"no end of the list", Message(Raw("/\0a\0")), 0},
        {"empty payload", Message(QByteArray()), 0},
        {"no working folder", Message(Raw("\0\0")), 0},
        {"relative working folder", Message(Raw("docs\0a\0\0")), 0},
        {"empty argument inside", Message(Raw("/\0a\0\0b\0\0")), 0},
        {"invalid UTF-8", Message(Raw("/\0\xff\xfe\0\0")), 0},
        {"line break in an argument", Message(Raw("/\0a\nb\0\0")), 0},
        {"bytes after the message", Message(Raw("/\0a\0\0")) + "junk", 0},
        {"truncated, then silence", Message(Raw("/\0a\0\0")).left(9), -1},
        {"header only, then silence", QByteArray(3, 'L'), -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SendRaw(c.Bytes), c.Answer) << c.What;
    QStringList tooMany;
    for (int i = 0; i <= TSingleInst::MaxArguments; ++i)
        tooMany.append(QStringLiteral("On"));
    EXPECT_FALSE(TSingleInst::EncodeParams(tooMany, QDir::rootPath()));
    EXPECT_FALSE(TSingleInst::EncodeParams({QString(TSingleInst::MaxPayloadBytes, QLatin1Char('a'))},
                                           QDir::rootPath()));
    EXPECT_FALSE(TSingleInst::EncodeParams({QStringLiteral("a"), QString()}, QDir::rootPath()));
    EXPECT_FALSE(TSingleInst::EncodeParams({QStringLiteral("a")}, QStringLiteral("relative")));

    // Nothing reached the receiver, and the instance still takes a good list.
    EXPECT_TRUE(received.isEmpty());
    EXPECT_EQ(SendRaw(Message(Raw("/w\0A\0"
                                  "1\0On\0\0"))),
              1);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].Arguments,
              (QStringList{QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("On")}));
    EXPECT_EQ(received[0].WorkingFolder, QStringLiteral("/w"));
}

TEST_F(SingleInstance, AListArrivingWhileAnotherIsProcessedIsRefused)
{
    StartFirst();
    int nestedAnswer = -3;
    onReceive = [&] {
        // A box shown while processing runs a nested loop: the next list must not be processed
        // inside the first.
        onReceive = nullptr;
        nestedAnswer = SendRaw(*TSingleInst::EncodeParams({QStringLiteral("Off")}, QDir::rootPath()));
    };
    EXPECT_EQ(SendRaw(*TSingleInst::EncodeParams({QStringLiteral("On")}, QDir::rootPath())), 1);
    EXPECT_EQ(nestedAnswer, 0);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].Arguments, QStringList{QStringLiteral("On")});
    EXPECT_FALSE(first->ProcessingRemoteParams());
    EXPECT_EQ(SendRaw(*TSingleInst::EncodeParams({QStringLiteral("Off")}, QDir::rootPath())), 1);
}

TEST_F(SingleInstance, WithoutAReceiverEveryListIsRefused)
{
    StartFirst();
    first->OnParamsReceived = nullptr;
    EXPECT_EQ(SendRaw(*TSingleInst::EncodeParams({QStringLiteral("On")}, QDir::rootPath())), 0);
}

TEST_F(SingleInstance, TheRestartedProgramWaitsUntilTheOldInstanceHasGone)
{
    StartFirst();
    TSingleInst restarted(Fast(dir.path()));
    EXPECT_FALSE(restarted.WaitForLock(3, 1ms));
    // The old instance ends while the new one waits.
    QTimer::singleShot(30ms, [this] { first.reset(); });
    EXPECT_TRUE(restarted.WaitForLock(400, 5ms));
    EXPECT_TRUE(restarted.IsFirst());
}

// The built program as the second start.
class ProgramSecondStart : public SingleInstance
{
protected:
    void SetUp() override
    {
        program = qEnvironmentVariable("LUMIDOR_PROGRAM");
        if (program.isEmpty() || !QFileInfo(program).isExecutable())
            GTEST_SKIP() << "LUMIDOR_PROGRAM is not set";
        StartFirst();
    }

    // Runs the program with the first instance's runtime folder; its exit code.
    int Run(const QStringList &arguments, const QString &workingFolder)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(workingFolder);
        process.start(program, arguments);
        if (!process.waitForStarted())
            return -1;
        // The first instance answers from this thread's events while the program waits.
        if (!WaitUntil([&] { return process.state() == QProcess::NotRunning; }, 60s)) {
            process.kill();
            process.waitForFinished();
            return -2;
        }
        errorOutput = process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -3;
    }

    QString program;
    QString platform = QStringLiteral("offscreen");
    QByteArray errorOutput;
};

TEST_F(ProgramSecondStart, HandsItsArgumentsOverAndEndsWithExitCodeOne)
{
    QTemporaryDir work;
    const QStringList arguments{QStringLiteral("house.x10"), QStringLiteral("A"), QStringLiteral("1"),
                                QStringLiteral("All lights off")};
    EXPECT_EQ(Run(arguments, work.path()), 1);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].Arguments, arguments);
    EXPECT_EQ(QDir(received[0].WorkingFolder).canonicalPath(), QDir(work.path()).canonicalPath());
}

TEST_F(ProgramSecondStart, WithoutArgumentsOrWhenRefusedItEndsWithExitCodeZero)
{
    EXPECT_EQ(Run({}, QDir::tempPath()), 0);
    EXPECT_TRUE(received.isEmpty());
    EXPECT_FALSE(errorOutput.contains("not handed over")) << errorOutput.toStdString();
    first->OnParamsReceived = nullptr;
    EXPECT_EQ(Run({QStringLiteral("On")}, QDir::tempPath()), 0);
    EXPECT_TRUE(errorOutput.contains("refused the arguments")) << errorOutput.toStdString();
}

TEST_F(ProgramSecondStart, HandsOverBeforeItTouchesTheWindowSystem)
{
    // A window system that cannot be reached: a second start that set up its windows first
    // would end there.
    platform = QStringLiteral("lumidor-no-such-platform");
    const QStringList command{QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("On")};
    const struct
    {
        const char *what;
        QStringList arguments;
    } cases[] = {
        {"a command", command},
        // The toolkit's own options are taken out first (here they name a platform that works).
        {"toolkit options before the command",
         QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")} + command},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        received.clear();
        EXPECT_EQ(Run(c.arguments, QDir::tempPath()), 1) << errorOutput.toStdString();
        ASSERT_EQ(received.size(), 1);
        EXPECT_EQ(received[0].Arguments, command);
    }
}

} // namespace
} // namespace lumidor
