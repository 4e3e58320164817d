#pragma once

// Protection of secrets for the current user: the stored password settings are kept in a form
// that only this user's key opens, so the settings file alone gives no password away.
//
// The key is 32 random bytes in a key file that only the user may read (mode 0600, created on
// first use in $XDG_DATA_HOME/Lumidor/); values are sealed with libsodium's secretbox
// (XSalsa20-Poly1305, a fresh random nonce per value). The stored form is a text:
// "protected:1:" followed by the standard Base64 of nonce, tag and cipher text.
//
// Implementations are safe to call from any thread.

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

// Sealing with the key in a user-only key file.
class TKeyFileDataProtection final : public IDataProtection
{
public:
    explicit TKeyFileDataProtection(QString keyFileName);
    ~TKeyFileDataProtection() override;

    std::optional<QString> Protect(const QByteArray &plain) override;
    std::optional<QByteArray> Unprotect(const QString &stored) override;

    const QString &KeyFileName() const { return m_keyFileName; }

private:
    // Reads the key file, creating it (and its folder, user-only) when it does not exist; a file
    // that group or others may read is made user-only. False when no key can be had.
    bool LoadKey(bool create);

    QString m_keyFileName;
    std::mutex m_lock;
    bool m_loaded = false;
    unsigned char m_key[32] = {};
};

// $XDG_DATA_HOME/Lumidor/Password.key
QString DefaultProtectionKeyFileName();

// The process-wide protection (a key file at the default name unless replaced).
IDataProtection &DataProtection();
// Replaces it (tests); nullptr returns to the default.
void SetDataProtection(std::unique_ptr<IDataProtection> protection);

} // namespace lumidor
