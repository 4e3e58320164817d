// The options dialog's values read from and written to the settings: defaults for missing values,
// stored values, out-of-range values, and passwords never stored in clear.
#include "program/options/options_values.h"

#include "comm/passwords.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "support/test_env.h"

#include <QFile>
#include <QVariant>

#include <gtest/gtest.h>

#include <functional>

namespace lumidor {
namespace {

// Each test starts with empty settings in temporary directories. Read() goes through the settings
// every time, so it sees what was written just before.
class OptionsValues : public ::testing::Test
{
protected:
    OptionsValues() { InstallSettings(std::make_unique<TThreadRegistryIniFile>()); }
    ~OptionsValues() override { FreeSettings(); }

    // The second argument is the serial port to use when none is stored.
    static TOptionsValues Read() { return ReadOptionsValues(Settings(), QStringLiteral("ttyS0")); }

    test::TempXdg xdg;
};

// The defaults of the struct and those of the reader have to agree, since a new installation has
// no stored values at all.
TEST_F(OptionsValues, MissingValuesReadAsTheirDefaults)
{
    TOptionsValues expected;
    // The serial port and the passwords are set here because their defaults do not come from the
    // struct: the port is handed to the reader, and the passwords start as DefaultPassword().
    expected.ComPort = QStringLiteral("ttyS0");
    expected.ClientPassword = expected.ServerPassword = expected.WebPassword = DefaultPassword();
    EXPECT_EQ(Read(), expected);
    // Reading writes nothing.
    EXPECT_TRUE(Settings().ReadSections().isEmpty() && Settings().ReadSection(QString()).isEmpty());
}

// A stored text and the value one field should have after reading. The field is returned as a
// QVariant, so numbers, switches and texts can share one table.
struct StoredCase
{
    QLatin1String section;
    QLatin1String ident;
    const char *stored;
    std::function<QVariant(const TOptionsValues &)> field;
    QVariant expected;
};

// A value out of range is replaced by the field's default and not moved to the nearest limit: port
// 65536 reads as 1111, and dim step 21 as 5, not 20.
TEST_F(OptionsValues, StoredValuesAreReadAndOutOfRangeOnesFallBack)
{
    namespace K = keys;
    // Each of these picks the single field its rows are about.
    const auto kind = [](const TOptionsValues &v) { return QVariant(int(v.Kind)); };
    const auto webPort = [](const TOptionsValues &v) { return QVariant(v.WebServerPort); };
    const auto latDegrees = [](const TOptionsValues &v) { return QVariant(v.Latitude.Degrees); };
    const auto lonDirection = [](const TOptionsValues &v) { return QVariant(v.Longitude.Direction); };
    const auto dimStep = [](const TOptionsValues &v) { return QVariant(v.DimStep); };
    const auto powerUp = [](const TOptionsValues &v) { return QVariant(v.PowerUpTimeout); };
    const auto house = [](const TOptionsValues &v) { return QVariant(v.ActiveHouseCode); };
    const auto updates = [](const TOptionsValues &v) { return QVariant(v.CheckForUpdates); };
    const auto level = [](const TOptionsValues &v) { return QVariant(v.OptimizationLevel); };
    const auto wolPort = [](const TOptionsValues &v) { return QVariant(v.WakeOnLanPort); };
    const auto broadcast = [](const TOptionsValues &v) { return QVariant(v.WakeOnLanBroadcast); };
    const auto comPort = [](const TOptionsValues &v) { return QVariant(v.ComPort); };
    // 258 has to be refused as a whole number; cut down to a byte first it would be 2 and pass as
    // a valid kind. A latitude of 359 is still accepted here, since only the apply keeps a changed
    // place on earth. A power-up time has to be one of the listed steps, so 3 is refused although
    // it lies between 0 and 30.
    const StoredCase cases[] = {
        {K::Interface::Section, K::Interface::Kind.Key, "5", kind, 5},
        {K::Interface::Section, K::Interface::Kind.Key, "0", kind, 0},
        {K::Interface::Section, K::Interface::Kind.Key, "6", kind, 1},
        {K::Interface::Section, K::Interface::Kind.Key, "-1", kind, 1},
        {K::Interface::Section, K::Interface::Kind.Key, "258", kind, 1},
        {K::Interface::Section, K::Interface::ComPort.Key, "ttyUSB1", comPort, QStringLiteral("ttyUSB1")},
        {K::WebServer::Section, K::WebServer::Port.Key, "65535", webPort, 65535},
        {K::WebServer::Section, K::WebServer::Port.Key, "65536", webPort, 1111},
        {K::WebServer::Section, K::WebServer::Port.Key, "0", webPort, 1111},
        {K::WebServer::Section, K::WebServer::Port.Key, "port", webPort, 1111},
        {K::WakeOnLan::Section, K::WakeOnLan::Port.Key, "7", wolPort, 7},
        {K::WakeOnLan::Section, K::WakeOnLan::Broadcast.Key, "0", broadcast, false},
        {K::Location::Section, K::Location::LatitudeDegrees.Key, "359", latDegrees, 359},
        {K::Location::Section, K::Location::LatitudeDegrees.Key, "360", latDegrees, 0},
        {K::Location::Section, K::Location::LongitudeDirection.Key, "1", lonDirection, 1},
        {K::Location::Section, K::Location::LongitudeDirection.Key, "2", lonDirection, 0},
        {K::Tweaks::Section, K::Tweaks::DimStep.Key, "20", dimStep, 20},
        {K::Tweaks::Section, K::Tweaks::DimStep.Key, "1", dimStep, 5},
        {K::Tweaks::Section, K::Tweaks::DimStep.Key, "21", dimStep, 5},
        {K::Relay::Section, K::Relay::PowerUpTimeout.Key, "30", powerUp, 30},
        {K::Relay::Section, K::Relay::PowerUpTimeout.Key, "3", powerUp, 0},
        {K::Relay::Section, K::Relay::PowerUpTimeout.Key, "32", powerUp, 0},
        {K::Controller::Section, K::Controller::ActiveHousecode.Key, "P", house, QStringLiteral("P")},
        {K::Controller::Section, K::Controller::ActiveHousecode.Key, "Q", house, QStringLiteral("A")},
        {K::Controller::Section, K::Controller::ActiveHousecode.Key, "a", house, QStringLiteral("A")},
        {K::Startup::Section, K::Startup::CheckForUpdates.Key, "4", updates, 4},
        {K::Startup::Section, K::Startup::CheckForUpdates.Key, "5", updates, 0},
        {K::Eeprom::Section, K::Eeprom::OptimizationLevel.Key, "2", level, 2},
        {K::Eeprom::Section, K::Eeprom::OptimizationLevel.Key, "3", level, 0},
    };
    for (const StoredCase &c : cases) {
        SCOPED_TRACE(std::string(c.ident.data(), size_t(c.ident.size())) + "=" + c.stored);
        // Written as plain text, so the table can hold values such as "port" or "-1" that a typed
        // write would not produce.
        Settings().WriteString(c.section, c.ident, QLatin1String(c.stored));
        EXPECT_EQ(c.field(Read()), c.expected);
        // Removes the value, so the next row starts from the defaults again.
        Settings().DeleteKey(c.section, c.ident);
    }
}

// Each switch is read from its own name in the file, and into its own value only.
TEST_F(OptionsValues, EverySwitchIsReadFromItsOwnName)
{
    using V = TOptionsValues;
    // The section and name as they stand in the file, and the member they belong to. A pointer to
    // member lets one loop read and set any of the switches.
    struct SwitchCase
    {
        const char *section;
        const char *name;
        bool V::*value;
    };
    // The names are spelled out instead of taken from the key constants. A constant changed by
    // mistake would otherwise change on both sides and go unnoticed, while settings already stored
    // would no longer be found.
    const SwitchCase cases[] = {
        {"", "Start minimized", &V::StartMinimized},
        {"", "Minimize to tray", &V::MinimizeToTray},
        {"", "Minimize on close", &V::MinimizeOnClose},
        {"", "Auto adjust time", &V::AutoAdjustTime},
        {"", "Show tray updates", &V::ShowTrayUpdates},
        {"", "Include timestamp", &V::IncludeTimestamp},
        {"", "File type registered", &V::FileTypeRegistered},
        {"", "Hail request", &V::HailRequest},
        {"", "Hail acknowledge", &V::HailAcknowledge},
        {"WOL", "Broadcast", &V::WakeOnLanBroadcast},
        {"", "Server", &V::Server},
        {"", "Web server", &V::WebServer},
        {"", "Text to speech updates", &V::TextToSpeechUpdates},
        {"", "Text to speech commands", &V::TextToSpeechCommands},
        {"", "Speak out unit names", &V::SpeakOutUnitNames},
        {"", "Speech recognition", &V::SpeechRecognition},
        {"", "Speech recognition exclusive", &V::SpeechRecognitionExclusive},
        {"Tweaks", "TM13StatusTweak", &V::TM13StatusTweak},
        {"Tweaks", "ShutterOnTweak", &V::ShutterOnTweak},
        {"Tweaks", "EmulationDimMemoryTweak", &V::EmulationDimMemoryTweak},
        {"Tweaks", "LocalUpdateTweak", &V::LocalUpdateTweak},
        {"Tweaks", "IgnoreBreakFrameTweak", &V::IgnoreBreakFrameTweak},
        {"Tweaks", "TimeoutTweak", &V::TimeoutTweak},
        {"Tweaks", "AllowMacroAddressesInMacro", &V::AllowMacroAddressesInMacro},
        {"Logging", "SaveLogToFile", &V::SaveLogToFile},
        {"Logging", "DetailedLogging", &V::DetailedLogging},
    };
    const TOptionsValues defaults = Read();
    for (const SwitchCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString section = QLatin1String(c.section);
        const QString name = QLatin1String(c.name);
        TOptionsValues expected = defaults;
        // Flipping the default works for switches that are on by default as well as for those that
        // are off; writing a fixed true would prove nothing for the former.
        expected.*c.value = !(defaults.*c.value);
        Settings().WriteBool(section, name, expected.*c.value);
        // Compares all the values, so a switch that also lands in another field, or only there,
        // fails.
        EXPECT_EQ(Read(), expected);
        Settings().DeleteKey(section, name);
    }
}

// Takes all the fields through the file and back, and then looks at the raw file for the
// passwords.
TEST_F(OptionsValues, WrittenValuesReadBackAndPasswordsStayProtected)
{
    TOptionsValues v;
    v.StartMinimized = true;
    v.MinimizeToTray = false;
    v.AutoAdjustTime = false;
    v.CheckForUpdates = 3;
    v.ActiveHouseCode = QStringLiteral("K");
    v.Kind = TInterfaceKind::Network;
    v.ComPort = QStringLiteral("ttyUSB0");
    v.IPAddress = QStringLiteral("10.0.0.2");
    v.ClientPort = 2000;
    v.ClientPassword = QStringLiteral("client-secret-1");
    v.WakeOnLanMac = QStringLiteral("00-11-22-33-44-55");
    v.WakeOnLanPort = 7;
    v.WakeOnLanBroadcast = false;
    v.OptimizationLevel = 2;
    v.Server = true;
    v.ServerPort = 2001;
    v.ServerPassword = QStringLiteral("server-secret-2");
    v.WebServer = true;
    v.WebServerPort = 2002;
    v.WebUserName = QStringLiteral("admin");
    // The accented letter shows that a password outside ASCII survives protecting, storing and
    // reading.
    v.WebPassword = QStringLiteral("web-secret-3 \u00e9");
    v.Latitude = {52, 5, 30, 0};
    v.Longitude = {4, 59, 1, 1};
    v.TextToSpeechCommands = true;
    v.Voice = QStringLiteral("Some voice");
    v.SpeechRecognitionExclusive = true;
    v.PowerUpTimeout = 4;
    v.PowerDownTimeout = 28;
    v.TM13StatusTweak = false;
    v.AllowMacroAddressesInMacro = true;
    v.DimStep = 20;
    v.DetailedLogging = true;
    v.Script = QStringLiteral("/home/user/script.sh");

    // Every field through the writer the options are applied with.
    TOptionsWriter writer(Settings(), TOptionsWriter::TMode::Every);
    // Starts as a copy of the values to write, so a writer that wrote only differences would find
    // none; this is why the mode is Every.
    TOptionsValues written = v;
    ForEachOptionField([&](const auto &field) { writer.Write(field, written, v); });
    // The passwords are compared in clear here, so they must be recovered exactly, not just stored
    // in some form.
    EXPECT_EQ(Read(), v);

    QFile file(Settings().FileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The bytes of the file itself, since reading through the settings would not show how a
    // password is stored.
    const QByteArray stored = file.readAll();
    // Only the ASCII part of the web password is searched for, so the result does not hang on how
    // the accented letter is encoded.
    for (const char *secret : {"client-secret-1", "server-secret-2", "web-secret-3"}) {
        SCOPED_TRACE(secret);
        EXPECT_FALSE(stored.contains(secret));
        // Base64 alone would hide a password from a plain search. Its first 12 characters stand
        // for the first 9 bytes, so they are the same whatever follows and whatever padding ends
        // the text.
        EXPECT_FALSE(stored.contains(QByteArray(secret).toBase64().left(12)));
    }
}

} // namespace
} // namespace lumidor
