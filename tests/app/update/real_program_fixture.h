#pragma once

// The real program in the update tests: a copy of a program built from the program's own
// main.cpp in a program folder of its own, started in fresh XDG folders on the offscreen
// platform.

#include "comm/version.h"

#include "program/update_fixture.h"

#include "support/loopback_http_server.h"
#include "support/test_files.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace lumidor::test {

class RealProgram : public ::testing::Test
{
protected:
    // A new program that says how it was started ("started.txt" beside it), then that it is up
    // on the installer's channel.
    static inline const QByteArray ReportingProgram =
        "#!/bin/sh\necho \"$@\" > started.tmp && mv started.tmp started.txt\n"
        "[ -z \"$LUMIDOR_UP_FD\" ] || echo up >&\"$LUMIDOR_UP_FD\"\n";

    // Copies the program named by `variable` in as the installed program; false to skip.
    bool Install(const char *variable)
    {
        source = qEnvironmentVariable(variable);
        if (source.isEmpty() || !QFileInfo(source).isExecutable())
            return false;
        folder = root.filePath(QStringLiteral("installed"));
        runtime = root.filePath(QStringLiteral("runtime"));
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_TRUE(QDir().mkpath(runtime));
        QFile(runtime).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        program = QDir(folder).filePath(ProgramFileName);
        EXPECT_TRUE(QFile::copy(source, program));
        QFile(program).setPermissions(QFile(program).permissions() | QFile::ExeOwner);
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return true;
    }
    void WriteSettings(int checkForUpdates, bool logToFile = false)
    {
        QSettings settings(root.filePath(QStringLiteral("config/Lumidor/Lumidor.ini")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Check for updates"), checkForUpdates);
        if (logToFile)
            settings.setValue(QStringLiteral("Logging/SaveLogToFile"), 1);
        // No serial device of this computer is touched: the controller's port does not exist.
        settings.setValue(QStringLiteral("Com port"), root.filePath(QStringLiteral("no-such-port")));
    }
    // The program checks at start (settings as WriteSettings) against `server`'s update folder
    // with the key `publicKey`; its update dialog's Download and Upgrade are pressed as a user
    // would (update_program_hooks.cpp).
    void CheckAtStartAgainst(const LoopbackHttpServer &server, const QByteArray &publicKey, bool logToFile = false)
    {
        WriteSettings(1, logToFile);
        env.insert(QStringLiteral("LUMIDOR_TEST_UPDATE_URL"), server.Url(QStringLiteral("/updates/")).toString());
        env.insert(QStringLiteral("LUMIDOR_TEST_UPDATE_KEY"), QString::fromLatin1(publicKey.toHex()));
    }
    // A release of `newProgram`, one build newer than the running program and signed with
    // `keys`, on `server`, which the program checks at start.
    void OfferUpdate(LoopbackHttpServer &server, const Keys &keys, const QByteArray &newProgram,
                     bool logToFile = false)
    {
        const QString offered = BuildPlus(ProgramVersion().Version, 1);
        const QByteArray archive = MakeZip({{ProgramFileName, newProgram, S_IFREG | 0755}});
        Publish(server, offered.toUtf8(), archive, keys.Sign(offered, archive));
        CheckAtStartAgainst(server, keys.Public, logToFile);
    }
    // Starts the program to upgrade to a release of `newProgram` from its check at start, with
    // file logging on and the previous update's file ("the update before") beside it; what it
    // and the programs it starts say goes to SaidFile(). The id of the program started.
    qint64 StartUpgradeTo(LoopbackHttpServer &server, const QByteArray &newProgram)
    {
        OfferUpdate(server, Keys(), newProgram, true);
        EXPECT_TRUE(WriteFile(QDir(folder).filePath(OldProgramFileName), "the update before"));
        Start({}, QProcess::MergedChannels, SaidFile());
        return process.processId();
    }
    QString SaidFile() const { return root.filePath(QStringLiteral("said.txt")); }
    QByteArray LogFile() const { return ReadFile(root.filePath(QStringLiteral("data/Lumidor/Log.txt"))); }
    // The installed program is `installed` and it has been started with "restarted" (as a
    // ReportingProgram says).
    void ExpectRestartedAs(const QByteArray &installed)
    {
        EXPECT_EQ(ReadFile(program), installed);
        const QString started = QDir(folder).filePath(QStringLiteral("started.txt"));
        ASSERT_TRUE(WaitUntil([&] { return QFile::exists(started); }, std::chrono::seconds(20)));
        EXPECT_EQ(ReadFile(started), "restarted\n");
    }
    // Its output is forwarded, or kept for process.readAll() (MergedChannels), or written to
    // `outputFile` (with what the programs it starts write there).
    void Start(const QStringList &arguments, QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels,
               const QString &outputFile = {})
    {
        if (!outputFile.isEmpty())
            process.setStandardOutputFile(outputFile);
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(folder);
        process.setProcessChannelMode(channels);
        process.start(program, arguments);
        ASSERT_TRUE(process.waitForStarted(20000));
    }
    // The id of a program whose main window was shown, other than process `first`, once
    // `outputFile` says so and also holds `alsoSaid` (as update_program_hooks.cpp writes them);
    // 0 when that did not come within `limit`.
    static pid_t AnotherWindowShown(const QString &outputFile, qint64 first, const QByteArray &alsoSaid,
                                    std::chrono::milliseconds limit)
    {
        static const QRegularExpression shown(QStringLiteral("main window shown \\(pid (\\d+)\\)"));
        pid_t other = 0;
        const bool seen = WaitUntil(
            [&] {
                const QByteArray text = ReadFile(outputFile);
                for (auto match = shown.globalMatch(QString::fromUtf8(text)); match.hasNext();) {
                    const qint64 pid = match.next().captured(1).toLongLong();
                    if (pid != first)
                        other = pid_t(pid);
                }
                return other != 0 && text.contains(alsoSaid);
            },
            limit);
        return seen ? other : 0;
    }
    // Whether it ended by itself within `limit` (else it is killed).
    bool Ended(std::chrono::milliseconds limit)
    {
        if (process.waitForFinished(int(limit.count())))
            return true;
        process.kill();
        process.waitForFinished(20000);
        return false;
    }
    ~RealProgram() override
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(20000);
        }
    }

    QTemporaryDir root;
    QString source;
    QString folder;
    QString runtime;
    QString program;
    QProcessEnvironment env;
    QProcess process;
};

} // namespace lumidor::test
