/*
 * Turns the dialog's current choices into enabled states, corrected field texts and list entries
 * without touching a widget or a setting. Port text goes through two steps: CheckPortText tidies
 * what is in the field, and PortFromText yields the number to keep, falling back to the stored one
 * for text the check left unusable.
 */
#include "program/options/options_edit.h"

#include <QStringList>

#include <algorithm>

namespace lumidor {

// The result mixes flags that follow the kind with flags that follow ticked boxes, so it goes
// stale when either changes and has to be computed again.
TOptionsEnabled OptionsEnabled(TInterfaceKind kind, const TOptionsValues &shown, TSpeechAvailability speech)
{
    using C = TInterfaceCapability;
    const TInterfaceCapabilities caps = DriverCapabilities(kind);
    const bool network = kind == TInterfaceKind::Network;
    const bool local = caps.Contains(C::capLocalController);
    TOptionsEnabled e;
    e.ComPort = UsesSerialPort(kind);
    e.NetworkFields = network;
    e.AdjustTime = caps.Contains(C::capInterfaceClock);
    e.MonitoredHouseCode = caps.Contains(C::capMonitoredHouseCode);
    e.IncludeTimestamp = shown.ShowTrayUpdates;
    e.Hail = caps.Contains(C::capHailRequest);
    e.TextToSpeech = speech.OutputOK;
    // Either text-to-speech box is enough, but a tick alone is not: the setting can be on while no
    // speech output is available.
    e.Voices = (shown.TextToSpeechUpdates || shown.TextToSpeechCommands) && speech.OutputOK;
    e.SpeechRecognition = speech.RecognitionOK;
    e.SpeechExclusive = shown.SpeechRecognition && speech.RecognitionOK;
    e.ServerBoxes = local;
    e.ServerFields = local && shown.Server;
    e.WebServerFields = local && shown.WebServer;
    e.Relay = caps.Contains(C::capRelay);
    e.Optimization = caps.Contains(C::capInterfaceMemory);
    e.SdkTweaks = kind == TInterfaceKind::CM15A;
    e.SerialTweaks = UsesSerialPort(kind);
    e.AllowMacroAddressesTweak =
        caps.Contains(C::capDocumentMode) && !caps.Contains(C::capDirectMacroTrigger);
    e.DimStep = kind == TInterfaceKind::CM17A;
    return e;
}

TPortCheck CheckPortText(const QString &text, TPortField field)
{
    TPortCheck check{text, {}};
    if (text.isEmpty())
        return check;
    bool ok = false;
    // Parsing in 64 bits lets 3000000000 reach the range check below as a number. Twenty nines do
    // not fit and get "65535" through the digits test, "12a" fails both and stays, and "-5" parses
    // and becomes "1".
    const qlonglong number = text.toLongLong(&ok);
    if (!ok) {
        // Digits beyond the integer range are still a number far above the largest port.
        const bool digits = std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
        if (digits)
            check.Text = QStringLiteral("65535");
        return check;
    }
    if (number > 65535)
        check.Text = QStringLiteral("65535");
    else if (number <= 0)
        check.Text = QStringLiteral("1");
    else if (field == TPortField::Server && number == ReservedWebServerPort) {
        // The error names the refused port while the text falls back to this server's own default.
        // The client and wake-up fields may hold either number.
        check.Error = QStringLiteral("Port ") + QString::number(ReservedWebServerPort) +
                      QStringLiteral(" is reserved for the Lumidor web server.");
        check.Text = QString::number(ReservedServerPort);
    } else if (field == TPortField::WebServer && number == ReservedServerPort) {
        check.Error = QStringLiteral("Port ") + QString::number(ReservedServerPort) +
                      QStringLiteral(" is reserved for the Lumidor server.");
        check.Text = QString::number(ReservedWebServerPort);
    }
    return check;
}

int PortFromText(const QString &text, int stored)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    return ok && number >= 1 && number <= 65535 ? number : stored;
}

TAngleSetting ClampAngle(TAngleSetting angle, int maxDegrees)
{
    angle.Degrees = std::clamp(angle.Degrees, 0, maxDegrees);
    angle.Minutes = std::clamp(angle.Minutes, 0, 59);
    angle.Seconds = std::clamp(angle.Seconds, 0, 59);
    // Relies on the degrees being clamped already: with a limit of 90, 95° 30' 10" becomes 90° 0'
    // 0", while 89° 59' 59" passes unchanged.
    if (angle.Degrees == maxDegrees)
        angle.Minutes = angle.Seconds = 0;
    angle.Direction = angle.Direction == 1 ? 1 : 0;
    return angle;
}

QStringList PowerUpTimeoutItems()
{
    QStringList items;
    for (int seconds = 0; seconds <= 30; seconds += 2)
        items.append(QString::number(seconds) + QLatin1Char('s'));
    return items;
}

QStringList PowerDownTimeoutItems()
{
    QStringList items = PowerUpTimeoutItems();
    // Text order gives "0s", "10s" ... "28s", "2s", "30s", "4s", "6s", "8s", so a row number
    // stands for different seconds in the two lists: row 1 is "2s" above and "10s" here.
    items.sort();
    return items;
}

} // namespace lumidor
