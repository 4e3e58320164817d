#include "platform/secret_service.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMap>

#include <sodium.h>

namespace lumidor {

namespace {

const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kDefaultCollection = QStringLiteral("/org/freedesktop/secrets/aliases/default");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
constexpr int kKeySize = 32;

// The Secret Service's secret: session, parameters, value, content type.
struct TDBusSecret
{
    QDBusObjectPath Session;
    QByteArray Parameters;
    QByteArray Value;
    QString ContentType;
};

} // namespace
} // namespace lumidor

Q_DECLARE_METATYPE(lumidor::TDBusSecret)

namespace lumidor {

namespace {

QDBusArgument &operator<<(QDBusArgument &argument, const TDBusSecret &secret)
{
    argument.beginStructure();
    argument << secret.Session << secret.Parameters << secret.Value << secret.ContentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, TDBusSecret &secret)
{
    argument.beginStructure();
    argument >> secret.Session >> secret.Parameters >> secret.Value >> secret.ContentType;
    argument.endStructure();
    return argument;
}

using TAttributes = QMap<QString, QString>;

void RegisterTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<TDBusSecret>();
        qDBusRegisterMetaType<TAttributes>();
        return true;
    }();
    (void)registered;
}

TAttributes KeyAttributes()
{
    return {{QStringLiteral("application"), QStringLiteral("Lumidor")},
            {QStringLiteral("purpose"), QStringLiteral("password key")}};
}

} // namespace

TSecretServiceKeyStore::TSecretServiceKeyStore(QDBusConnection bus, int timeoutMs)
    : m_bus(std::move(bus)), m_timeoutMs(timeoutMs)
{
    RegisterTypes();
}

bool TSecretServiceKeyStore::Available() const
{
    if (!m_bus.isConnected() || !m_bus.interface())
        return false;
    QDBusConnectionInterface *bus = m_bus.interface();
    if (bus->isServiceRegistered(ServiceName()))
        return true;
    const QDBusReply<QStringList> activatable = bus->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(ServiceName());
}

std::optional<QByteArray> TSecretServiceKeyStore::Key(bool create)
{
    if (!m_bus.isConnected())
        return std::nullopt;
    const auto call = [&](const QString &path, const QString &interface, const QString &method,
                          const QVariantList &arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(ServiceName(), path, interface, method);
        message.setArguments(arguments);
        return m_bus.call(message, QDBus::Block, m_timeoutMs);
    };

    // A plain session: the secret crosses the user's own session bus only.
    const QDBusMessage opened = call(kServicePath, kServiceInterface, QStringLiteral("OpenSession"),
                                     {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() != 2)
        return std::nullopt;
    const QDBusObjectPath session = opened.arguments().at(1).value<QDBusObjectPath>();
    const auto closeSession = [&] {
        call(session.path(), QStringLiteral("org.freedesktop.Secret.Session"), QStringLiteral("Close"), {});
    };

    std::optional<QByteArray> key;
    const QDBusMessage found = call(kServicePath, kServiceInterface, QStringLiteral("SearchItems"),
                                    {QVariant::fromValue(KeyAttributes())});
    if (found.type() == QDBusMessage::ReplyMessage && found.arguments().size() == 2) {
        const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(0));
        const auto locked = qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(1));
        if (!unlocked.isEmpty()) {
            const QDBusMessage secret =
                call(unlocked.first().path(), QStringLiteral("org.freedesktop.Secret.Item"),
                     QStringLiteral("GetSecret"), {QVariant::fromValue(session)});
            if (secret.type() == QDBusMessage::ReplyMessage && secret.arguments().size() == 1) {
                const auto value = qdbus_cast<TDBusSecret>(secret.arguments().at(0));
                if (value.Value.size() == kKeySize)
                    key = value.Value;
            }
        } else if (locked.isEmpty() && create) {
            QByteArray fresh(kKeySize, '\0');
            randombytes_buf(fresh.data(), kKeySize);
            const QVariantMap properties{
                {QStringLiteral("org.freedesktop.Secret.Item.Label"), QStringLiteral("Lumidor password key")},
                {QStringLiteral("org.freedesktop.Secret.Item.Attributes"),
                 QVariant::fromValue(KeyAttributes())}};
            const TDBusSecret secret{session, QByteArray(), fresh,
                                     QStringLiteral("application/octet-stream")};
            const QDBusMessage created =
                call(kDefaultCollection, QStringLiteral("org.freedesktop.Secret.Collection"),
                     QStringLiteral("CreateItem"),
                     {QVariant::fromValue(properties), QVariant::fromValue(secret), false});
            // A prompt means the keyring wants the user: not here.
            if (created.type() == QDBusMessage::ReplyMessage && created.arguments().size() == 2 &&
                created.arguments().at(1).value<QDBusObjectPath>().path() == QStringLiteral("/"))
                key = fresh;
            sodium_memzero(fresh.data(), static_cast<size_t>(fresh.size()));
        }
    }
    closeSession();
    return key;
}

} // namespace lumidor
