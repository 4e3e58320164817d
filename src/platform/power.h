#pragma once

#include <QDBusConnection>
#include <QString>

#include <memory>

namespace lumidor {

// What the computer-side units ask of the computer's power management.
enum class TPowerAction
{
    PowerOff,
    Reboot,
    Suspend,
    Hibernate,
};

// The computer's power management. Implementations are safe to call from any thread.
class IPower
{
public:
    virtual ~IPower() = default;
    // True when the power manager lets this process carry out the action without asking
    // anyone (no authentication, not forbidden).
    virtual bool Allowed(TPowerAction action) = 0;
    // Asks for the action without any interaction; true when the power manager accepted it.
    // On failure `error` (when given) receives the reason.
    virtual bool Request(TPowerAction action, QString *error = nullptr) = 0;
};

// Power management through systemd-logind (org.freedesktop.login1.Manager) on a D-Bus.
class TLogindPower final : public IPower
{
public:
    static constexpr int kDefaultTimeoutMs = 10000;

    explicit TLogindPower(QDBusConnection bus, int timeoutMs = kDefaultTimeoutMs);

    bool Allowed(TPowerAction action) override;
    bool Request(TPowerAction action, QString *error = nullptr) override;

    // The logind methods that carry an action and its check ("PowerOff", "CanPowerOff", ...).
    static QString MethodName(TPowerAction action);
    static QString CheckMethodName(TPowerAction action);

private:
    QDBusConnection m_bus;
    int m_timeoutMs;
};

// Where logind answers on its bus.
inline const QString kLogindService = QStringLiteral("org.freedesktop.login1");
inline const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
inline const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");

// The environment variable that points logind calls at another bus (tests use a private
// bus with a mock logind). Unset or empty: the system bus.
inline constexpr const char *kLogindBusAddressVariable = "LUMIDOR_LOGIND_BUS_ADDRESS";

// The bus logind is on: the system bus, or the one that LUMIDOR_LOGIND_BUS_ADDRESS names.
QDBusConnection LogindBus();

// Logind on the system bus, or on the bus that LUMIDOR_LOGIND_BUS_ADDRESS names.
std::unique_ptr<IPower> CreateLogindPower();

} // namespace lumidor
