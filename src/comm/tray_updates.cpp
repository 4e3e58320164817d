#include "comm/tray_updates.h"

#include "comm/settings.h"
#include "comm/settings_keys.h"

#include <atomic>
#include <exception>

namespace lumidor {

namespace {
std::atomic<int> g_holds{0};
}

bool TrayUpdatesShown()
{
    if (g_holds.load() > 0)
        return false;
    if (!SettingsExist())
        return true;
    try {
        return Settings().ReadBool(keys::Controller::Section, keys::Controller::ShowTrayUpdates, true);
    } catch (const std::exception &) {
        return true;
    }
}

TTrayUpdatesHold::TTrayUpdatesHold()
{
    ++g_holds;
}

TTrayUpdatesHold::~TTrayUpdatesHold()
{
    --g_holds;
}

} // namespace lumidor
