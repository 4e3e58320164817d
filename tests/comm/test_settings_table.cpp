// The table of settings: every entry read from an empty and from a filled settings file through
// its description, and written back in the very text an older file holds.
#include "comm/passwords.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "platform/data_protection.h"
#include "support/test_env.h"

#include <QSet>
#include <QSettings>
#include <gtest/gtest.h>

#include <variant>

namespace lumidor {
namespace {

template <class... Ts> struct Overloaded : Ts...
{
    using Ts::operator()...;
};

const QString kSystemDefault = QStringLiteral("/dev/ttyTEST0");

// Where a setting lands in the ini file, as QSettings (and so every older file) names it.
QString FileKey(const QString &section, const QString &key)
{
    return section.isEmpty() ? key : section + QLatin1Char('/') + key;
}

QString FileKeyOf(const TAnySetting &any)
{
    return std::visit([](const auto &s) { return FileKey(s.Section, s.Key); }, any);
}

// What a filled file holds for a setting: a text no default equals.
QString StoredText(const TAnySetting &any)
{
    return std::visit(
        Overloaded{
            [](const TSetting<bool> &s) { return QString::fromLatin1(s.Default ? "0" : "1"); },
            [](const TSetting<bool, QString> &s) { return QString::fromLatin1(s.Default ? "0" : "1"); },
            [](const TSetting<int> &s) { return QString::number(s.Default + 7); },
            [](const TSetting<TDateTime> &) { return QStringLiteral("45123.25"); },
            [](const TSetting<QString> &s) -> QString { return QStringLiteral("stored ") + s.Key; },
            [](const TSetting<QString, QString> &s) -> QString { return QStringLiteral("stored ") + s.Key; },
            [](const TSystemDefaultSetting<QString> &s) -> QString {
                return QStringLiteral("stored ") + s.Key;
            },
            // An unprotected Base64 text, as an older version left it.
            [](const TPasswordSetting &) { return QStringLiteral("c3RvcmVkIHBhc3N3b3Jk"); },
        },
        any);
}

// The setting read through its description, as text.
QString ReadText(TThreadRegistryIniFile &settings, const TAnySetting &any)
{
    return std::visit(
        Overloaded{
            [&](const TSetting<bool> &s) { return QString::number(settings.Read(s)); },
            [&](const TSetting<bool, QString> &s) { return QString::number(settings.Read(s)); },
            [&](const TSetting<int> &s) { return QString::number(settings.Read(s)); },
            [&](const TSetting<TDateTime> &s) { return QString::number(settings.Read(s), 'g', 17); },
            [&](const TSetting<QString> &s) { return settings.Read(s); },
            [&](const TSetting<QString, QString> &s) { return settings.Read(s); },
            [&](const TSystemDefaultSetting<QString> &s) { return settings.Read(s, kSystemDefault); },
            [&](const TPasswordSetting &s) {
                return ReadPasswordSetting(settings, s).value_or(QStringLiteral("?"));
            },
        },
        any);
}

// The default as text, in the form ReadText gives.
QString DefaultText(const TAnySetting &any)
{
    return std::visit(Overloaded{
                          [](const TSetting<TDateTime> &s) { return QString::number(s.Default, 'g', 17); },
                          [](const TSystemDefaultSetting<QString> &) { return kSystemDefault; },
                          [](const TPasswordSetting &) { return DefaultPasswordBase64(); },
                          [](const TSetting<bool> &s) { return QString::number(s.Default); },
                          [](const TSetting<bool, QString> &s) { return QString::number(s.Default); },
                          [](const TSetting<int> &s) { return QString::number(s.Default); },
                          [](const auto &s) { return s.DefaultValue(); },
                      },
                      any);
}

// Reads the setting through its description and writes that value back through it.
void CopyThrough(TThreadRegistryIniFile &from, TThreadRegistryIniFile &to, const TAnySetting &any)
{
    std::visit(
        Overloaded{
            [&](const TSystemDefaultSetting<QString> &s) { to.Write(s, from.Read(s, kSystemDefault)); },
            [&](const TPasswordSetting &) {},
            [&](const auto &s) { to.Write(s, from.Read(s)); },
        },
        any);
}

class SettingsTable : public ::testing::Test
{
protected:
    SettingsTable()
    {
        SetDataProtection(std::make_unique<TKeyFileDataProtection>(DefaultProtectionKeyFileName()));
    }
    ~SettingsTable() override { SetDataProtection(nullptr); }

    test::TempXdg m_xdg;
};

TEST_F(SettingsTable, EverySettingHasANameOfItsOwn)
{
    QSet<QString> seen;
    for (const TAnySetting &any : keys::AllSettings()) {
        const QString key = FileKeyOf(any);
        SCOPED_TRACE(key.toStdString());
        EXPECT_FALSE(key.endsWith(QLatin1Char('/')) || key.isEmpty());
        EXPECT_FALSE(seen.contains(key)) << "listed twice";
        seen.insert(key);
    }
}

TEST_F(SettingsTable, AnEmptyFileReadsEveryDefaultAndStaysEmpty)
{
    TThreadRegistryIniFile settings;
    for (const TAnySetting &any : keys::AllSettings()) {
        SCOPED_TRACE(FileKeyOf(any).toStdString());
        EXPECT_EQ(ReadText(settings, any), DefaultText(any));
    }
    QSettings raw(settings.FileName(), QSettings::IniFormat);
    EXPECT_TRUE(raw.allKeys().isEmpty()) << raw.allKeys().join(QLatin1Char(' ')).toStdString();
}

TEST_F(SettingsTable, AFilledFileReadsEveryStoredValueAndWritesTheSameText)
{
    const QString filledName = m_xdg.configHome() + QStringLiteral("/filled.ini");
    {
        // Filled as any earlier version wrote it: every value as text.
        QSettings raw(filledName, QSettings::IniFormat);
        for (const TAnySetting &any : keys::AllSettings())
            raw.setValue(FileKeyOf(any), StoredText(any));
    }
    TThreadRegistryIniFile filled(filledName);
    TThreadRegistryIniFile copy(m_xdg.configHome() + QStringLiteral("/copy.ini"));
    for (const TAnySetting &any : keys::AllSettings()) {
        SCOPED_TRACE(FileKeyOf(any).toStdString());
        const QString stored = StoredText(any);
        EXPECT_NE(stored, DefaultText(any));
        const bool isBool = std::holds_alternative<TSetting<bool>>(any) ||
                            std::holds_alternative<TSetting<bool, QString>>(any);
        const bool isDateTime = std::holds_alternative<TSetting<TDateTime>>(any);
        EXPECT_EQ(ReadText(filled, any), isBool       ? stored
                                         : isDateTime ? QString::number(stored.toDouble(), 'g', 17)
                                                      : stored);
        CopyThrough(filled, copy, any);
    }
    // What the typed writes store is the very text of the filled file (passwords aside: they are
    // stored protected, comm/passwords.h).
    QSettings filledRaw(filledName, QSettings::IniFormat);
    QSettings copyRaw(copy.FileName(), QSettings::IniFormat);
    for (const TAnySetting &any : keys::AllSettings()) {
        if (std::holds_alternative<TPasswordSetting>(any))
            continue;
        const QString key = FileKeyOf(any);
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(copyRaw.value(key).toString(), filledRaw.value(key).toString());
    }
}

} // namespace
} // namespace lumidor
