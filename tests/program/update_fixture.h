#pragma once

// Update archives, signing keys and a published release for the update tests, and the processes
// that the programs a test starts leave behind.

#include "program/update_installer.h"

#include "support/loopback_http_server.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <zip.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>
#include <vector>

namespace lumidor::test {

struct ZipEntry
{
    QString Name;
    QByteArray Data;
    mode_t Mode = 0; // Unix mode recorded in the archive (0: none)
    bool Directory = false;
};

inline QByteArray MakeZip(const std::vector<ZipEntry> &entries)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("a.zip")));
    int error = 0;
    zip_t *archive = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(archive, nullptr);
    if (!archive)
        return {};
    std::vector<QByteArray> keep; // the sources read the bytes only when the archive closes
    keep.reserve(entries.size());
    for (const ZipEntry &entry : entries) {
        const QByteArray name = entry.Name.toUtf8();
        zip_int64_t index = -1;
        if (entry.Directory) {
            index = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            keep.push_back(entry.Data);
            zip_source_t *source =
                zip_source_buffer(archive, keep.back().constData(), zip_uint64_t(keep.back().size()), 0);
            index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            if (index < 0)
                zip_source_free(source);
            else
                zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
        }
        EXPECT_GE(index, 0) << name.constData();
        if (index >= 0 && entry.Mode != 0)
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             zip_uint32_t(entry.Mode) << 16);
    }
    EXPECT_EQ(zip_close(archive), 0);
    QFile file(dir.filePath(QStringLiteral("a.zip")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A signing key pair of the maker's kind.
class Keys
{
public:
    Keys()
    {
        EXPECT_GE(sodium_init(), 0);
        Public.resize(crypto_sign_PUBLICKEYBYTES);
        m_secret.resize(crypto_sign_SECRETKEYBYTES);
        crypto_sign_keypair(reinterpret_cast<unsigned char *>(Public.data()),
                            reinterpret_cast<unsigned char *>(m_secret.data()));
    }
    // The detached signature of any bytes.
    QByteArray SignBytes(const QByteArray &data) const
    {
        QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
        crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(data.constData()),
                             static_cast<unsigned long long>(data.size()),
                             reinterpret_cast<const unsigned char *>(m_secret.constData()));
        return signature;
    }
    // A release's signature: the version it installs, a zero byte, the archive.
    QByteArray Sign(const QString &version, const QByteArray &archive) const
    {
        return SignBytes(version.toUtf8() + QByteArray(1, '\0') + archive);
    }
    QByteArray Public;

private:
    QByteArray m_secret;
};

// One release on the loopback update server below "/updates/".
inline void Publish(LoopbackHttpServer &server, const QByteArray &version, const QByteArray &archive,
                    const QByteArray &signature)
{
    server.SetResponse("/updates/Lumidor.version", LoopbackHttpServer::Ok(version));
    server.SetResponse("/updates/Lumidor.zip", LoopbackHttpServer::Ok(archive, "application/zip"));
    server.SetResponse("/updates/Lumidor.zip.sig", LoopbackHttpServer::Ok(signature, "application/octet-stream"));
}

// A version with the same leading numbers as `version` and the build number moved by `by`.
inline QString BuildPlus(const QString &version, int by)
{
    const qsizetype dot = version.lastIndexOf(QLatin1Char('.'));
    return version.left(dot + 1) + QString::number(version.mid(dot + 1).toLongLong() + by);
}

// While it lives, this test process adopts the processes its children leave behind when they
// end (a child subreaper): a program started detached by a program the test started can then
// be ended and reaped by the test, and none is left running. Reap only while no QProcess of the
// test runs (a wait for any child would take its process).
class AdoptedProcesses
{
public:
    AdoptedProcesses() { EXPECT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0); }
    ~AdoptedProcesses()
    {
        for (const pid_t pid : std::vector<pid_t>(m_ending))
            End(pid);
        ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
    }
    AdoptedProcesses(const AdoptedProcesses &) = delete;
    AdoptedProcesses &operator=(const AdoptedProcesses &) = delete;

    // Ends `pid` when the test is over, however it ends.
    void EndLater(pid_t pid) { m_ending.push_back(pid); }
    // Ends `pid` (SIGKILL) and reaps it; true when it was still running.
    bool End(pid_t pid)
    {
        std::erase(m_ending, pid);
        const bool running = ::kill(pid, SIGKILL) == 0;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return running;
    }
    // Waits until every child and adopted process has ended (at most `limit`); the wait
    // statuses of those it reaped, or none when some still ran after `limit`.
    static std::optional<std::vector<int>> ReapAll(std::chrono::milliseconds limit)
    {
        std::vector<int> statuses;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int status = 0;
            const pid_t done = ::waitpid(-1, &status, WNOHANG);
            if (done > 0) {
                statuses.push_back(status);
                continue;
            }
            if (done < 0 && errno == ECHILD)
                return statuses;
            if (std::chrono::steady_clock::now() >= deadline)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

private:
    std::vector<pid_t> m_ending;
};

} // namespace lumidor::test
