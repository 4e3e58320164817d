#include "platform/power.h"

#include <QDBusMessage>
#include <QVariant>

namespace lumidor {

TLogindPower::TLogindPower(QDBusConnection bus, int timeoutMs) : m_bus(std::move(bus)), m_timeoutMs(timeoutMs)
{
}

bool TLogindPower::Allowed(TPowerAction action)
{
    if (!m_bus.isConnected())
        return false;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager, CheckMethodName(action));
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, m_timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // "challenge" would need an authentication that a call without interaction cannot give;
    // "no" and "na" are plain refusals.
    return reply.arguments().constFirst().toString() == QLatin1String("yes");
}

bool TLogindPower::Request(TPowerAction action, QString *error)
{
    if (!m_bus.isConnected()) {
        if (error)
            *error = m_bus.lastError().isValid() ? m_bus.lastError().message()
                                                 : QStringLiteral("no connection to the bus");
        return false;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager, MethodName(action));
    call << false; // interactive: never wait for a password prompt
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, m_timeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    if (error)
        *error = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    return false;
}

QString TLogindPower::MethodName(TPowerAction action)
{
    switch (action) {
    case TPowerAction::PowerOff:
        return QStringLiteral("PowerOff");
    case TPowerAction::Reboot:
        return QStringLiteral("Reboot");
    case TPowerAction::Suspend:
        return QStringLiteral("Suspend");
    case TPowerAction::Hibernate:
        return QStringLiteral("Hibernate");
    }
    return QString();
}

QString TLogindPower::CheckMethodName(TPowerAction action)
{
    return QStringLiteral("Can") + MethodName(action);
}

QDBusConnection LogindBus()
{
    const QString address = qEnvironmentVariable(kLogindBusAddressVariable);
    if (address.isEmpty())
        return QDBusConnection::systemBus();
    // One named connection per address: a name already in use returns its connection,
    // whatever address it was opened with.
    return QDBusConnection::connectToBus(address, QStringLiteral("lumidor-logind ") + address);
}

std::unique_ptr<IPower> CreateLogindPower()
{
    return std::make_unique<TLogindPower>(LogindBus());
}

} // namespace lumidor
