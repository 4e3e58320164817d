#include "support/mock_secret_service.h"

#include "comm/exception.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <chrono>

namespace lumidor::test {

namespace {

const QString kConnection = QStringLiteral("mock secret service");
const QString kRoot = QStringLiteral("/org/freedesktop/secrets");
using TAttributes = QMap<QString, QString>;

class SecretServiceObject : public QDBusVirtualObject
{
public:
    explicit SecretServiceObject(std::shared_ptr<TMockSecretService::State> state) : m_state(std::move(state))
    {
    }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QString member = message.member();
        const QVariantList args = message.arguments();
        QDBusMessage reply = message.createReply();
        std::lock_guard guard(m_state->lock);
        if (member == QStringLiteral("OpenSession")) {
            reply << QVariant::fromValue(QDBusVariant(QString()))
                  << QVariant::fromValue(QDBusObjectPath(kRoot + QStringLiteral("/session/1")));
        } else if (member == QStringLiteral("Close")) {
        } else if (member == QStringLiteral("SearchItems")) {
            const auto wanted = qdbus_cast<TAttributes>(args.value(0));
            QList<QDBusObjectPath> found;
            for (auto it = m_state->attributes.cbegin(); it != m_state->attributes.cend(); ++it) {
                bool match = true;
                for (auto w = wanted.cbegin(); w != wanted.cend(); ++w)
                    match = match && it.value().value(w.key()) == w.value();
                if (match)
                    found.append(QDBusObjectPath(it.key()));
            }
            const QList<QDBusObjectPath> none;
            reply << QVariant::fromValue(m_state->locked ? none : found)
                  << QVariant::fromValue(m_state->locked ? found : none);
        } else if (member == QStringLiteral("CreateItem")) {
            if (m_state->wantsPrompt) {
                reply << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))
                      << QVariant::fromValue(QDBusObjectPath(kRoot + QStringLiteral("/prompt/1")));
            } else {
                const auto properties = qdbus_cast<QVariantMap>(args.value(0));
                const QVariant attributes =
                    properties.value(QStringLiteral("org.freedesktop.Secret.Item.Attributes"));
                const QDBusArgument secret = args.value(1).value<QDBusArgument>();
                QDBusObjectPath session;
                QByteArray parameters, value;
                QString type;
                secret.beginStructure();
                secret >> session >> parameters >> value >> type;
                secret.endStructure();
                const QString path = kRoot + QStringLiteral("/collection/login/") +
                                     QString::number(m_state->secrets.size() + 1);
                m_state->attributes.insert(path, qdbus_cast<TAttributes>(attributes));
                m_state->secrets.insert(path, value);
                reply << QVariant::fromValue(QDBusObjectPath(path))
                      << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")));
            }
        } else if (member == QStringLiteral("GetSecret") && m_state->secrets.contains(message.path())) {
            QDBusArgument secret;
            secret.beginStructure();
            secret << args.value(0).value<QDBusObjectPath>() << QByteArray()
                   << m_state->secrets.value(message.path()) << QStringLiteral("application/octet-stream");
            secret.endStructure();
            reply << QVariant::fromValue(secret);
        } else {
            reply = message.createErrorReply(QDBusError::UnknownMethod, member);
        }
        return connection.send(reply);
    }

private:
    std::shared_ptr<TMockSecretService::State> m_state;
};

} // namespace

TMockSecretService::TMockSecretService()
{
    qDBusRegisterMetaType<TAttributes>();
    std::future<QString> ready = m_ready.get_future();
    start();
    if (ready.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        quit();
        wait();
        throw Exception(QStringLiteral("mock secret service did not start"));
    }
    const QString failure = ready.get();
    if (!failure.isEmpty()) {
        wait();
        throw Exception(QStringLiteral("mock secret service: ") + failure);
    }
}

TMockSecretService::~TMockSecretService()
{
    quit();
    wait();
}

int TMockSecretService::ItemCount() const
{
    std::lock_guard guard(m_state->lock);
    return static_cast<int>(m_state->secrets.size());
}

void TMockSecretService::run()
{
    SecretServiceObject object(m_state);
    QString failure;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnection);
        if (!bus.isConnected())
            failure = QStringLiteral("no session bus: ") + bus.lastError().message();
        else if (!bus.registerVirtualObject(kRoot, &object, QDBusConnection::SubPath))
            failure = QStringLiteral("cannot register the service object");
        else if (!bus.registerService(QStringLiteral("org.freedesktop.secrets")))
            failure = QStringLiteral("cannot own the name: ") + bus.lastError().message();
        m_ready.set_value(failure);
        if (failure.isEmpty())
            exec();
        bus.unregisterService(QStringLiteral("org.freedesktop.secrets"));
        bus.unregisterObject(kRoot, QDBusConnection::UnregisterTree);
    }
    QDBusConnection::disconnectFromBus(kConnection);
}

} // namespace lumidor::test
