#pragma once

// A controller object on the fake driver with every upward interface recorded: the base of the
// controller tests, and of later tests that need a wired controller.

#include "comm/computer_units.h"
#include "comm/setting.h"
#include "support/fake_driver.h"
#include "support/fake_media_players.h"
#include "support/fake_power.h"
#include "support/recording_services.h"
#include "support/test_env.h"

#include <QStringList>

#include <atomic>
#include <memory>
#include <ostream>

// Readable QString values in the failure messages of the controller tests.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace lumidor::test {

struct TGatewayRig
{
    // Fresh XDG folders and settings on them, an empty log; the driver is a CM11A on 'A'
    // with no pauses (the media filter fires after 20 ms).
    explicit TGatewayRig(TInterfaceKind kind = TInterfaceKind::CM11A);
    ~TGatewayRig();

    // The messages of the log lines written since the last call (time stamps cut off).
    static QStringList TakeLogMessages();
    // The "Update: ..." messages among them.
    static QStringList UpdateLines(const QStringList &messages);

    void SetSetting(const TSetting<bool> &setting, bool value);

    TempXdg xdg;
    std::shared_ptr<TRecordingMainServices> main = std::make_shared<TRecordingMainServices>();
    std::shared_ptr<TRecordingHouseLookup> house = std::make_shared<TRecordingHouseLookup>();
    std::shared_ptr<TRecordingClientBroadcast> clients = std::make_shared<TRecordingClientBroadcast>();
    std::shared_ptr<TRecordingScriptLauncher> script = std::make_shared<TRecordingScriptLauncher>();
    std::shared_ptr<TFakeMediaPlayers> players = std::make_shared<TFakeMediaPlayers>();
    std::shared_ptr<TFakePower> power = std::make_shared<TFakePower>();
    std::atomic<int> refreshes{0};
    std::atomic<int> statusChanges{0};
    std::atomic<int> eepromChecks{0};
    std::atomic<int> clockChecks{0};
    std::unique_ptr<TFakeDriver> gateway;
};

} // namespace lumidor::test
