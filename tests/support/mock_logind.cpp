#include "support/mock_logind.h"

#include "comm/exception.h"
#include "platform/power.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumidor::test {

namespace {
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kMockInterface = QStringLiteral("org.freedesktop.DBus.Mock");
constexpr int kStartLimitMs = 20000;

bool NameOnBus(const QString &name)
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(name).value();
}

// python3-dbusmock belongs to the system's Python; a Python of the user's own may come
// first on PATH.
QString SystemPython()
{
    const QString system = QStringLiteral("/usr/bin/python3");
    return QFileInfo(system).isExecutable() ? system : QStringLiteral("python3");
}
} // namespace

TMockLogind::TMockLogind()
{
    const QByteArray sessionAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (sessionAddress.isEmpty() || !QDBusConnection::sessionBus().isConnected())
        throw Exception(QStringLiteral("mock logind: no private session bus (run inside dbus-run-session)"));
    if (NameOnBus(ServiceName()))
        throw Exception(QStringLiteral("mock logind: the name is already taken on this bus"));

    // posix_spawn rather than QProcess: QProcess's shared-memory fork leaves ThreadSanitizer
    // believing this process forked while multi-threaded, and the next thread it starts
    // aborts the test.
    const QByteArray python = QFile::encodeName(SystemPython());
    const char *const argv[] = {python.constData(), "-m",        "dbusmock", "--template",
                                "logind",           "--session", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned =
        posix_spawnp(&m_pid, python.constData(), &actions, nullptr, const_cast<char *const *>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        m_pid = -1;
        throw Exception(QStringLiteral("mock logind: cannot start python3-dbusmock: ") +
                        QString::fromLocal8Bit(strerror(spawned)));
    }

    QElapsedTimer watchdog;
    watchdog.start();
    while (!NameOnBus(ServiceName())) {
        if (Exited() || watchdog.elapsed() > kStartLimitMs) {
            Stop();
            throw Exception(QStringLiteral("mock logind: python3-dbusmock did not come up on the bus"));
        }
        QThread::msleep(10);
    }

    m_hadAddress = qEnvironmentVariableIsSet(kLogindBusAddressVariable);
    m_savedAddress = qgetenv(kLogindBusAddressVariable);
    qputenv(kLogindBusAddressVariable, sessionAddress);
}

TMockLogind::~TMockLogind()
{
    if (m_hadAddress)
        qputenv(kLogindBusAddressVariable, m_savedAddress);
    else
        qunsetenv(kLogindBusAddressVariable);

    Stop();
    // The next mock can only take the name once the bus has dropped this one's.
    QElapsedTimer watchdog;
    watchdog.start();
    while (NameOnBus(ServiceName()) && watchdog.elapsed() < kStartLimitMs)
        QThread::msleep(10);
}

bool TMockLogind::Exited()
{
    if (m_pid <= 0)
        return true;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return true;
    }
    return false;
}

void TMockLogind::Stop()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    QElapsedTimer watchdog;
    watchdog.start();
    while (!Exited()) {
        if (watchdog.elapsed() > kStartLimitMs) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            return;
        }
        QThread::msleep(5);
    }
}

void TMockLogind::MockCall(const QString &method, const QVariantList &arguments) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(ServiceName(), kPath, kMockInterface, method);
    call.setArguments(arguments);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw Exception(QStringLiteral("mock logind: ") + method + QStringLiteral(" failed: ") +
                        reply.errorMessage());
}

QStringList TMockLogind::Calls() const
{
    const QDBusMessage call =
        QDBusMessage::createMethodCall(ServiceName(), kPath, kMockInterface, QStringLiteral("GetCalls"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        throw Exception(QStringLiteral("mock logind: GetCalls failed: ") + reply.errorMessage());

    QStringList calls;
    const QDBusArgument log = reply.arguments().constFirst().value<QDBusArgument>();
    log.beginArray();
    while (!log.atEnd()) {
        qulonglong stamp = 0;
        QString method;
        log.beginStructure();
        log >> stamp >> method;
        QStringList parts{method};
        log.beginArray();
        while (!log.atEnd()) {
            QDBusVariant value;
            log >> value;
            parts.append(value.variant().toString());
        }
        log.endArray();
        log.endStructure();
        calls.append(parts.join(QLatin1Char(' ')));
    }
    log.endArray();
    return calls;
}

QStringList TMockLogind::CallsOf(const QString &method) const
{
    QStringList matching;
    for (const QString &call : Calls()) {
        if (call == method || call.startsWith(method + QLatin1Char(' ')))
            matching.append(call);
    }
    return matching;
}

void TMockLogind::ClearCalls() const
{
    MockCall(QStringLiteral("ClearCalls"), {});
}

void TMockLogind::SetCheckAnswer(const QString &checkMethod, const QString &answer) const
{
    MockCall(QStringLiteral("AddMethod"), {kManager, checkMethod, QString(), QStringLiteral("s"),
                                           QStringLiteral("ret = '%1'").arg(answer)});
}

void TMockLogind::FailAction(const QString &method) const
{
    MockCall(QStringLiteral("AddMethod"),
             {kManager, method, QStringLiteral("b"), QString(),
              QStringLiteral("raise dbus.exceptions.DBusException('Access denied by test', "
                             "name='org.freedesktop.DBus.Error.AccessDenied')")});
}

QStringList TMockLogind::Inhibitors() const
{
    const QDBusMessage call =
        QDBusMessage::createMethodCall(ServiceName(), kPath, kManager, QStringLiteral("ListInhibitors"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        throw Exception(QStringLiteral("mock logind: ListInhibitors failed: ") + reply.errorMessage());
    QStringList inhibitors;
    const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString what, who, why, mode;
        uint uid = 0, pid = 0;
        list.beginStructure();
        list >> what >> who >> why >> mode >> uid >> pid;
        list.endStructure();
        inhibitors.append(QStringList{what, who, why, mode}.join(QLatin1Char(' ')));
    }
    list.endArray();
    return inhibitors;
}

void TMockLogind::EmitPrepareForSleep(bool start) const
{
    MockCall(QStringLiteral("EmitSignal"),
             {kManager, QStringLiteral("PrepareForSleep"), QStringLiteral("b"), QVariantList{start}});
}

} // namespace lumidor::test
