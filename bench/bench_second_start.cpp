// A second start that hands a command to the running program: from starting the process
// "lumidor A 1 On" to the running program logging "Param(s) received:". The running program is
// the built program itself on the offscreen platform, connected to the zero-delay CM11A
// simulator, with its log going to its log file, which this benchmark watches. One start per
// repetition, so the median aggregate is the median start.
//
// The program is the one built beside this benchmark, or the one named by LUMIDOR_PROGRAM.
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "sim/controller_simulator.h"
#include "support/test_env.h"
#include "bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

extern char **environ;

namespace {

using namespace lumidor;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const QByteArray ReceivedLine = "Param(s) received:";

QString ProgramPath()
{
    const QString program = qEnvironmentVariable("LUMIDOR_PROGRAM");
    return program.isEmpty() ? QStringLiteral(LUMIDOR_BENCH_PROGRAM) : program;
}

// The running program in fresh folders, and its log file read as it grows.
class TRunningProgram
{
public:
    bool Start(QString &error)
    {
        if (!m_simulator.Start(&error))
            return false;
        FreeSettings();
        CreateSettings();
        Settings().WriteInteger(QString(), QStringLiteral("Serialv2"), 1);
        Settings().WriteString(QString(), QStringLiteral("Com port"), m_simulator.SlavePath());
        Settings().Write(keys::Logging::SaveLogToFile, true);
        FreeSettings();
        m_logPath = m_xdg.dataHome() + QStringLiteral("/Lumidor/Log.txt");
        const QString socket = m_xdg.runtimeDir() + QStringLiteral("/Lumidor.socket");

        m_first.setProgram(ProgramPath());
        m_first.setStandardOutputFile(QProcess::nullDevice());
        m_first.setStandardErrorFile(QProcess::nullDevice());
        m_first.start();
        if (!m_first.waitForStarted()) {
            error = QStringLiteral("cannot start ") + ProgramPath();
            return false;
        }
        const auto deadline = Clock::now() + 60s;
        while (!QFileInfo::exists(socket) || !QFileInfo::exists(m_logPath)) {
            if (Clock::now() > deadline || m_first.state() != QProcess::Running) {
                error = QStringLiteral("the running program did not start listening");
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        m_log = ::open(qPrintable(m_logPath), O_RDONLY | O_CLOEXEC);
        if (m_log < 0) {
            error = QStringLiteral("cannot read ") + m_logPath;
            return false;
        }
        return true;
    }

    ~TRunningProgram()
    {
        if (m_log >= 0)
            ::close(m_log);
        if (m_first.state() != QProcess::NotRunning) {
            m_first.terminate(); // ends the session without questions
            if (!m_first.waitForFinished(20000)) {
                m_first.kill();
                m_first.waitForFinished();
            }
        }
    }

    // The log's length now: what a start adds is looked for after it.
    off_t LogEnd() const { return ::lseek(m_log, 0, SEEK_END); }

    // Waits until the line appears after `from`; false after `limit`.
    bool WaitForReceived(off_t from, Clock::duration limit) const
    {
        const auto deadline = Clock::now() + limit;
        QByteArray seen;
        char buffer[4096];
        off_t at = from;
        while (Clock::now() < deadline) {
            const ssize_t got = ::pread(m_log, buffer, sizeof buffer, at);
            if (got > 0) {
                seen.append(buffer, got);
                at += got;
                if (seen.contains(ReceivedLine))
                    return true;
                continue;
            }
            std::this_thread::sleep_for(100us);
        }
        return false;
    }

private:
    test::TempXdg m_xdg;
    sim::ControllerSimulator m_simulator{sim::Model::CM11A, sim::Timing::ZeroDelay()};
    QProcess m_first;
    QString m_logPath;
    int m_log = -1;
};

std::unique_ptr<TRunningProgram> g_running;
QString g_startError;

TRunningProgram *Running()
{
    if (!g_running && g_startError.isEmpty()) {
        g_running = std::make_unique<TRunningProgram>();
        if (!g_running->Start(g_startError))
            g_running.reset();
    }
    return g_running.get();
}

// Starts the second process; its exit code, or -1 when it did not run to its end.
struct TSecondStart
{
    pid_t Pid = -1;
    bool Start()
    {
        const QByteArray program = QFile::encodeName(ProgramPath());
        char *argv[] = {const_cast<char *>(program.constData()), const_cast<char *>("A"),
                        const_cast<char *>("1"), const_cast<char *>("On"), nullptr};
        return ::posix_spawn(&Pid, program.constData(), nullptr, nullptr, argv, environ) == 0;
    }
    int Wait() const
    {
        int status = 0;
        if (::waitpid(Pid, &status, 0) != Pid || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }
};

void BM_SecondStartHandOver(benchmark::State &state)
{
    TRunningProgram *running = Running();
    if (running == nullptr) {
        state.SkipWithError(qPrintable(g_startError));
        return;
    }
    for (auto _ : state) {
        const off_t from = running->LogEnd();
        TSecondStart second;
        const auto start = Clock::now();
        if (!second.Start()) {
            state.SkipWithError("cannot start the second process");
            return;
        }
        const bool received = running->WaitForReceived(from, 20s);
        const auto elapsed = Clock::now() - start;
        const int exitCode = second.Wait();
        if (!received || exitCode != 1) {
            state.SkipWithError("the running program did not take the command");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
}
BENCHMARK(BM_SecondStartHandOver)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(bench::Iterations(1))
    ->Repetitions(bench::Repetitions(31))
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    // Both processes run headless.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    const int status = bench::RunBenchmarks(&argc, argv);
    g_running.reset();
    FreeSettings();
    return status;
}
