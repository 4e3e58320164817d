#include "support/gateway_fixture.h"

#include "comm/log.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"

namespace lumidor::test {

TGatewayRig::TGatewayRig(TInterfaceKind kind)
{
    InstallSettings(std::make_unique<TThreadRegistryIniFile>());
    ResetLogForTests();
    players->SetPlayers({{QStringLiteral("org.mpris.MediaPlayer2.test"), true}});
    TGatewayCallbacks callbacks{[this] { ++refreshes; }, [this] { ++statusChanges; },
                                [this] { ++eepromChecks; }, [this] { ++clockChecks; }};
    gateway = std::make_unique<TFakeDriver>(kind, 'A', callbacks);
    TGatewayTimings timings;
    timings.UnitPause = std::chrono::milliseconds(0);
    timings.ClockReadBack = std::chrono::milliseconds(0);
    timings.ScriptPause = std::chrono::milliseconds(0);
    timings.MediaFilter = std::chrono::milliseconds(20);
    gateway->SetTimings(timings);
    gateway->SetMainServices(main);
    gateway->SetHouseLookup(house);
    gateway->SetClientBroadcast(clients);
    gateway->SetScriptLauncher(script);
    gateway->SetComputerSideUnits(
        std::make_shared<TComputerSideUnits>(players, power, [](const QString &) {}));
}

TGatewayRig::~TGatewayRig()
{
    gateway.reset();
    FreeSettings();
    ResetLogForTests();
}

QStringList TGatewayRig::TakeLogMessages()
{
    QStringList messages;
    const QString separator = QStringLiteral(" : ");
    for (const QString &line : TakePendingLogLines()) {
        const int at = line.indexOf(separator);
        messages.append(at < 0 ? line : line.mid(at + separator.size()));
    }
    return messages;
}

QStringList TGatewayRig::UpdateLines(const QStringList &messages)
{
    QStringList updates;
    for (const QString &m : messages)
        if (m.startsWith(QStringLiteral("Update: ")))
            updates.append(m);
    return updates;
}

void TGatewayRig::SetSetting(const TSetting<bool> &setting, bool value)
{
    Settings().Write(setting, value);
}

} // namespace lumidor::test
