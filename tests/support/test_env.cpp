#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace lumidor::test {

namespace {
const char *const kVars[4] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};
const char *const kDirs[4] = {"config", "data", "cache", "runtime"};

#if defined(__SANITIZE_ADDRESS__)
// Qt Gui spreads large fills over a thread pool of its own, which this Qt never joins (the
// application object joins only the global pool); its idle threads end by themselves 30 s after
// their last task. LeakSanitizer's check at exit crashes ("Tracer caught signal 11") on a thread
// that ends while it runs, so the program waits until those threads have ended.
void WaitForQtPoolThreads()
{
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (;;) {
        bool pooled = false;
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile name(tasks.filePath(task + QStringLiteral("/comm")));
            pooled =
                pooled || (name.open(QIODevice::ReadOnly) && name.readAll().startsWith("Thread (pooled)"));
        }
        if (!pooled || std::chrono::steady_clock::now() >= deadline)
            return;
        std::this_thread::sleep_for(50ms);
    }
}
#endif
} // namespace

TempXdg::TempXdg()
{
    for (int i = 0; i < 4; ++i) {
        m_had[i] = qEnvironmentVariableIsSet(kVars[i]);
        m_saved[i] = qgetenv(kVars[i]);
        const QString path = m_dir.filePath(QString::fromLatin1(kDirs[i]));
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(kVars[i], path.toLocal8Bit());
    }
}

TempXdg::~TempXdg()
{
    for (int i = 0; i < 4; ++i) {
        if (m_had[i])
            qputenv(kVars[i], m_saved[i]);
        else
            qunsetenv(kVars[i]);
    }
}

QString TempXdg::configHome() const { return m_dir.filePath(QStringLiteral("config")); }
QString TempXdg::dataHome() const { return m_dir.filePath(QStringLiteral("data")); }
QString TempXdg::runtimeDir() const { return m_dir.filePath(QStringLiteral("runtime")); }

int RunAllTests(int argc, char **argv, const TApplicationFactory &makeApplication)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TempXdg xdg;
    // No test may reach the computer's own logind: unless a mock logind names its bus, logind
    // calls go to an address where nothing listens.
    if (qEnvironmentVariableIsEmpty("LUMIDOR_LOGIND_BUS_ADDRESS"))
        qputenv("LUMIDOR_LOGIND_BUS_ADDRESS",
                "unix:path=" + QFile::encodeName(xdg.runtimeDir()) + "/no-logind");
    std::unique_ptr<QCoreApplication> app = makeApplication(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Lumidor"));
    QCoreApplication::setOrganizationName(QString());
    const int result = RUN_ALL_TESTS();
    app.reset();
#if defined(__SANITIZE_ADDRESS__)
    WaitForQtPoolThreads();
#endif
    return result;
}

} // namespace lumidor::test
