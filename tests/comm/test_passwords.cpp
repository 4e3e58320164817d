#include "comm/base64.h"
#include "comm/exception.h"
#include "comm/log.h"
#include "comm/passwords.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "platform/data_protection.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

namespace lumidor {
namespace {

const QString kRoot = keys::Passwords::Section;
const TPasswordSetting kIdents[] = {keys::Passwords::ClientPassword, keys::Passwords::ServerPassword,
                                    keys::Passwords::WebPassword};

class PasswordsTest : public ::testing::Test
{
protected:
    // A key file in this test's own data folder, never a keyring of the session.
    PasswordsTest() { UseKeyFile(); }
    ~PasswordsTest() override { SetDataProtection(nullptr); }
    static void UseKeyFile()
    {
        SetDataProtection(std::make_unique<TKeyFileDataProtection>(DefaultProtectionKeyFileName()));
    }

    // Whether the log says that a password could not be read (and takes what it holds).
    static bool Unreadable() { return TakePendingLogLines().filter(PasswordUnreadableLine).size() > 0; }
    QString Stored(const TPasswordSetting &ident) const
    {
        return m_settings.ReadString(ident.Section, ident.Key, QStringLiteral("-"));
    }
    static mode_t Mode(const QString &path)
    {
        struct stat info
        {
        };
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        return info.st_mode & 0777;
    }

