#include "platform/ui/hint_pause.h"

namespace lumidor {

namespace {
int g_hintHidePause = 2500;
} // namespace

int HintHidePause()
{
    return g_hintHidePause;
}

void SetHintHidePause(int milliseconds)
{
    g_hintHidePause = milliseconds;
}

} // namespace lumidor
