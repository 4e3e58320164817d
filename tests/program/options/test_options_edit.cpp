// The options dialog's pure rules: which controls a controller kind enables, the port check, and
// angles kept on earth.
#include "program/options/options_edit.h"

#include <gtest/gtest.h>

namespace lumidor {
namespace {

using K = TInterfaceKind;

// One row for each controller kind. The switches are filled in by position, so their order here
// must match the columns of the table below.
struct EnabledCase
{
    K kind;
    bool comPort, networkFields, adjustTime, monitored, hail, serverBoxes, relay, optimization, sdkTweaks,
        serialTweaks, allowMacroAddresses, dimStep;
};

// The table is the rule itself: the network kind leaves only the network fields, CM15A has the SDK
// tweaks but no serial port, the relay belongs to CP10 alone and the dim step to CM17A alone.
TEST(OptionsEnabled, EachControllerKindEnablesItsControls)
{
    const EnabledCase cases[] = {
        // kind         port   net    clock  monit  hail   server relay  memory sdk    serial macro  dim
        {K::CM10A, true, false, false, false, true, true, false, false, false, true, true, false},
        {K::CM11A, true, false, true, true, true, true, false, true, false, true, true, false},
        {K::CM15A, false, false, false, false, true, true, false, false, true, false, false, false},
        {K::CM17A, true, false, false, false, false, true, false, false, false, true, true, true},
        {K::CP10, true, false, true, true, true, true, true, true, false, true, true, false},
        {K::Network, false, true, false, false, false, false, false, false, false, false, false, false},
    };
    TOptionsValues shown;
    // Both server boxes are ticked, so the fields below them depend on the controller kind alone.
    // That is why one column, serverBoxes, serves for three checks.
    shown.Server = true;
    shown.WebServer = true;
    for (const EnabledCase &c : cases) {
        SCOPED_TRACE(int(c.kind));
        const TOptionsEnabled e = OptionsEnabled(c.kind, shown, {true, true});
        EXPECT_EQ(e.ComPort, c.comPort);
        EXPECT_EQ(e.NetworkFields, c.networkFields);
        EXPECT_EQ(e.AdjustTime, c.adjustTime);
        EXPECT_EQ(e.MonitoredHouseCode, c.monitored);
        EXPECT_EQ(e.Hail, c.hail);
        EXPECT_EQ(e.ServerBoxes, c.serverBoxes);
        EXPECT_EQ(e.ServerFields, c.serverBoxes);
        EXPECT_EQ(e.WebServerFields, c.serverBoxes);
        EXPECT_EQ(e.Relay, c.relay);
        EXPECT_EQ(e.Optimization, c.optimization);
        EXPECT_EQ(e.SdkTweaks, c.sdkTweaks);
        EXPECT_EQ(e.SerialTweaks, c.serialTweaks);
        EXPECT_EQ(e.AllowMacroAddressesTweak, c.allowMacroAddresses);
        EXPECT_EQ(e.DimStep, c.dimStep);
    }
}

// CM11A allows the server boxes, so the fields below them are disabled here only because the boxes
// are not ticked.
TEST(OptionsEnabled, BoxesAndSpeechEnableTheFieldsBelowThem)
{
    TOptionsValues shown;
    TOptionsEnabled e = OptionsEnabled(K::CM11A, shown, {true, true});
    EXPECT_FALSE(e.ServerFields);
    EXPECT_FALSE(e.WebServerFields);
    EXPECT_FALSE(e.Voices);
    EXPECT_FALSE(e.SpeechExclusive);
    EXPECT_TRUE(e.IncludeTimestamp);
    // Each of these flips the state its dependent field had above: the voices and the exclusive
    // switch become enabled, and the timestamp goes with the tray updates, which are shown by
    // default.
    shown.TextToSpeechCommands = true;
    shown.SpeechRecognition = true;
    shown.ShowTrayUpdates = false;
    e = OptionsEnabled(K::CM11A, shown, {true, true});
    EXPECT_TRUE(e.Voices);
    EXPECT_TRUE(e.SpeechExclusive);
    EXPECT_FALSE(e.IncludeTimestamp);
    // Without speech output and recognition nothing of it can be switched.
    e = OptionsEnabled(K::CM11A, shown, {false, false});
    EXPECT_FALSE(e.TextToSpeech);
    EXPECT_FALSE(e.Voices);
    EXPECT_FALSE(e.SpeechRecognition);
    EXPECT_FALSE(e.SpeechExclusive);
}

// What the user typed, the text the field shows after the check, and whether an error is reported
// with it.
struct PortCase
{
    TPortField field;
    const char *typed;
    const char *shown;
    bool error;
};

// A number outside 1 to 65535 is moved to the nearest limit without an error, so 70000 becomes
// 65535 and 0 becomes 1. An error comes only when a server takes the port reserved for the other
// one; its own default is then put in place. Client and Wake-on-LAN ports name a port elsewhere,
// so 1111 and 10101 are allowed there.
TEST(PortCheck, LimitsAndReservedPorts)
{
    // Twenty nines do not fit in a 64-bit number, yet they count as too large and not as
    // unreadable. Empty text and "12a" are left as typed.
    const PortCase cases[] = {
        {TPortField::Client, "70000", "65535", false},
        {TPortField::Client, "0", "1", false},
        {TPortField::Client, "", "", false},
        {TPortField::Client, "1111", "1111", false},
        {TPortField::Client, "10101", "10101", false},
        {TPortField::WakeOnLan, "1111", "1111", false},
        {TPortField::WakeOnLan, "99999999999999999999", "65535", false},
        {TPortField::Server, "1111", "10101", true},
        {TPortField::Server, "10101", "10101", false},
        {TPortField::Server, "65536", "65535", false},
        {TPortField::WebServer, "10101", "1111", true},
        {TPortField::WebServer, "1111", "1111", false},
        {TPortField::WebServer, "8080", "8080", false},
        {TPortField::WebServer, "12a", "12a", false},
    };
    for (const PortCase &c : cases) {
        SCOPED_TRACE(c.typed);
        const TPortCheck check = CheckPortText(QLatin1String(c.typed), c.field);
        EXPECT_EQ(check.Text, QLatin1String(c.shown));
        EXPECT_EQ(!check.Error.isEmpty(), c.error);
        // The replaced text passes the check unchanged.
        EXPECT_EQ(CheckPortText(check.Text, c.field).Text, check.Text);
    }
    EXPECT_EQ(CheckPortText(QStringLiteral("1111"), TPortField::Server).Error,
              QStringLiteral("Port 1111 is reserved for the Lumidor web server."));
    EXPECT_EQ(CheckPortText(QStringLiteral("10101"), TPortField::WebServer).Error,
              QStringLiteral("Port 10101 is reserved for the Lumidor server."));
    // Text that is no number, which the check leaves standing, gives the fallback here.
    EXPECT_EQ(PortFromText(QStringLiteral("12a"), 9), 9);
    EXPECT_EQ(PortFromText(QString(), 9), 9);
    EXPECT_EQ(PortFromText(QStringLiteral("7"), 9), 7);
}

// From the limit upwards the minutes and the number after them become 0, so 90 59 59 gives exactly
// 90, while 179 59 59 is below 180 and stays whole.
TEST(ClampAngle, KeepsAnglesOnEarth)
{
    EXPECT_EQ(ClampAngle({52, 5, 30, 1}, MaxLatitudeDegrees), (TAngleSetting{52, 5, 30, 1}));
    EXPECT_EQ(ClampAngle({359, 10, 10, 0}, MaxLatitudeDegrees), (TAngleSetting{90, 0, 0, 0}));
    EXPECT_EQ(ClampAngle({90, 59, 59, 1}, MaxLatitudeDegrees), (TAngleSetting{90, 0, 0, 1}));
    EXPECT_EQ(ClampAngle({179, 59, 59, 1}, MaxLongitudeDegrees), (TAngleSetting{179, 59, 59, 1}));
    // Each part is limited by itself: -3 becomes 0, 70 minutes become 59, -1 becomes 0, and the
    // unknown direction 5 falls back to 0.
    EXPECT_EQ(ClampAngle({-3, 70, -1, 5}, MaxLongitudeDegrees), (TAngleSetting{0, 59, 0, 0}));
}

// Sorted as text, "10s" comes at position 1 and "2s" only at position 11, after "28s". A position
// in this list therefore says nothing about the seconds; the item's text does.
TEST(RelayLists, PowerDownListKeepsItsTextOrder)
{
    EXPECT_EQ(PowerUpTimeoutItems().size(), 16);
    EXPECT_EQ(PowerUpTimeoutItems().first(), QStringLiteral("0s"));
    EXPECT_EQ(PowerUpTimeoutItems().last(), QStringLiteral("30s"));
    EXPECT_EQ(PowerDownTimeoutItems(), (QStringList{"0s", "10s", "12s", "14s", "16s", "18s", "20s", "22s",
                                                    "24s", "26s", "28s", "2s", "30s", "4s", "6s", "8s"}));
}

} // namespace
} // namespace lumidor