    test::TempXdg m_xdg;
    TThreadRegistryIniFile m_settings;
};

TEST_F(PasswordsTest, MissingValueStandsForTheBuiltInDefault)
{
    EXPECT_FALSE(DefaultPassword().isEmpty());
    EXPECT_EQ(DefaultPasswordBase64(), Base64EncodeText(DefaultPassword()));
    for (const TPasswordSetting &ident : kIdents) {
        EXPECT_EQ(ReadPasswordSetting(m_settings, ident), DefaultPasswordBase64());
        EXPECT_EQ(ReadPassword(m_settings, ident), DefaultPassword().toUtf8());
        EXPECT_FALSE(Unreadable());
    }
    // Reading creates no key file.
    EXPECT_FALSE(QFile::exists(DefaultProtectionKeyFileName()));
}

TEST_F(PasswordsTest, WrittenValuesAreStoredProtectedAndReadBackAsBase64)
{
    for (const TPasswordSetting &ident : kIdents) {
        const QString base64 = Base64EncodeText(QStringLiteral("pass of ") + ident.Key);
        WritePasswordSetting(m_settings, ident, base64);
        const QString stored = Stored(ident);
        EXPECT_TRUE(IsProtectedText(stored)) << stored.toStdString();
        EXPECT_FALSE(stored.contains(base64));
        EXPECT_EQ(ReadPasswordSetting(m_settings, ident), base64);
        EXPECT_EQ(ReadPassword(m_settings, ident), (QStringLiteral("pass of ") + ident.Key).toUtf8());
    }
    // The settings file holds no password in clear.
    QFile file(m_settings.FileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains(Base64Encode("pass of ")));

    // The key file is the user's alone, and so is its folder when it had to be made.
    const QString key = DefaultProtectionKeyFileName();
    EXPECT_EQ(QFileInfo(key).size(), 32);
    EXPECT_EQ(Mode(key), 0600u);
    EXPECT_EQ(Mode(QFileInfo(key).absolutePath()), 0700u);

    // The same password twice gives two different stored forms (a fresh nonce each time).
    WritePasswordSetting(m_settings, kIdents[0], QStringLiteral("c2VjcmV0"));
    const QString first = Stored(kIdents[0]);
    WritePasswordSetting(m_settings, kIdents[0], QStringLiteral("c2VjcmV0"));
    EXPECT_NE(Stored(kIdents[0]), first);
    EXPECT_EQ(ReadPasswordSetting(m_settings, kIdents[0]), QStringLiteral("c2VjcmV0"));
}

TEST_F(PasswordsTest, UnprotectedValueIsReadAndProtectedWhenNextWritten)
{
    m_settings.WriteString(kRoot, keys::Passwords::ServerPassword.Key, QStringLiteral("c2VjcmV0"));
    EXPECT_EQ(ReadPasswordSetting(m_settings, keys::Passwords::ServerPassword), QStringLiteral("c2VjcmV0"));
    EXPECT_EQ(ReadPassword(m_settings, keys::Passwords::ServerPassword), QByteArray("secret"));

    WritePasswordSetting(m_settings, keys::Passwords::ServerPassword,
                         ReadPasswordSetting(m_settings, keys::Passwords::ServerPassword).value());
    EXPECT_TRUE(IsProtectedText(Stored(keys::Passwords::ServerPassword)));
    EXPECT_EQ(ReadPassword(m_settings, keys::Passwords::ServerPassword), QByteArray("secret"));
}

TEST_F(PasswordsTest, ValuesThatCannotBeOpenedOrDecodedStandForNoPasswordAndStayAsStored)
{
    const TPasswordSetting ident = keys::Passwords::ServerPassword;
    const auto altered = [&] {
        WritePasswordSetting(m_settings, ident, QStringLiteral("c2VjcmV0"));
        QString stored = Stored(ident);
        const qsizetype at = stored.size() - 3;
        stored[at] = stored[at] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        m_settings.WriteString(kRoot, ident.Key, stored);
    };
    const auto keyGone = [&] {
        WritePasswordSetting(m_settings, ident, QStringLiteral("c2VjcmV0"));
        ASSERT_TRUE(QFile::remove(DefaultProtectionKeyFileName()));
        UseKeyFile();
    };
    struct Case
    {
        const char *what;
        std::function<void()> store;
        bool textReadable; // the stored text itself is read back (it was stored in clear)
    };
    const Case cases[] = {
        {"Base64 in clear that does not decode",
         [&] { m_settings.WriteString(kRoot, ident.Key, QStringLiteral("abc")); }, true},
        {"protected value altered", altered, false},
        {"protected value of a key never seen",
         [&] { m_settings.WriteString(kRoot, ident.Key, QStringLiteral("protected:1:####")); }, false},
        {"key file gone", keyGone, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UseKeyFile();
        c.store();
        const QString stored = Stored(ident);
        TakePendingLogLines();
        EXPECT_EQ(ReadPasswordSetting(m_settings, ident).has_value(), c.textReadable);
        EXPECT_EQ(ReadPassword(m_settings, ident), std::nullopt);
        EXPECT_TRUE(Unreadable());
        EXPECT_EQ(Stored(ident), stored); // reading never rewrites
    }
    // Nor does it make a new key in place of the one that is gone (the last case).
    EXPECT_FALSE(QFile::exists(DefaultProtectionKeyFileName()));
}

TEST_F(PasswordsTest, KeyFileIsSharedAndKeptUserOnly)
{
    const QString path = m_xdg.root() + QStringLiteral("/keys/Password.key");
    TKeyFileDataProtection first(path);
    const std::optional<QString> stored = first.Protect("c2VjcmV0");
    ASSERT_TRUE(stored.has_value());

    // Another instance on the same key file opens it.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    TKeyFileDataProtection second(path);
    EXPECT_EQ(second.Unprotect(*stored), QByteArray("c2VjcmV0"));
    EXPECT_EQ(Mode(path), 0600u); // a key file others could read is made user-only

    // Another key does not open it.
    TKeyFileDataProtection other(m_xdg.root() + QStringLiteral("/other.key"));
    ASSERT_TRUE(other.Protect("x").has_value());
    EXPECT_FALSE(other.Unprotect(*stored).has_value());
    EXPECT_FALSE(other.Unprotect(QStringLiteral("c2VjcmV0")).has_value());

    // A key file of the wrong size is no key.
    QFile broken(m_xdg.root() + QStringLiteral("/broken.key"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("short");
    broken.close();
    TKeyFileDataProtection shortKey(broken.fileName());
    EXPECT_FALSE(shortKey.Protect("x").has_value());
}

TEST_F(PasswordsTest, NothingIsStoredInClearWhenNoKeyCanBeMade)
{
    m_settings.WriteString(kRoot, keys::Passwords::WebPassword.Key, QStringLiteral("b2xk"));
    // The key's folder cannot be created: a file stands in its way.
    QFile blocker(m_xdg.root() + QStringLiteral("/blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SetDataProtection(
        std::make_unique<TKeyFileDataProtection>(blocker.fileName() + QStringLiteral("/Password.key")));
    EXPECT_THROW(WritePasswordSetting(m_settings, keys::Passwords::WebPassword, QStringLiteral("bmV3")),
                 Exception);
    EXPECT_EQ(Stored(keys::Passwords::WebPassword), QStringLiteral("b2xk"));
}

} // namespace
} // namespace lumidor
