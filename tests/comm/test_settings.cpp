// lumidor-test: threaded
#include "comm/exception.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "support/test_env.h"

#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace lumidor {
namespace {

class SettingsTest : public ::testing::Test
{
protected:
    QString ReadFile() const
    {
        QFile file(m_settings.FileName());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromUtf8(file.readAll());
    }
    // A second view of the same file, as another process would have it.
    QVariant RawValue(const QString &key) const
    {
        QSettings raw(m_settings.FileName(), QSettings::IniFormat);
        return raw.value(key);
    }

    test::TempXdg m_xdg;
    TThreadRegistryIniFile m_settings;
};

TEST_F(SettingsTest, LivesUserOnlyInTheConfigFolder)
{
    EXPECT_EQ(m_settings.FileName(), m_xdg.configHome() + QStringLiteral("/Lumidor/Lumidor.ini"));
    m_settings.WriteString(QStringLiteral("S"), QStringLiteral("a"), QStringLiteral("x"));
    m_settings.WriteString(QStringLiteral("S"), QStringLiteral("b"), QStringLiteral("y"));
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(m_settings.FileName()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SettingsTest, EveryWriteReachesTheFileAtOnce)
{
    m_settings.WriteString(QStringLiteral("Log"), QStringLiteral("Text"), QStringLiteral("a, b = c"));
    EXPECT_EQ(RawValue(QStringLiteral("Log/Text")).toString(), QStringLiteral("a, b = c"));
    m_settings.WriteInteger(QStringLiteral("Log"), QStringLiteral("Top"), -17);
    EXPECT_EQ(RawValue(QStringLiteral("Log/Top")).toString(), QStringLiteral("-17"));
    m_settings.UpdateFile();
    m_settings.DeleteKey(QStringLiteral("Log"), QStringLiteral("Top"));
    EXPECT_FALSE(RawValue(QStringLiteral("Log/Top")).isValid());
}

TEST_F(SettingsTest, RootValuesGoToTheGeneralGroup)
{
    m_settings.WriteBool(keys::RootSection, QStringLiteral("Minimize to tray"), true);
    const QString text = ReadFile();
    EXPECT_TRUE(text.contains(QStringLiteral("[General]"))) << text.toStdString();
    EXPECT_TRUE(m_settings.ValueExists(keys::RootSection, QStringLiteral("Minimize to tray")));
    EXPECT_FALSE(m_settings.ReadSections().contains(QStringLiteral("General")));
}

struct BoolCase
{
    const char *stored; // nullptr: no value
    bool def;
    bool expected;
};

TEST_F(SettingsTest, ReadBoolGoesThroughTheIntegerRead)
{
    const BoolCase cases[] = {
        {nullptr, true, true}, {nullptr, false, false}, {"1", false, true},     {"0", true, false},
        {"2", false, true},    {"-1", false, true},     {" 1 ", false, true},   {"yes", true, true},
        {"yes", false, false}, {"", true, true},        {"true", false, false},
    };
    for (const BoolCase &c : cases) {
        const QString ident = QStringLiteral("B");
        m_settings.DeleteKey(QStringLiteral("S"), ident);
        if (c.stored)
            m_settings.WriteString(QStringLiteral("S"), ident, QString::fromLatin1(c.stored));
        EXPECT_EQ(m_settings.ReadBool(QStringLiteral("S"), ident, c.def), c.expected)
            << (c.stored ? c.stored : "(missing)") << " default " << c.def;
    }
}

TEST_F(SettingsTest, WriteBoolStoresZeroOrOne)
{
    for (bool value : {true, false}) {
        m_settings.WriteBool(QStringLiteral("S"), QStringLiteral("Flag"), value);
        EXPECT_EQ(m_settings.ReadString(QStringLiteral("S"), QStringLiteral("Flag"), QStringLiteral("?")),
                  value ? QStringLiteral("1") : QStringLiteral("0"));
        EXPECT_EQ(m_settings.ReadBool(QStringLiteral("S"), QStringLiteral("Flag"), !value), value);
    }
}

TEST_F(SettingsTest, ValueExists)
{
    m_settings.WriteString(QStringLiteral("Log"), QStringLiteral("Snap"), QStringLiteral("0"));
    EXPECT_TRUE(m_settings.ValueExists(QStringLiteral("Log"), QStringLiteral("Snap")));
    EXPECT_FALSE(m_settings.ValueExists(QStringLiteral("Nowhere"), QStringLiteral("Snap")));
    EXPECT_FALSE(m_settings.ValueExists(QStringLiteral("Log"), QStringLiteral("Top")));
    // Names are case-sensitive in the file.
    EXPECT_FALSE(m_settings.ValueExists(QStringLiteral("Log"), QStringLiteral("snap")));
    EXPECT_FALSE(m_settings.ValueExists(QStringLiteral("log"), QStringLiteral("Snap")));
}

TEST_F(SettingsTest, IntegerReadOfTextThatIsNoIntegerGivesTheDefault)
{
    const struct
    {
        const char *stored;
        int expected;
    } cases[] = {{"42", 42}, {" 7", 7}, {"-3", -3}, {"4x", 99}, {"", 99}, {"99999999999", 99}, {"1.5", 99}};
    for (const auto &c : cases) {
        m_settings.WriteString(QStringLiteral("S"), QStringLiteral("I"), QString::fromLatin1(c.stored));
        EXPECT_EQ(m_settings.ReadInteger(QStringLiteral("S"), QStringLiteral("I"), 99), c.expected)
            << c.stored;
    }
    EXPECT_EQ(m_settings.ReadInteger(QStringLiteral("S"), QStringLiteral("Missing"), -5), -5);
}

TEST_F(SettingsTest, DateTimesAndFloatsComeBackExactly)
{
    const double values[] = {0.0,
                             46000.5,
                             46007.123456789012,
                             1.0 / 3.0,
                             -693593.25,
                             0.1 + 0.2,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max()};
    for (double v : values) {
        m_settings.WriteDateTime(QStringLiteral("T"), QStringLiteral("DT"), v);
        m_settings.WriteDate(QStringLiteral("T"), QStringLiteral("D"), v);
        m_settings.WriteTime(QStringLiteral("T"), QStringLiteral("Tm"), v);
        m_settings.WriteFloat(QStringLiteral("T"), QStringLiteral("F"), v);
        TThreadRegistryIniFile fresh(m_settings.FileName());
        EXPECT_EQ(fresh.ReadDateTime(QStringLiteral("T"), QStringLiteral("DT"), -1), v);
        EXPECT_EQ(fresh.ReadDate(QStringLiteral("T"), QStringLiteral("D"), -1), v);
        EXPECT_EQ(fresh.ReadTime(QStringLiteral("T"), QStringLiteral("Tm"), -1), v);
        EXPECT_EQ(fresh.ReadFloat(QStringLiteral("T"), QStringLiteral("F"), -1), v);
    }
    m_settings.WriteString(QStringLiteral("T"), QStringLiteral("DT"), QStringLiteral("yesterday"));
    EXPECT_EQ(m_settings.ReadDateTime(QStringLiteral("T"), QStringLiteral("DT"), 12.5), 12.5);
    EXPECT_EQ(m_settings.ReadFloat(QStringLiteral("T"), QStringLiteral("Missing"), 2.25), 2.25);
}

TEST_F(SettingsTest, BinaryStreamsKeepEveryByte)
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    m_settings.WriteBinaryStream(QStringLiteral("Bin"), QStringLiteral("All"), bytes);
    TThreadRegistryIniFile fresh(m_settings.FileName());
    EXPECT_EQ(fresh.ReadBinaryStream(QStringLiteral("Bin"), QStringLiteral("All")), bytes);
    EXPECT_TRUE(fresh.ReadBinaryStream(QStringLiteral("Bin"), QStringLiteral("None")).isEmpty());
}

TEST_F(SettingsTest, SectionsValuesAndErasing)
{
    m_settings.WriteString(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("1"));
    m_settings.WriteString(QStringLiteral("A"), QStringLiteral("y"), QStringLiteral("two"));
    m_settings.WriteString(QStringLiteral("A\\Sub"), QStringLiteral("z"), QStringLiteral("3"));
    m_settings.WriteString(QStringLiteral("B"), QStringLiteral("w"), QStringLiteral("4"));
    m_settings.WriteString(keys::RootSection, QStringLiteral("r"), QStringLiteral("5"));

    EXPECT_EQ(m_settings.ReadSections(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(m_settings.ReadSections(QStringLiteral("A")), QStringList{QStringLiteral("Sub")});
    EXPECT_EQ(m_settings.ReadSection(QStringLiteral("A")),
              (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
    EXPECT_EQ(m_settings.ReadSectionValues(QStringLiteral("A")),
              (QStringList{QStringLiteral("x=1"), QStringLiteral("y=two")}));
    EXPECT_EQ(m_settings.ReadString(QStringLiteral("A\\Sub"), QStringLiteral("z"), QString()),
              QStringLiteral("3"));

    m_settings.EraseSection(QStringLiteral("A"));
    EXPECT_EQ(m_settings.ReadSections(), QStringList{QStringLiteral("B")});
    EXPECT_FALSE(RawValue(QStringLiteral("A/Sub/z")).isValid());

    // Erasing the root takes the root values only.
    m_settings.EraseSection(keys::RootSection);
    EXPECT_FALSE(m_settings.ValueExists(keys::RootSection, QStringLiteral("r")));
    EXPECT_TRUE(m_settings.ValueExists(QStringLiteral("B"), QStringLiteral("w")));
}

TEST(SettingsFailure, AWriteThatCannotReachTheFileThrowsAndIsNotKept)
{
    // A folder that can never be created: /dev/null is no directory.
    TThreadRegistryIniFile settings(QStringLiteral("/dev/null/Lumidor/Lumidor.ini"));
    EXPECT_THROW(settings.WriteInteger(QStringLiteral("S"), QStringLiteral("I"), 5), Exception);
    EXPECT_EQ(settings.ReadInteger(QStringLiteral("S"), QStringLiteral("I"), -1), -1);
    EXPECT_THROW(settings.WriteBool(QStringLiteral("S"), QStringLiteral("B"), true), Exception);
}

TEST(SettingsGlobal, InstallUseAndFree)
{
    test::TempXdg xdg;
    FreeSettings();
    EXPECT_FALSE(SettingsExist());
    EXPECT_THROW(Settings(), Exception);
    TThreadRegistryIniFile &created = CreateSettings();
    EXPECT_EQ(&Settings(), &created);
    Settings().WriteInteger(QStringLiteral("S"), QStringLiteral("I"), 3);
    EXPECT_EQ(TThreadRegistryIniFile().ReadInteger(QStringLiteral("S"), QStringLiteral("I"), 0), 3);
    FreeSettings();
    EXPECT_FALSE(SettingsExist());
}

// Eight threads read and write their own keys and a shared one at the same time: no write is
// lost, no read sees a torn value, and the file is whole afterwards.
TEST_F(SettingsTest, EightThreadsLoseNoWrite)
{
    constexpr int kThreads = 8;
    constexpr int kKeys = 3;
    constexpr int kRounds = 25;
    std::atomic<int> badReads{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const QString section = QStringLiteral("Thread%1").arg(t);
            for (int round = 1; round <= kRounds; ++round) {
                for (int k = 0; k < kKeys; ++k) {
                    const QString ident = QStringLiteral("Key%1").arg(k);
                    m_settings.WriteInteger(section, ident, round * 100 + k);
                    if (m_settings.ReadInteger(section, ident, -1) != round * 100 + k)
                        ++badReads;
                }
                m_settings.WriteString(QStringLiteral("Shared"), QStringLiteral("Last"),
                                       QStringLiteral("thread %1 round %2").arg(t).arg(round));
                const QString shared =
                    m_settings.ReadString(QStringLiteral("Shared"), QStringLiteral("Last"), {});
                if (!shared.startsWith(QStringLiteral("thread ")))
                    ++badReads;
                const int other = m_settings.ReadInteger(QStringLiteral("Thread%1").arg((t + 1) % kThreads),
                                                         QStringLiteral("Key0"), 0);
                if (other % 100 != 0)
                    ++badReads;
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(badReads.load(), 0);

    QSettings raw(m_settings.FileName(), QSettings::IniFormat);
    EXPECT_EQ(raw.status(), QSettings::NoError);
    EXPECT_EQ(raw.childGroups().size(), kThreads + 1);
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < kKeys; ++k)
            EXPECT_EQ(raw.value(QStringLiteral("Thread%1/Key%2").arg(t).arg(k)).toInt(), kRounds * 100 + k);
    EXPECT_TRUE(raw.value(QStringLiteral("Shared/Last")).toString().endsWith(QStringLiteral("round 25")));
}

} // namespace
} // namespace lumidor
