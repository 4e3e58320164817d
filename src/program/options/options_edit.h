#pragma once

// What the options dialog edits: the settings, and the few things the running program keeps
// instead of a setting (the session start, the controller's monitored house code and power strip
// address). The pure rules of the dialog live here too, so they are tested without widgets.

#include "comm/controller_kinds.h"
#include "comm/x10.h"
#include "program/options/options_values.h"

#include <QString>
#include <QStringList>

namespace lumidor {

struct TOptionsEdit
{
    TOptionsValues Values;
    bool StartWithSession = false;
    THouseCode MonitoredHouse = 'A';
    THouseCode PowerStripHouse = 'A';
    TUnitCode PowerStripUnit = 1;
    bool operator==(const TOptionsEdit &) const = default;
};

// Which controls of the dialog are enabled for the selected kind and the boxes ticked now.
struct TOptionsEnabled
{
    bool ComPort = false;
    bool NetworkFields = false; // address, client port and password, the wake-up settings
    bool AdjustTime = false;
    bool MonitoredHouseCode = false;
    bool IncludeTimestamp = false;
    bool Hail = false;
    bool TextToSpeech = false; // the two text-to-speech boxes
    bool Voices = false;       // the voice list and "Speak out unit names"
    bool SpeechRecognition = false;
    bool SpeechExclusive = false;
    bool ServerBoxes = false; // "Server" and "Web server"
    bool ServerFields = false;
    bool WebServerFields = false;
    bool Relay = false;
    bool Optimization = false;
    bool SdkTweaks = false;    // shutter On and local update
    bool SerialTweaks = false; // ignore break and framing errors, long time-outs
    bool AllowMacroAddressesTweak = false;
    bool DimStep = false;
    bool operator==(const TOptionsEnabled &) const = default;
};

struct TSpeechAvailability
{
    bool OutputOK = false;
    bool RecognitionOK = false;
};

// The capability set the dialog assumes for a kind selected in it is the driver's own
// (DriverCapabilities; the network entry is that of a client whose server reports a CM15A, a
// network controller or none).
TOptionsEnabled OptionsEnabled(TInterfaceKind kind, const TOptionsValues &shown, TSpeechAvailability speech);

// The four port fields and what the port check does with each.
enum class TPortField
{
    Client,
    WakeOnLan,
    Server,
    WebServer,
};

struct TPortCheck
{
    QString Text;  // the field's text after the check
    QString Error; // an error box to show first, or empty
};

// Each server's default port, which the other one refuses.
inline constexpr int ReservedWebServerPort = keys::WebServer::Port.Default;
inline constexpr int ReservedServerPort = keys::Network::ServerPort.Default;

// Above 65535 becomes "65535", 0 becomes "1"; the server refuses the web server's default port
// and the web server the server's. An empty text stays empty while the user types. Text that is no
// decimal number (pasted) is left for the write to refuse.
TPortCheck CheckPortText(const QString &text, TPortField field);

// The stored value a port field's text stands for: its number when it is one in 1 to 65535,
// else the stored value stays.
int PortFromText(const QString &text, int stored);

// The largest degrees of a latitude and of a longitude.
inline constexpr int MaxLatitudeDegrees = 90;
inline constexpr int MaxLongitudeDegrees = 180;

// An angle inside the world: degrees above `maxDegrees` become `maxDegrees`, and at
// `maxDegrees` the minutes and seconds are 0; the other parts are kept within 0 to 59.
TAngleSetting ClampAngle(TAngleSetting angle, int maxDegrees);

// The relay lists: "0s", "2s" ... "30s", and the power-down list in text order as it always was.
QStringList PowerUpTimeoutItems();
QStringList PowerDownTimeoutItems();

} // namespace lumidor
