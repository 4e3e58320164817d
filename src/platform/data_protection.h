#pragma once

// Protection of secrets for the current user: the stored password settings are kept in a form
// that only this user's key opens, so the settings file alone gives no password away.
//
// Values are sealed with libsodium's secretbox (XSalsa20-Poly1305, a fresh random nonce per
// value) under a 32-byte key of the user's. The key is kept in the desktop's keyring (Secret
// Service) where one answers on the session bus, else in a key file that only the user may read
// (mode 0600, created on first use in $XDG_DATA_HOME/Lumidor/). The stored form is a text:
// "protected:1:" (key file) or "protected:2:" (keyring key) followed by the standard Base64 of
// nonce, tag and cipher text; each value is opened with the key it was sealed with.
//
// Implementations are safe to call from any thread.

#include "platform/secret_service.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace lumidor {

class IDataProtection
{
public:
    virtual ~IDataProtection() = default;
    // The stored form of `plain`; std::nullopt when it cannot be protected (no key).
    virtual std::optional<QString> Protect(const QByteArray &plain) = 0;
    // The bytes that Protect sealed into `stored`; std::nullopt when `stored` is no protected
    // form, was sealed with another key or was altered.
    virtual std::optional<QByteArray> Unprotect(const QString &stored) = 0;
};

// Whether `stored` has the form Protect gives (the prefix "protected:"); a stored value without
// it was written unprotected (by an older version or by hand).
bool IsProtectedText(const QString &stored);

// Sealing with secretbox under one key, loaded once on first use; `prefix` marks its values.
class TSecretBoxDataProtection : public IDataProtection
{
public:
    ~TSecretBoxDataProtection() override;

    std::optional<QString> Protect(const QByteArray &plain) override;
    std::optional<QByteArray> Unprotect(const QString &stored) override;

protected:
    explicit TSecretBoxDataProtection(QString prefix) : m_prefix(std::move(prefix)) {}
    // Fills `key` (32 bytes), making a new key when there is none and `create` is set. Called
    // under the object's lock until it succeeds once.
    virtual bool LoadKey(unsigned char *key, bool create) = 0;

private:
    bool EnsureKey(bool create);

    QString m_prefix;
    std::mutex m_lock;
    bool m_loaded = false;
    unsigned char m_key[32] = {};
};

// Sealing with the key in a user-only key file ("protected:1:").
class TKeyFileDataProtection final : public TSecretBoxDataProtection
{
public:
    explicit TKeyFileDataProtection(QString keyFileName);
    const QString &KeyFileName() const { return m_keyFileName; }

private:
    // Reads the key file, creating it (and its folder, user-only) when it does not exist; a file
    // that group or others may read is made user-only.
    bool LoadKey(unsigned char *key, bool create) override;

    QString m_keyFileName;
};

// Sealing with the key kept in the keyring ("protected:2:").
class TKeyringDataProtection final : public TSecretBoxDataProtection
{
public:
    explicit TKeyringDataProtection(std::unique_ptr<TSecretServiceKeyStore> store);

private:
    bool LoadKey(unsigned char *key, bool create) override;

    std::unique_ptr<TSecretServiceKeyStore> m_store;
};

// The user's protection: the keyring when it answers (none: never), else the key file; each
// stored value is opened by the one that sealed it.
class TUserDataProtection final : public IDataProtection
{
public:
    TUserDataProtection(std::unique_ptr<IDataProtection> keyring, std::unique_ptr<IDataProtection> keyFile);

    std::optional<QString> Protect(const QByteArray &plain) override;
    std::optional<QByteArray> Unprotect(const QString &stored) override;

private:
    std::unique_ptr<IDataProtection> m_keyring;
    std::unique_ptr<IDataProtection> m_keyFile;
};

// $XDG_DATA_HOME/Lumidor/Password.key
QString DefaultProtectionKeyFileName();

// The process-wide protection: a TUserDataProtection with the session bus's keyring and the key
// file at the default name, unless replaced.
IDataProtection &DataProtection();
// Replaces it (tests); nullptr returns to the default.
void SetDataProtection(std::unique_ptr<IDataProtection> protection);

} // namespace lumidor
