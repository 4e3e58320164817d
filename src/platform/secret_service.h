#pragma once

// The user's keyring through the freedesktop Secret Service (org.freedesktop.secrets on the
// session bus): it keeps the key that seals the stored passwords where the desktop has a keyring.
// Only an unlocked default collection is used; a keyring that is locked or wants to show a
// prompt counts as not answering (this layer never shows anything), and the caller falls back
// to the key file.

#include <QByteArray>
#include <QDBusConnection>
#include <QString>

#include <optional>

namespace lumidor {

class TSecretServiceKeyStore
{
public:
    static constexpr int kDefaultTimeoutMs = 5000;
    explicit TSecretServiceKeyStore(QDBusConnection bus, int timeoutMs = kDefaultTimeoutMs);

    // Whether a Secret Service runs on the bus or can be started by it.
    bool Available() const;
    // The 32-byte key kept under the program's attributes. When there is none and `create` is
    // set, a new random key is stored. std::nullopt when the keyring does not answer, is locked,
    // wants a prompt or holds no such key.
    std::optional<QByteArray> Key(bool create);

    static QString ServiceName() { return QStringLiteral("org.freedesktop.secrets"); }

private:
    QDBusConnection m_bus;
    int m_timeoutMs;
};

} // namespace lumidor
