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
    return ReadSetting(keys::Controller::ShowTrayUpdates);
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
