// lumidor-test: dbus threaded
#include "platform/data_protection.h"
#include "platform/secret_service.h"
#include "support/mock_secret_service.h"
#include "support/test_env.h"

#include <QDBusConnection>
#include <QFile>
#include <gtest/gtest.h>

namespace lumidor {
namespace {

class KeyringProtectionTest : public ::testing::Test
{
protected:
    std::unique_ptr<TUserDataProtection> UserProtection() const
    {
        return std::make_unique<TUserDataProtection>(
            std::make_unique<TKeyringDataProtection>(
                std::make_unique<TSecretServiceKeyStore>(QDBusConnection::sessionBus())),
            std::make_unique<TKeyFileDataProtection>(KeyFile()));
    }
    QString KeyFile() const { return m_xdg.dataHome() + QStringLiteral("/Lumidor/Password.key"); }

    test::TempXdg m_xdg;
};

TEST_F(KeyringProtectionTest, KeyringKeepsTheKeyWhereOneAnswers)
{
    test::TMockSecretService keyring;
    auto protection = UserProtection();
    const std::optional<QString> stored = protection->Protect("c2VjcmV0");
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->startsWith(QStringLiteral("protected:2:")));
    EXPECT_EQ(keyring.ItemCount(), 1);
    EXPECT_FALSE(QFile::exists(KeyFile()));

    // Another instance finds the same key in the keyring; the key file cannot open it.
    auto later = UserProtection();
    EXPECT_EQ(later->Unprotect(*stored), QByteArray("c2VjcmV0"));
    EXPECT_TRUE(later->Protect("x").has_value());
    EXPECT_EQ(keyring.ItemCount(), 1);
    EXPECT_FALSE(TKeyFileDataProtection(KeyFile()).Unprotect(*stored).has_value());
}

TEST_F(KeyringProtectionTest, KeyFileServesWhenTheKeyringWantsTheUser)
{
    test::TMockSecretService keyring;
    const auto sealedWith = [&]() -> QString {
        auto protection = UserProtection();
        const std::optional<QString> stored = protection->Protect("c2VjcmV0");
        EXPECT_TRUE(stored.has_value());
        EXPECT_EQ(protection->Unprotect(stored.value_or(QString())), QByteArray("c2VjcmV0"));
        return stored.value_or(QString()).left(12);
    };
    // Storing a new key would need a prompt.
    keyring.SetWantsPrompt(true);
    EXPECT_EQ(sealedWith(), QStringLiteral("protected:1:"));
    EXPECT_EQ(keyring.ItemCount(), 0);

    // The key is there but locked.
    keyring.SetWantsPrompt(false);
    EXPECT_EQ(sealedWith(), QStringLiteral("protected:2:"));
    keyring.SetLocked(true);
    EXPECT_EQ(sealedWith(), QStringLiteral("protected:1:"));
    EXPECT_EQ(keyring.ItemCount(), 1);
    EXPECT_TRUE(QFile::exists(KeyFile()));
}

TEST_F(KeyringProtectionTest, KeyFileServesWithoutAKeyring)
{
    TSecretServiceKeyStore store(QDBusConnection::sessionBus());
    EXPECT_FALSE(store.Available());
    auto protection = UserProtection();
    const std::optional<QString> stored = protection->Protect("c2VjcmV0");
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->startsWith(QStringLiteral("protected:1:")));
    // A value sealed with a keyring key that is not there any more cannot be opened.
    EXPECT_FALSE(protection->Unprotect(QStringLiteral("protected:2:") + stored->mid(12)).has_value());
}

} // namespace
} // namespace lumidor
